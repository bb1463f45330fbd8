// End-to-end: what a new user meets first. The hints added to start-up
// failures, the run without a display, and the demo runner script.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "run_pomyl.h"

namespace fs = std::filesystem;

static const std::string base = std::string(POMYL_E2E_GAMES) + "/base";

// A temporary folder holding a copy of the base game as `g`.
class Workspace
{
  public:
    Workspace()
    {
        char tmpl[] = "/tmp/pomyl-first-XXXXXX";
        dir_ = mkdtemp(tmpl);
        fs::copy(base, dir_ + "/g", fs::copy_options::recursive);
    }
    ~Workspace() { fs::remove_all(dir_); }
    const std::string &dir() const { return dir_; }

  private:
    std::string dir_;
};

struct HintCase {
    std::vector<std::string> args;
    bool runs;                      // the base game starts and exits with status 0
    std::vector<std::string> lines; // every line before "Game version" or the fatal error
};

TEST(FirstRun, StartupFailuresTellWhereConfigWasLookedForAndHowToNameTheFolder)
{
    Workspace ws;
    const std::string bin = POMYL_BIN;
    const std::string warn = "[WARNING] `g` was not taken as the game folder: words that are not "
                             "options are ignored. Name the folder with -L: " +
                             bin + " -L g";
    const std::string looked = "config.lua was looked for in " + ws.dir() +
                               "; to run the game of another folder, name it with -L, as in: "
                               "pomyl -L games/demo";
    const std::string fatal = "[ERROR] [Lua] cannot open config.lua: No such file or directory";
    const HintCase cases[] = {
        {{"g"}, false, {warn, looked, fatal}},
        {{"-w", "--", "g"}, false, {warn, looked, fatal}},
        {{"--help"}, false, {looked, fatal}},
        {{"-L", "g"}, true, {}},
        {{"missing-folder", "-L", "g"}, true, {}},
        // The word names the folder the game runs in anyway: nothing to say.
        {{"-L", "g", "g"}, true, {}},
        {{"-L", "g", "g/../g/"}, true, {}},
    };
    for (const HintCase &c : cases) {
        std::string trace;
        for (const auto &a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        RunOptions opt;
        opt.args = c.args;
        opt.cwd = ws.dir();
        RunResult r = run_pomyl(opt);
        ASSERT_FALSE(r.timed_out);
        std::vector<std::string> lines = lines_of(r.err), before;
        for (const std::string &l : lines) {
            if (l.rfind("Game version", 0) == 0)
                break;
            before.push_back(l);
        }
        EXPECT_EQ(before, c.lines) << r.err;
        if (c.runs) {
            EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
            EXPECT_NE(r.err.find("first.lua ran"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.signal, SIGABRT) << r.err;
        }
    }
}

TEST(FirstRun, UnknownOptionsStillGetOnlyTheUsageText)
{
    // A folder with a config.lua given as a word after an unknown option: the
    // usage text and status 1 come first, as always, and nothing is added.
    Workspace ws;
    RunOptions opt;
    opt.args = {"--help", "g"};
    opt.cwd = ws.dir() + "/g";
    RunResult r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 1);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 4u) << r.err;
    EXPECT_EQ(lines[0], std::string("Usage: ") + POMYL_BIN + " [-f] [-w] [-L app_location]");
}

// Without an X display the engine asks SDL for its X11 driver only, so it
// stops at SDL_Init with a hint instead of handing the terminal to a text-mode
// driver; a driver the user chose is left alone.
TEST(FirstRun, WithoutADisplayStartupStopsAtSdlInitWithAHint)
{
    RunOptions opt;
    opt.args = {"-L", base};
    opt.env = {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
    RunResult r = run_pomyl(opt);
    EXPECT_EQ(r.signal, SIGABRT) << r.err;
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[lines.size() - 2],
              std::string("No display: DISPLAY is not set. To run without a screen, use a virtual "
                          "display: xvfb-run -a ") +
                  POMYL_BIN + " -L <game folder>");
    EXPECT_EQ(lines.back(), "[ERROR] [SDL_Init] No available video device.");
    EXPECT_EQ(r.out, "") << "nothing may be written to the terminal";

    opt.env = {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "dummy"}};
    RunResult chosen = run_pomyl(opt);
    EXPECT_EQ(chosen.err.find("No display"), std::string::npos) << chosen.err;
    EXPECT_NE(chosen.err.find("Attempting to set 640x480"), std::string::npos) << chosen.err;
}

