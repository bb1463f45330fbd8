// The demo game, played end to end under the test's X display: real key
// events through the X server, the fixed frame clock, Escape to quit.
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "run_pomyl.h"

static const std::string demo = std::string(POMYL_SOURCE_DIR) + "/games/demo";

TEST(Demo, RunnerPicksUpTheFirstCoinWithTheRightArrowAndEscapeQuits)
{
    RunOptions opt;
    opt.program = std::string(POMYL_SOURCE_DIR) + "/tests/e2e/play-demo";
    opt.args = {POMYL_BIN, demo};
    opt.env = drawing_env();
    opt.env.push_back({"POMYL_FRAME_MS", "16"});
    opt.timeout_s = 150.0;
    RunResult r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;

    std::vector<std::string> game;
    for (const std::string &line : lines_of(r.err)) {
        if (line.rfind("demo: ", 0) == 0 || line == "User script called Quit()")
            game.push_back(line);
    }
    // The first coin lies straight to the right of the start, so holding
    // Right reaches it before anything else can happen.
    ASSERT_GE(game.size(), 4u) << r.err;
    EXPECT_EQ(game[0], "demo: round started");
    EXPECT_EQ(game[1], "demo: coin, score 1");
    const std::string quit = "demo: quit, score ";
    const std::string &last = game[game.size() - 2];
    ASSERT_EQ(last.compare(0, quit.size(), quit), 0) << r.err;
    EXPECT_GE(std::stoi(last.substr(quit.size())), 1) << r.err;
    EXPECT_EQ(game.back(), "User script called Quit()");
    EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;
}

// A captured frame at chosen points: each colour comes from a different part
// of the scene, so a broken sprite sheet, font, camera zoom or boundary, or a
// missing second world shows as a wrong colour.
TEST(Demo, CapturedFrameShowsTheSceneThroughBothCameras)
{
    char tmpl[] = "/tmp/pomyl-demo-shot-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    RunOptions opt;
    opt.args = {"-L", demo};
    opt.env = drawing_env();
    opt.env.push_back({"POMYL_FRAME_MS", "16"});
    opt.env.push_back({"POMYL_CAPTURE", dir});
    opt.env.push_back({"POMYL_CAPTURE_FRAMES", "3"});
    opt.env.push_back({"POMYL_FRAMES", "4"});
    opt.terminate_after_s = 10.0; // ends it should the frame limit be missing
    opt.timeout_s = 60.0;
    RunResult r = run_pomyl(opt);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;

    const std::string file = dir + "/frame-000003.png";
    SDL_Surface *shot = IMG_Load(file.c_str());
    std::filesystem::remove_all(dir);
    ASSERT_NE(shot, nullptr) << "no picture " << file << ": " << IMG_GetError() << "\n" << r.err;
    EXPECT_EQ(shot->w, 640);
    EXPECT_EQ(shot->h, 480);

    struct Point {
        const char *what;
        int x, y; // pixels, top row first
        Uint8 r, g, b;
    } points[] = {
        // The runner starts at (64, 240); the camera shows 320 x 240 units at
        // zoom 2, pushed right by its boundary to centre (160, 240), so the
        // runner's 16 x 16 frame 0 covers pixels 112..143 x 224..255.
        {"runner's suit (sheet cell 0, texel 6,7)", 125, 239, 40, 110, 230},
        {"runner's leg (texel 5,11: standing pose only)", 122, 246, 30, 60, 140},
        // The first coin, 48 units right of the start: the centre of every frame.
        {"coin face (sheet cells 4-7, texel 8,8)", 224, 240, 255, 215, 60},
        // The HUD world's camera, drawn after the field's: its panel and the
        // first glyph of SCORE, tinted yellow.
        {"HUD panel", 400, 4, 20, 20, 51},
        {"S of SCORE (built-in font, text.lua)", 15, 9, 255, 255, 0},
    };
    SDL_LockSurface(shot);
    for (const Point &p : points) {
        SCOPED_TRACE(p.what);
        const Uint8 *row = static_cast<const Uint8 *>(shot->pixels) + p.y * shot->pitch;
        Uint32 pixel = 0;
        memcpy(&pixel, row + p.x * shot->format->BytesPerPixel, shot->format->BytesPerPixel);
        Uint8 r8, g8, b8;
        SDL_GetRGB(pixel, shot->format, &r8, &g8, &b8);
        EXPECT_EQ(r8, p.r);
        EXPECT_EQ(g8, p.g);
        EXPECT_EQ(b8, p.b);
    }
    SDL_UnlockSurface(shot);
    SDL_FreeSurface(shot);
}
