// End-to-end: pictures of chosen frames saved as PNG files, identical from
// one run to the next under a fixed frame clock, with the drawn tiles at their
// pixels; refused settings stop the program before the game starts.
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_pomyl.h"

namespace fs = std::filesystem;

static const std::string games = POMYL_E2E_GAMES;

static std::string read_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

static std::string temp_dir()
{
    char tmpl[] = "/tmp/pomyl-capture-XXXXXX";
    return mkdtemp(tmpl);
}

// Runs the capture game with frames 1, 5 and 7 saved into `dir`.
static RunResult run_capture(const std::string &dir)
{
    RunOptions opt;
    opt.args = {"-L", games + "/capture"};
    opt.env = drawing_env();
    opt.env.emplace_back("POMYL_FRAME_MS", "10");
    opt.env.emplace_back("POMYL_CAPTURE", dir);
    opt.env.emplace_back("POMYL_CAPTURE_FRAMES", "7,1,5");
    return run_pomyl(opt);
}

// RGB of pixel (x, y), y counted from the top, as one 0xRRGGBB number.
static uint32_t pixel(SDL_Surface *s, int x, int y)
{
    Uint8 r, g, b;
    const uint8_t *p = static_cast<const uint8_t *>(s->pixels) + y * s->pitch + 3 * x;
    SDL_GetRGB(p[0] | (p[1] << 8) | (p[2] << 16), s->format, &r, &g, &b);
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

TEST(Capture, ChosenFramesAreSavedTheSameOnEveryRunWithTheTilesAtTheirPixels)
{
    const std::string a = temp_dir(), b = temp_dir();
    RunResult ra = run_capture(a);
    RunResult rb = run_capture(b);
    for (const RunResult *r : {&ra, &rb}) {
        ASSERT_TRUE(r->exited) << r->err;
        ASSERT_EQ(r->exit_status, 0) << r->err;
    }
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(a))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-000001.png", "frame-000005.png",
                                               "frame-000007.png"}));
    for (const std::string &n : names) {
        std::string x = read_bytes(a + "/" + n), y = read_bytes(b + "/" + n);
        EXPECT_FALSE(x.empty()) << n;
        EXPECT_TRUE(x == y) << n << " differs between two runs";
    }

    // A 64 x 48 screen looking at the world's origin: the red tile's box
    // (-20..-10, -10..0) covers columns 12..21 and rows 24..33 from the top,
    // the blue one's (5..15, 5..15) columns 37..46 and rows 9..18.
    SDL_Surface *s = IMG_Load((a + "/frame-000001.png").c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    ASSERT_EQ(s->w, 64);
    ASSERT_EQ(s->h, 48);
    ASSERT_EQ(s->format->BytesPerPixel, 3);
    SDL_LockSurface(s);
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    const Probe probes[] = {
        {17, 29, 0xFF0000}, {12, 24, 0xFF0000}, {21, 33, 0xFF0000}, {11, 29, 0x000000},
        {22, 29, 0x000000}, {17, 23, 0x000000}, {17, 34, 0x000000}, {42, 14, 0x0000FF},
        {37, 9, 0x0000FF},  {46, 18, 0x0000FF}, {36, 14, 0x000000}, {42, 19, 0x000000},
        {0, 0, 0x000000},   {63, 47, 0x000000},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(pixel(s, p.x, p.y), p.rgb) << "at " << p.x << "," << p.y;
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    fs::remove_all(a);
    fs::remove_all(b);
}

TEST(Capture, BadSettingsStopTheProgramBeforeTheGameStarts)
{
    RunOptions opt;
    opt.args = {"-L", games + "/capture"};
    opt.env = {{"POMYL_CAPTURE", "/tmp"}, {"POMYL_CAPTURE_FRAMES", "1,x"}};
    RunResult r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "[ERROR] POMYL_CAPTURE_FRAMES must be a comma-separated list of frame "
                     "numbers from 1 to 4294967295 (an item is not a number), got `1,x`.\n");
}
