// The frame loop: engine time with its cap and counter wrap, the frame-rate
// line, world scheduling (newest first, input after every step, pauses,
// worlds created and killed during a frame), the release pass and drawing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "event.h"
#include "sdl_events.h"
#include "sim_fixture.h"

// Everything drawn in a frame, in order: "clear", "cam N", "overlay N" with N
// the camera's sort key.
static std::vector<std::string> &drawn()
{
    static std::vector<std::string> log;
    return log;
}
static void draw_clear(void)
{
    drawn().push_back("clear");
}
static void draw_camera(Camera *cam)
{
    drawn().push_back("cam " + std::to_string(cam->sort));
}
static void draw_overlay(Camera *cam)
{
    drawn().push_back("overlay " + std::to_string(cam->sort));
}

// Step callbacks on a world's static body, recording "<name> <game_time>".
static void record_step(lua_State *, void *obj, intptr_t)
{
    Body *b = static_cast<Body *>(obj);
    events().push_back(std::string(b->world->name) + " " + std::to_string(game_time));
}

static void set_step(World *w, StepFunction f)
{
    w->static_body.flags |= BODY_STEP_C;
    w->static_body.step_func = reinterpret_cast<intptr_t>(f);
}

static void record_key(SDL_Keysym key, int, intptr_t)
{
    events().push_back("key " + std::to_string(key.sym));
}

class FrameTest : public SimFixture
{
  protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sdl_events_init();
        key_bind = EventFunc{};
        events().clear();
        drawn().clear();
        gameloop_reset();
        gameloop_fixed_ticks(50);
        gameloop_set_draw(FrameDraw{draw_clear, draw_camera, draw_overlay});
    }
    void TearDown() override
    {
        gameloop_set_ticks(nullptr);
        gameloop_set_draw(FrameDraw{});
        SDL_Quit();
        SimFixture::TearDown();
    }
    World *world(const char *name, unsigned step_ms)
    {
        World *w = world_new(name, step_ms, BB{-1000, 1000, -1000, 1000}, 64, 0);
        set_step(w, record_step);
        return w;
    }
    // Steps each frame, as counted on the static body.
    std::vector<unsigned> steps_per_frame(World *w, int frames)
    {
        std::vector<unsigned> out;
        for (int i = 0; i < frames; i++) {
            unsigned before = w->static_body.step;
            run_game(L);
            out.push_back(w->static_body.step - before);
        }
        return out;
    }
};

// ---- Time --------------------------------------------------------------------

static const uint32_t *scripted_ticks;
static uint32_t scripted_tick(void)
{
    return *scripted_ticks++;
}

TEST_F(FrameTest, ElapsedTimeIsCappedAndSurvivesTheCounterWrap)
{
    // Readings: a 200 ms frame, a short one, the counter wrapping, a stall.
    static const uint32_t ticks[] = {30, 230, 245, 4294967290u, 5, 9, 1000};
    // After a wrap the frame counts one millisecond less than the modular difference.
    const uint64_t expected[] = {30, 80, 95, 145, 155, 159, 209};
    scripted_ticks = ticks;
    gameloop_set_ticks(scripted_tick);
    for (uint64_t t : expected) {
        run_game(L);
        EXPECT_EQ(game_time, t);
    }
}

TEST_F(FrameTest, FixedClockAdvancesByItsStepEveryFrame)
{
    gameloop_fixed_ticks(16);
    for (uint64_t t : {16u, 32u, 48u}) {
        run_game(L);
        EXPECT_EQ(game_time, t);
    }
    // Over the cap: the clock runs on, engine time adds 50 per frame.
    gameloop_reset();
    gameloop_fixed_ticks(70);
    for (uint64_t t : {98u, 148u}) {
        run_game(L);
        EXPECT_EQ(game_time, t);
    }
}

// ---- Frame rate --------------------------------------------------------------

class FrameRateTest : public FrameTest
{
  protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        char tmpl[] = "/tmp/pomyl-fps-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = tmpl;
        log_open(tmpl);
    }
    void TearDown() override
    {
        log_open(nullptr);
        unlink(path_.c_str());
        FrameTest::TearDown();
    }
    std::string log_text()
    {
        std::ifstream f(path_);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string path_;
};

