// End-to-end: start-up, configuration and command line of build/pomyl.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "run_pomyl.h"

namespace fs = std::filesystem;

// Checks the built program from outside: starts it with chosen arguments, directory, environment
// and config.lua, then judges it by its ending and by the lines on standard error. run and
// DebugGame::run start it through run_pomyl, and TempGame supplies game directories with altered
// configuration. expect_ending and expect_lines_in_order do the common checks on the RunResult.
// The tables of malformed and senseless values go through expect_config_cases, which builds a new
// game for each case. Expected lines are regular expressions, so literal text must go through
// quote or be escaped by hand.
static const std::string games = POMYL_E2E_GAMES;
// Must stay below games, which it reads: statics of one source file are initialized in the order
// they are defined.
static const std::string base = games + "/base";

// With the defaults the child starts in the test's own directory and inherits its environment
// unchanged. In env, a pair with an empty value unsets the variable. The time limit is the 30
// seconds of RunOptions, and no SIGTERM is sent.
static RunResult run(std::vector<std::string> args, std::string cwd = {},
                     std::vector<std::pair<std::string, std::string>> env = {})
{
    RunOptions opt;
    opt.args = std::move(args);
    opt.cwd = std::move(cwd);
    opt.env = std::move(env);
    return run_pomyl(opt);
}

// A file that cannot be opened gives an empty string and no error, so a config.lua built from it
// would hold only the extra text.
static std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A throw-away copy of the base game whose config.lua has `extra` appended.
class TempGame
{
  public:
    // The extra text comes after the base configuration, so its assignments replace earlier ones,
    // and an error in it is met only once the valid part has been read.
    explicit TempGame(const std::string &extra_config)
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/pomyl-e2e-XXXXXX";
        dir_ = mkdtemp(tmpl);
        fs::create_directory(dir_ + "/script");
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before any program reads it. The newline ahead of the extra text keeps it off the last
        // line of the base file.
        std::ofstream(dir_ + "/config.lua") << read_file(base + "/config.lua") << "\n"
                                            << extra_config << "\n";
        // The support script comes from the source tree, not from the base game. The program looks
        // for it in the application directory, so each copy needs its own.
        fs::copy_file(std::string(POMYL_SOURCE_DIR) + "/support/eapi.lua", dir_ + "/eapi.lua");
        fs::copy_file(base + "/script/first.lua", dir_ + "/script/first.lua");
    }
    // Runs also when a failed ASSERT leaves the test early, so the directory does not stay behind.
    ~TempGame() { fs::remove_all(dir_); }
    const std::string &dir() const { return dir_; }

  private:
    std::string dir_;
};

// Each pattern must match a whole line of `err`, in the given order.
static void expect_lines_in_order(const std::string &err, const std::vector<std::string> &patterns)
{
    std::vector<std::string> lines = lines_of(err);
    // The position only moves forward and steps past each match, so one line cannot satisfy two
    // patterns: the patterns "a", "a" need two such lines. Other lines may stand between the
    // matches.
    size_t at = 0;
    for (const auto &p : patterns) {
        std::regex re(p);
        // regex_match compares the whole line, which is why a pattern for just the start of a line
        // has to end in ".*".
        while (at < lines.size() && !std::regex_match(lines[at], re))
            at++;
        // A failed ASSERT returns from this helper only. The calling test goes on with its next
        // check.
        ASSERT_LT(at, lines.size()) << "no line matching /" << p << "/ in order in:\n" << err;
        at++;
    }
}

// Makes text match itself inside a pattern by putting a backslash before each character special to
// regular expressions: "[Lua] a.b" becomes "\[Lua\] a\.b". Patterns can then join quoted and
// unquoted parts, as in quote(text) + ".*".
static std::string quote(const std::string &text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // In the replacement, "$&" stands for the matched character, and the backslash before it is
    // copied as it is.
    return std::regex_replace(text, special, R"(\$&)");
}

// EXIT0 and EXIT1 are normal exits with that status. ABORT is death by SIGABRT, which has no exit
// status.
enum Ending { EXIT0, EXIT1, ABORT };

