// The script API: the global table `eapi`, built once at start-up, through
// which game scripts reach the engine.
#pragma once

#include <cstdint>
#include <lua.hpp>

struct Timer;

// ---- Types -------------------------------------------------------------------

// One entry of the eapi table: a native function and the name it is registered under.
struct Registration {
    const char *name;
    lua_CFunction func;
};

// The console ring that Log writes into (nothing in the engine reads it).
struct Console {
    char buffer[5][80];
    uint64_t log_time[5];
    unsigned last_line;
};

// ---- Module state --------------------------------------------------------------

// The main script state, kept for calls the engine makes outside script calls.
extern lua_State *L_state;
// The generator behind eapi.Random (rand_eglibc until a script picks another).
extern long (*random_func)(void);
extern Console console;

// ---- Public functions ------------------------------------------------------------

// Creates the global table `eapi`, leaves it on the stack (its position becomes
// eapi_index), registers the engine functions and constants, and runs the
// game's eapi.lua. A failure to load or run eapi.lua is fatal ("[Lua] %s").
void eapi_register(lua_State *L);
// Forgets the script state and the console, as at start-up. Call once the
// objects holding script ids are gone, before the state is closed.
void eapi_reset(void);

// The registered functions in registration order, ending with {null, null}:
// after eapi_register, the nine audio names carry the no-op without audio.
const Registration *eapi_registrations(void);

// Clear function of script timers: drops the timer's function id and (when
// non-zero) argument id from eapi.idToObjectMap. Runs when a script timer is
// cancelled or destroyed with its body, not when it fires.
void clear_timer_state(Timer *t);
