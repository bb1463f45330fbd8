// The frame profiler: the CSV of POMYL_PROFILE (one line a frame, parts that
// add up to the frame, script callbacks in their own columns), the exit
// summary, and the graph's picture.
#include "eapi_fixture.h"
#include "gl_fixture.h"
#include "sdl_events.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "event.h"
#include "hud.h"
#include "profiler.h"

namespace
{

// A world of 10 ms steps whose step callback keeps the processor busy for at
// least 1 ms each step, a timer busy for 3 ms once, at 100 ms, and a key
// handler busy for 2 ms.
const char SCENE[] = R"(
    local function busy(ms)
        local t = os.clock()
        while os.clock() - t < ms / 1000 do end
    end
    local w = eapi.NewWorld('busy world', 10, {l = -100, r = 100, b = -100, t = 100}, 16)
    eapi.SetStep(w, function() busy(1) end)
    eapi.AddTimer(w, 0.1, function() busy(3) end)
    eapi.BindKeyboard(function(key, pressed) if pressed then busy(2) end end)
)";

void no_draw(void) {}
void no_camera(Camera *) {}

class Profiler : public EapiFixture
{
  protected:
    void SetUp() override
    {
        EapiFixture::SetUp();
        sdl_events_init();
        key_bind = EventFunc{};
        gameloop_reset();
        gameloop_fixed_ticks(16);
        gameloop_set_draw(FrameDraw{no_draw, no_camera, no_camera});
        char tmpl[] = "/tmp/pomyl-profile-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        csv_path = tmpl;
    }
    void TearDown() override
    {
        key_bind = EventFunc{}; // bound by the scene, in a state about to close
        prof_reset();
        unsetenv("POMYL_PROFILE");
        unlink(csv_path.c_str());
        gameloop_set_ticks(nullptr);
        gameloop_set_draw(FrameDraw{});
        SDL_Quit();
        EapiFixture::TearDown();
    }
    std::vector<std::vector<std::string>> csv_rows()
    {
        std::vector<std::vector<std::string>> rows;
        std::ifstream in(csv_path);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::string field;
            bool quoted = false;
            for (char c : line) {
                if (c == '"')
                    quoted = !quoted;
                else if (c == ',' && !quoted) {
                    fields.push_back(field);
                    field.clear();
                } else
                    field += c;
            }
            fields.push_back(field);
            rows.push_back(fields);
        }
        return rows;
    }
    std::string csv_path;
};

TEST_F(Profiler, CsvHasOneLineAFrameWhosePartsAddUpToIt)
{
    setenv("POMYL_PROFILE", csv_path.c_str(), 1);
    prof_from_env();
    ASSERT_TRUE(prof_on);
    ok(SCENE);
    frame_count = 0;
    for (int i = 1; i <= 30; i++) {
        if (i == 10)
            push_key(true, SDLK_a);
        run_game(L);
    }
    testing::internal::CaptureStderr();
    prof_finish();
    const std::string summary = testing::internal::GetCapturedStderr();

    const auto rows = csv_rows();
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"frame", "total_ms", "input_ms", "worlds_ms",
                                                 "step_ms", "timer_ms", "collision_ms", "key_ms",
                                                 "draw_ms", "swap_ms", "other_ms", "world_steps"}));
    int timer_frames = 0;
    for (int f = 1; f <= 30; f++) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const auto &r = rows[f];
        ASSERT_EQ(r.size(), 12u);
        EXPECT_EQ(r[0], std::to_string(f));
        double parts = 0;
        for (int p = 2; p <= 10; p++)
            parts += std::stod(r[p]);
        // Every change of part is one clock reading shared by the part that
        // ends and the part that begins, so the parts add up to the frame
        // exactly; the file rounds each figure to 0.0001 ms.
        EXPECT_NEAR(parts, std::stod(r[1]), 0.001);
        // 16 ms of 10 ms steps: one or two steps, each busy for 1 ms.
        EXPECT_GE(std::stod(r[4]), 1.0);
        EXPECT_EQ(std::stod(r[7]) >= 2.0, f == 10);
        if (std::stod(r[5]) >= 3.0)
            timer_frames++;
        EXPECT_EQ(r[11].rfind("busy world=", 0), 0u) << r[11];
    }
    EXPECT_EQ(timer_frames, 1);

    // The summary: the frame, each part and the world; median <= 95 % <= worst.
    std::istringstream lines(summary);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("Profile of 30 frames, in ms:", 0), 0u) << line;
    int series = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line.substr(33));
        double med, p95, worst;
        ASSERT_TRUE(static_cast<bool>(fields >> med >> p95 >> worst)) << line;
        EXPECT_LE(med, p95 + 1e-9) << line;
        EXPECT_LE(p95, worst + 1e-9) << line;
        series++;
    }
    EXPECT_EQ(series, 1 + PROF_PARTS + 1);
    EXPECT_NE(summary.find("\n      world busy world "), std::string::npos) << summary;
}

