// The engine's side of eapi.idToObjectMap: releasing ids and counting the
// bodies that hold step callback ids.
#include "scriptid.h"

#include <unordered_map>

#include "eapi_Lua.h"

// ---- Module state ----------------------------------------------------------

// How many bodies hold each step or after-step callback id (ids held by none
// are absent).
static std::unordered_map<intptr_t, unsigned> step_id_holders;

// ---- Public functions ------------------------------------------------------

void scriptid_release(lua_State *L, intptr_t id)
{
    if (L == nullptr)
        return;
    lua_pushliteral(L, "eapi");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "idToObjectMap");
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_rawseti(L, -2, static_cast<int>(id));
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void scriptid_hold(intptr_t id)
{
    step_id_holders[id]++;
}

void scriptid_drop(intptr_t id)
{
    auto it = step_id_holders.find(id);
    if (it == step_id_holders.end())
        return; // held since before the count started (cannot happen after set-up)
    if (--it->second != 0)
        return;
    step_id_holders.erase(it);
    scriptid_release(L_state, id);
}

void scriptid_reset(void)
{
    step_id_holders.clear();
}
