// Restarting a game in-process: everything the game made is released, a
// fresh script state runs eapi.lua and script/first.lua again, and a hundred
// restarts leave the pools, texture memory and resident memory flat.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "eapi_Lua.h"
#include "engine.h"
#include "errscreen.h"
#include "gameloop.h"
#include "gl_fixture.h"
#include "replay.h"
#include "restart.h"
#include "sdl_events.h"

// A game whose first script makes some of everything: a world with a camera,
// bodies with tiles, shapes, velocities, step functions and timers, a
// collision handler, a key binding and two sprite lists of an image.
static const char FIRST_SCRIPT[] = R"(
local w = eapi.NewWorld("r", 10, {l = -100, r = 100, b = -100, t = 100}, 16)
eapi.NewCamera(w)
local sprites = eapi.ChopImage("tile.bmp", {4, 4})
for i = 1, 20 do
    local b = eapi.NewBody(w, {i, 0})
    eapi.NewTile(b, {0, 0}, nil, sprites)
    eapi.NewShape(b, {0, 0}, {l = -2, r = 2, b = -2, t = 2}, "g")
    eapi.SetVel(b, {1, 0})
    eapi.SetStep(b, function() end)
    eapi.AddTimer(b, 1, function() end)
end
eapi.Collide(w, "g", "g", function() end)
eapi.BindKeyboard(function() end)
eapi.NewSpriteList("tile.bmp")
starts = (starts or 0) + 1
)";

class Restart : public GLFixture
{
  protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        config.pixel_scale = 1;
        mkdir((dir + "/script").c_str(), 0777);
        std::ofstream(dir + "/script/first.lua") << FIRST_SCRIPT;
        std::ifstream support(std::string(POMYL_SUPPORT_DIR) + "/eapi.lua");
        std::ofstream(dir + "/eapi.lua") << support.rdbuf();
        write_plain_bmp("tile.bmp", 16, 16, rgba(200, 10, 10));
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        restart_release_all();
        EXPECT_EQ(chdir(old_cwd), 0);
        L_state = nullptr;
        GLFixture::TearDown();
    }

    // Records in use, pool by pool.
    static std::vector<unsigned> pool_use()
    {
        std::vector<unsigned> use;
        for (const EnginePool &p : engine_pools)
            use.push_back(in_use(p.mp));
        return use;
    }

    static long resident_kb()
    {
        long size = 0, resident = 0;
        FILE *f = fopen("/proc/self/statm", "r");
        if (f == nullptr || fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = -1;
        if (f != nullptr)
            fclose(f);
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }

    // One restart as the error screen or the debug key makes it, then the
    // first script and a few frames.
    void restart_and_run()
    {
        testing::internal::CaptureStderr();
        restart_game(&L);
        released = pool_use();
        restart_run_first_script(L);
        for (int f = 0; f < 3; f++) {
            game_time += 10;
            run_game(L);
            SDL_GL_SwapBuffers(); // as the frame loop does: the driver finishes the frame
        }
        testing::internal::GetCapturedStderr();
    }

    char old_cwd[PATH_MAX];
    std::vector<unsigned> released;
};

TEST_F(Restart, AHundredRestartsLeavePoolsTextureMemoryAndResidentMemoryFlat)
{
    const std::vector<unsigned> empty(ENGINE_POOLS, 0);
    restart_and_run();
    const std::vector<unsigned> in_game = pool_use();
    const uint32_t texture_bytes = texture_loaded_bytes();
    EXPECT_EQ(in_use(&mp_body), 20u) << "the game made its bodies";
    EXPECT_GT(texture_bytes, 0u);

    long rss_at_10 = 0;
    for (int i = 2; i <= 100; i++) {
        restart_and_run();
        ASSERT_EQ(released, empty) << "restart " << i << " left records in use";
        ASSERT_EQ(pool_use(), in_game) << "restart " << i;
        ASSERT_EQ(texture_loaded_bytes(), texture_bytes) << "restart " << i;
        ASSERT_EQ(lua_gettop(L), 3);
        lua_getglobal(L, "starts");
        ASSERT_EQ(lua_tointeger(L, -1), 1) << "each start has a fresh script state";
        lua_pop(L, 1);
        if (i == 10)
            rss_at_10 = resident_kb();
    }
    const long growth = resident_kb() - rss_at_10;
    RecordProperty("resident_growth_kb_90_restarts", std::to_string(growth));
    printf("resident memory: %ld kB after 10 restarts, %+ld kB after 90 more\n", rss_at_10, growth);
    // A script state, a texture or a grid kept per restart would add tens to
    // hundreds of kilobytes each time.
#ifndef __SANITIZE_ADDRESS__ // the address checker's quarantine keeps freed memory resident
    EXPECT_LT(growth, 1024);
#endif
}

// ---- Restarting from inside a failed callback ----------------------------------

