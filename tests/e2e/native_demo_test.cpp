// The native example game, built from the public header and the engine's
// libraries, run as a program: its scene, timers, step function and collision
// handler work through real frames, and it ends through Quit.
#include <gtest/gtest.h>

#include "run_pomyl.h"

TEST(NativeDemo, CollectsItsCoinsThroughRealFramesAndQuits)
{
    RunOptions opt;
    opt.program = NATIVE_DEMO_BIN;
    opt.args = {"-L", POMYL_SOURCE_DIR "/games/native-demo"};
    opt.env = drawing_env();
    // A fixed frame clock: every frame is one 16 ms world step, so the runner
    // reaches each coin at the same place on every run.
    opt.env.push_back({"POMYL_FRAME_MS", "16"});
    opt.env.push_back({"NATIVE_DEMO_SECONDS", "9"});
    opt.timeout_s = 120.0;
    RunResult r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;

    std::vector<std::string> game;
    for (const std::string &line : lines_of(r.err)) {
        if (line.rfind("native-demo: ", 0) == 0)
            game.push_back(line);
    }
    // Right along the row (the sheet's size read natively), back again after
    // the turn timer flipped the runner at the end, then the quit timer.
    const std::vector<std::string> expected = {
        "native-demo: scene built, sheet 64x16, 5 coins", "native-demo: coin 1 collected at x=-219",
        "native-demo: coin 2 collected at x=-120",        "native-demo: coin 3 collected at x=-20",
        "native-demo: coin 4 collected at x=80",          "native-demo: coin 5 collected at x=180",
        "native-demo: coin 6 collected at x=220",         "native-demo: coin 7 collected at x=120",
        "native-demo: coin 8 collected at x=19",          "native-demo: coin 9 collected at x=-81",
        "native-demo: 9 coins collected, quitting",
    };
    EXPECT_EQ(game, expected) << r.err;
    EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;
}
