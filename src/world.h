// Worlds: independent fixed-step simulations with their own scene tree, grid,
// collision groups, handlers and contacts; and the world step.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "body.h"
#include "grid.h"
#include "shape.h"

// ---- Constants -------------------------------------------------------------

constexpr unsigned WORLD_NAME_MAX = 19; // characters
constexpr unsigned WORLD_STEP_MS_MAX = 999;

// ---- Types -----------------------------------------------------------------

// Pooled record.
struct World {
    int objtype; // OBJTYPE_WORLD
    char name[20];
    unsigned step_ms;        // 1..999
    float step_sec;          // step_ms / 1000
    uint64_t next_step_time; // game_time at which the next step is due
    int paused;
    unsigned trace_skip; // stored, not read
    Body static_body;    // root of the world's tree; stays at (0, 0)
    Body *nocturnal;     // reserved
    Grid grid;
    unsigned next_group_id; // index of the next new group; 1 for a new world
    Group *groups;          // hash table by name
    Handler handler_map[SHAPEGROUPS_MAX][SHAPEGROUPS_MAX]; // [group A index][group B index]
    Collision *collisions;                                 // contact table, oldest first
    Collision *newest_collision;                           // its last record
    struct ContactSlot *contact_slots; // index of the contact table by shape pair
    unsigned contact_slot_mask;        // slots - 1 (a power of two), 0 before the first
    unsigned num_contacts;             // records in the contact table
    int killme;                        // killed; waits for release
};

// ---- Public functions ------------------------------------------------------

World *world_new(const char *name, unsigned step_ms, BB grid_area, unsigned cell_size,
                 unsigned trace_skip);
// One world step: gather, save, step callbacks, timers, collisions, after-steps.
void world_step(World *world, lua_State *L);
// Destroys the world's contents and marks it for release.
void world_kill(World *world);
// What scripts and native games destroy a world with: its sounds fade out
// over a second, then world_kill.
void world_destroy(World *world);
// Pauses (stops its steps) or resumes a world, its sounds with it.
void world_set_paused(World *world, bool paused);
// Releases a killed world's record.
void world_free(World *world);
// Kills and frees every world, then forgets the step's active lists, as at
// start-up (the arrays are kept).
void world_reset(void);

// The current world step's active bodies and shapes (meaningful during a step).
extern Body **g_active_bodies;
extern unsigned g_num_active_bodies;
extern Shape **g_active_shapes;
extern unsigned g_num_active_shapes;
