// Shapes (collision outlines on bodies, kept in their world's grid), collision
// groups and handlers, and the collision phase of the world step: find the
// handled pairs near each active shape, report contacts in priority order,
// and announce the pairs that have parted.
#include "shape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "body.h"
#include "config_Lua.h"
#include "dlist.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "util_lua.h"
#include "world.h"

static_assert(std::is_trivially_copyable<Shape>::value && std::is_standard_layout<Shape>::value,
              "pooled record");
static_assert(offsetof(Shape, objtype) == 0, "tag first");
static_assert(std::is_trivially_copyable<Group>::value && std::is_standard_layout<Group>::value,
              "pooled record");
static_assert(offsetof(Group, objtype) == 0, "tag first");
static_assert(std::is_trivially_copyable<Collision>::value &&
                  std::is_standard_layout<Collision>::value,
              "pooled record");

// ---- Constants -------------------------------------------------------------

// Slots of a world's first contact index; it doubles to stay at most half full.
constexpr unsigned CONTACT_SLOTS_MIN = 64;

// ---- Private types ---------------------------------------------------------

// A handled pair found near an active shape, waiting for the contact pass.
struct Candidate {
    Shape *shape_A, *shape_B;
    Group *group_A, *group_B; // the shapes' groups when the pair was found
    Handler handler;          // copy of the handler map entry at that time
};

// One collision phase in progress. Phases nest only when a handler steps
// another world; each frame lives on the stack of its resolve_collisions.
struct PhaseFrame {
    World *world;
    PhaseFrame *outer;
};

// ---- Module state ----------------------------------------------------------

// Candidates of the phases in progress, as a stack: a phase owns the slots
// from the top it found on entry to the top it leaves after its search, and
// gives them back on exit. The array only grows (doubling) and is kept across
// steps, so a phase allocates nothing in the steady state and no pair is ever
// left out. A nested phase may move the array: phases index it, and copy a
// candidate out before calling its handler.
static Candidate *cand_items;
static unsigned cand_capacity;
static unsigned cand_top;

// Innermost phase in progress, or null.
static PhaseFrame *running_phases;

// ---- Helpers: shape list -----------------------------------------------------

// Appends s at the tail of its body's shape list (the head's prev is the last).
static void shape_link(Shape *s)
{
    dlist_append(s->body->shapes, s);
}

static void shape_unlink(Shape *s)
{
    Body *b = s->body;
    ENGINE_CHECK(s->prev != nullptr);
    dlist_unlink(b->shapes, s);
}

// ---- Helpers: boxes --------------------------------------------------------

static BB circle_bb(const Circle &c)
{
    int r = static_cast<int>(c.radius);
    return BB{c.offset.x - r, c.offset.x + r, c.offset.y - r, c.offset.y + r};
}

BB shape_animated_local_bb(const Shape *s)
{
    const Property *p = s->def;
    const bool animated = p->anim_type != ANIM_NONE;
    BB bb;
    switch (s->shape_type) {
    case SHAPE_RECTANGLE:
        bb = p->_.shapedef.start.rect;
        if (animated)
            bb_union(&bb, p->_.shapedef.end.rect);
        return bb;
    case SHAPE_CIRCLE:
        bb = circle_bb(p->_.shapedef.start.circle);
        if (animated)
            bb_union(&bb, circle_bb(p->_.shapedef.end.circle));
        return bb;
    default:
        fatal_error("Invalid shape type (%i).", s->shape_type);
    }
}

// The world box the shape is stored under in the grid: its local box swept
// along the running position animations of its body chain.
static BB shape_grid_bb(const Shape *s)
{
    BB bb = shape_local_bb(s);
    body_sweep_bb(s->body, &bb);
    return bb;
}

// The current outline (rectangle edges) moved to world space.
static BB shape_world_rect(Shape *s)
{
    BB bb = shape_def(s).rect;
    vect_f pos = body_absolute_pos(s->body);
    bb_add_vect(&bb, vect_i{round_half_up(pos.x), round_half_up(pos.y)});
    return bb;
}

