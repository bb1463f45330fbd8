// The script API frame: registration of the eapi table and the support script.
#include "eapi_Lua.h"

#include "init.h"
#include "log.h"

// ---- Module state ----------------------------------------------------------

lua_State *L_state;

// ---- Registration ----------------------------------------------------------

struct Registration {
    const char *name;
    lua_CFunction func;
};

// Every engine function, in registration order. The subsystems' functions join
// this list as they are built; the sentinel ends it.
static const Registration registrations[] = {
    {nullptr, nullptr},
};

void eapi_register(lua_State *L)
{
    lua_newtable(L);
    lua_setglobal(L, "eapi");
    lua_getglobal(L, "eapi");
    eapi_index = lua_gettop(L);
    L_state = L;

    for (const Registration *r = registrations; r->name != nullptr; r++) {
        lua_pushstring(L, r->name);
        lua_pushcfunction(L, r->func);
        lua_rawset(L, eapi_index);
    }

    if (luaL_loadfile(L, "eapi.lua") != 0 || lua_pcall(L, 0, 0, errfunc_index) != 0)
        fatal_error("[Lua] %s", lua_tostring(L, -1));
}
