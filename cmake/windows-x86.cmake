# Windows x86 with the MinGW-w64 cross compiler. The libraries come from
# scripts/platform/mingw-deps x86, whose install folder is POMYL_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(POMYL_MINGW_HOST i686-w64-mingw32)
set(POMYL_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