// A game of two worlds, each with two boxes that meet, touch for a few steps
// and part again, under a step and an after-step callback, a timer, a
// collision handler that hears every step of the contact, and key and
// joystick bindings. The file "fail" names the place that raises an error
// once: the callback removes the file first, so that the restarted game runs
// through.
static const char TWO_WORLDS[] = R"(
local f = io.open("fail")
local place = f and f:read("*l")
if f then f:close() end
local function fail(where)
    if place == where then
        place = nil
        os.remove("fail")
        error("failing in " .. where)
    end
end
for _, name in ipairs({"a", "b"}) do
    local w = eapi.NewWorld(name, 10, {l = -100, r = 100, b = -100, t = 100}, 16)
    local left = eapi.NewBody(w, {-12, 0})
    local right = eapi.NewBody(w, {12, 0})
    eapi.NewShape(left, nil, {l = -2, r = 2, b = -2, t = 2}, "l")
    eapi.NewShape(right, nil, {l = -2, r = 2, b = -2, t = 2}, "r")
    eapi.SetVel(left, {100, 0})
    eapi.SetVel(right, {-100, 0})
    eapi.SetStep(left, function() if eapi.GetTime(left) > 0.03 then fail("step " .. name) end end)
    eapi.SetAfterStep(right, function() fail("after-step " .. name) end)
    eapi.AddTimer(left, 0.05, function() fail("timer " .. name) end)
    eapi.Collide(w, "l", "r", function(a, b, resolve, new)
        if resolve == nil then
            fail("separation " .. name)
        elseif new then
            fail("first contact " .. name)
        else
            fail("continuing contact " .. name)
        end
    end, true)
end
eapi.BindKeyboard(function() fail("key") end)
eapi.BindJoystickButton(function() fail("joystick") end)
fail("first")
)";

// Frames run after the last start, and the frame whose input carries a key
// press and a joystick button.
constexpr int FRAMES = 100, INPUT_FRAME = 3;

static ErrScreenAction answer_restart(const ErrScreenReport *)
{
    return ERRSCREEN_RESTART;
}

// Runs the game as main() does, FRAMES frames after its last start, and
// returns how often it restarted. Only statics change after the restart point
// is set: a restart jumps back into this frame.
static int run_as_main(lua_State **L)
{
    static int restarts, frame;
    restarts = 0;
    if (setjmp(*restart_point()) != 0)
        restarts++;
    restart_game(L);
    restart_arm();
    restart_run_first_script(*L);
    for (frame = 1; frame <= FRAMES; frame++) {
        if (frame == INPUT_FRAME) {
            push_key(true, SDLK_a);
            SDL_Event e;
            memset(&e, 0, sizeof e);
            e.type = SDL_JOYBUTTONDOWN;
            e.jbutton.button = 1;
            e.jbutton.state = SDL_PRESSED;
            push_event(e);
        }
        run_game(*L);
    }
    return restarts;
}

// What a run leaves: every world's digest, and the records in use.
struct RunEnd {
    std::vector<uint64_t> digests;
    std::vector<unsigned> pools;
    bool operator==(const RunEnd &o) const { return digests == o.digests && pools == o.pools; }
};

class RestartFromCallback : public Restart
{
  protected:
    void SetUp() override
    {
        Restart::SetUp();
        std::ofstream("script/first.lua") << TWO_WORLDS;
        gameloop_reset();
        gameloop_fixed_ticks(10);
        errscreen_set_answer(answer_restart);
    }
    void TearDown() override
    {
        errscreen_set_answer(nullptr);
        gameloop_set_ticks(nullptr);
        Restart::TearDown();
    }

    RunEnd run_end()
    {
        RunEnd end;
        for (World *w = static_cast<World *>(mp_first(&mp_world)); w != nullptr;
             w = static_cast<World *>(mp_next(w)))
            end.digests.push_back(replay_world_digest(w));
        end.pools = pool_use();
        return end;
    }
};

TEST_F(RestartFromCallback, EveryPlaceAScriptCanFailRestartsToAFreshGame)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_as_main(&L), 0);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    const RunEnd fresh = run_end();
    ASSERT_EQ(fresh.digests.size(), 2u);

    struct Case {
        const char *place;
        const char *kind; // the log's name of the callback, or null
    };
    const Case cases[] = {
        {"first", nullptr},
        {"step b", "step"},
        {"step a", "step"},
        {"after-step a", "after-step"},
        {"timer a", "timer"},
        {"first contact b", "collision"},
        {"first contact a", "collision"},
        {"continuing contact a", "collision"},
        {"separation a", "collision"},
        {"key", "key"},
        {"joystick", "joystick"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.place);
        std::ofstream("fail") << c.place << "\n";
        testing::internal::CaptureStderr();
        const int restarts = run_as_main(&L);
        log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(restarts, 1) << log;
        EXPECT_NE(log.find(std::string("failing in ") + c.place), std::string::npos) << log;
        if (c.kind != nullptr) {
            EXPECT_NE(log.find(std::string("Script error in a ") + c.kind + " callback."),
                      std::string::npos)
                << log;
        }
        EXPECT_EQ(shape_phases_running(), 0u);
        EXPECT_EQ(timer_batches_pending(), 0u);
        EXPECT_TRUE(run_end() == fresh);
    }
}
