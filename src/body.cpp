// Bodies: creation, cloning and destruction of a world's scene tree nodes,
// their positions (animated, absolute, swept) and one step of a body.
#include "body.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "dlist.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "shape.h"
#include "tile.h"
#include "timer.h"
#include "util_lua.h"
#include "world.h"

static_assert(std::is_trivially_copyable<Body>::value && std::is_standard_layout<Body>::value,
              "pooled record");
static_assert(offsetof(Body, objtype) == 0, "tag first");

// ---- Module state ----------------------------------------------------------

void (*body_id_hold)(intptr_t id);
void (*body_id_drop)(intptr_t id);

// ---- Script ids ------------------------------------------------------------

// Calls `each` with every script id b holds (ids are never 0).
template <class Each> static void for_each_id(const Body *b, Each each)
{
    if (b->step_func != 0) {
        if ((b->flags & BODY_STEP_C) == 0) {
            each(b->step_func);
            if (b->step_cb_data != 0)
                each(b->step_cb_data);
        } else if ((b->flags & BODY_STEP_ARG_ID) && b->step_cb_data != 0) {
            each(b->step_cb_data);
        }
    }
    if (b->afterstep_func != 0 && (b->flags & BODY_AFTERSTEP_C) == 0) {
        each(b->afterstep_func);
        if (b->afterstep_cb_data != 0)
            each(b->afterstep_cb_data);
    }
}

static void hold_ids(const Body *b)
{
    if (body_id_hold != nullptr)
        for_each_id(b, body_id_hold);
}

static void drop_ids(const Body *b)
{
    if (body_id_drop != nullptr)
        for_each_id(b, body_id_drop);
}

// ---- Scene tree ------------------------------------------------------------

void body_link_child(Body *parent, Body *child)
{
    child->parent = parent;
    dlist_append(parent->children, child);
}

void body_unlink_child(Body *b)
{
    Body *parent = b->parent;
    // ((void *)0), not nullptr: the reported condition text reads so on purpose.
    ENGINE_CHECK((b)->prev != ((void *)0));
    dlist_unlink(parent->children, b);
    b->parent = nullptr;
}

void body_init(Body *b, Body *parent, World *world, vect_f pos, unsigned flags)
{
    ENGINE_CHECK(b && world);
    // ((void *)0), not nullptr: the reported condition texts read so on purpose.
    ENGINE_CHECK(parent == ((void *)0) || parent->world == world);
    ENGINE_CHECK(b->parent == ((void *)0));
    b->objtype = OBJTYPE_BODY;
    b->flags = flags;
    b->world = world;
    b->pos = prop_new_vectf(pos);
    b->prevstep_pos = pos;
    if (parent != nullptr)
        body_link_child(parent, b);
}

Body *body_new(Body *parent, vect_f pos, unsigned flags)
{
    ENGINE_CHECK(parent != nullptr);
    Body *b = static_cast<Body *>(mp_alloc(&mp_body));
    body_init(b, parent, parent->world, pos, flags);
    return b;
}

Body *body_clone(const Body *orig)
{
    Body *b = static_cast<Body *>(mp_alloc(&mp_body));
    b->objtype = OBJTYPE_BODY;
    b->world = orig->world;
    b->pos = prop_share(orig->pos);
    b->vel = orig->vel;
    b->acc = orig->acc;
    b->prevstep_pos = orig->prevstep_pos;
    b->flags = orig->flags;
    b->step = orig->step; // shared animations run in step with the source
    b->step_func = orig->step_func;
    b->step_cb_data = orig->step_cb_data;
    b->afterstep_func = orig->afterstep_func;
    b->afterstep_cb_data = orig->afterstep_cb_data;
    hold_ids(b); // the clone holds the source's callback ids too
    if (orig->parent != nullptr)
        body_link_child(orig->parent, b);
    for (const Tile *t = orig->tiles; t != nullptr; t = t->next)
        tile_clone(b, t);
    // Linked to the parent already, so the copies' grid boxes are world boxes.
    for (const Shape *s = orig->shapes; s != nullptr; s = s->next)
        shape_clone(b, s);
    return b;
}

// Frees a body with no children: what body_free does once the subtree is gone.
static void destroy_leaf(Body *b)
{
    if (b->parent != nullptr)
        body_unlink_child(b);
    while (b->tiles != nullptr)
        tile_free(b->tiles);
    while (b->shapes != nullptr)
        shape_free(b->shapes);
    body_free_timers(b);
    drop_ids(b);
    b->step_func = b->step_cb_data = b->afterstep_func = b->afterstep_cb_data = 0;
    if (b->pos != nullptr)
        prop_free(b->pos);
    b->pos = nullptr;
}

void body_destroy(Body *b)
{
    if (b->parent != nullptr)
        body_unlink_child(b);
    // The descendants go children first, each child list from its head, as a
    // recursion would free them, but without one: the tree may be as deep as
    // the body pool.
    Body *c = b->children;
    while (c != nullptr) {
        while (c->children != nullptr)
            c = c->children;
        Body *parent = c->parent;
        ENGINE_CHECK(c != &c->world->static_body);
        destroy_leaf(c);
        mp_free(&mp_body, c);
        c = parent == b ? b->children : parent->children != nullptr ? parent->children : parent;
    }
    destroy_leaf(b);
}