// ---- Shapes ----------------------------------------------------------------

// The record, linked to body and entered into the grid; def is attached by the caller.
static Shape *shape_attach(Shape *s, Body *body)
{
    s->body = body;
    shape_link(s);
    grid_add(&body->world->grid, &s->go, s, shape_grid_bb(s));
    return s;
}

Shape *shape_new(Body *body, Group *group, uint8_t shape_type, ShapeDef def)
{
    ENGINE_CHECK(body && group);
    Shape *s = static_cast<Shape *>(mp_alloc(&mp_shape));
    s->objtype = OBJTYPE_SHAPE;
    s->shape_type = shape_type;
    s->def = prop_new_shapedef(def);
    s->group = group;
    return shape_attach(s, body);
}

Shape *shape_clone(Body *parent, const Shape *orig)
{
    Shape *s = static_cast<Shape *>(mp_alloc(&mp_shape));
    s->objtype = OBJTYPE_SHAPE;
    s->shape_type = orig->shape_type;
    s->def = prop_share(orig->def);
    s->color = orig->color;
    s->flags = orig->flags;
    s->group = orig->group;
    return shape_attach(s, parent);
}

void shape_free(Shape *s)
{
    ENGINE_CHECK(s && s->body);
    ENGINE_CHECK(s->shape_type == SHAPE_CIRCLE || s->shape_type == SHAPE_RECTANGLE);
    if (s->go.flags & GRIDFLAG_STORED)
        grid_remove(&s->body->world->grid, &s->go);
    shape_unlink(s);
    prop_free(s->def);
    // Zeroed by the pool: contact records still naming s see no body and let it go.
    mp_free(&mp_shape, s);
}

ShapeDef shape_def(Shape *s)
{
    const Property *p = s->def;
    if (p->anim_type == ANIM_NONE)
        return p->_.shapedef.start;
    const float now = body_time(s->body);
    float d;
    // Only rectangles interpolate (outline animation accepts nothing else).
    if (prop_phase(p, now, PROP_MODES_SHAPE_DEF, &d) >= PROP_LINEAR)
        ENGINE_CHECK(s->shape_type == SHAPE_RECTANGLE);
    ShapeDef def;
    if (prop_eval_shapedef(p, now, PROP_MODES_SHAPE_DEF, &def))
        shape_set_def(s, def);
    return def;
}

void shape_set_def(Shape *s, ShapeDef def)
{
    prop_replace(&s->def, prop_new_shapedef(def));
    shape_bb_changed(s);
}

void shape_anim_def(Shape *s, uint8_t type, ShapeDef end, float duration, float start_time)
{
    ENGINE_CHECK(s->shape_type == SHAPE_RECTANGLE &&
                 ((end.rect).l < (end.rect).r && (end.rect).b < (end.rect).t));
    ShapeDef start = shape_def(s);
    prop_replace(&s->def, prop_new_anim_shapedef(type, start, end, body_time(s->body) + start_time,
                                                 duration));
    shape_bb_changed(s);
}

void shape_move_by(Shape *s, vect_f amount)
{
    const int dx = round_half_up(amount.x);
    const int dy = round_half_up(amount.y);
    ShapeDef def = shape_def(s);
    if (s->shape_type == SHAPE_CIRCLE) {
        def.circle.offset.x += dx;
        def.circle.offset.y += dy;
    } else {
        bb_add_vect(&def.rect, vect_i{dx, dy});
    }
    shape_set_def(s, def);
}

BB shape_offset_rect(BB rect, vect_f offset)
{
    return bb_clamp_wide(trunc_to_int(static_cast<float>(rect.l) + offset.x),
                         trunc_to_int(static_cast<float>(rect.r) + offset.x),
                         trunc_to_int(static_cast<float>(rect.b) + offset.y),
                         trunc_to_int(static_cast<float>(rect.t) + offset.y));
}

