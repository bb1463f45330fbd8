// Simulation hot paths: world steps with collisions (native and script
// handlers), property evaluation and timers. Figures are user counters:
// ns_per_body, ns_per_call, ns_per_eval, ns_per_timer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_script_state.h"
#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "gameloop.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "shape.h"
#include "stepfunc.h"
#include "tile.h"
#include "timer.h"
#include "util_lua.h"
#include "world.h"

namespace
{

using clock_type = std::chrono::steady_clock;

// Pools for a scene of n boxes, and a main script state with the real support
// library's dispatcher at the fixed slots.
lua_State *setup_engine(unsigned n)
{
    static bool log_ready = false;
    if (!log_ready) {
        log_open(nullptr);
        log_ready = true;
    }
    config = Config{};
    config.grid_many = 10;
    config.collision_dist = 0;
    const unsigned cap = n + 64;
    mem_pool_init(&mp_body, sizeof(Body), cap, "Body");
    mem_pool_init(&mp_camera, sizeof(Camera), 8, "Camera");
    mem_pool_init(&mp_group, sizeof(Group), 32, "Shape collision group");
    mem_pool_init(&mp_shape, sizeof(Shape), cap, "Shape");
    mem_pool_init(&mp_tile, sizeof(Tile), cap, "Tile");
    mem_pool_init(&mp_timer, sizeof(Timer), 20000, "Timer");
    mem_pool_init(&mp_gridcell, sizeof(GridCell), 4 * cap, "GridCell");
    mem_pool_init(&mp_world, sizeof(World), 8, "World");
    mem_pool_init(&mp_property, sizeof(Property), 4 * cap, "Property");
    mem_pool_init(&mp_collision, sizeof(Collision), cap, "Collision");
    cam_list = nullptr;
    debug_cam = nullptr;

    return bench_script_state();
}

// A deterministic generator for scene layout (the engine's own).
float uniform(float lo, float hi)
{
    return lo + (hi - lo) * static_cast<float>(rand_eglibc()) / 2147483647.0f;
}

int count_pairs(Shape *, Shape *, int, BB *, intptr_t data)
{
    ++*reinterpret_cast<long *>(data);
    return 0;
}

// The collision scene: n boxes with sides 8..24 moving at -60..60 units/s on
// each axis, 80 x 80 units of area per box, 64-unit grid cells, 1/60 s steps.
// The grid leaves `margin` units around the area so no box leaves it.
World *build_scene(unsigned n, float margin)
{
    srand_eglibc(12345);
    const float side = 80.0f * std::sqrt(static_cast<float>(n));
    const int m = static_cast<int>(margin);
    World *w = world_new("bench", 16,
                         BB{-m, static_cast<int>(side) + m, -m, static_cast<int>(side) + m}, 64, 0);
    w->step_sec = 1.0f / 60.0f; // the exact 1/60 s step of the reference scene
    Group *g = group_get(w, "a");
    for (unsigned i = 0; i < n; i++) {
        Body *b = body_new(&w->static_body, {uniform(0, side), uniform(0, side)}, 0);
        b->vel = {uniform(-60, 60), uniform(-60, 60)};
        b->step_func = reinterpret_cast<intptr_t>(stepfunc_std);
        b->flags |= BODY_STEP_C;
        int wdt = 8 + static_cast<int>(rand_eglibc() % 17);
        int hgt = 8 + static_cast<int>(rand_eglibc() % 17);
        Shape *s = shape_new(b, g, SHAPE_RECTANGLE, ShapeDef{BB{0, wdt, 0, hgt}});
        s->color = 0xFFFFFFFF;
    }
    return w;
}

constexpr int kSteps = 300; // measured steps per repetition (5 s of simulated time)

void run_collision_scene(benchmark::State &state, bool script_handler)
{
    const unsigned n = static_cast<unsigned>(state.range(0));
    double total_ns = 0;
    long steps = 0;
    long calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lua_State *L = setup_engine(n);
        World *w = build_scene(n, kSteps * 1.5f);
        Group *g = group_find(w, "a");
        if (script_handler) {
            luaL_dostring(L, "bench_calls = 0\n"
                             "eapi.idToObjectMap[1] = function() bench_calls = bench_calls + 1; "
                             "return false end");
            group_set_handler(w, g, g, HANDLER_LUA, 1, 1, 0, 0);
        } else {
            group_set_handler(w, g, g, HANDLER_C, reinterpret_cast<intptr_t>(count_pairs), 1, 0,
                              reinterpret_cast<intptr_t>(&calls));
        }
        world_step(w, L); // warm the contact table and buffers
        state.ResumeTiming();
        auto t0 = clock_type::now();
        for (int i = 0; i < kSteps; i++)
            world_step(w, L);
        total_ns += std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
        steps += kSteps;
        state.PauseTiming();
        if (script_handler) {
            lua_getglobal(L, "bench_calls");
            calls += static_cast<long>(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
        world_kill(w);
        world_free(w);
        lua_close(L);
        state.ResumeTiming();
    }
    state.counters["ns_per_step"] = total_ns / static_cast<double>(steps);
    state.counters["ns_per_body"] = total_ns / static_cast<double>(steps) / n;
    state.counters["calls_per_body_step"] =
        static_cast<double>(calls) / static_cast<double>(steps) / n;
    if (calls > 0)
        state.counters["ns_per_call"] = total_ns / static_cast<double>(calls);
}

void S1_NativeHandlerScene(benchmark::State &state)
{
    run_collision_scene(state, false);
}

void S2_ScriptHandlerScene(benchmark::State &state)
{
    run_collision_scene(state, true);
}

// Body position under a clamp animation that never ends within the run.
void S3_BodyPosClampAnimation(benchmark::State &state)
{
    lua_State *L = setup_engine(16);
    World *w = world_new("bench", 20, BB{-100, 100, -100, 100}, 64, 0);
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    body_anim_pos(b, ANIM_CLAMP, {100, 50}, 1e6f, 0);
    b->step = 1000;
    long evals = 0;
    auto t0 = clock_type::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(body_pos(b));
        evals++;
    }
    double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
    state.counters["ns_per_eval"] = ns / static_cast<double>(evals);
    lua_close(L);
}

// Tile colour under a running colour animation.
void S3_TileColorAnimation(benchmark::State &state)
{
    lua_State *L = setup_engine(16);
    World *w = world_new("bench", 20, BB{-100, 100, -100, 100}, 64, 0);
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    Tile *t = tile_new(b, {0, 0}, {8, 8}, 0, 0);
    tile_anim_color(t, ANIM_LOOP, 0x80402010u, 3.0f, 0);
    b->step = 77;
    long evals = 0;
    auto t0 = clock_type::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tile_color(t));
        evals++;
    }
    double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
    state.counters["ns_per_eval"] = ns / static_cast<double>(evals);
    lua_close(L);
}

