// The script API driven from Lua in-process: every pool, and a main script
// state set up the way start-up sets it up (message handler at slot 1, the
// eapi table built by eapi_register running the real support/eapi.lua at slot
// 2, eapi.__CallFunc at slot 3). Worlds are stepped by calling world_step.
#pragma once

#include "sim_fixture.h"

#include <unistd.h>

#include "eapi_Lua.h"

class EapiFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        log_open(nullptr);
        config = Config{};
        config.grid_many = 10;
        config.collision_dist = 1;
        config.pixel_scale = 1;
        config.screen_width = 640;
        config.screen_height = 480;
        config.defaultShapeColor = 0x11223344u;
        test_pools_init(2000);
        engine_reset();
        game_time = 0;

        L = script_state_new();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(POMYL_SUPPORT_DIR), 0);
        script_state_open(L, eapi_register);
        ASSERT_EQ(chdir(cwd), 0);
        ok("function ids() local n = 0 for _ in pairs(eapi.idToObjectMap) do n = n + 1 end "
           "return n end");
    }
    void TearDown() override
    {
        // Worlds first: destroying script timers clears their ids in the script state.
        engine_reset();
        lua_close(L);
        test_pools_release();
    }

    // Runs a chunk (named "t", so errors read "t:LINE: ..."). Returns the
    // results through tostring, joined by single spaces, or "error: <message>".
    // Standard error during the run goes to `log`.
    // Without `capture` standard error is left alone (for death tests).
    std::string run(const std::string &code, bool capture = true)
    {
        const int base = lua_gettop(L);
        if (capture)
            testing::internal::CaptureStderr();
        int status = luaL_loadbuffer(L, code.data(), code.size(), "=t");
        if (status == 0)
            status = lua_pcall(L, 0, LUA_MULTRET, 0);
        log = capture ? testing::internal::GetCapturedStderr() : std::string();
        std::string out;
        if (status != 0) {
            out = std::string("error: ") + lua_tostring(L, -1);
        } else {
            for (int i = base + 1; i <= lua_gettop(L); i++) {
                lua_getglobal(L, "tostring");
                lua_pushvalue(L, i);
                lua_call(L, 1, 1);
                out += (i > base + 1 ? " " : "") + std::string(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
        }
        lua_settop(L, base);
        return out;
    }
    // A chunk that must succeed.
    std::string ok(const std::string &code)
    {
        std::string out = run(code);
        EXPECT_EQ(out.rfind("error: ", 0), std::string::npos) << code << "\n" << out;
        return out;
    }
    // The message of a chunk that must fail, without "error: ".
    std::string err(const std::string &code)
    {
        std::string out = run(code);
        EXPECT_EQ(out.rfind("error: ", 0), 0u) << code << "\n" << out;
        return out.rfind("error: ", 0) == 0 ? out.substr(7) : out;
    }

    // A light userdata held in a Lua global.
    template <typename T> T *global(const char *name)
    {
        lua_getglobal(L, name);
        T *p = static_cast<T *>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return p;
    }
    void step(const char *world_global, int n = 1)
    {
        World *w = global<World>(world_global);
        for (int i = 0; i < n; i++)
            world_step(w, L);
    }

    lua_State *L = nullptr;
    std::string log;
};

// A world "w" with 20 ms steps and a body "b" at (0, 0) under it.
constexpr const char *WORLD_AND_BODY =
    "w = eapi.NewWorld('w', 20, {l=-1000, r=1000, b=-1000, t=1000}, 64)\n"
    "b = eapi.NewBody(w, {0, 0})\n";
