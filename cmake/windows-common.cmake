# Shared part of the Windows toolchain files (windows-x86.cmake, windows-x86-64.cmake).
if(NOT POMYL_WINDOWS_DEPS)
  set(POMYL_WINDOWS_DEPS "$ENV{POMYL_WINDOWS_DEPS}")
endif()
set(ENV{POMYL_WINDOWS_DEPS} "${POMYL_WINDOWS_DEPS}")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES POMYL_WINDOWS_DEPS)

find_program(POMYL_MINGW_CXX ${POMYL_MINGW_HOST}-g++)
if(NOT POMYL_MINGW_CXX)
  message(FATAL_ERROR "${POMYL_MINGW_HOST}-g++ not found: install the MinGW-w64 cross compilers (apt-get install g++-mingw-w64-i686 g++-mingw-w64-x86-64)")
endif()
set(CMAKE_C_COMPILER ${POMYL_MINGW_HOST}-gcc)
set(CMAKE_CXX_COMPILER ${POMYL_MINGW_HOST}-g++)
set(CMAKE_RC_COMPILER ${POMYL_MINGW_HOST}-windres)
set(CMAKE_C_FLAGS_INIT "${POMYL_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${POMYL_ARCH_FLAGS}")
# The C++ and compiler run-time libraries go into the program: it needs only
# the media libraries' DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

set(CMAKE_FIND_ROOT_PATH /usr/${POMYL_MINGW_HOST} ${POMYL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
