// A small simulation environment for unit tests: every engine pool, the
// configuration the simulation reads, and a main script state whose fixed
// stack slots hold the message handler, an eapi table and a recording
// dispatcher (the global table `calls` gets one entry per callback).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "gameloop.h"
#include "init.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "shape.h"
#include "tile.h"
#include "timer.h"
#include "util_lua.h"
#include "world.h"

class SimFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        log_open(nullptr);
        config = Config{};
        config.grid_many = 10;
        config.collision_dist = 1;
        const unsigned n = 20000;
        mem_pool_init(&mp_body, sizeof(Body), n, "Body");
        mem_pool_init(&mp_camera, sizeof(Camera), 64, "Camera");
        mem_pool_init(&mp_group, sizeof(Group), 64, "Shape collision group");
        mem_pool_init(&mp_shape, sizeof(Shape), n, "Shape");
        mem_pool_init(&mp_tile, sizeof(Tile), n, "Tile");
        mem_pool_init(&mp_timer, sizeof(Timer), n, "Timer");
        mem_pool_init(&mp_gridcell, sizeof(GridCell), 4 * n, "GridCell");
        mem_pool_init(&mp_world, sizeof(World), 16, "World");
        mem_pool_init(&mp_property, sizeof(Property), 4 * n, "Property");
        mem_pool_init(&mp_collision, sizeof(Collision), n, "Collision");
        game_time = 0;
        cam_list = nullptr;
        debug_cam = nullptr;
        total_tile_count = 0;

        L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushcfunction(L, L_error_handler);
        errfunc_index = lua_gettop(L);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "eapi");
        eapi_index = lua_gettop(L);
        run_lua("calls = {}\n"
                "eapi.idToObjectMap = {}\n"
                "function dispatcher(f, a, is_timer, ...)\n"
                "  calls[#calls + 1] = {f = f, a = a, is_timer = is_timer, n = select('#', ...), ...}\n"
                "  local fn = eapi.idToObjectMap[f]\n"
                "  if fn then return fn(eapi.idToObjectMap[a], ...) end\n"
                "end\n");
        lua_getglobal(L, "dispatcher");
        callfunc_index = lua_gettop(L);
    }
    void TearDown() override { lua_close(L); }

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
