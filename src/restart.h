// Restarting a scripted game without quitting: everything the game made is
// released, the script state is replaced by a fresh one that runs eapi.lua
// and script/first.lua again from disk, and the game goes on in the same
// window. Reached from the error screen (R) and, in debug mode, from left
// Alt + r while the game runs.
#pragma once

#include <csetjmp>
#include <lua.hpp>

#include "log.h"

// The point main() returns to for a restart. main() calls setjmp on it, then
// restart_arm; before that no restart is offered.
jmp_buf *restart_point(void);
void restart_arm(void);
int restart_armed(void);
// Goes back to the restart point (never returns). Only when armed.
void restart_jump(void) POMYL_NORETURN;

// Asks for a restart at the end of the current frame (the debug key); a no-op
// until armed.
void restart_request(void);
// 1 once after restart_request: the caller restarts now.
int restart_take_request(void);

// Releases everything games make through engine_reset (engine.h): every
// world with everything in it, the input bindings, the debug overlay's
// camera, queued texture loads, every texture with its sprite lists, every
// sound and the music, and the state of callbacks and collision phases that
// were running when a script failed. Pools and texture memory are then as at
// start-up.
void restart_release_all(void);
// restart_release_all, then closes *L (when not null) and puts a fresh main
// script state in *L, with the eapi table built and eapi.lua run; *L is set
// before eapi.lua runs, so a failure there can restart again. Logs
// "Restarting the game." first.
void restart_game(lua_State **L);
// Runs script/first.lua in the main script state; a failure ends the program
// like any script error (and may restart it from the error screen).
void restart_run_first_script(lua_State *L);
