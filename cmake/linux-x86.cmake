# Linux x86 (32-bit) on an x86-64 machine: the host compiler in -m32 mode,
# Debian's i386 libraries unpacked into POMYL_I386_ROOT (scripts/platform/i386-root),
# programs run through qemu-i386 with that folder as their library root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

if(NOT POMYL_I386_ROOT)
  set(POMYL_I386_ROOT "$ENV{POMYL_I386_ROOT}")
endif()
if(NOT IS_DIRECTORY "${POMYL_I386_ROOT}/usr/lib/i386-linux-gnu")
  message(FATAL_ERROR "POMYL_I386_ROOT must name the folder scripts/platform/i386-root makes")
endif()
set(ENV{POMYL_I386_ROOT} "${POMYL_I386_ROOT}")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES POMYL_I386_ROOT)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# SSE arithmetic, as on x86-64: the x87 unit's wider intermediates would give
# other results and so another simulation.
set(POMYL_ARCH_FLAGS "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${POMYL_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${POMYL_ARCH_FLAGS}")
set(_libdirs "${POMYL_I386_ROOT}/usr/lib/i386-linux-gnu" "${POMYL_I386_ROOT}/lib/i386-linux-gnu"
  "${POMYL_I386_ROOT}/usr/lib/i386-linux-gnu/pulseaudio")
set(_link "-m32")
foreach(d ${_libdirs})
  string(APPEND _link " -Wl,-rpath-link,${d}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_link}")

set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH "${POMYL_I386_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${POMYL_I386_ROOT}/usr/lib/i386-linux-gnu/pkgconfig:${POMYL_I386_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${POMYL_I386_ROOT}")
set(ENV{PKG_CONFIG_PATH} "")

find_program(POMYL_QEMU_I386 qemu-i386)
if(NOT POMYL_QEMU_I386)
  message(FATAL_ERROR "qemu-i386 not found: install qemu-user (apt-get install qemu-user)")
endif()
# The emulated processor is a 32-bit one without AVX (n270, an Atom: SSE2 to
# SSSE3). Under qemu 7.2's default, which offers AVX2, the AVX2 code that
# Mesa's llvmpipe compiles for drawing crashes the emulator (seen in
# vpgatherdd); the engine's own code uses SSE2 at most either way.
set(CMAKE_CROSSCOMPILING_EMULATOR "${POMYL_QEMU_I386};-cpu;n270;-L;${POMYL_I386_ROOT}")
