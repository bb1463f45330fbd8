// End-to-end: a game's first script reaching the engine through eapi.
#include <gtest/gtest.h>

#include "run_pomyl.h"

static const std::string games = POMYL_E2E_GAMES;

static RunResult run_game(const std::string &name)
{
    RunOptions opt;
    opt.args = {"-L", games + "/" + name};
    return run_pomyl(opt);
}

// Index of the first line at or after `from` that equals `line` or starts
// with it when `prefix` is set; the line count when there is none.
static size_t find_line(const std::vector<std::string> &lines, size_t from, const std::string &line,
                        bool prefix = false)
{
    for (size_t i = from; i < lines.size(); i++) {
        if (prefix ? lines[i].rfind(line, 0) == 0 : lines[i] == line)
            return i;
    }
    return lines.size();
}

TEST(ScriptApi, FirstScriptBuildsASceneCatchesARefusalAndQuits)
{
    RunResult r = run_game("script_api");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.err);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Create world 'e2e'", false},
        {"Assertion failed in src/eapi_Lua:", true},
        {"caught: false Assertion `area.l < area.r && area.b < area.t` failed: Invalid area box.",
         false},
        {"body is a Body at 1,2", false},
        {"User script called Quit()", false},
    };
    size_t at = 0;
    for (const auto &e : expected) {
        at = find_line(lines, at, e.first, e.second);
        ASSERT_LT(at, lines.size()) << "missing in order: " << e.first << "\n" << r.err;
    }
}

TEST(ScriptApi, UncaughtRefusalEndsTheProgramWithTheScriptLine)
{
    RunResult r = run_game("api_error");
    EXPECT_FALSE(r.exited && r.exit_status == 0) << r.err;
    std::vector<std::string> lines = lines_of(r.err);
    EXPECT_LT(find_line(lines, 0,
                        "[ERROR] [Lua] script/first.lua:3: Received 0 arguments, excpected at "
                        "least 1 and at most 2."),
              lines.size())
        << r.err;
}
