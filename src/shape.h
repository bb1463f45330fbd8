// Shapes (collision outlines on bodies), collision groups and handlers, contact
// records, and the collision phase of the world step.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <uthash.h>

#include "geometry.h"
#include "grid.h"
#include "property.h"

struct Body;
struct Property;
struct World;
struct Shape;

// ---- Constants -------------------------------------------------------------

enum ShapeType : uint8_t { SHAPE_CIRCLE = 1, SHAPE_RECTANGLE = 2 };

enum : unsigned {
    SHAPE_INTERSECT = 1, // touching a shape of a handled pair in the current step
    SHAPE_VISITED = 2,   // reserved
    SHAPE_SEARCHING = 4, // set only while a collision phase gathers its candidates
};

enum : uint8_t { HANDLER_NONE = 0, HANDLER_C = 1, HANDLER_LUA = 2 };

// Each dimension of a world's handler map; group indices run from 1 to 19.
constexpr unsigned SHAPEGROUPS_MAX = 20;
constexpr unsigned GROUP_NAME_MAX = 29; // characters

// ---- Types -----------------------------------------------------------------

// Pooled record.
struct Shape {
    int objtype;         // OBJTYPE_SHAPE
    Body *body;          // owning body
    uint8_t shape_type;  // ShapeType
    Property *def;       // outline relative to the body (shapedef)
    uint32_t color;      // debug drawing colour
    unsigned flags;      // SHAPE_*
    struct Group *group; // collision group, never null for a live shape
    GridObject go;       // membership in the world's grid
    Shape *prev, *next;  // links in the body's shape list
};

// A collision group of one world (pooled record).
struct Group {
    int objtype; // 0: groups are never handed to scripts as objects
    char name[30];
    unsigned index;        // row and column in the world's handler map, from 1
    unsigned num_handlers; // handlers in which this group is the first group
    UT_hash_handle hh;     // world's group table, keyed by name
};

// Native collision handler: a nonzero result silences the contact until the
// shapes part. A, B and resolve may be null in a separation call.
typedef int (*CollisionFunc)(Shape *A, Shape *B, int new_contact, BB *resolve, intptr_t data);

// One entry of a world's handler map.
struct Handler {
    uint8_t type;  // HANDLER_*
    intptr_t func; // CollisionFunc or script function id; 0: no handler
    int update;    // nonzero: called every step while touching
    int priority;  // higher first within a step
    intptr_t data; // native data word or script argument id
};

// A contact record (pooled): one touching ordered pair of a world, keyed by
// the ordered pair of shape addresses. A world's records form a list, oldest
// first, indexed by an open-addressing table of ContactSlots.
struct Collision {
    Shape *shape_A;
    Shape *shape_B;
    Handler handler; // the handler that applied when the record was made
    Group *group_A, *group_B;
    int active; // touched in the current step
    int ignore; // silenced by the handler
    Collision *older, *newer;
};

// One slot of a world's contact index: the key beside its record, so that a
// probe reads no record but the one it finds. Empty while rec is null.
struct ContactSlot {
    Shape *shape_A, *shape_B;
    Collision *rec;
};

// ---- Shapes ----------------------------------------------------------------

// A shape on body in group, stored in the world's grid; color is left 0.
Shape *shape_new(Body *body, Group *group, uint8_t shape_type, ShapeDef def);
// What scripts and native games make a shape with: a rectangle shape_new in
// the default shape colour of config.lua.
Shape *shape_new_rect(Body *body, Group *group, ShapeDef def);
// A copy on parent sharing orig's outline property.
Shape *shape_clone(Body *parent, const Shape *orig);
void shape_free(Shape *s);
// Current outline relative to the body; an ended clamp animation collapses.
ShapeDef shape_def(Shape *s);
void shape_set_def(Shape *s, ShapeDef def);
void shape_anim_def(Shape *s, uint8_t type, ShapeDef end, float duration, float start_time);
// Moves the outline by amount rounded to whole units (round_half_up): a
// circle's centre, or a rectangle's edges. A relative move.
void shape_move_by(Shape *s, vect_f amount);
// rect moved by offset, each edge formed as a float sum and truncated toward
// zero: the outline a shape made at an offset from its body gets.
BB shape_offset_rect(BB rect, vect_f offset);
// The current rectangle in world space: each edge plus the body's absolute
// position, summed as floats and truncated toward zero. Rectangles only.
BB shape_world_box(Shape *s);
// Recomputes the shape's grid box and moves it in the grid.
void shape_bb_changed(Shape *s);
// Box relative to the body covering every outline an animated or circle shape
// can take (see shape_local_bb).
BB shape_animated_local_bb(const Shape *s);
// Box relative to the body covering every outline the shape can take during
// its outline animation: the start outline, united with the end one if animated.
inline BB shape_local_bb(const Shape *s)
{
    const Property *p = s->def;
    if (s->shape_type == SHAPE_RECTANGLE && p->anim_type == ANIM_NONE)
        return p->_.shapedef.start.rect;
    return shape_animated_local_bb(s);
}
// shape_bb_changed with the body chain's sweep already known (the offsets
// body_sweep_bb adds to a box relative to s's body); grid is the world's.
inline void shape_grid_move(Grid *grid, Shape *s, BB sweep)
{
    if (!(s->go.flags & GRIDFLAG_STORED))
        return;
    const BB local = shape_local_bb(s);
    grid_update(grid, &s->go,
                bb_clamp_wide(int64_t{local.l} + sweep.l, int64_t{local.r} + sweep.r,
                              int64_t{local.b} + sweep.b, int64_t{local.t} + sweep.t));
}
// Exact test of two rectangles in world space; edges touching count.
int shape_vs_shape(Shape *a, Shape *b, BB *resolve);
// Strict overlap of a rectangle and a world box.
int shape_vs_bb(Shape *s, BB bb);
// The box shape selection probes around a world point: one unit to every
// side, held within the int range.
BB shape_probe_box(vect_i point);
// Grid filter accepting shapes.
int shape_filter(void *ptr);

// ---- Groups and handlers ---------------------------------------------------

// The group of that name in the world, or null.
Group *group_find(World *w, const char *name);
// The group of that name, created when missing. The name must be at most 29
// characters and the world must have room for another group (see group_room).
Group *group_get(World *w, const char *name);
// True while the world can take another group.
bool group_room(const World *w);
// Writes the handler of the ordered pair (a, b); func 0 removes it.
void group_set_handler(World *w, Group *a, Group *b, uint8_t type, intptr_t func, int update,
                       int priority, intptr_t data);
// Frees every group and contact record and clears the handler map.
void world_free_collision_data(World *w);

// ---- Collision phase -------------------------------------------------------

// The collision phase of a world step: reports the touching handled pairs
// around the step's active shapes in priority order, then the pairs that have
// parted. Every pair is seen: the phase has no limit on candidates or on grid
// results. Handlers may create, move and destroy shapes and bodies, kill this
// world (the phase then stops at once) or run another world's phase; running
// a world's phase from inside that same phase is a programming error.
void resolve_collisions(World *world, Shape **active_shapes, unsigned num_shapes, lua_State *L);
// Collision phases under way (nested when a handler steps another world); 0
// between world steps.
unsigned shape_phases_running(void);
// Forgets every collision phase under way and its candidates, as at start-up
// (a restart or a fatal handler may leave one behind); the buffers are kept.
void shape_reset(void);
