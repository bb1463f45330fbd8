// The time control's debug keys (left Alt + space, n, [ and ]): a scene run
// paused, stepped frame by frame, slowed down and sped up goes through the
// same world states, step for step, as at normal speed; the world digests
// written along the way are equal.
#include "eapi_fixture.h"
#include "sdl_events.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "event.h"
#include "replay.h"

namespace
{

// Two worlds at different rates, each on its own: bodies with velocities and
// acceleration; in the fast world a timer that adds a body every 70 ms, in
// the slow one a step function that turns a body every fourth step. (Worlds
// that act on each other, or that both take new callback ids from eapi.lua,
// which hands them out in the order the worlds' steps come, see each other at
// times that depend on the frames' lengths, at any speed.)
const char SCENE[] = R"(
    local box = {l = -10000, r = 10000, b = -10000, t = 10000}
    local fast = eapi.NewWorld('fast', 10, box, 64)
    local slow = eapi.NewWorld('slow', 25, box, 64)
    for i = 1, 20 do
        local b = eapi.NewBody(fast, {i * 3, 0})
        eapi.SetVel(b, {i, -i})
        eapi.SetAcc(b, {0, -5})
    end
    local movers = {}
    for i = 1, 10 do
        movers[i] = eapi.NewBody(slow, {0, i})
        eapi.SetVel(movers[i], {2, 1})
    end
    local n, m = 0, 0
    local function add()
        n = n + 1
        eapi.SetVel(eapi.NewBody(fast, {0, n}), {n, 1})
        eapi.AddTimer(fast, 0.07, add)
    end
    eapi.AddTimer(fast, 0.07, add)
    eapi.SetStep(slow, function()
        m = m + 1
        if m % 4 == 0 then eapi.SetVelX(movers[m / 4 % 10 + 1], m) end
    end)
)";

// The digests of the first `steps` steps of each world.
std::map<std::string, std::vector<std::string>>
first_steps(std::map<std::string, std::vector<std::string>> d, size_t fast, size_t slow)
{
    EXPECT_GE(d["fast"].size(), fast);
    EXPECT_GE(d["slow"].size(), slow);
    d["fast"].resize(std::min(d["fast"].size(), fast));
    d["slow"].resize(std::min(d["slow"].size(), slow));
    return d;
}

void no_draw(void) {}
void no_camera(Camera *) {}

class TimeControl : public EapiFixture
{
  protected:
    void SetUp() override
    {
        EapiFixture::SetUp();
        sdl_events_init();
        config.debug = 1;
        config.FPSUpdateInterval = 1000000; // no frame-rate lines
        key_bind = EventFunc{};
        gameloop_reset();
        gameloop_time_control_reset();
        gameloop_fixed_ticks(16);
        gameloop_set_draw(FrameDraw{no_draw, no_camera, no_camera});
        char tmpl[] = "/tmp/pomyl-timectl-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        digest_path = tmpl;
        setenv("POMYL_DIGEST", digest_path.c_str(), 1);
        replay_from_env();
        replay_start();
        ok(SCENE);
    }
    void TearDown() override
    {
        replay_reset();
        unsetenv("POMYL_DIGEST");
        unlink(digest_path.c_str());
        gameloop_time_control_reset();
        gameloop_set_ticks(nullptr);
        gameloop_set_draw(FrameDraw{});
        SDL_Quit();
        EapiFixture::TearDown();
    }

    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            run_game(L);
    }
    // A debug key with left Alt held, delivered at the start of the next frame.
    void key(SDLKey sym) { push_key(true, sym, KMOD_LALT); }

    // Each world's digests in step order, without the frames they came at.
    std::map<std::string, std::vector<std::string>> digests()
    {
        replay_reset(); // flushes and closes the file
        std::map<std::string, std::vector<std::string>> by_world;
        std::ifstream in(digest_path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string frame, world, step, hash;
            fields >> frame >> world >> step >> hash;
            by_world[world].push_back(step + " " + hash);
        }
        return by_world;
    }

    // The reference: 100 frames of 16 ms at normal speed, 1.6 s of game
    // time, from the scene as SetUp built it: 161 steps of the fast world
    // and 65 of the slow one, of which the first 150 and 60 are compared.
    std::map<std::string, std::vector<std::string>> normal_run()
    {
        frames(100);
        auto d = first_steps(digests(), 150, 60);
        TearDown();
        SetUp();
        return d;
    }

    std::string digest_path;
};

