// Simulation hot paths: world steps with collisions (native and script
// handlers), property evaluation and timers, and what recording and digests
// add to a step. Figures are user counters: ns_per_body, ns_per_call,
// ns_per_eval, ns_per_timer, ns_per_step_* and extra_pct_*.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "engine.h"
#include "bench_script_state.h"
#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "gameloop.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "profiler.h"
#include "property.h"
#include "replay.h"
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
    poolsize_t pools{};
    pools.body = pools.shape = pools.tile = pools.collision = static_cast<int>(cap);
    pools.gridcell = pools.property = static_cast<int>(4 * cap);
    pools.timer = 20000;
    pools.camera = pools.world = pools.spritelist = pools.texture = 8;
    pools.group = 32;
    engine_pools_init(pools);
    engine_reset();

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

// ---- Recording and digests ---------------------------------------------------

// What the frame loop adds around a world step when recording or writing
// digests, in the S1 scene at n = 4000 with one step per frame. Four ways are
// run in turns, each on a fresh scene, so that the machine's drift falls on
// all alike (times are the thread's processor time): bare world steps; the hooks switched off (the
// frame loop's flag tests); recording input (POMYL_RECORD); digests (POMYL_DIGEST); and the
// digest's hash alone after each bare step, without its file. Figures:
// median ns per step of each, and the median extra cost in percent of a bare step.
enum HookMode { HOOKS_BARE, HOOKS_OFF, HOOKS_RECORD, HOOKS_DIGEST, HOOKS_HASH, HOOK_MODES };

void set_hook_mode(HookMode mode, const std::string &dir)
{
    replay_reset();
    unsetenv("POMYL_RECORD");
    unsetenv("POMYL_DIGEST");
    unsetenv("POMYL_REPLAY");
    unsetenv("POMYL_FRAMES");
    if (mode == HOOKS_RECORD)
        setenv("POMYL_RECORD", (dir + "/bench.rec").c_str(), 1);
    if (mode == HOOKS_DIGEST)
        setenv("POMYL_DIGEST", (dir + "/bench.dig").c_str(), 1);
    replay_from_env();
    replay_start();
    gameloop_set_ticks(nullptr);
}

