// Reading values from the Lua stack into engine types, writing them back, and
// the script assertion: the one place that words argument errors for scripts.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "geometry.h"
#include "spritelist.h"
#include "log.h"

// Script assertion, in two steps: logs "Assertion failed in PATH:LINE", then
// raises a Lua error (prefixed with the calling script position) whose text is
// `fmt` formatted with the script language's rules: %s string, %d int, %f number
// in the usual Lua form, %.2f number with two decimals, %% a percent sign.
// Never returns. Callers must hold no object with a destructor across it.
void L_assert_fail(lua_State *L, const char *src_path, int line, const char *fmt,
                   ...) POMYL_NORETURN;
// The same with one more log line, `note`, after "Assertion failed in ...".
void L_assert_fail_noted(lua_State *L, const char *src_path, int line, const char *note,
                         const char *fmt, ...) POMYL_NORETURN;

// Checks `cond` and on failure raises "Assertion `<cond_text>` failed: <detail>".
// Modules wrap it in their own L_ASSERT that stringifies the condition as
// written (before macro expansion), so checks read exactly as their messages:
//   #define L_ASSERT(L, cond, detail, ...)
//       L_ASSERT_TEXT(L, SRC_PATH, #cond, cond, detail, ##__VA_ARGS__)
#define L_ASSERT_TEXT(L, src_path, cond_text, cond, detail, ...)                                   \
    ((cond) ? (void)0                                                                              \
            : L_assert_fail(L, src_path, __LINE__, "Assertion `%s` failed: " detail, cond_text,    \
                            ##__VA_ARGS__))

// Message handler for protected calls into a script state: writes a stack
// trace headed "error_handler():" to standard error and returns the error
// message as a string. A value that is not a string or number is made
// readable: through its __tostring metamethod when it has one (and that gives
// a string), else as its type and, for a table, its first-level fields in key
// order ("table {code = 1, what = "x"}"; at most 32 fields, then how many more).
// The trace and the place of the error are kept for the error screen.
int L_error_handler(lua_State *L);
// The readable form of the value at `index`, as L_error_handler makes it;
// pushes one string and returns it.
const char *L_push_error_text(lua_State *L, int index);

// What the engine was running when a script failed; the log names it.
enum CallbackKind {
    CALLBACK_OTHER = 0, // no callback: the first script, eapi.lua, or unknown
    CALLBACK_STEP,
    CALLBACK_AFTERSTEP,
    CALLBACK_TIMER,
    CALLBACK_COLLISION,
    CALLBACK_KEY,
    CALLBACK_JOYSTICK,
};

// Ends the program after a failed protected call whose message (a string) is
// on top of the stack: for a callback, logs "Script error in a <kind>
// callback." first, then "[ERROR] [Lua] <message>"; then shows the error
// screen when it is on, which may restart the game (and not return); else
// aborts, as fatal_error does.
void L_script_failed(lua_State *L, CallbackKind kind) POMYL_NORETURN;

// ---- Main script state -----------------------------------------------------

// Stack positions, in the main script state, of the values that stay at the
// bottom of its stack for the whole run (nothing may pop them):
extern int errfunc_index;  // message handler of every protected call (1)
extern int eapi_index;     // the eapi table (2)
extern int callfunc_index; // eapi.__CallFunc as it was after eapi.lua ran (3)

// The main script state is opened in two steps, so that start-up can read
// config.lua and open the window in between. script_state_new creates it with
// the standard libraries and pushes L_error_handler (slot 1). script_state_open
// calls push_eapi, which must leave the eapi table (the global `eapi` too) on
// top of the stack (slot 2; at start-up this is eapi_register), then pushes the
// table's __CallFunc (slot 3) and sets the three positions above; the slots
// being anything other than 1, 2, 3 is an engine check failure.
lua_State *script_state_new(void);
void script_state_open(lua_State *L, void (*push_eapi)(lua_State *L));

// ---- Calls from the engine into scripts ----------------------------------
// Every callback goes through the dispatcher kept at callfunc_index, as a
// protected call with the handler at errfunc_index; a failure ends the
// program through L_script_failed ("[Lua] %s"). Stack layout of one call, bottom to top:
//   eapi.__CallFunc, function id, argument id, is_timer, event values...

// Pushes the dispatcher and the three leading arguments. `kind` names the
// callback in the log line of a failure.
void L_callback_begin(lua_State *L, intptr_t func_id, intptr_t arg_id, bool is_timer,
                      CallbackKind kind = CALLBACK_OTHER);
// Calls with the nvalues event values pushed since L_callback_begin, leaving
// nresults results on the stack.
void L_callback_end(lua_State *L, int nvalues, int nresults);
// Forgets a callback being prepared, as at start-up.
void L_reset(void);

// ---- Argument readers --------------------------------------------------------
// Positive positions only (they push temporaries while reading a table). Each
// checks the value's type and form and raises a script assertion when it is
// malformed; after a successful read the stack is as it was.

const char *L_arg_cstr(lua_State *L, int index);  // string or number
void *L_arg_userdata(lua_State *L, int index);    // light userdata only
int L_arg_int(lua_State *L, int index);           // number, lua_tointeger narrowed to 32 bits
unsigned int L_arg_uint(lua_State *L, int index); // number whose integer value is >= 0
int L_arg_bool(lua_State *L, int index);          // boolean only (nil refused): 0 or 1
float L_arg_float(lua_State *L, int index);       // number, finite as a 32-bit float
vect_f L_arg_vectf(lua_State *L, int index);      // {x, y} or {x=, y=}, finite components
vect_i L_arg_vecti(lua_State *L, int index);      // the same with integral components
uint32_t L_arg_color(lua_State *L, int index);    // {r=, g=, b=, a=}, missing 1.0, clamped to 0..1
BB L_arg_BB(lua_State *L, int index);             // {l=, r=, b=, t=}, truncated toward zero
TexFrag L_arg_TexFrag(lua_State *L, int index);   // the same, narrowed to 16 bits

// Optional readers: an absent (beyond the top) or nil value returns null and
// leaves *store alone; anything else is read as the L_arg_* reader does.
vect_i *L_argptr_vecti(lua_State *L, int index, vect_i *store);
vect_f *L_argptr_vectf(lua_State *L, int index, vect_f *store);
BB *L_argptr_BB(lua_State *L, int index, BB *store);

// ---- Readers at any stack position ---------------------------------------------
// A negative position is taken from the top first.

float L_getstk_float(lua_State *L, int index);
uint32_t L_getstk_color(lua_State *L, int index);
vect_i L_getstk_vecti(lua_State *L, int index);
// Elements 1 and 2 of a table (ordinary indexing, metamethods honoured).
void L_getstk_boolpair(lua_State *L, int index, int *first, int *second);
void L_getstk_intpair(lua_State *L, int index, int *first, int *second);

// ---- Writers (each pushes one new table) ---------------------------------------

void L_push_vectf(lua_State *L, vect_f v);                 // {x=, y=}
void L_push_vecti(lua_State *L, vect_i v);                 // {x=, y=}
void L_push_BB(lua_State *L, BB bb);                       // {l=, r=, b=, t=}
void L_push_color(lua_State *L, uint32_t color);           // {r=, g=, b=, a=}, each byte / 255
void L_push_boolpair(lua_State *L, int first, int second); // {bool, bool}

// ---- Table fields ----------------------------------------------------------------

// Pushes t[name] (raw) of the table at `index`; a negative position is allowed.
void L_get_strfield(lua_State *L, int index, const char *name);
// Pushes t[key] (raw) of the table at `index`.
void L_get_intfield(lua_State *L, int index, int key);

// Logs one line: "<prefix>: " then "<type>(#=<len>) " for every stack slot.
void L_printstk(lua_State *L, const char *prefix);