static void expect_ending(const RunResult &r, Ending ending)
{
    // Checked first because a run stopped at the time limit was killed by SIGKILL, and would
    // otherwise be reported as a wrong signal or status.
    ASSERT_FALSE(r.timed_out) << r.err;
    switch (ending) {
    case EXIT0:
        EXPECT_TRUE(r.exited && r.exit_status == 0)
            << "status " << r.exit_status << " signal " << r.signal << "\n"
            << r.err;
        break;
    case EXIT1:
        EXPECT_TRUE(r.exited && r.exit_status == 1)
            << "status " << r.exit_status << " signal " << r.signal << "\n"
            << r.err;
        break;
    case ABORT:
        // signal stays 0 after a normal exit, so this also fails for a program that exits when it
        // should abort.
        EXPECT_EQ(r.signal, SIGABRT) << r.err;
        break;
    }
}

// ---- A valid game ----------------------------------------------------------

TEST(Startup, RunsFirstScriptAfterLoggingVersions)
{
    RunResult r = run({"-L", base});
    expect_ending(r, EXIT0);
    // The last part of the SDL version is left open, since it depends on the installed library.
    expect_lines_in_order(r.err, {"Game version: 0\\.1", "SDL version: 1\\.2\\.[0-9]+",
                                  "first\\.lua ran; eapi\\.__CallFunc is a function"});
}

TEST(Startup, ScriptErrorsEndWithTracebackAndLuaMessage)
{
    struct Case {
        std::string game;
        std::vector<std::string> lines;
    } cases[] = {
        {games + "/script_error",
         {"error_handler\\(\\):", "stack traceback:.*",
          quote("[ERROR] [Lua] script/first.lua:2: boom")}},
        {games + "/no_first_script", {quote("[ERROR] [Lua] cannot open script/first.lua") + ".*"}},
    };
    for (const auto &c : cases) {
        // Names the case in a failure message. Without it a failure in the shared helpers would
        // not tell which game was running.
        SCOPED_TRACE(c.game);
        RunResult r = run({"-L", c.game});
        expect_ending(r, ABORT);
        expect_lines_in_order(r.err, c.lines);
    }
}

TEST(Startup, MissingSupportScriptIsFatal)
{
    TempGame game("");
    // TempGame has copied the script by now, so it is taken away again. The configuration stays
    // valid and the missing script is the one thing left to fail.
    fs::remove(game.dir() + "/eapi.lua");
    RunResult r = run({"-L", game.dir()});
    expect_ending(r, ABORT);
    expect_lines_in_order(r.err, {quote("[ERROR] [Lua] cannot open eapi.lua") + ".*"});
}

TEST(Startup, MediaLayerFailureIsFatal)
{
    // SDL chooses its video driver by this variable, and a name it does not know makes SDL_Init
    // fail. The version line expected first shows that the configuration had been read by then.
    RunResult r = run({"-L", base}, "", {{"SDL_VIDEODRIVER", "no-such-driver"}});
    expect_ending(r, ABORT);
    expect_lines_in_order(r.err, {"Game version: 0\\.1", quote("[ERROR] [SDL_Init] ") + ".+\\."});
}

// ---- Window and frame loop ------------------------------------------------

