// The engine's side of the support library's id map, eapi.idToObjectMap: the
// one place that removes entries (always by raw access, never raising a
// script error, so it is safe while bodies and worlds are destroyed), and the
// counts of bodies holding each step and after-step callback id.
#pragma once

#include <cstdint>
#include <lua.hpp>

// Sets eapi.idToObjectMap[id] to nil in L (raw reads and a raw set; nothing
// happens when L is null or either table is missing). Leaves the stack as it
// was.
void scriptid_release(lua_State *L, intptr_t id);

// A body took a step or after-step id (body_id_hold).
void scriptid_hold(intptr_t id);
// A body let one go (body_id_drop): when no body holds it any more, it leaves
// the id map of L_state.
void scriptid_drop(intptr_t id);

// Forgets every count, as at start-up.
void scriptid_reset(void);
