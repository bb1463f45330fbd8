// The demo game, played end to end under the test's X display: real key
// events through the X server, the fixed frame clock, Escape to quit.
#include <gtest/gtest.h>

#include <regex>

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
    EXPECT_TRUE(
        std::regex_match(game[game.size() - 2], std::regex("demo: quit, score [1-9][0-9]*")))
        << r.err;
    EXPECT_EQ(game.back(), "User script called Quit()");
    EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;
}