// Lines of `err` that begin with `prefix`.
static std::vector<std::string> lines_starting(const std::string &err, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(err)) {
        // A line shorter than the prefix simply compares unequal, so its length needs no check of
        // its own.
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

// The frame loop draws and swaps without pause, so a running game uses CPU; what
// matters is that it keeps running, stays quiet outside debug mode, and ends
// with status 0 when asked to (SIGTERM arrives as a quit event).
TEST(FrameLoop, RunsUntilTerminatedAndStaysQuietOutsideDebugMode)
{
    RunOptions opt;
    opt.args = {"-L", games + "/stay"};
    opt.env = drawing_env();
    // Once the game runs (under qemu run_pomyl waits four times as long: a
    // signal arriving while SDL 1.2 sets the video mode was seen to leave the
    // emulated program waiting on a lock for good).
    opt.terminate_after_s = 1.5;
    RunResult r = run_pomyl(opt);
    expect_ending(r, EXIT0);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    // The script's own line must be the last one, so neither the frame loop nor the shutdown may
    // write anything after it.
    EXPECT_EQ(lines.back(), "staying") << r.err;
    EXPECT_TRUE(lines_starting(r.err, "FPS:").empty()) << r.err;
}

// A debug-mode game reporting its frame rate every 100 ms. It quits by itself
// after 600 ms of engine time (a timer on a world with 10 ms steps), so the
// number of frames it runs does not depend on how busy the machine is.
class DebugGame : public TempGame
{
  public:
    // The base class has already written a complete game when the body runs. Opening first.lua
    // again empties it, so the script below replaces the copied one. A report every 100 ms leaves
    // room for several before the game quits.
    DebugGame() : TempGame("Cfg.debug = true\nCfg.FPSUpdateInterval = 100")
    {
        // 0.6 s in steps of 10 ms is 60 steps. With a fixed clock of 10 ms per frame that makes 60
        // frames, enough for the two reports FixedFrameClockFromTheEnvironment asks for.
        std::ofstream(dir() + "/script/first.lua")
            << "io.stderr:write('staying\\n')\n"
               "local w = eapi.NewWorld('clock', 10, {l = -64, r = 64, b = -64, t = 64}, 64)\n"
               "eapi.AddTimer(w, 0.6, function() eapi.Quit() end)\n";
    }
    // Each call starts the same game directory afresh, so one DebugGame can serve several runs
    // with different environments. Unlike the free function run, it passes no working directory
    // and always adds drawing_env.
    RunResult run(std::vector<std::pair<std::string, std::string>> env)
    {
        RunOptions opt;
        opt.args = {"-L", dir()};
        opt.env = drawing_env();
        // The child applies the pairs in order, so a variable given by the caller overrides the
        // same one from drawing_env.
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        // The limit counts real time while the game ends on engine time, so a slow machine may
        // need more than the default 30 seconds.
        opt.timeout_s = 60.0;
        return run_pomyl(opt);
    }
};

TEST(FrameLoop, DebugModeReportsTheFrameRate)
{
    DebugGame game;
    RunResult r = game.run({});
    expect_ending(r, EXIT0);
    expect_lines_in_order(r.err, {"staying", "FPS: [0-9]+\\.[0-9]{2}, tiles=0"});
    // The child inherits the environment of the test, so this needs POMYL_FRAME_MS to be unset
    // there.
    EXPECT_EQ(r.err.find("POMYL_FRAME_MS"), std::string::npos);
}

TEST(FrameLoop, FixedFrameClockFromTheEnvironment)
{
    DebugGame game;
    RunResult r = game.run({{"POMYL_FRAME_MS", "10"}});
    expect_ending(r, EXIT0);
    expect_lines_in_order(r.err,
                          {quote("Frame clock: 10 ms per frame (POMYL_FRAME_MS)."), "staying"});
    // Ten frames of exactly 10 ms between two reports, however fast they ran.
    std::vector<std::string> fps = lines_starting(r.err, "FPS:");
    // Without this check the loop below would pass on an empty list. The expected rate is 10
    // frames in 0.1 s, which is 100.00.
    ASSERT_GE(fps.size(), 2u) << r.err;
    for (const std::string &line : fps)
        EXPECT_EQ(line, "FPS: 100.00, tiles=0");

    // The same directory is used again with only the variable changed, so the different ending can
    // come only from its value.
    RunResult bad = game.run({{"POMYL_FRAME_MS", "fast"}});
    expect_ending(bad, EXIT1);
    expect_lines_in_order(bad.err, {quote("[ERROR] POMYL_FRAME_MS must be a whole number of "
                                          "milliseconds from 1 to 1000, got `fast`.")});
    EXPECT_EQ(bad.err.find("Attempting"), std::string::npos) << "refused before the window opens";
}

TEST(Window, EachRefusedModeIsLoggedThenTheOtherModeIsTried)
{
    // SDL's dummy video driver offers no OpenGL, so every mode is refused.
    for (const char *flag : {"-w", "-f"}) {
        SCOPED_TRACE(flag);
        // Hides the namespace alias fs for the rest of the loop body, so no filesystem call can be
        // written here under that name.
        bool fs = std::string(flag) == "-f";
        RunResult r = run({flag, "-L", base}, "", {{"SDL_VIDEODRIVER", "dummy"}});
        expect_ending(r, ABORT);
        // -w asks for windowed mode, so 0 is tried before 1. -f gives the reverse order.
        std::string first = fs ? "1" : "0", second = fs ? "0" : "1";
        expect_lines_in_order(r.err, {"Attempting to set 640x480 fullscreen=" + first,
                                      quote("[ERROR] SDL_SetVideoMode() failed: ") + ".+",
                                      "Attempting to set 640x480 fullscreen=" + second,
                                      quote("[ERROR] SDL_SetVideoMode() failed: ") + ".+",
                                      quote("[ERROR] No more video modes to try.")});
        // The ordered patterns allow further lines in between, so the count is what rules out a
        // third attempt or a repeated one.
        EXPECT_EQ(lines_starting(r.err, "Attempting").size(), 2u) << r.err;
    }
}

TEST(Window, DesktopFullscreenTakesTheDesktopResolution)
{
    // useDesktop makes the program take its size from the desktop, and printExtensions makes it
    // log the line examined below.
    TempGame game("Cfg.useDesktop = true\nCfg.printExtensions = true");
    RunResult r = run({"-f", "-L", game.dir()});
    expect_ending(r, EXIT0);
    std::vector<std::string> attempts = lines_starting(r.err, "Attempting");
    // A single attempt means the first mode was accepted and there was no fall back to a window.
    ASSERT_EQ(attempts.size(), 1u) << r.err;
    EXPECT_TRUE(std::regex_match(attempts[0], std::regex("Attempting to set [0-9]+x[0-9]+ "
                                                         "fullscreen=1")))
        << attempts[0];
    // The pattern above would also accept 640x480, the size used without useDesktop. The test
    // therefore needs a desktop of another size.
    EXPECT_NE(attempts[0], "Attempting to set 640x480 fullscreen=1") << "the desktop's size";
    // The extension line is long: it is checked by plain search, and the other
    // lines are matched without it.
    std::vector<std::string> lines = lines_of(r.err);
    auto ext = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
        return l.rfind("OpenGL extensions: ", 0) == 0;
    });
    ASSERT_NE(ext, lines.end()) << r.err;
    // The spaces on both sides make this match a whole name and not part of a longer one. The
    // space added at the end lets it match when the name is the last in the list.
    EXPECT_NE((*ext + " ").find(" GL_EXT_framebuffer_object "), std::string::npos) << *ext;
    std::string rest;
    // Puts a short marker in place of the long line, so its position between the platform line and
    // the script's line can still be checked.
    for (auto l = lines.begin(); l != lines.end(); ++l)
        rest += l == ext ? std::string("OpenGL extensions listed\n") : *l + "\n";
    expect_lines_in_order(rest,
                          {"OpenGL platform: .+", "OpenGL extensions listed", "first\\.lua ran.*"});
}