TEST_F(FrameRateTest, ReportedOnlyInDebugModeAfterTheInterval)
{
    config.FPSUpdateInterval = 1000;
    total_tile_count = 7;
    // 20 frames of 100 ms without debug mode, then 10 ms, 500 ms, 500 ms.
    static std::vector<uint32_t> ticks;
    for (uint32_t t = 100; t <= 2000; t += 100)
        ticks.push_back(t);
    ticks.insert(ticks.end(), {2010, 2510, 3010});
    scripted_ticks = ticks.data();
    gameloop_set_ticks(scripted_tick);

    config.debug = 0;
    for (int i = 0; i < 20; i++)
        run_game(L);
    EXPECT_EQ(log_text(), "");
    // The counters ran on without debug mode: 21 frames over 2010 ms.
    config.debug = 1;
    run_game(L);
    EXPECT_EQ(log_text(), "FPS: 10.45, tiles=7\n");
    run_game(L); // 500 ms since the report: below the interval
    EXPECT_EQ(log_text(), "FPS: 10.45, tiles=7\n");
    run_game(L);
    EXPECT_EQ(log_text(), "FPS: 10.45, tiles=7\nFPS: 2.00, tiles=7\n");
}

// ---- World scheduling ----------------------------------------------------------

TEST_F(FrameTest, WorldsCatchUpWithEngineTimeAtTheirOwnRate)
{
    World *w20 = world("w20", 20);
    World *w50 = world("w50", 50);
    World *w7 = world("w7", 7);
    // Steps due at 0, 20, 40 | 60, 80, 100 | 120, 140 | ...
    EXPECT_EQ(steps_per_frame(w20, 5), (std::vector<unsigned>{3, 3, 2, 3, 2}));
    EXPECT_EQ(w50->static_body.step, 6u); // 0, 50, ..., 250
    EXPECT_EQ(w7->static_body.step, 36u); // 0, 7, ..., 245
    EXPECT_EQ(w20->next_step_time, 260u);

    // A slow machine: frames of 200 ms still add only 50 ms of steps.
    gameloop_fixed_ticks(200);
    gameloop_reset();
    EXPECT_EQ(steps_per_frame(w20, 2), (std::vector<unsigned>{3, 2})); // 260..300 | 320, 340
}

TEST_F(FrameTest, NewestWorldStepsFirstAndInputFollowsEveryStep)
{
    world("old", 25);
    world("new", 50);
    key_bind.type = EVFUNC_TYPE_C;
    key_bind.func.key_func = record_key;
    push_key(true, SDLK_a);
    // The first two steps of "old" queue a key each: it must arrive right after
    // that step, before the next one.
    static int keys_to_push;
    keys_to_push = 2;
    set_step(static_cast<World *>(mp_next(mp_first(&mp_world))),
             [](lua_State *L, void *obj, intptr_t d) {
                 record_step(L, obj, d);
                 if (keys_to_push-- > 0)
                     push_key(true, SDLK_b);
             });
    run_game(L);
    // Steps due at 0 and 50 for "new", at 0, 25 and 50 for "old".
    EXPECT_EQ(events(), (std::vector<std::string>{"key 97", "new 50", "new 50", "old 50", "key 98",
                                                  "old 50", "key 98", "old 50"}));
}

TEST_F(FrameTest, PausedWorldSkipsDueStepsInsteadOfQueueingThem)
{
    World *w = world("w", 10);
    EXPECT_EQ(steps_per_frame(w, 1), (std::vector<unsigned>{6})); // 0..50
    w->paused = 1;
    EXPECT_EQ(steps_per_frame(w, 3), (std::vector<unsigned>{0, 0, 0}));
    EXPECT_EQ(w->next_step_time, 210u) << "the schedule moved on during the pause";
    w->paused = 0;
    EXPECT_EQ(steps_per_frame(w, 2), (std::vector<unsigned>{5, 5}));
}