// This thread's processor time: what other programs on the shared machine do
// between our steps is left out.
double thread_cpu_ns()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double run_hooked_steps(HookMode mode, unsigned n, const std::string &dir)
{
    lua_State *L = setup_engine(n);
    World *w = build_scene(n, kSteps * 1.5f);
    Group *g = group_find(w, "a");
    long calls = 0;
    group_set_handler(w, g, g, HANDLER_C, reinterpret_cast<intptr_t>(count_pairs), 1, 0,
                      reinterpret_cast<intptr_t>(&calls));
    world_step(w, L);
    set_hook_mode(mode, dir);
    const double t0 = thread_cpu_ns();
    if (mode == HOOKS_BARE) {
        for (int i = 0; i < kSteps; i++) {
            frame_count++;
            world_step(w, L);
        }
    } else if (mode == HOOKS_HASH) {
        for (int i = 0; i < kSteps; i++) {
            frame_count++;
            world_step(w, L);
            benchmark::DoNotOptimize(replay_world_digest(w));
        }
    } else {
        for (int i = 0; i < kSteps; i++) {
            frame_count++;
            if (replay_hooks)
                replay_frame_begin();
            world_step(w, L);
            if (replay_hooks)
                replay_after_step(w);
        }
    }
    const double ns = thread_cpu_ns() - t0;
    replay_reset();
    world_kill(w);
    world_free(w);
    lua_close(L);
    return ns / kSteps;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void S1_RecordAndDigestOverhead(benchmark::State &state)
{
    const unsigned n = static_cast<unsigned>(state.range(0));
    char tmpl[] = "/tmp/pomyl-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::vector<double> ns[HOOK_MODES], extra[HOOK_MODES];
    int round = 0;
    for (auto _ : state) {
        double this_round[HOOK_MODES];
        for (int k = 0; k < HOOK_MODES; k++) {
            const int mode = (k + round) % HOOK_MODES; // each way goes first in turn
            this_round[mode] = run_hooked_steps(static_cast<HookMode>(mode), n, dir);
            ns[mode].push_back(this_round[mode]);
        }
        for (int mode = 0; mode < HOOK_MODES; mode++)
            extra[mode].push_back(100.0 * (this_round[mode] / this_round[HOOKS_BARE] - 1.0));
        round++;
    }
    const char *const names[HOOK_MODES] = {"bare", "off", "record", "digest", "hash"};
    for (int mode = 0; mode < HOOK_MODES; mode++) {
        state.counters[std::string("ns_per_step_") + names[mode]] = median(ns[mode]);
        if (mode != HOOKS_BARE)
            state.counters[std::string("extra_pct_") + names[mode]] = median(extra[mode]);
    }
    unlink((dir + "/bench.rec").c_str());
    unlink((dir + "/bench.dig").c_str());
    rmdir(dir.c_str());
}

// ---- Frame profiler ----------------------------------------------------------

// What the frame profiler costs: the script-handler scene (S2) at n boxes run
// frame by frame through the frame loop (16 ms frames, one 16 ms step each,
// drawing left out), with the profiler off and with it writing its CSV
// (POMYL_PROFILE), in turns, each on a fresh scene; times are the thread's
// processor time. Figures: median ns per frame of each, collision handler
// calls per frame, and the median extra cost of profiling in percent.
void no_draw(void) {}
void no_camera(Camera *) {}

double run_profiled_frames(bool profiled, unsigned n, const std::string &csv, double *calls)
{
    lua_State *L = setup_engine(n);
    World *w = build_scene(n, kSteps * 1.5f);
    Group *g = group_find(w, "a");
    luaL_dostring(L, "bench_calls = 0\n"
                     "eapi.idToObjectMap[1] = function() bench_calls = bench_calls + 1; "
                     "return false end");
    group_set_handler(w, g, g, HANDLER_LUA, 1, 1, 0, 0);
    gameloop_reset();
    gameloop_fixed_ticks(16);
    gameloop_set_draw(FrameDraw{no_draw, no_camera, no_camera});
    game_time = 0;
    w->next_step_time = 0;
    run_game(L); // warm the contact table and buffers
    prof_reset();
    if (profiled) {
        setenv("POMYL_PROFILE", csv.c_str(), 1);
        prof_from_env();
        unsetenv("POMYL_PROFILE");
    }
    const double t0 = thread_cpu_ns();
    for (int i = 0; i < kSteps; i++)
        run_game(L);
    const double ns = thread_cpu_ns() - t0;
    prof_reset();
    lua_getglobal(L, "bench_calls");
    *calls = static_cast<double>(lua_tointeger(L, -1)) / (kSteps + 1);
    lua_pop(L, 1);
    gameloop_set_ticks(nullptr);
    gameloop_set_draw(FrameDraw{});
    world_kill(w);
    world_free(w);
    lua_close(L);
    return ns / kSteps;
}

void S2_ProfilerOverhead(benchmark::State &state)
{
    const unsigned n = static_cast<unsigned>(state.range(0));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO); // the frame loop reads the (empty) event queue
    char tmpl[] = "/tmp/pomyl-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string csv = dir + "/profile.csv";
    std::vector<double> off, on, extra;
    double calls = 0;
    int round = 0;
    for (auto _ : state) {
        double t_off = 0, t_on = 0;
        for (int k = 0; k < 2; k++) {
            if ((k + round) % 2 == 0) // each way goes first in turn
                t_off = run_profiled_frames(false, n, csv, &calls);
            else
                t_on = run_profiled_frames(true, n, csv, &calls);
        }
        off.push_back(t_off);
        on.push_back(t_on);
        extra.push_back(100.0 * (t_on / t_off - 1.0));
        round++;
    }
    state.counters["ns_per_frame_off"] = median(off);
    state.counters["ns_per_frame_on"] = median(on);
    state.counters["extra_pct_on"] = median(extra);
    state.counters["handler_calls_per_frame"] = calls;
    unlink(csv.c_str());
    rmdir(dir.c_str());
    SDL_Quit();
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
BENCHMARK(S1_RecordAndDigestOverhead)->Arg(4000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(S2_ProfilerOverhead)->Arg(4000)->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(S3_BodyPosClampAnimation)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(S3_TileColorAnimation)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(S4_NativeTimers)
    ->Iterations(5)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