// ---- config.lua ------------------------------------------------------------

struct ConfigCase {
    // Only a pointer: the text must outlive the case. String literals do, while built strings need
    // storage of their own, as in senseless_value_cases.
    const char *extra; // appended to a valid config.lua
    Ending ending;
    // Other lines may come between these, so a case lists only what matters to it.
    std::vector<std::string> lines; // patterns, in order
};

// Built before main by calling quote. That works because the regex in quote is a local static,
// created on the first call.
static const std::string cfg_failure = quote("[ERROR] Failure while reading configuration data.");

static std::vector<ConfigCase> config_cases()
{
    // Two kinds of refusal are kept apart: a bad value of a plain key exits with 1, while bad pool
    // sizes and errors raised by Lua itself abort. Some cases sit on a limit: a version of 9
    // characters passes and one of 10 is refused. 1e39 is a finite Lua number but too large for a
    // float, so it fails the isfinite check. The string '640' passes because Lua counts numeric
    // strings as numbers.
    return {
        {"Cfg.fullscreen = 1",
         EXIT1,
         {"Assertion failed in src/config_Lua:[0-9]+", cfg_failure,
          quote("[ERROR] Assertion `lua_isboolean(cfg_L, -1)` failed: Boolean value expected; "
                "key = `fullscreen`.")}},
        {"Cfg.debug = nil",
         EXIT1,
         {cfg_failure, quote("[ERROR] Assertion `lua_isboolean(cfg_L, -1)` failed: Boolean value "
                             "expected; key = `debug`.")}},
        {"Cfg.windowHeight = nil",
         EXIT1,
         {quote("[ERROR] config.lua: `windowHeight` must be an integer, found nil."),
          "Assertion failed in src/config_Lua:[0-9]+", cfg_failure,
          quote("[ERROR] Assertion `lua_isnumber(cfg_L, -1)` failed: Integer expected")}},
        {"Cfg.screenWidth = '640'", EXIT0, {"first\\.lua ran.*"}},
        {"Cfg.cam_vicinity_factor = 1e39",
         EXIT1,
         {"Assertion failed in src/util_lua:[0-9]+", cfg_failure,
          quote("[ERROR] Assertion `isfinite(f)` failed: Invalid number value: ") +
              "[0-9]+\\.[0-9]{2}"}},
        {"Cfg.defaultShapeColor = {r = 'red'}",
         EXIT1,
         {"Assertion failed in src/util_lua:[0-9]+", cfg_failure,
          quote("[ERROR] Assertion `lua_isnil(L, -1) || lua_isnumber(L, -1)` failed: Argument 3: "
                "invalid RED value.")}},
        {"Cfg.defaultShapeColor = 7",
         EXIT1,
         {cfg_failure, quote("[ERROR] Assertion `lua_istable(L, i)` failed: Argument 3: expected "
                             "color table -- {r=?, g=?, b=?, a=?} -- color components default to "
                             "1.0, got `number`.")}},
        {"Cfg.version = '0123456789'",
         EXIT1,
         {cfg_failure, quote("[ERROR] Assertion `len < bufsize` failed: Value of `version` is too "
                             "long: 10 characters, at most 9 allowed.")}},
        {"Cfg.version = '012345678'", EXIT0, {"Game version: 012345678", "first\\.lua ran.*"}},
        {"Cfg.version = {}",
         EXIT1,
         {cfg_failure, quote("[ERROR] Assertion `lua_isstring(cfg_L, -1)` failed: String "
                             "expected.")}},
        {"Cfg = 5",
         EXIT1,
         {cfg_failure, quote("[ERROR] Assertion `lua_istable(cfg_L, cfg_index)` failed: `Cfg` "
                             "must be a table, got `number`.")}},
        {"Cfg.poolsize = 5", ABORT, {quote("[ERROR] config.lua: missing 'poolsize' table.")}},
        {"Cfg.poolsize.timer = nil",
         ABORT,
         {quote("[WARNING] config.lua: missing `timer` pool size."),
          quote("[ERROR] config.lua: negative `timer` pool size.")}},
        {"Cfg.poolsize.music = 'many'",
         ABORT,
         {quote("[WARNING] config.lua: missing `music` pool size."),
          quote("[ERROR] config.lua: negative `music` pool size.")}},
        {"Cfg.poolsize.body = -3",
         ABORT,
         {quote("[ERROR] config.lua: negative `body` pool size.")}},
        {"Cfg.poolsize.world = 2^40",
         ABORT,
         {quote("[ERROR] config.lua: `world` pool size is too large.")}},
        {"Cfg.poolsize.body = 200000000",
         ABORT,
         {quote("[ERROR] config.lua: `body` pool size 200000000 is too large.")}},
        {"Cfg.poolsize.sound = 100000000",
         ABORT,
         {quote("[ERROR] config.lua: `sound` pool size 100000000 is too large.")}},
        {"Cfg.poolsize.music = 2000000000",
         ABORT,
         {quote("[ERROR] config.lua: `music` pool size 2000000000 is too large.")}},
        {"Cfg.poolsize.touch = 'x'; Cfg.poolsize.bodytrace = nil", EXIT0, {"first\\.lua ran.*"}},
        // The fixed pool messages call every refused size missing or negative;
        // the line before them says which key and what it held.
        {"Cfg.poolsize.body = 0",
         ABORT,
         {quote("[ERROR] config.lua: `poolsize.body` must be a positive integer, found 0."),
          quote("[ERROR] config.lua: negative `body` pool size.")}},
        {"Cfg.poolsize.timer = 'abc'",
         ABORT,
         {quote("[ERROR] config.lua: `poolsize.timer` must be a positive integer, found \"abc\"."),
          quote("[WARNING] config.lua: missing `timer` pool size."),
          quote("[ERROR] config.lua: negative `timer` pool size.")}},
        {"Cfg.poolsize.shape = 0/0",
         ABORT,
         {quote("[ERROR] config.lua: `poolsize.shape` must be a positive integer, found nan."),
          quote("[ERROR] config.lua: negative `shape` pool size.")}},
        {"error('bad config')",
         ABORT,
         {"error_handler\\(\\):", quote("[ERROR] [Lua] config.lua:") + "[0-9]+: bad config"}},
        {"Cfg = {", ABORT, {quote("[ERROR] [Lua] config.lua:") + "[0-9]+: .*"}},
    };
}

