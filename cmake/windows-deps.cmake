# Windows: PUC Lua 5.1 linked into the program, the media libraries from
# scripts/platform/mingw-deps (POMYL_WINDOWS_DEPS), under the same target names
# the Linux build gets from pkg-config. The tests build and run on Linux; the
# Windows programs are checked from there under wine (tests/platform).
if(NOT IS_DIRECTORY "${POMYL_WINDOWS_DEPS}/include/SDL")
  message(FATAL_ERROR "POMYL_WINDOWS_DEPS must name the folder scripts/platform/mingw-deps makes")
endif()
set(POMYL_PUC_LUA ON CACHE BOOL "Build against PUC Lua 5.1 instead of LuaJIT" FORCE)
set(D "${POMYL_WINDOWS_DEPS}")

# Every Lua object goes into the program, so that it exports the whole API.
add_library(PkgConfig::LUA INTERFACE IMPORTED)
target_include_directories(PkgConfig::LUA INTERFACE "${D}/include/lua")
target_link_libraries(PkgConfig::LUA INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${D}/lib/liblua.a>")

# SDLmain's WinMain sends standard output and error to stdout.txt and
# stderr.txt, then calls the engine's main (SDL_main).
add_library(PkgConfig::SDL INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL INTERFACE "${D}/include/SDL" "${D}/include")
target_link_libraries(PkgConfig::SDL INTERFACE mingw32 "${D}/lib/libSDLmain.a"
  "${D}/lib/libSDL.dll.a" "${D}/lib/libSDL_image.dll.a" "${D}/lib/libSDL_mixer.dll.a")

# uthash is headers only: the machine's copy, seen through a folder of its own.
find_path(POMYL_UTHASH_DIR uthash.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT POMYL_UTHASH_DIR)
  message(FATAL_ERROR "uthash.h not found: install uthash-dev")
endif()
foreach(h uthash.h utlist.h utstring.h)
  configure_file(${POMYL_UTHASH_DIR}/${h} ${CMAKE_BINARY_DIR}/uthash/${h} COPYONLY)
endforeach()
include_directories(SYSTEM ${CMAKE_BINARY_DIR}/uthash)