// A world made by a step callback lies before the stepping pass's position: the
// release pass gives it its first step, then it keeps its creation-time schedule.
TEST_F(FrameTest, WorldCreatedDuringAStepIsSteppedInTheSameFrame)
{
    static World *made;
    made = nullptr;
    World *maker = world("maker", 50);
    set_step(maker, [](lua_State *L, void *obj, intptr_t d) {
        record_step(L, obj, d);
        if (made == nullptr && game_time >= 100) {
            made = world_new("made", 20, BB{-100, 100, -100, 100}, 64, 0);
            set_step(made, record_step);
        }
    });
    run_game(L);
    run_game(L);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(events(),
              (std::vector<std::string>{"maker 50", "maker 50", "maker 100", "made 100"}));
    EXPECT_EQ(made->next_step_time, 100u);
    events().clear();
    run_game(L);
    // The newest world goes first: "made" steps at 100, 120, 140, then "maker".
    EXPECT_EQ(events(),
              (std::vector<std::string>{"made 150", "made 150", "made 150", "maker 150"}));
}

TEST_F(FrameTest, KilledWorldsStopAtOnceAndAreReleasedInTheSameFrame)
{
    // "self" kills itself on its second step; "victim" (older, later in the
    // walk) is killed by "killer"'s first step before it could step.
    static World *victim;
    victim = world("victim", 10);
    World *self = world("self", 10);
    World *killer = world("killer", 50);
    set_step(self, [](lua_State *L, void *obj, intptr_t d) {
        record_step(L, obj, d);
        Body *b = static_cast<Body *>(obj);
        if (b->step == 2)
            world_kill(b->world);
    });
    set_step(killer, [](lua_State *L, void *obj, intptr_t d) {
        record_step(L, obj, d);
        if (!victim->killme)
            world_kill(victim);
    });
    ASSERT_EQ(in_use(&mp_world), 3u);
    run_game(L);
    EXPECT_EQ(events(), (std::vector<std::string>{"killer 50", "killer 50", "self 50", "self 50"}));
    EXPECT_EQ(in_use(&mp_world), 1u);
    EXPECT_EQ(mp_first(&mp_world), static_cast<void *>(killer));
}

// ---- Drawing -----------------------------------------------------------------

TEST_F(FrameTest, EnabledCamerasAreDrawnInListOrderThenTheOverlay)
{
    World *w = world("w", 20);
    Camera *cams[3];
    for (int i = 0; i < 3; i++) {
        cams[i] = cam_new(w, vect_i{320, 240}, BB{0, 320, 240, 0});
        cams[i]->sort = 2 - i;
        cam_insert(cams[i]);
    }
    run_game(L);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"clear", "cam 0", "cam 1", "cam 2"}));

    // A disabled camera is skipped; the overlay still shows it when it is the
    // debug camera.
    drawn().clear();
    cams[1]->disabled = 1;
    debug_cam = cams[1];
    run_game(L);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"clear", "cam 0", "cam 2", "overlay 1"}));

    // A destroyed debug camera (its record zeroed) is ignored.
    static Camera destroyed;
    debug_cam = &destroyed;
    drawn().clear();
    run_game(L);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"clear", "cam 0", "cam 2"}));
}

// ---- POMYL_FRAME_MS ----------------------------------------------------------

TEST_F(FrameTest, FrameMsVariableFixesTheClock)
{
    setenv("POMYL_FRAME_MS", "7", 1);
    gameloop_ticks_from_env();
    unsetenv("POMYL_FRAME_MS");
    for (uint64_t t : {7u, 14u, 21u}) {
        run_game(L);
        EXPECT_EQ(game_time, t);
    }
}

TEST(FrameMsDeathTest, MalformedValuesStopStartUp)
{
    log_open(nullptr);
    for (const char *bad : {"0", "1001", "-5", "16ms", "", " 16", "abc", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        setenv("POMYL_FRAME_MS", bad, 1);
        std::string msg = "\\[ERROR\\] POMYL_FRAME_MS must be a whole number of milliseconds "
                          "from 1 to 1000, got `" +
                          std::string(bad) + "`\\.";
        EXPECT_EXIT(gameloop_ticks_from_env(), ::testing::ExitedWithCode(1), msg);
    }
    unsetenv("POMYL_FRAME_MS");
}
