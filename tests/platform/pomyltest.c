/* A loadable Lua C module built against the Windows program's import
   library: every Lua call it makes goes to the engine's own copy of Lua. */
#include "lauxlib.h"
#include "lua.h"

/* call(f, x): returns f(x), called from C. */
static int call(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 2);
    lua_call(L, 1, 1);
    return 1;
}

/* seen(): the type name of the engine's global eapi and whether its
   __CallFunc is a function: state the engine built, seen from the module. */
static int seen(lua_State *L)
{
    lua_getglobal(L, "eapi");
    lua_pushstring(L, luaL_typename(L, -1));
    lua_getfield(L, -2, "__CallFunc");
    lua_pushboolean(L, lua_isfunction(L, -1));
    lua_remove(L, -2);
    return 2;
}

static const luaL_Reg functions[] = {{"call", call}, {"seen", seen}, {NULL, NULL}};

__attribute__((dllexport)) int luaopen_pomyltest(lua_State *L)
{
    luaL_register(L, "pomyltest", functions);
    lua_pushstring(L, "pomyltest");
    lua_setfield(L, -2, "name");
    return 1;
}
