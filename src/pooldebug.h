// Debug-mode help with the record pools: how much of each pool a game uses
// (at exit, and as an overlay on a debug key), records held back from reuse,
// and where the object behind a stale handle was destroyed. Nothing here runs
// unless debug mode is on: without it the pools behave as if this module did
// not exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <lua.hpp>

#include "mem.h"

struct World;

// ---- Set-up ------------------------------------------------------------------

// Puts a pool in debug mode (mp_debug_init with the largest quarantine that
// fits) and adds it to the pools reported, under its configuration key
// ("poolsize.body"). `notes`: the pool's records are handles scripts hold, so
// each remembers how it died. Call right after mem_pool_init.
void pooldebug_watch(mem_pool *mp, const char *key, bool notes);
// 1 once any pool is watched (debug mode).
int pooldebug_on(void);
// Forgets every watched pool and cause (the pools themselves are left alone).
void pooldebug_reset(void);

// ---- Pool use ----------------------------------------------------------------

// Logs one line per watched pool: name, size, records in use, high-water mark
// and key, after a heading line.
void pooldebug_report(void);
// Shows or hides the table over the picture (the debug key).
void pooldebug_toggle_overlay(void);
int pooldebug_overlay_shown(void);
// Draws the same table over the top-left corner of the virtual screen, in a
// projection of one unit per pixel (y down).
void pooldebug_draw(void);

// ---- Stale handles -----------------------------------------------------------

// Why records are being released just now; noted on every record of a
// watched pool released meanwhile.
enum DeathCause {
    DEATH_UNKNOWN = 0, // no cause set: an engine-internal release
    DEATH_SCRIPT,      // a script call, at a script line
    DEATH_WORLD,       // its world was destroyed
    DEATH_CLEAR,       // the game called Clear
    DEATH_RESTART,     // the game was restarted
};

// A saved cause, for restoring after a nested one.
struct DeathContext {
    int cause;
    char text[80]; // the script line ("script/first.lua:12") or the world's name
};

// The current cause, to hand back to pooldebug_cause_restore.
DeathContext pooldebug_cause_save(void);
void pooldebug_cause_restore(const DeathContext &c);
// Sets the cause: a script call at the calling script line of L (level 1).
void pooldebug_cause_script(lua_State *L);
// Sets a cause without text (DEATH_CLEAR, DEATH_RESTART, DEATH_UNKNOWN).
void pooldebug_cause(int cause);
// A world is being killed: notes the world itself under the current cause,
// then, unless the cause is Clear or a restart (which stand for everything
// they destroy), makes "its world was destroyed" the cause of what goes with
// it. Returns the context to restore afterwards.
DeathContext pooldebug_world_killed(World *w);

// When `record` is a destroyed object of a watched pool (released, or a
// killed world) whose death was noted: writes the line that says what it was,
// at which frame and how it died, and returns 1. Otherwise 0.
int pooldebug_describe(const void *record, char *out, size_t n);
