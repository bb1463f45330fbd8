// Cost of one script API call made from a Lua loop, against its floor: a C
// function registered the same way that reads the same arguments with plain
// Lua API calls (lua_touserdata, lua_tonumber, lua_rawgeti, lua_getfield) and
// pushes the same kind of result, doing nothing else. Both loops are timed in
// turns within every iteration, so machine drift hits them alike.
//
// Counters: ns_per_call (the engine function), floor_ns (its floor) and
// ratio (ns_per_call / floor_ns).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <unistd.h>

#include "engine.h"
#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "eapi_Lua.h"
#include "gameloop.h"
#include "log.h"
#include "mem.h"
#include "shape.h"
#include "spritelist.h"
#include "texture.h"
#include "tile.h"
#include "timer.h"
#include "util_lua.h"
#include "world.h"

namespace
{

using clock_type = std::chrono::steady_clock;

// ---- Floors ----------------------------------------------------------------

int floor_handle_color(lua_State *L) // (t, {r=, g=, b=, a=})
{
    benchmark::DoNotOptimize(lua_touserdata(L, 1));
    static const char *const keys[] = {"r", "g", "b", "a"};
    for (const char *k : keys) {
        lua_getfield(L, 2, k);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

int floor_handle_pair(lua_State *L) // (obj, {x, y})
{
    benchmark::DoNotOptimize(lua_touserdata(L, 1));
    for (int i = 1; i <= 2; i++) {
        lua_rawgeti(L, 2, i);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

int floor_handle_number(lua_State *L) // (obj, n)
{
    benchmark::DoNotOptimize(lua_touserdata(L, 1));
    benchmark::DoNotOptimize(lua_tonumber(L, 2));
    return 0;
}

int floor_get_color(lua_State *L) // (t) -> {r=, g=, b=, a=}
{
    benchmark::DoNotOptimize(lua_touserdata(L, 1));
    lua_createtable(L, 0, 4);
    static const char *const keys[] = {"r", "g", "b", "a"};
    for (const char *k : keys) {
        lua_pushnumber(L, 1.0);
        lua_setfield(L, -2, k);
    }
    return 1;
}

int floor_get_pair(lua_State *L) // (obj) -> {x=, y=}
{
    benchmark::DoNotOptimize(lua_touserdata(L, 1));
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, 1.0);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, 2.0);
    lua_setfield(L, -2, "y");
    return 1;
}

int floor_number(lua_State *L) // () -> number
{
    lua_pushnumber(L, 12345.0);
    return 1;
}

// ---- Scene -----------------------------------------------------------------

// A texture record the sprite list can point to: frames only need its size,
// and nothing here draws.
Texture sheet;

lua_State *setup()
{
    static lua_State *L = nullptr;
    if (L != nullptr)
        return L;
    log_open(nullptr);
    config = Config{};
    config.grid_many = 10;
    poolsize_t pools{};
    pools.body = pools.shape = pools.tile = pools.timer = pools.collision = 64;
    pools.gridcell = pools.property = 256;
    pools.camera = pools.world = 8;
    pools.group = 32;
    pools.spritelist = pools.texture = 16;
    engine_pools_init(pools);
    engine_reset();

    L = script_state_new();
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(POMYL_SOURCE_DIR "/support") != 0)
        fatal_error("bench: cannot enter the support folder");
    script_state_open(L, eapi_register);
    if (chdir(cwd) != 0)
        fatal_error("bench: cannot return to %s", cwd);

    sheet.w = sheet.h = 32;
    TexFrag frames[4];
    for (int i = 0; i < 4; i++)
        frames[i] = TexFrag{static_cast<int16_t>(8 * i), static_cast<int16_t>(8 * i + 8), 8, 0};
    lua_pushlightuserdata(L, spritelist_new(&sheet, frames, 4));
    lua_setglobal(L, "sheet");

    lua_register(L, "floor_handle_color", floor_handle_color);
    lua_register(L, "floor_handle_pair", floor_handle_pair);
    lua_register(L, "floor_handle_number", floor_handle_number);
    lua_register(L, "floor_get_color", floor_get_color);
    lua_register(L, "floor_get_pair", floor_get_pair);
    lua_register(L, "floor_number", floor_number);

    if (luaL_dostring(L, "w = eapi.NewWorld('bench', 16, {l=-1000, r=1000, b=-1000, t=1000}, 64)\n"
                         "b = eapi.NewBody(w, {0, 0})\n"
                         "t = eapi.NewTile(b, nil, {8, 8})\n"
                         "eapi.SetSpriteList(t, sheet)\n") != 0)
        fatal_error("bench: %s", lua_tostring(L, -1));
    return L;
}

// A loop `function(n) for i = 1, n do <call> end end` with `f` bound to the
// global function named fname (a dotted name reaches into eapi).
int make_loop(lua_State *L, const char *fname, const char *call)
{
    char chunk[512];
    snprintf(chunk, sizeof chunk,
             "local f, t, b, pivot = %s, t, b, {4, 4}\n"
             "return function(n) for i = 1, n do %s end end",
             fname, call);
    if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        fatal_error("bench: %s", lua_tostring(L, -1));
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

double time_loop(lua_State *L, int ref, int n)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, n);
    const auto t0 = clock_type::now();
    if (lua_pcall(L, 1, 0, 0) != 0)
        fatal_error("bench: %s", lua_tostring(L, -1));
    return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
}

// The engine function `name` and its floor, called the same way.
void run_case(benchmark::State &state, const char *name, const char *floor, const char *call)
{
    lua_State *L = setup();
    char fname[64];
    snprintf(fname, sizeof fname, "eapi.%s", name);
    const int engine = make_loop(L, fname, call);
    const int base = make_loop(L, floor, call);
    constexpr int N = 20000;
    time_loop(L, engine, N); // warm-up, and the JIT's traces
    time_loop(L, base, N);
    double engine_ns = 0, floor_ns = 0;
    for (auto _ : state) {
        engine_ns += time_loop(L, engine, N);
        floor_ns += time_loop(L, base, N);
    }
    const double calls = static_cast<double>(state.iterations()) * N;
    state.counters["ns_per_call"] = engine_ns / calls;
    state.counters["floor_ns"] = floor_ns / calls;
    state.counters["ratio"] = engine_ns / floor_ns;
    luaL_unref(L, LUA_REGISTRYINDEX, engine);
    luaL_unref(L, LUA_REGISTRYINDEX, base);
}

} // namespace