TEST_F(TimeControl, SlowAndFastRunsStepThroughTheSameStates)
{
    const auto reference = normal_run();
    struct Case {
        const char *what;
        std::vector<SDLKey> keys; // pressed before the run, taking effect after its first frame
        int frames;
        uint64_t game_ms; // 16 ms, then 16 ms times the factor a frame
    };
    const Case cases[] = {
        {"1/16",
         {SDLK_LEFTBRACKET, SDLK_LEFTBRACKET, SDLK_LEFTBRACKET, SDLK_LEFTBRACKET},
         1700,
         16 + 1699},
        {"1/4", {SDLK_LEFTBRACKET, SDLK_LEFTBRACKET}, 420, 16 + 419 * 4},
        {"4", {SDLK_RIGHTBRACKET, SDLK_RIGHTBRACKET}, 30, 16 + 29 * 64},
        {"4, asked for 8",
         {SDLK_RIGHTBRACKET, SDLK_RIGHTBRACKET, SDLK_RIGHTBRACKET},
         30,
         16 + 29 * 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (SDLKey k : c.keys)
            key(k);
        frames(c.frames);
        EXPECT_EQ(game_time, c.game_ms);
        const auto d = digests();
        // Every step due by then ran: one at 0 ms, then one every 10 ms.
        EXPECT_EQ(d.at("fast").size(), c.game_ms / 10 + 1);
        EXPECT_EQ(first_steps(d, 150, 60), reference);
    }
}

TEST_F(TimeControl, SpeedFactorsScaleTheFramesTime)
{
    // 16 ms frames: at 1/16 one millisecond a frame, at 4 the 50 ms cap first,
    // then four times that.
    gameloop_fixed_ticks(16);
    frames(1);
    const uint64_t t0 = game_time;
    for (int i = 0; i < 4; i++)
        key(SDLK_LEFTBRACKET);
    frames(1); // the keys arrive after this frame's time is taken
    const uint64_t t1 = game_time;
    EXPECT_EQ(t1 - t0, 16u);
    EXPECT_EQ(gameloop_speed_shift(), -4);
    frames(16);
    EXPECT_EQ(game_time - t1, 16u);
    key(SDLK_LEFTBRACKET); // below 1/16: refused
    frames(1);
    EXPECT_EQ(gameloop_speed_shift(), -4);
    for (int i = 0; i < 7; i++)
        key(SDLK_RIGHTBRACKET);
    frames(1);
    EXPECT_EQ(gameloop_speed_shift(), 2);
    const uint64_t t2 = game_time;
    gameloop_fixed_ticks(200);
    frames(1);
    EXPECT_EQ(game_time - t2, 200u);
}

TEST_F(TimeControl, PauseHoldsStepsAndSingleFramesStepOnlyTheirOwnTime)
{
    frames(10); // 160 ms: fast world at 17 steps
    key(SDLK_SPACE);
    frames(1); // the pause begins after this frame's steps
    const uint64_t paused_at = game_time;
    digests();
    replay_from_env(); // a new file: the steps from here on
    replay_start();
    frames(50);
    EXPECT_EQ(game_time, paused_at);
    EXPECT_TRUE(digests()["fast"].empty()) << "a paused world stepped";
    EXPECT_TRUE(gameloop_paused());

    replay_from_env();
    replay_start();
    key(SDLK_n);
    frames(1); // the key comes after the frame's time: nothing yet
    EXPECT_EQ(game_time, paused_at);
    frames(1); // this one runs its 16 ms
    EXPECT_EQ(game_time, paused_at + 16);
    frames(5);
    EXPECT_EQ(game_time, paused_at + 16);
    // 16 ms of 10 ms steps: one or two, as the phase falls.
    auto d = digests();
    EXPECT_GE(d["fast"].size(), 1u);
    EXPECT_LE(d["fast"].size(), 2u);
    key(SDLK_SPACE);
    frames(1);
    EXPECT_FALSE(gameloop_paused());
}

TEST_F(TimeControl, PausedAndSteppedRunMatchesTheNormalRun)
{
    const auto reference = normal_run();
    frames(20);
    key(SDLK_SPACE);
    frames(30);
    for (int i = 0; i < 40; i++) {
        key(SDLK_n);
        frames(3);
    }
    key(SDLK_SPACE);
    frames(60);
    EXPECT_EQ(first_steps(digests(), 150, 60), reference);
}

} // namespace
