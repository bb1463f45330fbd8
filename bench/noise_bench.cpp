// Fractal noise called from Lua, as a game calls it: eapi.Fractal in a Lua
// loop (the script state's Lua, LuaJIT in the default build), with 1, 4 and 8
// octaves. Figures: ns_per_call and ns_per_octave (per noise evaluation).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench_script_state.h"
#include "eapi_Lua.h"
#include "noise.h"

namespace
{

using clock_type = std::chrono::steady_clock;

// Fractal calls per timed batch; the LÖVE scene bench/love-noise makes the same
// number of love.math.noise calls.
constexpr int CALLS = 100000;

// The loop a game would write, with the function looked up once.
const char *const LOOP = "local F = eapi.Fractal\n"
                         "return function(n, octaves)\n"
                         "  local s = 0\n"
                         "  for i = 1, n do s = s + F(i * 0.013, 0.37, 1.7, 0.5, octaves) end\n"
                         "  return s\n"
                         "end\n";

// A script state whose eapi table holds the real Fractal, and the loop
// function left on the stack.
lua_State *fractal_state(void)
{
    lua_State *L = bench_script_state();
    for (const Registration *r = eapi_registrations(); r->name != nullptr; r++) {
        if (strcmp(r->name, "Fractal") == 0) {
            lua_pushcfunction(L, r->func);
            lua_setfield(L, eapi_index, "Fractal");
        }
    }
    if (luaL_dostring(L, LOOP) != 0)
        fatal_error("bench: %s", lua_tostring(L, -1));
    return L;
}

void N1_FractalFromLua(benchmark::State &state)
{
    const int octaves = static_cast<int>(state.range(0));
    noise(0.5f, 0.5f, 0.5f); // builds the tables outside the timing
    lua_State *L = fractal_state();
    const int loop = lua_gettop(L);
    long calls = 0;
    double ns = 0;
    for (auto _ : state) {
        lua_pushvalue(L, loop);
        lua_pushinteger(L, CALLS);
        lua_pushinteger(L, octaves);
        auto t0 = clock_type::now();
        lua_call(L, 2, 1);
        ns += std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
        calls += CALLS;
    }
    state.counters["ns_per_call"] = ns / static_cast<double>(calls);
    state.counters["ns_per_octave"] = ns / static_cast<double>(calls) / octaves;
    lua_close(L);
}

} // namespace

BENCHMARK(N1_FractalFromLua)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