// Values of the right type that no window, frame loop or collision search can
// work with: a configuration error naming the key and the value.
static std::vector<ConfigCase> senseless_value_cases()
{
    // value is Lua source text and shown is how the message prints its result: 2^31 is shown as
    // 2147483648, 1e18 as 1e+18, and a numeric string keeps its quotes.
    struct Bad {
        const char *key, *value, *shown, *range;
    };
    // Several rows sit just outside a limit, such as 16384 for a maximum of 16383 or 0 for a
    // minimum of 1. The others try negative, huge and nan values, which must be refused before any
    // conversion to an integer could change them.
    const Bad bad[] = {
        {"windowWidth", "-1", "-1", "1 to 16383"},
        {"windowWidth", "2^31", "2147483648", "1 to 16383"},
        {"windowWidth", "1e18", "1e+18", "1 to 16383"},
        {"windowWidth", "0/0", "nan", "1 to 16383"},
        {"windowWidth", "1e308", "1e+308", "1 to 16383"},
        {"windowWidth", "16384", "16384", "1 to 16383"},
        {"windowHeight", "-2^31", "-2147483648", "1 to 32767"},
        {"windowHeight", "0", "0", "1 to 32767"},
        {"screenWidth", "-1", "-1", "1 to 16384"},
        {"screenWidth", "100000", "100000", "1 to 16384"},
        {"screenHeight", "0", "0", "1 to 16384"},
        {"FPSUpdateInterval", "-1", "-1", "0 to 2147483647"},
        {"FPSUpdateInterval", "0/0", "nan", "0 to 2147483647"},
        {"collision_dist", "-1", "-1", "0 to 1000000"},
        {"collision_dist", "'2e6'", "\"2e6\"", "0 to 1000000"},
        // The mixer's keys, read when the mixer starts (it does under the dummy driver).
        {"frequency", "1", "1", "4000 to 192000"},
        {"channels", "-1", "-1", "0 to 4096"},
        {"chunksize", "2^20", "1048576", "16 to 8192"},
    };
    std::vector<ConfigCase> cases;
    static std::vector<std::string> texts; // the cases keep pointers into it
    // The vector must not grow past this room: moving its strings could leave the pointers in
    // cases dangling. It covers one call, with a text for each row of bad and three for the
    // gameSpeed values, so another value in that loop needs a larger number here.
    texts.reserve(std::size(bad) + 3);
    for (const Bad &b : bad) {
        // The first row gives "Cfg.windowWidth = -1", which TempGame appends to the valid
        // configuration.
        texts.push_back(std::string("Cfg.") + b.key + " = " + b.value);
        cases.push_back(
            {texts.back().c_str(),
             EXIT1,
             {"Assertion failed in src/config_Lua:[0-9]+", cfg_failure,
              quote(std::string("[ERROR] Assertion `min <= value && value <= max` "
                                "failed: `") +
                    b.key + "` must be an integer from " + b.range + ", got " + b.shown + ".")}});
    }
    // Integer keys without a range still refuse what has no integer value.
    for (const char *value : {"0/0", "1/0", "2^70"}) {
        // In Lua 0/0 is nan and 1/0 is infinity, so both fail the isfinite half of the check. 2^70
        // is finite and fails the size half. The pattern leaves open how the value is printed.
        texts.push_back(std::string("Cfg.gameSpeed = ") + value);
        cases.push_back({texts.back().c_str(),
                         EXIT1,
                         {"Assertion failed in src/config_Lua:[0-9]+", cfg_failure,
                          quote("[ERROR] Assertion `std::isfinite(number) && std::fabs(number) < "
                                "INTEGER_LIMIT` failed: `gameSpeed` must be an integer, got ") +
                              ".+"}});
    }
    // The edges of the ranges are accepted.
    cases.push_back({"Cfg.FPSUpdateInterval = 0; Cfg.collision_dist = 0; Cfg.screenWidth = 1",
                     EXIT0,
                     {"first\\.lua ran.*"}});
    return cases;
}