static void API_SetColor(benchmark::State &state)
{
    run_case(state, "SetColor", "floor_handle_color", "f(t, {r = 0.5, g = 0.25, b = 1, a = 1})");
}
static void API_GetColor(benchmark::State &state)
{
    run_case(state, "GetColor", "floor_get_color", "f(t)");
}
static void API_SetPos(benchmark::State &state)
{
    run_case(state, "SetPos", "floor_handle_pair", "f(b, {i, 2})");
}
static void API_GetPos(benchmark::State &state)
{
    run_case(state, "GetPos", "floor_get_pair", "f(b)");
}
static void API_SetFrame(benchmark::State &state)
{
    run_case(state, "SetFrame", "floor_handle_number", "f(t, i % 4)");
}
static void API_SetAngle(benchmark::State &state)
{
    run_case(state, "SetAngle", "floor_handle_number", "f(t, i * 0.01)");
}
static void API_SetSize(benchmark::State &state)
{
    run_case(state, "SetSize", "floor_handle_pair", "f(t, {8 + i % 4, 8})");
}
static void API_Random(benchmark::State &state)
{
    run_case(state, "Random", "floor_number", "f()");
}

BENCHMARK(API_SetColor)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(API_GetColor)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(API_SetPos)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(API_GetPos)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(API_SetFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(API_SetAngle)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(API_SetSize)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(API_Random)->Repetitions(5)->ReportAggregatesOnly(true);