BB shape_world_box(Shape *s)
{
    ENGINE_CHECK(s->shape_type == SHAPE_RECTANGLE);
    return shape_offset_rect(shape_def(s).rect, body_absolute_pos(s->body));
}

void shape_bb_changed(Shape *s)
{
    if (s->go.flags & GRIDFLAG_STORED)
        grid_update(&s->body->world->grid, &s->go, shape_grid_bb(s));
}

int shape_vs_shape(Shape *a, Shape *b, BB *resolve)
{
    ENGINE_CHECK(a->shape_type == SHAPE_RECTANGLE);
    ENGINE_CHECK(b->shape_type == SHAPE_RECTANGLE);
    BB box_a = shape_world_rect(a);
    BB box_b = shape_world_rect(b);
    return bb_intersect_resolve(&box_a, &box_b, resolve);
}

int shape_vs_bb(Shape *s, BB bb)
{
    ShapeDef def = shape_def(s);
    vect_f pos = body_absolute_pos(s->body);
    switch (s->shape_type) {
    case SHAPE_CIRCLE:
        fatal_error("not implemented");
    case SHAPE_RECTANGLE:
        bb_add_vect(&def.rect, vect_i{round_half_up(pos.x), round_half_up(pos.y)});
        return bb_overlap(&def.rect, &bb);
    default:
        fatal_error("Invalid shape type (%i).", s->shape_type);
    }
}

BB shape_probe_box(vect_i point)
{
    // At the ends of the int range the box stops there instead of wrapping.
    const int l = point.x > INT32_MIN ? point.x - 1 : point.x;
    const int r = point.x < INT32_MAX ? point.x + 1 : point.x;
    const int b = point.y > INT32_MIN ? point.y - 1 : point.y;
    const int t = point.y < INT32_MAX ? point.y + 1 : point.y;
    return BB{l, r, b, t};
}

int shape_filter(void *ptr)
{
    return *static_cast<const int *>(ptr) == OBJTYPE_SHAPE;
}

// ---- Groups and handlers ---------------------------------------------------

Group *group_find(World *w, const char *name)
{
    Group *g;
    HASH_FIND_STR(w->groups, name, g);
    return g;
}

bool group_room(const World *w)
{
    return w->next_group_id < SHAPEGROUPS_MAX;
}

Group *group_get(World *w, const char *name)
{
    Group *g = group_find(w, name);
    if (g != nullptr)
        return g;
    // Callers refuse long names and a full world in their own terms first.
    ENGINE_CHECK(strlen(name) <= GROUP_NAME_MAX);
    ENGINE_CHECK(group_room(w));
    g = static_cast<Group *>(mp_alloc(&mp_group));
    strcpy(g->name, name);
    g->index = w->next_group_id++;
    HASH_ADD_STR(w->groups, name, g);
    return g;
}

void group_set_handler(World *w, Group *a, Group *b, uint8_t type, intptr_t func, int update,
                       int priority, intptr_t data)
{
    ENGINE_CHECK(a->index < SHAPEGROUPS_MAX && b->index < SHAPEGROUPS_MAX);
    Handler *h = &w->handler_map[a->index][b->index];
    if (h->func == 0 && func != 0)
        a->num_handlers++;
    else if (h->func != 0 && func == 0)
        a->num_handlers--;
    h->type = type;
    h->func = func;
    h->update = update;
    h->priority = priority;
    h->data = data;
}

void world_free_collision_data(World *w)
{
    Group *g, *gtmp;
    HASH_ITER(hh, w->groups, g, gtmp)
    {
        HASH_DEL(w->groups, g);
        mp_free(&mp_group, g);
    }
    w->next_group_id = 1;
    memset(w->handler_map, 0, sizeof w->handler_map);
    for (Collision *c = w->collisions, *next; c != nullptr; c = next) {
        next = c->newer;
        mp_free(&mp_collision, c);
    }
    w->collisions = w->newest_collision = nullptr;
    w->num_contacts = 0;
    mem_free(w->contact_slots);
    w->contact_slots = nullptr;
    w->contact_slot_mask = 0;
}

