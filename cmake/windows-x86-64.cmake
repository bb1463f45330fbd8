# Windows x86-64 with the MinGW-w64 cross compiler. The libraries come from
# scripts/platform/mingw-deps x86-64, whose install folder is POMYL_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(POMYL_MINGW_HOST x86_64-w64-mingw32)
set(POMYL_ARCH_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