TEST_F(Profiler, OffUnlessAskedFor)
{
    EXPECT_FALSE(prof_on);
    ok(SCENE);
    for (int i = 0; i < 5; i++)
        run_game(L);
    EXPECT_EQ(prof_frames(), 0u);
    // The graph's key switches collecting on, and off again.
    prof_toggle_graph();
    EXPECT_TRUE(prof_on);
    for (int i = 0; i < 5; i++)
        run_game(L);
    EXPECT_EQ(prof_frames(), 4u); // the frame under way when it was switched on is left out
    prof_toggle_graph();
    EXPECT_FALSE(prof_on);
}

TEST(ProfilerEnvDeathTest, UnwritableFileIsRefused)
{
    log_open(nullptr);
    setenv("POMYL_PROFILE", "/nonexistent-dir/p.csv", 1);
    EXPECT_EXIT(prof_from_env(), testing::ExitedWithCode(1),
                "\\[ERROR\\] POMYL_PROFILE: cannot write `/nonexistent-dir/p.csv`\\.");
    unsetenv("POMYL_PROFILE");
}

// The graph over a 512 x 256 picture of frames with known parts: stacked
// bars in each part's colour from the bottom, the budget line across, and
// the figures beside it.
class ProfilerGraph : public GLFixture
{
  protected:
    static constexpr int GW = 512, GH = 256;
    int window_w() const override { return GW; }
    int window_h() const override { return GH; }
    void SetUp() override
    {
        GLFixture::SetUp();
        prof_reset();
    }
    void TearDown() override
    {
        prof_reset();
        GLFixture::TearDown();
    }
    // Colour at (x, y) counted from the top left of the picture.
    static uint32_t at(int x, int y) { return rgb_of(pixel(x, GH - 1 - y)); }
};

TEST_F(ProfilerGraph, BarsStackThePartsUnderTheBudgetLine)
{
    // Every frame: 2 ms of input, 4 ms of one world's steps, 8 ms of step
    // callbacks, then nothing else.
    ProfFrame f{};
    f.part[PROF_INPUT] = 2;
    f.part[PROF_WORLDS] = 4;
    f.world[0] = 4;
    f.part[PROF_STEP] = 8;
    f.total = 14;
    for (int i = 0; i < PROF_GRAPH_FRAMES; i++)
        prof_add_frame(f);
    prof_toggle_graph(); // clears the graph's frames: add them again
    for (int i = 0; i < PROF_GRAPH_FRAMES; i++)
        prof_add_frame(f);
    render_clear();
    hud_begin();
    prof_draw_graph();
    hud_end();

    // The panel is 128 pixels high at 4 from the bottom left; the graph, 4
    // inside it, is 120 pixels high for two frame budgets (33.3 ms).
    const double px_per_ms = 120.0 / (2 * prof_budget_ms());
    const int bottom = GH - 4 - 4; // one past the graph's last row
    auto row_at_ms = [&](double ms_from_bottom) {
        return bottom - 1 - static_cast<int>(ms_from_bottom * px_per_ms);
    };
    const int x = 8 + PROF_GRAPH_FRAMES / 2;
    EXPECT_EQ(at(x, row_at_ms(1)), 0xFFA040u);  // input: blue (0x40, 0xA0, 0xFF)
    EXPECT_EQ(at(x, row_at_ms(4)), 0x30C030u);  // the first world: green
    EXPECT_EQ(at(x, row_at_ms(10)), 0x20D0FFu); // step callbacks: yellow
    EXPECT_EQ(at(x, bottom - 60), 0xFFFFFFu);   // the budget line: 16.7 ms up
    EXPECT_EQ(at(x, row_at_ms(25)), 0x000000u); // above the bars
}

} // namespace