// ---- Contact table ---------------------------------------------------------

// Mixes the two addresses of an ordered shape pair; every bit of the result
// depends on both.
static inline unsigned pair_hash(const Shape *a, const Shape *b)
{
    uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a)) * 0x9E3779B97F4A7C15ull;
    x ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b));
    x *= 0xC2B2AE3D27D4EB4Full;
    return static_cast<unsigned>(x >> 32);
}

// The slot holding (a, b), or the empty slot where it would go. The index is
// never full, so the probe ends.
static inline ContactSlot *contact_slot(const World *w, const Shape *a, const Shape *b)
{
    const unsigned mask = w->contact_slot_mask;
    for (unsigned i = pair_hash(a, b) & mask;; i = (i + 1) & mask) {
        ContactSlot *slot = &w->contact_slots[i];
        if (slot->rec == nullptr || (slot->shape_A == a && slot->shape_B == b))
            return slot;
    }
}

static Collision *contact_find(const World *w, const Shape *a, const Shape *b)
{
    if (w->contact_slots == nullptr)
        return nullptr;
    return contact_slot(w, a, b)->rec;
}

// Rebuilds the index with `slots` slots (a power of two) from the list.
static void contact_reindex(World *w, unsigned slots)
{
    // The byte size must fit the allocator's 32-bit size.
    ENGINE_CHECK(slots <= UINT32_MAX / sizeof(ContactSlot));
    mem_free(w->contact_slots);
    const unsigned bytes = slots * static_cast<unsigned>(sizeof(ContactSlot));
    w->contact_slots = static_cast<ContactSlot *>(mem_alloc(bytes, "Contact index"));
    memset(w->contact_slots, 0, bytes);
    w->contact_slot_mask = slots - 1;
    for (Collision *c = w->collisions; c != nullptr; c = c->newer)
        *contact_slot(w, c->shape_A, c->shape_B) = ContactSlot{c->shape_A, c->shape_B, c};
}

// Appends a record (not in the table) as the newest.
static void contact_add(World *w, Collision *c)
{
    if (w->contact_slots == nullptr || 2 * (w->num_contacts + 1) > w->contact_slot_mask + 1) {
        const unsigned slots =
            w->contact_slots == nullptr ? CONTACT_SLOTS_MIN : 2 * (w->contact_slot_mask + 1);
        ENGINE_CHECK(slots != 0);
        contact_reindex(w, slots);
    }
    c->older = w->newest_collision;
    c->newer = nullptr;
    if (w->newest_collision != nullptr)
        w->newest_collision->newer = c;
    else
        w->collisions = c;
    w->newest_collision = c;
    w->num_contacts++;
    *contact_slot(w, c->shape_A, c->shape_B) = ContactSlot{c->shape_A, c->shape_B, c};
}

// Takes a record out of the list and the index (it is not freed).
static void contact_remove(World *w, Collision *c)
{
    if (c->older != nullptr)
        c->older->newer = c->newer;
    else
        w->collisions = c->newer;
    if (c->newer != nullptr)
        c->newer->older = c->older;
    else
        w->newest_collision = c->older;
    w->num_contacts--;

    // Linear probing: close the gap by moving back every later entry of the
    // run whose home slot does not lie between the gap and itself.
    const unsigned mask = w->contact_slot_mask;
    ContactSlot *slots = w->contact_slots;
    unsigned gap = static_cast<unsigned>(contact_slot(w, c->shape_A, c->shape_B) - slots);
    ENGINE_CHECK(slots[gap].rec == c);
    for (unsigned j = gap;;) {
        j = (j + 1) & mask;
        if (slots[j].rec == nullptr)
            break;
        const unsigned home = pair_hash(slots[j].shape_A, slots[j].shape_B) & mask;
        const bool stays = gap <= j ? (gap < home && home <= j) : (gap < home || home <= j);
        if (stays)
            continue;
        slots[gap] = slots[j];
        gap = j;
    }
    slots[gap] = ContactSlot{nullptr, nullptr, nullptr};
}