void body_free(Body *body)
{
    ENGINE_CHECK(body != &body->world->static_body);
    body_destroy(body);
    mp_free(&mp_body, body);
}

// ---- Positions -------------------------------------------------------------

float body_time(const Body *b)
{
    return static_cast<float>(b->step) * b->world->step_sec;
}

vect_f body_animated_pos(Body *b)
{
    vect_f pos;
    if (prop_eval_vectf(b->pos, body_time(b), PROP_MODES_BODY_POS, &pos))
        body_set_pos(b, pos);
    return pos;
}

void body_set_pos(Body *b, vect_f pos)
{
    ENGINE_CHECK(b != &b->world->static_body);
    prop_set_vectf(&b->pos, pos);
    body_bb_changed(b);
}

void body_anim_pos(Body *b, uint8_t type, vect_f end, float duration, float start_time)
{
    ENGINE_CHECK(b != &b->world->static_body);
    vect_f start = body_pos(b);
    prop_replace(&b->pos,
                 prop_new_anim_vectf(type, start, end, body_time(b) + start_time, duration));
    body_bb_changed(b);
}

vect_f body_absolute_pos(Body *b)
{
    vect_f pos = body_pos(b);
    for (Body *a = b->parent; a != nullptr; a = a->parent) {
        if (a == &a->world->static_body) // the root never leaves (0, 0)
            break;
        vect_f p = body_pos(a);
        pos.x += p.x;
        pos.y += p.y;
    }
    return pos;
}

vect_f body_pos_from(Body *b, Body *base)
{
    const vect_f p = body_absolute_pos(b), q = body_absolute_pos(base);
    return vect_f{p.x - q.x, p.y - q.y};
}

// Adds b's own part of a sweep to bb: its rounded start position, widened
// along its running position animation. Every part is a sum, so the sweep of a
// chain can be built once and added to any box relative to its lowest body.
// The rounding is the collision test's (round_half_up), so that for a body
// directly in its world the grid box holds the collision box exactly.
static inline __attribute__((always_inline)) void sweep_one(const Body *b, BB *bb)
{
    const Property *p = b->pos;
    const vect_f start = p->_.vectf.start;
    bb_add_vect(bb, vect_i{round_half_up(start.x), round_half_up(start.y)});
    if (p->anim_type == ANIM_NONE)
        return;
    const float dx = p->_.vectf.end.x - start.x;
    const float dy = p->_.vectf.end.y - start.y;
    int64_t l = bb->l, r = bb->r, bot = bb->b, t = bb->t;
    if (dx > 0)
        r += ceil_to_int(dx);
    else
        l += floor_to_int(dx);
    if (dy > 0)
        t += ceil_to_int(dy);
    else
        bot += floor_to_int(dy);
    *bb = bb_clamp_wide(l, r, bot, t);
}

void body_sweep_bb(Body *b, BB *bb)
{
    for (; b != nullptr; b = b->parent) {
        // The static body is the root of its world's tree and never leaves (0, 0).
        if (b == &b->world->static_body)
            break;
        sweep_one(b, bb);
    }
}

// Sweeps of the bodies on the path from the root of a subtree walk down to
// the body being visited; kept between walks so that a step allocates nothing.
static BB *sweep_stack;
static unsigned sweep_stack_cap;

// Moves the shapes of b's subtree in the grid; sweep is the sweep of b's chain.
// A walk through the parent and sibling links, each body before its children,
// with the sweeps of the bodies above on a stack of our own: a chain of bodies
// is as deep as the body pool allows, far beyond what the call stack holds.
static void subtree_bb_changed(Grid *grid, Body *root, BB sweep)
{
    unsigned depth = 0; // sweep_stack[0 .. depth) are the sweeps above b
    Body *b = root;
    for (;;) {
        for (Shape *s = b->shapes; s != nullptr; s = s->next)
            shape_grid_move(grid, s, sweep);
        if (b->children != nullptr) {
            if (depth == sweep_stack_cap) {
                void *p = sweep_stack;
                sweep_stack_cap = sweep_stack_cap == 0 ? 64 : sweep_stack_cap * 2;
                mem_realloc(&p, sweep_stack_cap * static_cast<unsigned>(sizeof(BB)), "Body sweeps");
                sweep_stack = static_cast<BB *>(p);
            }
            sweep_stack[depth++] = sweep;
            b = b->children;
        } else {
            while (b != root && b->next == nullptr) {
                b = b->parent;
                depth--;
            }
            if (b == root)
                return;
            b = b->next;
        }
        sweep = sweep_stack[depth - 1];
        sweep_one(b, &sweep);
    }
}

