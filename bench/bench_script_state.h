// Shared by the benchmarks: a main script state with the fixed stack slots the
// engine's callbacks expect (message handler, `eapi` table, dispatcher), whose
// `eapi` table holds only what the real support library defines.
#pragma once

#include "log.h"
#include "util_lua.h"

inline lua_State *bench_script_state(void)
{
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, L_error_handler);
    errfunc_index = lua_gettop(L);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "eapi");
    eapi_index = lua_gettop(L);
    if (luaL_dofile(L, POMYL_SOURCE_DIR "/support/eapi.lua") != 0)
        fatal_error("bench: %s", lua_tostring(L, -1));
    lua_getfield(L, eapi_index, "__CallFunc");
    callfunc_index = lua_gettop(L);
    return L;
}