// ---- Collision phase -------------------------------------------------------

static bool phase_running(const World *w)
{
    for (const PhaseFrame *f = running_phases; f != nullptr; f = f->outer) {
        if (f->world == w)
            return true;
    }
    return false;
}

// True while s is a live shape of world w in group g. A destroyed shape's
// record is zeroed by its pool, so it has no body.
static bool shape_still(const Shape *s, const World *w, const Group *g)
{
    return s->body != nullptr && s->body->world == w && s->group == g;
}

static void push_candidate(const Candidate &c)
{
    if (cand_top == cand_capacity) {
        // The byte size must fit the allocator's 32-bit size.
        ENGINE_CHECK(cand_capacity <= UINT32_MAX / 2 / sizeof(Candidate));
        unsigned new_capacity = cand_capacity == 0 ? 1024 : cand_capacity * 2;
        void *p = cand_items;
        mem_realloc(&p, new_capacity * static_cast<unsigned>(sizeof(Candidate)),
                    "Collision candidates");
        cand_items = static_cast<Candidate *>(p);
        cand_capacity = new_capacity;
    }
    cand_items[cand_top++] = c;
}

// The box s searches: its grid box widened by collision_dist on every side.
static BB search_box(const Shape *s)
{
    const int dist = config.collision_dist;
    return BB{s->go.area.l - dist, s->go.area.r + dist, s->go.area.b - dist, s->go.area.t + dist};
}

// Appends the handled pairs (s, o) for every shape o of another body whose
// grid box comes within collision_dist of s's grid box.
static void add_potential_collisions(World *world, Shape *s)
{
    if (s->group->num_handlers == 0) // a callback removed the group's last handler
        return;
    const BB box = search_box(s);
    const Handler *row = world->handler_map[s->group->index];
    const Body *body = s->body;
    grid_visit(&world->grid, box, [&](GridObject *obj) {
        Shape *other_s = static_cast<Shape *>(obj->ptr);
        if (other_s->objtype != OBJTYPE_SHAPE)
            return true; // the grid holds shapes only
        ENGINE_CHECK(other_s->group != 0);
        if (other_s->body == body) // a body's shapes never collide, s never meets itself
            return true;
        const Handler &h = row[other_s->group->index];
        if (h.func != 0)
            push_candidate(Candidate{s, other_s, s->group, other_s->group, h});
        return true;
    });
}

// The searches of the active shapes still in the world, one shape at a time.
static void search_each(World *world, Shape **active_shapes, unsigned num_shapes)
{
    for (unsigned i = 0; i < num_shapes; i++) {
        Shape *s = active_shapes[i];
        if (s->body != nullptr && s->body->world == world) // not destroyed earlier in the step
            add_potential_collisions(world, s);
    }
}

// Pushes (x, y) when x searches and its group has a handler for y's.
static inline void push_if_handled(World *world, Shape *x, Shape *y)
{
    if (!(x->flags & SHAPE_SEARCHING))
        return;
    const Handler &h = world->handler_map[x->group->index][y->group->index];
    if (h.func != 0)
        push_candidate(Candidate{x, y, x->group, y->group, h});
}