// The sweep of b's chain when no body of it is animated: then it is a plain
// offset, the sum of the rounded positions. False when some body is animated.
static inline bool chain_offset(const Body *b, int *ox, int *oy)
{
    int64_t x = 0, y = 0;
    for (; b != nullptr; b = b->parent) {
        if (b == &b->world->static_body)
            break;
        const Property *p = b->pos;
        if (p->anim_type != ANIM_NONE)
            return false;
        x += round_half_up(p->_.vectf.start.x);
        y += round_half_up(p->_.vectf.start.y);
    }
    *ox = coord_clamp(x);
    *oy = coord_clamp(y);
    return true;
}

void body_bb_changed(Body *b)
{
    int ox, oy;
    // The common case: a body without children and without animation in its
    // chain, whose shapes are plain rectangles. Their boxes are moved by the
    // offset here rather than through shape_grid_move, whose general sweep
    // box costs about 5% more instructions per world step in a crowded scene.
    if (b->children == nullptr && chain_offset(b, &ox, &oy)) {
        Grid *grid = &b->world->grid;
        for (Shape *s = b->shapes; s != nullptr; s = s->next) {
            if (!(s->go.flags & GRIDFLAG_STORED))
                continue;
            const Property *def = s->def;
            if (s->shape_type != SHAPE_RECTANGLE || def->anim_type != ANIM_NONE) {
                shape_grid_move(grid, s, BB{ox, ox, oy, oy});
                continue;
            }
            BB r = def->_.shapedef.start.rect;
            bb_add_vect(&r, vect_i{ox, oy});
            grid_update(grid, &s->go, r);
        }
        return;
    }
    BB sweep = {0, 0, 0, 0};
    body_sweep_bb(b, &sweep);
    subtree_bb_changed(&b->world->grid, b, sweep);
}

// ---- Activity and stepping ---------------------------------------------------

void body_pause(Body *b)
{
    b->flags |= BODY_PAUSED;
}

void body_resume(Body *b)
{
    b->flags &= ~static_cast<unsigned>(BODY_PAUSED);
}

void body_script_callback(lua_State *L, void *script_ptr, intptr_t func, intptr_t data,
                          bool after_step)
{
    L_callback_begin(L, func, data, false, after_step ? CALLBACK_AFTERSTEP : CALLBACK_STEP);
    lua_pushlightuserdata(L, script_ptr);
    L_callback_end(L, 1, 0);
}

void body_afterstep(Body *body, lua_State *L, void *script_ptr)
{
    if (body->afterstep_func == 0)
        return;
    if (body->flags & BODY_AFTERSTEP_C)
        reinterpret_cast<AfterStepFunction>(body->afterstep_func)(L, script_ptr,
                                                                  body->afterstep_cb_data);
    else
        body_script_callback(L, script_ptr, body->afterstep_func, body->afterstep_cb_data, true);
}

// ---- Script API support ----------------------------------------------------

void body_reparent(Body *child, Body *new_parent)
{
    ENGINE_CHECK(child->parent != nullptr && child->world == new_parent->world);
    ENGINE_CHECK(!body_is_ancestor(child, new_parent));
    vect_f abs = body_absolute_pos(child);
    vect_f base = body_absolute_pos(new_parent);
    body_unlink_child(child);
    // Head of the new parent's list.
    child->parent = new_parent;
    dlist_prepend(new_parent->children, child);
    // Set after the move, so that the subtree's grid boxes are world boxes.
    body_set_pos(child, vect_f{abs.x - base.x, abs.y - base.y});
}

bool body_is_ancestor(const Body *anc, const Body *b)
{
    for (; b != nullptr; b = b->parent) {
        if (b == anc)
            return true;
    }
    return false;
}

vect_f body_delta_pos(Body *b)
{
    vect_f now = body_pos(b);
    vect_f prev = b->prevstep_pos;
    if ((b->flags & BODY_SMOOTH_POS) == 0) {
        now = vect_f{round_half_up_any(now.x), round_half_up_any(now.y)};
        prev = vect_f{round_half_up_any(prev.x), round_half_up_any(prev.y)};
    }
    return vect_f{now.x - prev.x, now.y - prev.y};
}

// Replacing a callback: the new ids are held before the old ones are let go,
// so that setting the same ids again keeps them.
void body_set_step(Body *b, intptr_t func, intptr_t data, bool native, bool data_is_id)
{
    Body old = *b;
    b->step_func = func;
    b->step_cb_data = data;
    b->flags &= ~static_cast<unsigned>(BODY_STEP_C | BODY_STEP_ARG_ID);
    if (native)
        b->flags |= BODY_STEP_C;
    if (native && data_is_id)
        b->flags |= BODY_STEP_ARG_ID;
    old.afterstep_func = 0;
    Body now = *b;
    now.afterstep_func = 0;
    hold_ids(&now);
    drop_ids(&old);
}

void body_set_afterstep(Body *b, intptr_t func, intptr_t data, bool native)
{
    Body old = *b;
    b->afterstep_func = func;
    b->afterstep_cb_data = data;
    if (native)
        b->flags |= BODY_AFTERSTEP_C;
    else
        b->flags &= ~static_cast<unsigned>(BODY_AFTERSTEP_C);
    old.step_func = 0;
    Body now = *b;
    now.step_func = 0;
    hold_ids(&now);
    drop_ids(&old);
}
