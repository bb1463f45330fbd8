// Worlds and the world step: gather the active bodies and shapes, save their
// positions, then step callbacks, timers, collisions and after-steps.
#include "world.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "audio.h"
#include "camera.h"
#include "config_Lua.h"
#include "gameloop.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "os.h"
#include "pooldebug.h"
#include "timer.h"

static_assert(std::is_trivially_copyable<World>::value && std::is_standard_layout<World>::value,
              "pooled record");
static_assert(offsetof(World, objtype) == 0, "tag first");

// ---- Module state ----------------------------------------------------------

// The current step's active bodies and shapes. The arrays grow when a world
// holds more than they have room for and are reused afterwards, so no body or
// shape is ever left out and a step allocates nothing in the steady state.
Body **g_active_bodies;
unsigned g_num_active_bodies;
Shape **g_active_shapes;
unsigned g_num_active_shapes;

static unsigned active_bodies_cap;
static unsigned active_shapes_cap;

// ---- Helpers ---------------------------------------------------------------

template <typename T> static void grow(T **array, unsigned *cap, const char *descr)
{
    unsigned new_cap = *cap == 0 ? 1024 : *cap * 2;
    void *p = *array;
    mem_realloc(&p, new_cap * static_cast<unsigned>(sizeof(T)), descr);
    *array = static_cast<T *>(p);
    *cap = new_cap;
}

static void add_active_body(Body *b)
{
    if (g_num_active_bodies == active_bodies_cap)
        grow(&g_active_bodies, &active_bodies_cap, "Active bodies");
    g_active_bodies[g_num_active_bodies++] = b;
}

static void add_active_shape(Shape *s)
{
    if (g_num_active_shapes == active_shapes_cap)
        grow(&g_active_shapes, &active_shapes_cap, "Active shapes");
    g_active_shapes[g_num_active_shapes++] = s;
}

// Active shapes of b (those whose group can trigger a handler), then every
// active descendant, depth first, each body before its own descendants, with
// its position at the start of the step saved in prevstep_pos. With
// clear_intersect, the walk also clears SHAPE_INTERSECT on every shape of the
// tree, active or not, for the coming collision phase: only the debug overlay
// reads the flag, and one walk over the bodies costs less than two.
static inline void add_shapes(Body *b, bool active, bool clear_intersect)
{
    for (Shape *s = b->shapes; s != nullptr; s = s->next) {
        if (clear_intersect)
            s->flags &= ~static_cast<unsigned>(SHAPE_INTERSECT);
        if (active && s->group->num_handlers > 0)
            add_active_shape(s);
    }
}

static void dumb_add_all(Body *root, bool clear_intersect)
{
    add_shapes(root, body_active(root), clear_intersect);
    for (Body *c = body_walk_next(root, root); c != nullptr; c = body_walk_next(c, root)) {
        const bool active = body_active(c);
        if (active) {
            add_active_body(c);
            // Saved here rather than in a later pass: nothing runs in between.
            c->prevstep_pos = body_pos(c);
        }
        add_shapes(c, active, clear_intersect);
    }
}

// The active bodies' positions are saved by the gathering walk; the enabled
// cameras' bodies follow.
static void save_state(World *w)
{
    for (Camera *cam = cam_list; cam != nullptr; cam = cam->next) {
        if (cam->body.world == w && !cam->disabled)
            cam->body.prevstep_pos = body_pos(&cam->body);
    }
}

typedef void (*BodyPhase)(Body *body, lua_State *L, void *script_ptr);

static void run_timers_phase(Body *body, lua_State *L, void * /*script_ptr*/)
{
    if (body->timer_list != nullptr)
        body_run_timers(body, L);
}

static bool always(const Body *)
{
    return true;
}

static bool has_timers(const Body *b)
{
    return b->timer_list != nullptr;
}

static bool has_afterstep(const Body *b)
{
    return b->afterstep_func != 0;
}

