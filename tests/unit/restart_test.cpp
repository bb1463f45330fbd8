// Restarting a game in-process: everything the game made is released, a
// fresh script state runs eapi.lua and script/first.lua again, and a hundred
// restarts leave the pools, texture memory and resident memory flat.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "eapi_Lua.h"
#include "gameloop.h"
#include "gl_fixture.h"
#include "restart.h"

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
        for (mem_pool *mp :
             {&mp_body, &mp_camera, &mp_group, &mp_shape, &mp_sprite, &mp_texture, &mp_tile,
              &mp_timer, &mp_gridcell, &mp_world, &mp_property, &mp_collision}) {
            unsigned n = 0;
            for (void *r = mp_first(mp); r != nullptr; r = mp_next(r))
                n++;
            use.push_back(n);
        }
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
    const std::vector<unsigned> empty(12, 0);
    restart_and_run();
    const std::vector<unsigned> in_game = pool_use();
    const uint32_t texture_bytes = texture_loaded_bytes();
    EXPECT_EQ(in_game[0], 20u) << "the game made its bodies";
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
