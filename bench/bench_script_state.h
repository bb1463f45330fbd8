// Shared by the benchmarks: a main script state with the fixed stack slots the
// engine's callbacks expect (message handler, `eapi` table, dispatcher), whose
// `eapi` table holds only what the real support library defines.
#pragma once

#include "log.h"
#include "util_lua.h"

// A bare eapi table (the global `eapi` too), left on the stack, filled by the
// real support library.
inline void push_support_eapi(lua_State *L)
{
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "eapi");
    if (luaL_dofile(L, POMYL_SOURCE_DIR "/support/eapi.lua") != 0)
        fatal_error("bench: %s", lua_tostring(L, -1));
}

inline lua_State *bench_script_state(void)
{
    lua_State *L = script_state_new();
    script_state_open(L, push_support_eapi);
    return L;
}