// The same candidates as search_each when the search boxes are the grid
// boxes themselves (collision_dist 0), found cell by cell: with no widening,
// s finds o exactly when the two share a cell and their boxes touch, which is
// symmetric. So every pair of shapes listed together in a cell is tested
// once, in the first cell the two share, and gives (x, y) and (y, x) as each
// side searches. Each cell list is read at most once, and not at all for a
// cell holding fewer than two objects. Returns false, having done nothing,
// when a walk over every cell would not pay: too few shapes search (under 64,
// or under a quarter of the grid's objects), or the grid has more than eight
// cells per object.
static bool search_by_cells(World *world, Shape **active_shapes, unsigned num_shapes)
{
    const Grid *grid = &world->grid;
    if (num_shapes < 64 || 4 * uint64_t{num_shapes} < grid->num_objects ||
        grid->num_cells / 8 > grid->num_objects)
        return false;
    unsigned searching = 0;
    for (unsigned i = 0; i < num_shapes; i++) {
        Shape *s = active_shapes[i];
        if (s->body != nullptr && s->body->world == world && s->group->num_handlers != 0) {
            s->flags |= SHAPE_SEARCHING;
            searching++;
        }
    }
    const bool by_cells = 4 * uint64_t{searching} >= grid->num_objects;
    if (by_cells) {
        unsigned cell = 0;
        for (int row = grid->cells.b; row <= grid->cells.t; row++) {
            for (int col = grid->cells.l; col <= grid->cells.r; col++, cell++) {
                // The population count spares reading the list of a cell
                // that holds fewer than two objects.
                if (grid->cellstat[cell].current < 2)
                    continue;
                for (const GridCell *e1 = grid->array[cell]; e1 != nullptr; e1 = e1->next) {
                    const GridObject *o1 = e1->gridobj;
                    for (const GridCell *e2 = e1->next; e2 != nullptr; e2 = e2->next) {
                        const GridObject *o2 = e2->gridobj;
                        if (!grid_box_touches(o1->area, o2->area))
                            continue;
                        // The first cell both lists share.
                        const int first_col =
                            std::max(grid_div(grid, o1->area.l), grid_div(grid, o2->area.l));
                        const int first_row =
                            std::max(grid_div(grid, o1->area.b), grid_div(grid, o2->area.b));
                        if (first_col != col || first_row != row)
                            continue;
                        // Only now the objects themselves: the grid holds shapes only.
                        Shape *x = static_cast<Shape *>(o1->ptr);
                        Shape *y = static_cast<Shape *>(o2->ptr);
                        if (x->objtype != OBJTYPE_SHAPE || y->objtype != OBJTYPE_SHAPE)
                            continue;
                        ENGINE_CHECK(x->group != 0 && y->group != 0);
                        if (x->body == y->body) // a body's shapes never collide
                            continue;
                        push_if_handled(world, x, y);
                        push_if_handled(world, y, x);
                    }
                }
            }
        }
    }
    // Only marked records are written: a destroyed shape's record stays as freed.
    for (unsigned i = 0; i < num_shapes; i++) {
        Shape *s = active_shapes[i];
        if (s->flags & SHAPE_SEARCHING)
            s->flags &= ~static_cast<unsigned>(SHAPE_SEARCHING);
    }
    return by_cells;
}

// Handling order: higher priority first, then higher shape_A address, then
// higher shape_B address. Every pair appears once per phase, so the order is
// total and does not depend on the order in which pairs were found.
static bool collision_priority_cmp(const Candidate &a, const Candidate &b)
{
    if (a.handler.priority != b.handler.priority)
        return a.handler.priority > b.handler.priority;
    const uintptr_t a_A = reinterpret_cast<uintptr_t>(a.shape_A);
    const uintptr_t b_A = reinterpret_cast<uintptr_t>(b.shape_A);
    if (a_A != b_A)
        return a_A > b_A;
    return reinterpret_cast<uintptr_t>(a.shape_B) > reinterpret_cast<uintptr_t>(b.shape_B);
}

// Scratch space of the radix sort below, kept across phases; a phase only
// uses it before its first handler runs, so nested phases can share it.
struct SortItem {
    uint64_t key;
    uint32_t index;
};
static SortItem *sort_items[2];
static Candidate *sort_out;
static unsigned sort_capacity;

// Fewer candidates than this are sorted by comparison.
constexpr unsigned RADIX_SORT_MIN = 64;

