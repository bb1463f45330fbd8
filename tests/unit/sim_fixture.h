// A small simulation environment for unit tests: every engine pool, the
// configuration the simulation reads, and a main script state whose fixed
// stack slots hold the message handler, an eapi table and its recording
// dispatcher eapi.__CallFunc (the global table `calls` gets one entry per
// callback).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "engine.h"
#include "gameloop.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "shape.h"
#include "tile.h"
#include "timer.h"
#include "util_lua.h"
#include "world.h"

// Every engine pool for tests, from the shared pool table: n records of the
// pools a scene grows with, fixed capacities for the others.
// test_pools_init (re)creates them all, releasing the blocks of an earlier
// run; test_pools_release returns them to nothing.
inline poolsize_t test_pool_sizes(unsigned n)
{
    poolsize_t ps{};
    const int m = static_cast<int>(n);
    ps.body = ps.shape = ps.tile = ps.timer = ps.collision = m;
    ps.gridcell = ps.property = 4 * m;
    ps.camera = ps.group = 64;
    ps.world = 16;
    ps.texture = 64;
    ps.spritelist = 256;
    return ps;
}

inline void test_pools_init(unsigned n)
{
    engine_pools_init(test_pool_sizes(n));
}

inline void test_pools_release()
{
    engine_pools_release();
}

// Re-creates one engine pool with another capacity (its records are lost).
inline void test_pool_resize(mem_pool *mp, unsigned capacity)
{
    for (const EnginePool &p : engine_pools) {
        if (p.mp != mp)
            continue;
        mem_free(mp->block);
        mem_pool_init(mp, p.record_size, capacity, p.name);
        return;
    }
    FAIL() << "not an engine pool";
}

// Records of a pool now in use.
inline unsigned in_use(mem_pool *mp)
{
    unsigned count = 0;
    for (void *r = mp_first(mp); r != nullptr; r = mp_next(r))
        count++;
    return count;
}

// The fixture's eapi table (the global `eapi` too), left on the stack: a bare
// table whose __CallFunc records every callback in the global `calls` and then
// calls eapi.idToObjectMap[f] with the object of the argument id, if any.
inline void push_recording_eapi(lua_State *L)
{
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "eapi");
    ASSERT_EQ(
        luaL_dostring(
            L,
            "calls = {}\n"
            "eapi.idToObjectMap = {}\n"
            "function eapi.__CallFunc(f, a, is_timer, ...)\n"
            "  calls[#calls + 1] = {f = f, a = a, is_timer = is_timer, n = select('#', ...), ...}\n"
            "  local fn = eapi.idToObjectMap[f]\n"
            "  if fn then return fn(eapi.idToObjectMap[a], ...) end\n"
            "end\n"),
        0)
        << lua_tostring(L, -1);
}

class SimFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        log_open(nullptr);
        config = Config{};
        config.grid_many = 10;
        config.collision_dist = 1;
        test_pools_init(20000);
        engine_reset();
        game_time = 0;

        L = script_state_new();
        script_state_open(L, push_recording_eapi);
    }
    void TearDown() override
    {
        // Worlds own memory outside the pools (their grids): release them first,
        // while the script state that their timers' ids live in is still open.
        engine_reset();
        lua_close(L);
        test_pools_release();
    }

    void run_lua(const std::string &chunk)
    {
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    }
    // Evaluates a Lua expression to a string.
    std::string lua_eval(const std::string &expr)
    {
        std::string chunk = "return tostring(" + expr + ")";
        if (luaL_dostring(L, chunk.c_str()) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }

    World *new_world(unsigned step_ms = 20, BB area = BB{-1000, 1000, -1000, 1000},
                     unsigned cell = 64)
    {
        return world_new("test", step_ms, area, cell, 0);
    }

    lua_State *L = nullptr;
};

// A sequence of named events recorded by native callbacks.
inline std::vector<std::string> &events()
{
    static std::vector<std::string> log;
    return log;
}