TEST(FirstRun, RunDemoWithoutADisplayStopsBeforeBuildingWithOneLine)
{
    RunOptions opt;
    opt.program = std::string(POMYL_SOURCE_DIR) + "/scripts/run-demo";
    opt.env = {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
    RunResult r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "run-demo: no display (DISPLAY is not set); run it under a virtual display: "
                     "xvfb-run -a scripts/run-demo\n");
    EXPECT_EQ(r.out, "");
}

TEST(FirstRun, NewGameMakesAFolderThatRunsAtOnce)
{
    char tmpl[] = "/tmp/pomyl-newgame-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const std::string dir = root + "/mygame";
    const std::string script = std::string(POMYL_SOURCE_DIR) + "/scripts/new-game";

    RunOptions make;
    make.program = script;
    make.args = {dir};
    RunResult made = run_pomyl(make);
    ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
    EXPECT_EQ(made.out, "Made " + dir + ". Run it with: " + POMYL_SOURCE_DIR + "/build/pomyl -L " +
                            dir + "\n");
    EXPECT_TRUE(fs::is_regular_file(dir + "/eapi.lua")) << "a copy, not a link";
    EXPECT_FALSE(fs::is_symlink(dir + "/eapi.lua"));

    // Runs with every key it needs and says how to play. One line added to its
    // script ends it after a few frames (its world is the local `world`).
    std::ofstream(dir + "/script/first.lua", std::ios::app)
        << "eapi.AddTimer(world, 0.2, function() eapi.Quit() end)\n";
    RunOptions play;
    play.args = {"-L", dir};
    play.env = drawing_env();
    play.env.push_back({"POMYL_FRAME_MS", "16"});
    RunResult r = run_pomyl(play);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
    EXPECT_EQ(r.out, "Game started: the arrow keys move the square, Escape quits.\n") << r.err;
    EXPECT_NE(r.err.find("Create world 'main'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Load `font.png`"), std::string::npos) << "the template's text" << r.err;
    EXPECT_NE(r.err.find("User script called Quit()"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;

    // A folder that already holds something is left alone.
    RunResult again = run_pomyl(make);
    EXPECT_TRUE(again.exited && again.exit_status == 1) << again.err;
    EXPECT_EQ(again.err, "new-game: " + dir + " exists and is not empty; choose a new folder\n");
    fs::remove_all(root);
}

// The walk-through's code, put together as its steps say, must run: a game
// from the template whose first.lua is every Lua block of the page in order.
TEST(FirstRun, WalkThroughGameRunsAsWritten)
{
    const std::string src = POMYL_SOURCE_DIR;
    std::ifstream page(src + "/docs/first-game.md");
    ASSERT_TRUE(page.good());
    std::string line, code;
    bool in_lua = false;
    int blocks = 0;
    while (std::getline(page, line)) {
        if (in_lua && line == "```") {
            in_lua = false;
        } else if (in_lua) {
            code += line + "\n";
        } else if (line == "```lua") {
            in_lua = true;
            blocks++;
        }
    }
    ASSERT_GT(blocks, 0);

    char tmpl[] = "/tmp/pomyl-walk-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/script");
    fs::create_directories(dir + "/gfx");
    fs::create_directories(dir + "/sound");
    fs::copy_file(src + "/support/template/config.lua", dir + "/config.lua");
    fs::copy_file(src + "/support/eapi.lua", dir + "/eapi.lua");
    fs::copy_file(src + "/support/text.lua", dir + "/text.lua");
    fs::copy_file(src + "/support/font.png", dir + "/font.png");
    fs::copy_file(src + "/games/demo/gfx/sheet.png", dir + "/gfx/sheet.png");
    fs::copy_file(src + "/games/demo/sound/pickup.wav", dir + "/sound/pickup.wav");
    // The game ends itself after a second of its world's time.
    std::ofstream(dir + "/script/first.lua")
        << code << "eapi.AddTimer(world, 1, function() eapi.Quit() end)\n";

    RunOptions opt;
    opt.args = {"-L", dir};
    opt.env = drawing_env();
    opt.env.push_back({"POMYL_FRAME_MS", "16"});
    RunResult r = run_pomyl(opt);
    fs::remove_all(dir);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
    EXPECT_NE(r.err.find("Load `gfx/sheet.png`"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Load `font.png`"), std::string::npos) << "step 8's text" << r.err;
    EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;
}
