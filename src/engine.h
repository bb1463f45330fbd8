// The engine as a whole: the table of record pools that start-up, restart and
// the tests share, and the one reset that returns everything a game made, and
// every simulation module's working state, to how start-up left it.
#pragma once

#include "config_Lua.h"
#include "mem.h"

// One engine pool: its record size, its name in messages, the key of its
// capacity in config.lua's poolsize table (and that key as debug mode's pool
// report names it), and whether scripts hold its records as handles.
struct EnginePool {
    mem_pool *mp;
    unsigned record_size;
    const char *name;
    const char *key;
    const char *setting;
    bool handles;
    int poolsize_t::*capacity;
};

constexpr int ENGINE_POOLS = 12;

// Every engine pool, in start-up order.
extern const EnginePool engine_pools[ENGINE_POOLS];

// Creates every engine pool with the capacities given (a pool created before
// is released first), watched by debug mode's pool tools when `debug`. A
// capacity whose block would not fit in 32 bits ends the program like a
// configuration error: "config.lua: `KEY` pool size N is too large." The
// sound and music pools, made when audio opens, have their sizes checked
// here all the same, so that a configuration is refused alike with and
// without a sound device.
void engine_pools_init(const poolsize_t &sizes, bool debug = false);
// Releases every engine pool's block; the pools are then as before start-up
// (and no longer watched by debug mode).
void engine_pools_release(void);

// Returns the engine to its state after start-up, before the first script:
// queued texture loads dropped, input bindings cleared, every world released
// (with its bodies, tiles, shapes, timers, cameras and collision data), the
// debug overlay's camera forgotten, every texture, sprite list, sound and
// music released, the console cleared, the collision phase and timer batch
// stacks and the grid's lookup mark cleared, and every pool emptied with its
// records handed out again in start-up order. The script state is left open:
// the caller closes it afterwards (timers release their script ids on the
// way). Program state outlives it: configuration, log, window, audio device,
// frame clock and counter, capture, record and replay, the restart point.
// Safe to call in the middle of any engine operation that a script error or
// a fatal handler has left (nothing on the stack is used afterwards).
void engine_reset(void);