// Makes the scratch space hold n candidates (doubling).
static void reserve_sort_space(unsigned n)
{
    if (n <= sort_capacity)
        return;
    unsigned cap = sort_capacity == 0 ? 1024 : sort_capacity;
    while (cap < n) {
        ENGINE_CHECK(cap <= UINT32_MAX / 2 / sizeof(Candidate));
        cap *= 2;
    }
    for (SortItem *&items : sort_items) {
        void *p = items;
        mem_realloc(&p, cap * static_cast<unsigned>(sizeof(SortItem)), "Candidate sort keys");
        items = static_cast<SortItem *>(p);
    }
    void *p = sort_out;
    mem_realloc(&p, cap * static_cast<unsigned>(sizeof(Candidate)), "Candidate sort buffer");
    sort_out = static_cast<Candidate *>(p);
    sort_capacity = cap;
}

// Offset of a shape record in its pool's block: every shape comes from that
// one block, whose size fits in 32 bits, so offsets order shapes as their
// addresses do.
static inline uint32_t shape_rank(const Shape *s)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s) -
                                 reinterpret_cast<uintptr_t>(mp_shape.block));
}

// Puts cand_items[first, last) in the handling order of collision_priority_cmp.
// When every candidate has the same priority and there are many of them, the
// order is that of a 64-bit key built from the two shapes' places in their
// pool, which a least-significant-digit radix sort produces in linear time;
// otherwise a comparison sort does the job.
static void sort_candidates(unsigned first, unsigned last)
{
    const unsigned n = last - first;
    Candidate *cands = cand_items + first;
    bool same_priority = true;
    for (unsigned i = 1; i < n && same_priority; i++)
        same_priority = cands[i].handler.priority == cands[0].handler.priority;
    if (n < RADIX_SORT_MIN || !same_priority) {
        // Through a lambda, so that the comparison is inlined into the sort.
        std::sort(cands, cands + n, [](const Candidate &x, const Candidate &y) {
            return collision_priority_cmp(x, y);
        });
        return;
    }
    reserve_sort_space(n);
    // Higher addresses come first: the key holds the complements, ascending.
    unsigned hist[8][256] = {};
    SortItem *src = sort_items[0], *dst = sort_items[1];
    for (unsigned i = 0; i < n; i++) {
        const uint64_t key = (uint64_t{~shape_rank(cands[i].shape_A)} << 32) |
                             uint64_t{~shape_rank(cands[i].shape_B)};
        src[i] = SortItem{key, i};
        for (unsigned d = 0; d < 8; d++)
            hist[d][(key >> (8 * d)) & 0xFF]++;
    }
    for (unsigned d = 0; d < 8; d++) {
        const unsigned shift = 8 * d;
        // A digit that is the same in every key leaves the order as it is.
        if (hist[d][(src[0].key >> shift) & 0xFF] == n)
            continue;
        unsigned pos[256];
        unsigned sum = 0;
        for (unsigned b = 0; b < 256; b++) {
            pos[b] = sum;
            sum += hist[d][b];
        }
        for (unsigned i = 0; i < n; i++)
            dst[pos[(src[i].key >> shift) & 0xFF]++] = src[i];
        std::swap(src, dst);
    }
    for (unsigned i = 0; i < n; i++)
        sort_out[i] = cands[src[i].index];
    memcpy(cands, sort_out, n * sizeof(Candidate));
}

// Calls a handler and returns its verdict (nonzero: silence the contact).
// Script handlers go through the dispatcher with (A, B, resolve box, new);
// null shapes and a null box are passed as nil.
static int invoke_collision_handler(const Handler *handler, Shape *A, Shape *B, int new_contact,
                                    BB *resolve, lua_State *L)
{
    if (handler->type == HANDLER_C)
        return reinterpret_cast<CollisionFunc>(handler->func)(A, B, new_contact, resolve,
                                                              handler->data);
    ENGINE_CHECK(handler->type == HANDLER_LUA);
    L_callback_begin(L, handler->func, handler->data, false, CALLBACK_COLLISION);
    if (A != nullptr)
        lua_pushlightuserdata(L, A);
    else
        lua_pushnil(L);
    if (B != nullptr)
        lua_pushlightuserdata(L, B);
    else
        lua_pushnil(L);
    if (resolve != nullptr)
        L_push_BB(L, *resolve);
    else
        lua_pushnil(L);
    lua_pushboolean(L, new_contact);
    L_callback_end(L, 4, 1);
    int result = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return result;
}