// Runs each case's configuration: its ending and its lines, and no first
// script after a refusal.
static void expect_config_cases(const std::vector<ConfigCase> &cases)
{
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(c.extra);
        // A new directory for each case, removed at the end of the pass, so no setting carries
        // over to the next one.
        TempGame game(c.extra);
        RunResult r = run({"-L", game.dir()});
        expect_ending(r, c.ending);
        expect_lines_in_order(r.err, c.lines);
        if (c.ending != EXIT0) {
            // A refusal has to come before the game starts. The right message followed by a
            // running script would still be wrong.
            EXPECT_EQ(r.err.find("first.lua ran"), std::string::npos);
        }
    }
}

TEST(Config, SenselessValuesAreRefusedNamingKeyAndValue)
{
    expect_config_cases(senseless_value_cases());
}

// Where the fixed message does not name the key, the line before it does.
TEST(Config, WrongTypesNameTheKeyBeforeTheFixedMessage)
{
    // The first pattern of each case is the line that names the key and what was found. The
    // patterns after it are the fixed messages, which may name neither.
    const ConfigCase cases[] = {
        {"Cfg.gameSpeed = 'fast'",
         EXIT1,
         {quote("[ERROR] config.lua: `gameSpeed` must be an integer, found \"fast\"."),
          "Assertion failed in src/config_Lua:[0-9]+", cfg_failure,
          quote("[ERROR] Assertion `lua_isnumber(cfg_L, -1)` failed: Integer expected")}},
        {"Cfg.cam_vicinity_factor = 1e39",
         EXIT1,
         {quote("[ERROR] config.lua: `cam_vicinity_factor` must be a finite number, found 1e+39."),
          "Assertion failed in src/util_lua:[0-9]+", cfg_failure,
          quote("[ERROR] Assertion `isfinite(f)` failed: ") + ".*"}},
        {"Cfg.defaultShapeColor = {r = 'red'}",
         EXIT1,
         {quote("[ERROR] config.lua: `defaultShapeColor` must be a colour table {r=?, g=?, b=?, "
                "a=?} of numbers, found table."),
          "Assertion failed in src/util_lua:[0-9]+", cfg_failure}},
        {"Cfg.version = {}",
         EXIT1,
         {quote("[ERROR] config.lua: `version` must be a string, found table."),
          "Assertion failed in src/config_Lua:[0-9]+", cfg_failure}},
    };
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(c.extra);
        TempGame game(c.extra);
        RunResult r = run({"-L", game.dir()});
        expect_ending(r, c.ending);
        expect_lines_in_order(r.err, c.lines);
        // One added line, directly before the fixed ones.
        std::vector<std::string> lines = lines_of(r.err);
        // The backtick in the prefix picks the line that names a key, and passes over other
        // messages that begin with "[ERROR] config.lua:".
        auto added = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
            return l.rfind("[ERROR] config.lua: `", 0) == 0;
        });
        ASSERT_NE(added, lines.end());
        // The next line is read below, so the added line must not be the last one.
        ASSERT_NE(added + 1, lines.end());
        // expect_lines_in_order accepts gaps between matches, so only this check proves that the
        // two lines are neighbours.
        EXPECT_EQ((added + 1)->rfind("Assertion failed in src/", 0), 0u) << r.err;
    }
}