void count_timer(void *, intptr_t data)
{
    ++*reinterpret_cast<long *>(data);
}

// 10000 native timers on 100 bodies coming due over 100 steps.
void S4_NativeTimers(benchmark::State &state)
{
    double total_ns = 0;
    long fired = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lua_State *L = setup_engine(128);
        World *w = world_new("bench", 10, BB{-100, 100, -100, 100}, 64, 0);
        std::vector<Body *> bodies;
        for (int i = 0; i < 100; i++)
            bodies.push_back(body_new(&w->static_body, {0, 0}, 0));
        srand_eglibc(7);
        for (int i = 0; i < 10000; i++) {
            Body *b = bodies[static_cast<size_t>(i % 100)];
            float when = static_cast<float>(1 + rand_eglibc() % 100) * w->step_sec;
            body_add_timer(b, b, when, OBJTYPE_TIMER_C, reinterpret_cast<intptr_t>(count_timer),
                           reinterpret_cast<intptr_t>(&fired));
        }
        state.ResumeTiming();
        auto t0 = clock_type::now();
        for (int i = 0; i < 100; i++)
            world_step(w, L);
        total_ns += std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
        state.PauseTiming();
        world_kill(w);
        world_free(w);
        lua_close(L);
        state.ResumeTiming();
    }
    state.counters["ns_per_timer"] = total_ns / static_cast<double>(fired);
}

} // namespace

BENCHMARK(S1_NativeHandlerScene)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(S2_ScriptHandlerScene)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(S3_BodyPosClampAnimation)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(S3_TileColorAnimation)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(S4_NativeTimers)
    ->Iterations(5)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