// Tests the candidates [first, last) in order and reports their contacts.
// Returns false when a handler killed the world: its contact records are gone.
static bool handle_contacts(World *world, unsigned first, unsigned last, lua_State *L)
{
    for (unsigned i = first; i < last; i++) {
        const Candidate c = cand_items[i];
        Shape *A = c.shape_A, *B = c.shape_B;
        // An earlier handler may have destroyed or regrouped either shape.
        if (!shape_still(A, world, c.group_A) || !shape_still(B, world, c.group_B))
            continue;
        BB resolve;
        if (!shape_vs_shape(B, A, &resolve)) // B first: resolve tells how A clears B
            continue;
        A->flags |= SHAPE_INTERSECT;
        B->flags |= SHAPE_INTERSECT;

        Collision *rec = contact_find(world, A, B);
        int new_contact = 0;
        if (rec == nullptr) {
            rec = static_cast<Collision *>(mp_alloc(&mp_collision));
            rec->shape_A = A;
            rec->shape_B = B;
            rec->handler = c.handler;
            rec->group_A = c.group_A;
            rec->group_B = c.group_B;
            contact_add(world, rec);
            new_contact = 1;
        }
        rec->active = 1;
        if (rec->ignore == 0 && (new_contact || c.handler.update)) {
            int result = invoke_collision_handler(&c.handler, A, B, new_contact, &resolve, L);
            if (world->killme)
                return false;
            rec->ignore = result;
        }
    }
    return true;
}

// Keeps the contacts found in this phase (clearing their mark for the next)
// and drops the others, oldest first, announcing each unsilenced one with its
// stored handler. A side that is gone or regrouped is passed as null.
static void handle_separations(World *world, lua_State *L)
{
    for (Collision *c = world->collisions, *next; c != nullptr; c = next) {
        next = c->newer;
        if (c->active) {
            c->active = 0;
            continue;
        }
        // Dropped before the call, so that nothing a handler does can reach it.
        const Collision gone = *c;
        contact_remove(world, c);
        mp_free(&mp_collision, c);
        if (gone.ignore)
            continue;
        Shape *A = shape_still(gone.shape_A, world, gone.group_A) ? gone.shape_A : nullptr;
        Shape *B = shape_still(gone.shape_B, world, gone.group_B) ? gone.shape_B : nullptr;
        invoke_collision_handler(&gone.handler, A, B, 0, nullptr, L);
        if (world->killme) // every remaining record went with the world
            return;
    }
}

void resolve_collisions(World *world, Shape **active_shapes, unsigned num_shapes, lua_State *L)
{
    ENGINE_CHECK(world && !world->killme);
    // A handler may step another world, never the one whose phase is running.
    ENGINE_CHECK(!phase_running(world));
    PhaseFrame frame = {world, running_phases};
    running_phases = &frame;

    const unsigned first = cand_top;
    if (config.collision_dist != 0 || !search_by_cells(world, active_shapes, num_shapes))
        search_each(world, active_shapes, num_shapes);
    const unsigned last = cand_top;
    sort_candidates(first, last);

    if (handle_contacts(world, first, last, L))
        handle_separations(world, L);

    cand_top = first;
    running_phases = frame.outer;
}

unsigned shape_phases_running(void)
{
    unsigned n = 0;
    for (const PhaseFrame *f = running_phases; f != nullptr; f = f->outer)
        n++;
    return n;
}

void shape_reset(void)
{
    running_phases = nullptr;
    cand_top = 0;
}

Shape *shape_new_rect(Body *body, Group *group, ShapeDef def)
{
    Shape *s = shape_new(body, group, SHAPE_RECTANGLE, def);
    s->color = config.defaultShapeColor;
    return s;
}
