// Input: drains the media layer's event queue and hands keyboard and joystick
// events to their bindings; the debug hot-keys; the key name table.
#pragma once

#include <SDL.h>
#include <array>
#include <cstdint>
#include <lua.hpp>

// The media layer's key record (scancode, key symbol `sym`, modifiers, unicode).
typedef SDL_keysym SDL_Keysym;
// Index into the key name table: the media layer's key symbol value.
typedef int SDL_Scancode;
// The index of no key: what a lookup of an unknown name gives.
constexpr SDL_Scancode SDL_SCANCODE_UNKNOWN = 0;

// Native keyboard handler: (key, 1 pressed / 0 released, callback data).
typedef void (*KeyHandler)(SDL_Keysym key, int key_down, intptr_t callback_data);

// Binding kinds.
enum {
    EVFUNC_TYPE_NONE = 0, // nothing bound
    EVFUNC_TYPE_C = 1,    // func.key_func, a native handler
    EVFUNC_TYPE_LUA = 2,  // func.lua_func_id, called through eapi.__CallFunc
};

// One binding per kind of input.
struct EventFunc {
    uint8_t type; // EVFUNC_TYPE_*
    union {
        KeyHandler key_func;
        void *touch_func; // reserved for touch handlers; unused
        unsigned lua_func_id;
    } func;
    intptr_t callback_data; // handed back on every call
};

// Number of entries of the key name table.
constexpr int KEY_NAMES_MAX = 512;

// Keyboard, joystick buttons (and hat directions), joystick axes. A new binding
// replaces the old one.
extern EventFunc key_bind, joybutton_bind, joyaxis_bind;
// Clears the three bindings, as at start-up (open joysticks stay open).
void event_reset(void);

// Key names by key symbol (null where a key has no name).
extern const std::array<const char *, KEY_NAMES_MAX> SDL_scancode_names;

// Handles every pending event. L is the main script state; script bindings are
// reached as eapi.__CallFunc(func_id, callback_data, false, event values...).
// A quit request (the window was closed) ends the process with status 0.
// While a recording is made every delivered event is written to it; during a
// replay the recorded events due now are delivered and the devices' are dropped.
void process_events(lua_State *L);
// Opens every joystick, once per run of the media layer (later calls do
// nothing until joysticks_closed).
void open_joysticks(void);
// The media layer was shut down (SDL_Quit), which closed every joystick: the
// next open_joysticks opens them again.
void joysticks_closed(void);

// The key's name, or "" when it has none or the index is outside 0..511.
const char *SDL_GetScancodeName(SDL_Scancode scancode);
// The first index whose name equals `name` exactly; 0 for null, "" or unknown.
SDL_Scancode SDL_GetScancodeFromName(const char *name);