TEST(Config, EachMalformedValueGetsItsMessageAndStatus)
{
    expect_config_cases(config_cases());
}

TEST(Config, MissingConfigFileIsFatal)
{
    // TempGame always writes a config.lua, so an empty directory is made by hand and removed as
    // soon as the run is over.
    char tmpl[] = "/tmp/pomyl-e2e-XXXXXX";
    std::string empty = mkdtemp(tmpl);
    RunResult r = run({"-L", empty});
    fs::remove_all(empty);
    expect_ending(r, ABORT);
    expect_lines_in_order(r.err, {quote("[ERROR] [Lua] cannot open config.lua") + ".*"});
}

// ---- Command line ----------------------------------------------------------

static std::vector<std::string> usage_lines()
{
    // run_pomyl passes POMYL_BIN as the program name, so the usage line shows that path in full.
    // It is quoted because a path may hold dots and other special characters.
    return {quote(std::string("Usage: ") + POMYL_BIN + " [-f] [-w] [-L app_location]"),
            "\t-w\tRun in windowed mode\\.", "\t-f\tRun in fullscreen mode\\.",
            "\t-L\tPath to application directory\\."};
}

TEST(CommandLine, BadOptionsPrintUsageAndExit1)
{
    // The last argument of each set labels its failures, so it should differ from set to set.
    const std::vector<std::vector<std::string>> arg_sets = {
        {"-x"},       // unknown option
        {"-f", "-L"}, // -L without its value (the early scan ignores it too)
        {"-fq"},      // unknown option inside a group
    };
    for (const auto &args : arg_sets) {
        SCOPED_TRACE(args.back());
        // Started inside a valid game, so that the options alone can be the reason for the exit.
        RunResult r = run(args, base);
        expect_ending(r, EXIT1);
        // Exactly the four usage lines: the ordered match alone would let extra output through.
        EXPECT_EQ(lines_of(r.err).size(), 4u) << r.err;
        expect_lines_in_order(r.err, usage_lines());
        // Option scanners such as getopt write messages of their own, like "invalid option", and
        // these must not appear beside the usage text.
        EXPECT_EQ(r.err.find("option"), std::string::npos) << "scanner diagnostics leaked";
    }
}