// Visits the static body, the active bodies and the enabled cameras of w, in
// that order, skipping anything destroyed or paused by an earlier callback.
// `has_work` is read first for the active bodies: a body it turns away would
// have nothing to do in the phase (a destroyed body's zeroed record is turned
// away too), and the pass then touches no more of the body than that field.
template <BodyPhase phase, bool (*has_work)(const Body *)>
static void step_bodies(World *w, lua_State *L)
{
    if (w->killme) // killed by a callback earlier in this step: nothing is left to call
        return;
    if (body_active(&w->static_body) && w->static_body.world == w)
        phase(&w->static_body, L, &w->static_body);
    for (unsigned i = 0; i < g_num_active_bodies; i++) {
        Body *b = g_active_bodies[i];
        if (!has_work(b))
            continue;
        // A destroyed body's record is zeroed, so its world no longer matches.
        if (b->world == w && body_active(b))
            phase(b, L, b);
        if (w->killme)
            return;
    }
    // The next camera is read after the callback: a camera is only freed with
    // its world, which also empties the list of this world's cameras.
    for (Camera *cam = cam_list; cam != nullptr; cam = cam->next) {
        if (cam->body.world == w && !cam->disabled && body_active(&cam->body))
            phase(&cam->body, L, cam);
    }
}

// ---- Worlds ----------------------------------------------------------------

World *world_new(const char *name, unsigned step_ms, BB grid_area, unsigned cell_size,
                 unsigned trace_skip)
{
    log_msg("Create world '%s'", name);
    ENGINE_CHECK(name != nullptr && strlen(name) <= WORLD_NAME_MAX);
    ENGINE_CHECK(step_ms >= 1 && step_ms <= WORLD_STEP_MS_MAX);
    ENGINE_CHECK(cell_size >= 1 && bb_valid(grid_area));
    World *w = static_cast<World *>(mp_alloc(&mp_world));
    w->objtype = OBJTYPE_WORLD;
    w->next_group_id = 1;
    strcpy(w->name, name);
    w->step_ms = step_ms;
    w->step_sec = static_cast<float>(step_ms) / 1000.0f;
    w->trace_skip = trace_skip;
    w->next_step_time = game_time;
    grid_init(&w->grid, grid_area, static_cast<int>(cell_size));
    body_init(&w->static_body, nullptr, w, vect_f{0, 0}, 0);
    return w;
}

void world_step(World *world, lua_State *L)
{
    ENGINE_CHECK(world && !world->killme);
    if (world->paused)
        return;

    g_num_active_bodies = 0;
    g_num_active_shapes = 0;
    // Shapes of the world's own tree lose last step's SHAPE_INTERSECT here; those
    // of camera trees keep it.
    dumb_add_all(&world->static_body, true);
    for (Camera *cam = cam_list; cam != nullptr; cam = cam->next) {
        if (cam->body.world == world)
            dumb_add_all(&cam->body, false);
    }

    save_state(world);
    step_bodies<body_step, always>(world, L);
    step_bodies<run_timers_phase, has_timers>(world, L);
    if (!world->killme)
        resolve_collisions(world, g_active_shapes, g_num_active_shapes, L);
    step_bodies<body_afterstep, has_afterstep>(world, L);
}

void world_kill(World *world)
{
    // Debug mode notes the world's death, and its own on what goes with it.
    const bool noting = pooldebug_on();
    DeathContext outer{};
    if (noting)
        outer = pooldebug_world_killed(world);
    if (config.grid_info)
        grid_info(&world->grid, world->name);
    body_destroy(&world->static_body);
    for (Camera *cam = cam_list, *next; cam != nullptr; cam = next) {
        next = cam->next;
        if (cam->body.world == world) {
            cam_unlink(cam);
            cam_free(cam);
        }
    }
    world_free_collision_data(world);
    grid_destroy(&world->grid);
    world->killme = 1;
    if (noting)
        pooldebug_cause_restore(outer);
}

void world_free(World *world)
{
    log_msg("Destroy world '%s' (" OS_PTR_FMT ").", world->name, OS_PTR(world));
    ENGINE_CHECK(world->killme);
    mp_free(&mp_world, world);
}

void world_reset(void)
{
    World *w = static_cast<World *>(mp_first(&mp_world));
    while (w != nullptr) {
        World *next = static_cast<World *>(mp_next(w));
        if (!w->killme)
            world_kill(w);
        world_free(w);
        w = next;
    }
    g_num_active_bodies = 0;
    g_num_active_shapes = 0;
}

void world_destroy(World *world)
{
    audio_fadeout_group(reinterpret_cast<uintptr_t>(world), 1000);
    world_kill(world);
}

void world_set_paused(World *world, bool paused)
{
    const uintptr_t group = reinterpret_cast<uintptr_t>(world);
    if (paused)
        audio_pause_group(group);
    else
        audio_resume_group(group);
    world->paused = paused ? 1 : 0;
}
