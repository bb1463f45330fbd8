// The script API: the global table `eapi`, built once at start-up, through
// which game scripts reach the engine.
#pragma once

#include <lua.hpp>

// The main script state, kept for calls the engine makes outside script calls.
extern lua_State *L_state;

// Creates the global table `eapi`, leaves it on the stack (its position becomes
// eapi_index), registers the engine functions and runs the game's eapi.lua.
// A failure to load or run eapi.lua is fatal ("[Lua] %s").
void eapi_register(lua_State *L);
