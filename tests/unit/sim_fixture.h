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

// Every engine pool, for tests. test_pools_init (re)creates them all, releasing
// the blocks of an earlier run; test_pools_release returns them to nothing.
struct TestPool {
    mem_pool *mp;
    unsigned size;
    const char *name;
    unsigned per_n; // capacity per unit of n; 0: the fixed capacity below
    unsigned fixed;
};

inline const TestPool (&test_pools())[10]
{
    static const TestPool pools[10] = {
        {&mp_body, sizeof(Body), "Body", 1, 0},
        {&mp_camera, sizeof(Camera), "Camera", 0, 64},
        {&mp_group, sizeof(Group), "Shape collision group", 0, 64},
        {&mp_shape, sizeof(Shape), "Shape", 1, 0},
        {&mp_tile, sizeof(Tile), "Tile", 1, 0},
        {&mp_timer, sizeof(Timer), "Timer", 1, 0},
        {&mp_gridcell, sizeof(GridCell), "GridCell", 4, 0},
        {&mp_world, sizeof(World), "World", 0, 16},
        {&mp_property, sizeof(Property), "Property", 4, 0},
        {&mp_collision, sizeof(Collision), "Collision", 1, 0},
    };
    return pools;
}

inline void test_pools_init(unsigned n)
{
    for (const TestPool &p : test_pools()) {
        if (p.mp->block != nullptr)
            mem_free(p.mp->block);
        mem_pool_init(p.mp, p.size, p.per_n != 0 ? p.per_n * n : p.fixed, p.name);
    }
}

inline void test_pools_release()
{
    for (const TestPool &p : test_pools()) {
        mem_free(p.mp->block);
        *p.mp = mem_pool{};
    }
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
        game_time = 0;
        cam_list = nullptr;
        debug_cam = nullptr;
        total_tile_count = 0;

        L = script_state_new();
        script_state_open(L, push_recording_eapi);
    }
    void TearDown() override
    {
        // Worlds own memory outside the pools (their grids): release them first,
        // while the script state that their timers' ids live in is still open.
        World *next;
        for (World *w = static_cast<World *>(mp_first(&mp_world)); w != nullptr; w = next) {
            next = static_cast<World *>(mp_next(w));
            if (!w->killme)
                world_kill(w);
            world_free(w);
        }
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
