// Reading values from the Lua stack into engine types, writing them back, and
// the script assertion: the one place that words argument errors for scripts.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "geometry.h"
#include "log.h"

// Script assertion, in two steps: logs "Assertion failed in PATH:LINE", then
// raises a Lua error (prefixed with the calling script position) whose text is
// `fmt` formatted with the script language's rules: %s string, %d int, %f number
// in the usual Lua form, %.2f number with two decimals, %% a percent sign.
// Never returns. Callers must hold no object with a destructor across it.
void L_assert_fail(lua_State *L, const char *src_path, int line, const char *fmt, ...)
    POMYL_NORETURN;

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
// message as a string.
int L_error_handler(lua_State *L);

// ---- Calls from the engine into scripts ----------------------------------
// Every callback goes through the dispatcher kept at callfunc_index, as a
// protected call with the handler at errfunc_index; a failure is fatal
// ("[Lua] %s"). Stack layout of one call, bottom to top:
//   eapi.__CallFunc, function id, argument id, is_timer, event values...

// Pushes the dispatcher and the three leading arguments.
void L_callback_begin(lua_State *L, intptr_t func_id, intptr_t arg_id, bool is_timer);
// Calls with the nvalues event values pushed since L_callback_begin, leaving
// nresults results on the stack.
void L_callback_end(lua_State *L, int nvalues, int nresults);

// Readers at any stack position: a negative position is taken from the top.
float L_getstk_float(lua_State *L, int index);
uint32_t L_getstk_color(lua_State *L, int index);

// Pushes a new table {l, r, b, t} holding the box's edges as integers.
void L_push_BB(lua_State *L, BB bb);

// Argument readers (positive positions only).
float L_arg_float(lua_State *L, int index);
uint32_t L_arg_color(lua_State *L, int index);
