// Bodies: the movable nodes of a world's scene tree, with their position
// property, motion values, callbacks, tiles, shapes, timers and children.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "geometry.h"
#include "property.h"

struct World;
struct Property;
struct Tile;
struct Shape;
struct Timer;

// ---- Constants -------------------------------------------------------------

enum : unsigned {
    BODY_NOCTURNAL = 2,     // reserved
    BODY_STEP_C = 4,        // step_func is a native StepFunction
    BODY_AFTERSTEP_C = 8,   // afterstep_func is a native AfterStepFunction
    BODY_VISITED = 16,      // reserved
    BODY_SMOOTH_POS = 32,   // drawn translation and reported displacement are not rounded
    BODY_PAUSED = 64,       // the body does not step, time or run its after-step
    BODY_TRACED = 128,      // reserved
    BODY_STEP_ARG_ID = 256, // the native step's data is a script argument id
};

// ---- Types -----------------------------------------------------------------

// Native per-step callbacks: (script state, callback object, data word). The
// object is the body, or the camera for a camera's embedded body.
typedef void (*StepFunction)(lua_State *L, void *obj, intptr_t data);
typedef void (*AfterStepFunction)(lua_State *L, void *obj, intptr_t data);

// Pooled record. Lists (children, tiles, shapes, timers) are intrusive and
// doubly linked (dlist.h): the head's prev is the last element, the last's next is null.
struct Body {
    int objtype;             // OBJTYPE_BODY
    World *world;            // owning world
    Property *pos;           // position relative to the parent (vectf)
    vect_f vel;              // units per second
    vect_f acc;              // units per second squared (orbit state for stepfunc_rot)
    vect_f prevstep_pos;     // relative position at the start of the current step
    unsigned flags;          // BODY_*
    Tile *tiles;             // tile list head
    Shape *shapes;           // shape list head
    unsigned step;           // steps taken: body time is step * world->step_sec
    intptr_t step_func;      // 0, a StepFunction (BODY_STEP_C) or a script function id
    intptr_t step_cb_data;   // native data or script argument id
    intptr_t afterstep_func; // 0, an AfterStepFunction (BODY_AFTERSTEP_C) or a script id
    intptr_t afterstep_cb_data;
    Timer *timer_list; // sorted by due step
    Body *parent;      // none for a world's static body and a camera's body
    Body *children;    // child list head
    Body *prev, *next; // links in the parent's child list
};

// ---- Script ids ------------------------------------------------------------

// Bodies hold script ids (eapi.idToObjectMap keys) for their script step and
// after-step callbacks and for the argument of a native step set by a script.
// The script layer installs these hooks and counts the holders: a clone holds
// the same ids as its source, and an id leaves the map when the last body
// holding it lets go (callback replaced, body destroyed). Without hooks
// (engine tests without a script state) nothing is counted.
extern void (*body_id_hold)(intptr_t id);
extern void (*body_id_drop)(intptr_t id);

// ---- Public functions ------------------------------------------------------

// Sets up b (zeroed) under parent (which may be null) in world at pos.
void body_init(Body *b, Body *parent, World *world, vect_f pos, unsigned flags);
// A pooled body under parent, in the parent's world.
Body *body_new(Body *parent, vect_f pos, unsigned flags);
// A sibling copy of orig sharing its position, with copies of its tiles and
// shapes; timers and children are not copied.
Body *body_clone(const Body *orig);
// Releases everything b owns (children, tiles, shapes, timers, position) but
// not the record itself.
void body_destroy(Body *b);
// Destroys a pooled body and returns it to the pool.
void body_free(Body *body);

// Body time in seconds: step counter times the world's step length (single precision).
float body_time(const Body *b);
// Current position relative to the parent; an ended clamp animation collapses.
vect_f body_animated_pos(Body *b);
inline vect_f body_pos(Body *b)
{
    // Plain positions need no body time.
    if (b->pos->anim_type == ANIM_NONE)
        return b->pos->_.vectf.start;
    return body_animated_pos(b);
}
// Plain position, then grid boxes of the subtree follow.
void body_set_pos(Body *b, vect_f pos);
// Position animation from the current value; start_time is an offset from now.
void body_anim_pos(Body *b, uint8_t type, vect_f end, float duration, float start_time);
// Position summed over the body and its ancestors.
vect_f body_absolute_pos(Body *b);
// b's absolute position minus base's: where b is as seen from base.
vect_f body_pos_from(Body *b, Body *base);
// Turns a box relative to b into the world box it can cover during the running
// position animations of b and its ancestors.
void body_sweep_bb(Body *b, BB *bb);
// Recomputes the grid boxes of every shape in b's subtree.
void body_bb_changed(Body *b);

void body_pause(Body *b);
void body_resume(Body *b);
inline bool body_active(const Body *b)
{
    return (b->flags & BODY_PAUSED) == 0;
}

// A script step or after-step callback through the dispatcher, with
// script_ptr as its object; `after_step` names it in a failure's log line.
void body_script_callback(lua_State *L, void *script_ptr, intptr_t func, intptr_t data,
                          bool after_step = false);
// One step: advance the step counter, then call the step function (if any)
// with script_ptr as its object.
inline void body_step(Body *body, lua_State *L, void *script_ptr)
{
    ENGINE_CHECK((!((body)->flags & BODY_PAUSED)));
    body->step++;
    if (body->step_func == 0)
        return;
    if (body->flags & BODY_STEP_C)
        reinterpret_cast<StepFunction>(body->step_func)(L, script_ptr, body->step_cb_data);
    else
        body_script_callback(L, script_ptr, body->step_func, body->step_cb_data);
}
// The after-step callback, if any; the step counter does not advance.
void body_afterstep(Body *body, lua_State *L, void *script_ptr);

// The body after b in a walk of root's subtree, each body before its children
// and children in list order; null after the last. Walks need no call stack,
// so a tree may be as deep as the body pool.
inline Body *body_walk_next(Body *b, const Body *root)
{
    if (b->children != nullptr)
        return b->children;
    for (; b != root; b = b->parent) {
        if (b->next != nullptr)
            return b->next;
    }
    return nullptr;
}

// Appends child at the tail of parent's child list / unlinks it.
void body_link_child(Body *parent, Body *child);
void body_unlink_child(Body *child);

// ---- Script API support ------------------------------------------------------

// Moves child (which has a parent) to the head of new_parent's child list,
// keeping its absolute position; the grid boxes of its subtree follow.
void body_reparent(Body *child, Body *new_parent);
// True when anc is b or one of b's ancestors.
bool body_is_ancestor(const Body *anc, const Body *b);
// Movement since the start of the current step: body_pos minus prevstep_pos,
// both rounded to whole units first unless the body has BODY_SMOOTH_POS.
vect_f body_delta_pos(Body *b);
// Sets (func != 0) or removes the step / after-step callback: a script
// function id, or a native function when native is set. For a native step,
// data_is_id says that data is a script argument id. The ids of the callback
// replaced are let go.
void body_set_step(Body *b, intptr_t func, intptr_t data, bool native, bool data_is_id = false);
void body_set_afterstep(Body *b, intptr_t func, intptr_t data, bool native);