TEST(CommandLine, ApplicationDirectoryForms)
{
    // Must not exist, so any attempt to enter it fails. A case that names it and still ends with
    // EXIT0 shows that it was not entered.
    const std::string nowhere = "/nonexistent-pomyl-dir";
    struct Case {
        std::vector<std::string> args;
        // Where the program starts. Cases that start in "/" and succeed must have entered base
        // through -L, while those that start in base succeed by staying there.
        std::string cwd;
        Ending ending;
        std::vector<std::string> lines;
    } cases[] = {
        // The last separate -L wins; only it is entered.
        {{"-L", nowhere, "-L", base}, "/", EXIT0, {"first\\.lua ran.*"}},
        // An empty path means: stay where started.
        {{"-L", "", "-w"}, base, EXIT0, {"first\\.lua ran.*"}},
        // The joined form is applied to config, but too late to change directory.
        {{"-L" + nowhere}, base, EXIT0, {"first\\.lua ran.*"}},
        // The early scan finds -L even after the first operand ends option scanning.
        {{"operand", "-x", "-L", base}, "/", EXIT0, {"first\\.lua ran.*"}},
        // "--" ends option scanning.
        {{"--", "-x"}, base, EXIT0, {"first\\.lua ran.*"}},
        {{"-L", nowhere},
         "/",
         ABORT,
         {quote("[ERROR] Could not change working directory to " + nowhere +
                ": No such file or directory")}},
    };
    for (const auto &c : cases) {
        // Reads the first and last argument, so every case needs at least one.
        SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
        RunResult r = run(c.args, c.cwd);
        expect_ending(r, c.ending);
        expect_lines_in_order(r.err, c.lines);
    }
}

TEST(CommandLine, OverlongApplicationPathStops)
{
    // The slash counts too: 1 + 126 = 127 characters, the longest path accepted. The next one is a
    // single character longer.
    const std::string len127 = "/" + std::string(126, 'p');
    const std::string len128 = "/" + std::string(127, 'p');
    // 127 characters are accepted (and then the directory does not exist).
    RunResult fits = run({"-L", len127}, "/");
    // The two refusals end differently: a path that fits gets as far as the directory change and
    // aborts, while one that is too long exits with 1.
    expect_ending(fits, ABORT);
    expect_lines_in_order(fits.err, {quote("[ERROR] Could not change working directory to ") +
                                     ".*: No such file or directory"});

    // The separate and the joined form must both meet the limit. Their sizes, 2 and 1, tell them
    // apart in a failure message.
    const std::vector<std::string> forms[] = {{"-L", len128}, {"-L" + len128}};
    for (const auto &args : forms) {
        SCOPED_TRACE(args.size());
        // Started in base because the joined form does not change directory: a valid game is at
        // hand, and only the length can stop the run.
        RunResult r = run(args, base);
        expect_ending(r, EXIT1);
        expect_lines_in_order(r.err, {quote("[ERROR] Application path given with -L is too long "
                                            "(128 characters, at most 127): " +
                                            len128)});
        // No version line may appear, so the path has to be refused before the game's version is
        // logged.
        EXPECT_EQ(r.err.find("Game version"), std::string::npos);
    }
}
