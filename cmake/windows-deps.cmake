# Windows: PUC Lua 5.1 linked into the program, the media libraries from
# scripts/platform/mingw-deps (POMYL_WINDOWS_DEPS), under the same target names
# the Linux build gets from pkg-config. The tests build and run on Linux; the
# Windows programs are checked from there under wine (tests/platform).
if(NOT IS_DIRECTORY "${POMYL_WINDOWS_DEPS}/include/SDL")
  message(FATAL_ERROR "POMYL_WINDOWS_DEPS must name the folder scripts/platform/mingw-deps makes")
endif()
set(POMYL_PUC_LUA ON CACHE BOOL "Build against PUC Lua 5.1 instead of LuaJIT" FORCE)
set(D "${POMYL_WINDOWS_DEPS}")

# PUC Lua 5.1 from Debian's patched sources. LUA_BUILD_AS_DLL marks every API
# function for export; every object goes into the program (whole archive), so
# that the program exports the whole API to the Lua modules it loads. The
# engine's own sources see plain declarations. C99 printf and strtod (MinGW's,
# as glibc's): number-to-text conversions read the same as on Linux.
set(POMYL_LUA_SRC "${D}/src/lua")
set(POMYL_LUA_OBJS lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser
  lstate lstring ltable ltm lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib
  ltablib lstrlib loadlib linit)
list(TRANSFORM POMYL_LUA_OBJS PREPEND "${POMYL_LUA_SRC}/")
list(TRANSFORM POMYL_LUA_OBJS APPEND ".c")
add_library(pomyl_lua STATIC ${POMYL_LUA_OBJS})
target_compile_definitions(pomyl_lua PRIVATE LUA_BUILD_AS_DLL __USE_MINGW_ANSI_STDIO=1)
set_target_properties(pomyl_lua PROPERTIES LINKER_LANGUAGE C)
add_library(PkgConfig::LUA INTERFACE IMPORTED)
target_include_directories(PkgConfig::LUA INTERFACE "${POMYL_LUA_SRC}")
target_link_libraries(PkgConfig::LUA INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,pomyl_lua>")

# SDLmain's WinMain sends standard output and error to stdout.txt and
# stderr.txt, then calls the engine's main (SDL_main).
add_library(PkgConfig::SDL INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL INTERFACE "${D}/include/SDL" "${D}/include")
target_link_libraries(PkgConfig::SDL INTERFACE mingw32 "${D}/lib/libSDLmain.a"
  "${D}/lib/libSDL.dll.a" "${D}/lib/libSDL_mixer.dll.a")

# SDL_image.dll: Debian's SDL_image when mingw-deps could build it, else the
# engine's own PNG/BMP/TGA decoder with SDL_image's interface, built here.
if(EXISTS "${D}/lib/libSDL_image.dll.a")
  target_link_libraries(PkgConfig::SDL INTERFACE "${D}/lib/libSDL_image.dll.a")
else()
  add_library(SDL_image SHARED ${CMAKE_SOURCE_DIR}/cmake/windows/sdl_image/sdl_image.c)
  set_target_properties(SDL_image PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
  target_include_directories(SDL_image PUBLIC ${CMAKE_SOURCE_DIR}/cmake/windows/sdl_image
    PRIVATE "${D}/include/SDL" "${D}/include")
  target_link_libraries(SDL_image PRIVATE "${D}/lib/libpng16.a" "${D}/lib/libz.a"
    "${D}/lib/libSDL.dll.a")
  target_link_libraries(PkgConfig::SDL INTERFACE SDL_image)
endif()

# uthash is headers only: the machine's copy, seen through a folder of its own.
find_path(POMYL_UTHASH_DIR uthash.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT POMYL_UTHASH_DIR)
  message(FATAL_ERROR "uthash.h not found: install uthash-dev")
endif()
foreach(h uthash.h utlist.h utstring.h)
  configure_file(${POMYL_UTHASH_DIR}/${h} ${CMAKE_BINARY_DIR}/uthash/${h} COPYONLY)
endforeach()
include_directories(SYSTEM ${CMAKE_BINARY_DIR}/uthash)

# C99 formatting everywhere (%zu, %lld, exponents of two digits), as on Linux.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
