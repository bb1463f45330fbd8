// End-to-end: the error screen after a script error (what it shows, the log
// and the exit status unchanged), and restarting a game from the error screen
// and from the debug key, with keys sent through the virtual display.
//
// Each game places its window (SDL_VIDEO_WINDOW_POS) in a corner of the
// 1024 x 768 display that no other test's window reaches, and the keys are
// sent with the pointer over it, so tests running side by side do not take
// each other's keys.
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "run_pomyl.h"

namespace fs = std::filesystem;

static const std::string games = POMYL_E2E_GAMES;

static std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

static size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A running build/pomyl whose standard error goes to a file, so that a test
// can watch it and send keys meanwhile.
class LiveGame
{
  public:
    LiveGame(const std::string &cwd, std::vector<std::pair<std::string, std::string>> env,
             std::string pointer)
        : pointer_(std::move(pointer))
    {
        char tmpl[] = "/tmp/pomyl-live-XXXXXX";
        int fd = mkstemp(tmpl);
        err_path_ = tmpl;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fd, 2);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            for (const auto &kv : env)
                setenv(kv.first.c_str(), kv.second.c_str(), 1);
            execl(POMYL_BIN, POMYL_BIN, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fd);
    }
    ~LiveGame()
    {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(err_path_.c_str());
    }
    std::string err() const
    {
        return program_err(read_file(err_path_),
                           reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0);
    }
    // Waits until the log holds `text` at least `times` times.
    bool wait_for(const std::string &text, size_t times = 1, double timeout_s = 30)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (std::chrono::steady_clock::now() < end) {
            if (count_of(err(), text) >= times)
                return true;
            if (ended())
                return count_of(err(), text) >= times;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Presses keys (xdotool names, e.g. "Escape" or "alt+r") with the pointer
    // over the game's window.
    void keys(const std::string &names)
    {
        std::string cmd = "xdotool mousemove " + pointer_ + " key " + names;
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    // Waits for the end; returns the raw wait status, or -1 after the time limit.
    int finish(double timeout_s = 30)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (std::chrono::steady_clock::now() < end) {
            if (ended())
                return status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

  private:
    bool ended()
    {
        if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            reaped_ = true;
        return reaped_;
    }
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::string err_path_, pointer_;
};

static std::vector<std::pair<std::string, std::string>>
with_drawing(std::vector<std::pair<std::string, std::string>> env)
{
    for (const auto &kv : drawing_env())
        env.push_back(kv);
    return env;
}

// ---- Error screen --------------------------------------------------------------

// The font's 's' (5 x 8), row by row from the top.
static const char *const GLYPH_S[8] = {".....", ".....", ".###.", "#....",
                                       ".###.", "....#", "####.", "....."};
// The font's 'e', 'x' and 'E'.
static const char *const GLYPH_E[8] = {".....", ".....", ".###.", "#...#",
                                       "#####", "#....", ".###.", "....."};
static const char *const GLYPH_X[8] = {".....", ".....", "#...#", ".#.#.",
                                       "..#..", ".#.#.", "#...#", "....."};
static const char *const GLYPH_CAPITAL_E[8] = {"#####", "#....", "#....", "####.",
                                               "#....", "#....", "#####", "....."};

static uint32_t pixel(SDL_Surface *s, int x, int y)
{
    Uint8 r, g, b;
    const uint8_t *p = static_cast<const uint8_t *>(s->pixels) + y * s->pitch + 3 * x;
    SDL_GetRGB(p[0] | (p[1] << 8) | (p[2] << 16), s->format, &r, &g, &b);
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// Every pixel of the glyph's box at (x, y): `ink` where the glyph is set, the
// screen's background elsewhere.
static void expect_glyph(SDL_Surface *s, int x, int y, const char *const glyph[8], uint32_t ink)
{
    const uint32_t background = 0x182060;
    for (int gy = 0; gy < 8; gy++) {
        for (int gx = 0; gx < 5; gx++) {
            EXPECT_EQ(pixel(s, x + gx, y + gy), glyph[gy][gx] == '#' ? ink : background)
                << "glyph pixel " << gx << "," << gy << " at " << x << "," << y;
        }
    }
}

TEST(ErrorScreen, ShowsTheErrorUntilEscapeWithTheLogAndStatusUnchanged)
{
    const std::string game = games + "/timer_error";
    // Without the screen: the log and the ending as they have always been.
    RunOptions opt;
    opt.args = {"-L", game};
    opt.env = with_drawing({{"POMYL_FRAME_MS", "10"}});
    RunResult plain = run_pomyl(opt);
    ASSERT_FALSE(plain.exited) << plain.err;
    EXPECT_EQ(plain.signal, SIGABRT);
    EXPECT_NE(plain.err.find("error_handler():\nstack traceback:\n\t[C]: in function 'error'\n"
                             "\tscript/first.lua:5: in function 'explode'\n"),
              std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find("\nScript error in a timer callback.\n"
                             "[ERROR] [Lua] exploded with code 7\n"),
              std::string::npos)
        << plain.err;

    // With it: the screen's pictures are captured as frames after the error.
    char tmpl[] = "/tmp/pomyl-errscreen-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::string frames = "1";
    for (int f = 2; f <= 60; f++)
        frames += "," + std::to_string(f);
    LiveGame live(game,
                  with_drawing({{"POMYL_FRAME_MS", "10"},
                                {"POMYL_ERROR_SCREEN", "1"},
                                {"POMYL_CAPTURE", dir},
                                {"POMYL_CAPTURE_FRAMES", frames},
                                {"SDL_VIDEO_WINDOW_POS", "700,520"}}),
                  "1010 750");
    ASSERT_TRUE(live.wait_for("[ERROR] [Lua]")) << live.err();
    // Frame 60 is one of the screen's pictures: the error comes in frame 6.
    for (int i = 0; i < 1500 && !fs::exists(dir + "/frame-000060.png"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(dir + "/frame-000060.png"));
    EXPECT_EQ(live.finish(0.5), -1) << "the screen stays until a key";
    live.keys("Escape");
    int status = live.finish();
    ASSERT_NE(status, -1) << "Escape did not end the program";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_EQ(live.err(), plain.err) << "the screen changes nothing in the log";

    // The first line, the error's file and line, in yellow at the top left;
    // the message below it in white; the keys on the last line.
    SDL_Surface *s = IMG_Load((dir + "/frame-000060.png").c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    ASSERT_EQ(s->w, 320);
    ASSERT_EQ(s->h, 240);
    SDL_LockSurface(s);
    expect_glyph(s, 4, 4, GLYPH_S, 0xFFDC40);  // "script/first.lua:5 (in a timer callback)"
    expect_glyph(s, 4, 14, GLYPH_E, 0xFFFFFF); // "exploded with code 7"
    expect_glyph(s, 10, 14, GLYPH_X, 0xFFFFFF);
    expect_glyph(s, 4, 224, GLYPH_CAPITAL_E, 0xFFDC40); // "Escape: quit    R: restart"
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    fs::remove_all(dir);
}

TEST(ErrorScreen, SwitchValuesOtherThanOnOrOffStopTheProgram)
{
    RunOptions opt;
    opt.args = {"-L", games + "/timer_error"};
    opt.env = {{"POMYL_ERROR_SCREEN", "yes"}};
    RunResult r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "[ERROR] POMYL_ERROR_SCREEN must be 1 (on) or 0 (off), got `yes`.\n");

    // In config.lua the key is a boolean like every other switch.
    char tmpl[] = "/tmp/pomyl-errscreen-cfg-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    fs::create_directory(dir + "/script");
    std::ofstream(dir + "/config.lua")
        << read_file(games + "/timer_error/config.lua") << "\nCfg.errorScreen = \"yes\"\n";
    fs::copy_file(games + "/timer_error/script/first.lua", dir + "/script/first.lua");
    fs::copy_file(std::string(POMYL_SOURCE_DIR) + "/support/eapi.lua", dir + "/eapi.lua");
    opt.args = {"-L", dir};
    opt.env = {};
    r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("errorScreen"), std::string::npos) << r.err;
    fs::remove_all(dir);
}

// ---- Headless runs and fatal errors ----------------------------------------------

// A run that ends with the frame limit (POMYL_FRAMES) ends the same way with
// the error screen on: a script error of the template game, which switches
// the screen on, under a limit must not hang a CI job. The game's printed
// lines reach a pipe although the program aborts.
TEST(ErrorScreen, HeadlessRunsOfTheTemplateEndAtTheFrameLimitAsWithoutTheScreen)
{
    char tmpl[] = "/tmp/pomyl-headless-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const std::string dir = root + "/game";
    RunOptions make;
    make.program = std::string(POMYL_SOURCE_DIR) + "/scripts/new-game";
    make.args = {dir};
    RunResult made = run_pomyl(make);
    ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
    std::ofstream(dir + "/script/first.lua", std::ios::app)
        << "print(\"before the error\")\n"
        << "eapi.AddTimer(world, 0.05, function() error(\"boom\") end)\n";
    ASSERT_NE(read_file(dir + "/config.lua").find("errorScreen = true"), std::string::npos);

    RunOptions opt;
    opt.args = {"-L", dir};
    opt.timeout_s = 20;
    std::vector<RunResult> runs;
    for (const char *screen : {"0", "1"}) {
        opt.env = with_drawing(
            {{"POMYL_FRAME_MS", "16"}, {"POMYL_FRAMES", "8"}, {"POMYL_ERROR_SCREEN", screen}});
        runs.push_back(run_pomyl(opt));
        const RunResult &r = runs.back();
        EXPECT_FALSE(r.timed_out) << "screen " << screen << ":\n" << r.err;
        EXPECT_FALSE(r.exited) << r.err;
        EXPECT_EQ(r.signal, SIGABRT) << r.err;
        EXPECT_NE(r.err.find("[ERROR] [Lua] script/first.lua:"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("before the error\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(runs[1].err, runs[0].err) << "the screen changes nothing in the log";
    EXPECT_EQ(runs[1].out, runs[0].out);
    fs::remove_all(root);
}

// The font's 'F' and 'O'.
static const char *const GLYPH_CAPITAL_F[8] = {"#####", "#....", "#....", "####.",
                                               "#....", "#....", "#....", "....."};
static const char *const GLYPH_CAPITAL_O[8] = {".###.", "#...#", "#...#", "#...#",
                                               "#...#", "#...#", ".###.", "....."};

// A fatal engine error (a shape leaving its world's area) is shown on the
// error screen too, then ends as without it: the same lines, an abort. The
// log adds advice after the engine's two lines.
TEST(ErrorScreen, FatalErrorsShowTheirLinesThenAbortAsWithoutTheScreen)
{
    const std::string game = games + "/fatal_area";
    char tmpl[] = "/tmp/pomyl-fatal-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // Both runs end at frame 20 at the latest and save it, if they get there.
    RunOptions opt;
    opt.args = {"-L", game};
    opt.timeout_s = 20;
    auto env = [&](const char *screen) {
        return with_drawing({{"POMYL_FRAME_MS", "10"},
                             {"POMYL_ERROR_SCREEN", screen},
                             {"POMYL_FRAMES", "20"},
                             {"POMYL_CAPTURE", dir},
                             {"POMYL_CAPTURE_FRAMES", "20"}});
    };
    opt.env = env("0");
    RunResult plain = run_pomyl(opt);
    ASSERT_FALSE(plain.exited) << plain.err;
    EXPECT_EQ(plain.signal, SIGABRT);
    EXPECT_EQ(plain.out, "a line from the game\n") << "print output survives the abort";
    const std::vector<std::string> lines = lines_of(plain.err);
    ASSERT_GE(lines.size(), 3u) << plain.err;
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 3].rfind("[ERROR] Object (", 0), 0u) << plain.err;
    EXPECT_NE(lines[n - 3].find("Did something fall through the floor?"), std::string::npos);
    EXPECT_EQ(lines[n - 2].rfind("Suggested grid area: (BB){.l=-50,", 0), 0u) << plain.err;
    EXPECT_EQ(lines[n - 1],
              "To fix it, destroy bodies that leave the world (eapi.Destroy), or give "
              "eapi.NewWorld an area that holds everything that moves. See \"A shape that leaves "
              "its world's area stops the program\" in docs/eapi.md.");

    ASSERT_FALSE(fs::exists(dir + "/frame-000020.png")) << "the game ends before frame 20";
    opt.env = env("1");
    RunResult shown = run_pomyl(opt);
    EXPECT_FALSE(shown.timed_out) << shown.err;
    ASSERT_FALSE(shown.exited) << shown.err;
    EXPECT_EQ(shown.signal, SIGABRT);
    // The object's address may differ between runs; everything else may not.
    const std::vector<std::string> shown_lines = lines_of(shown.err);
    ASSERT_EQ(shown_lines.size(), lines.size()) << shown.err;
    for (size_t i = 0; i < n; i++) {
        if (i != n - 3) {
            EXPECT_EQ(shown_lines[i], lines[i]);
        }
    }
    EXPECT_EQ(shown.out, plain.out);

    // Frame 20 is a picture of the screen: the heading, then the first line.
    SDL_Surface *s = IMG_Load((dir + "/frame-000020.png").c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    SDL_LockSurface(s);
    expect_glyph(s, 4, 4, GLYPH_CAPITAL_F, 0xFFDC40);   // "Fatal error"
    expect_glyph(s, 4, 14, GLYPH_CAPITAL_O, 0xFFFFFF);  // "Object (0x...) with ..."
    expect_glyph(s, 4, 224, GLYPH_CAPITAL_E, 0xFFDC40); // "Escape: quit"
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    fs::remove_all(dir);
}

// ---- Restart -------------------------------------------------------------------

// A copy of the restart game (debug mode, error screen on in config.lua) whose
// scripts the test may edit.
static std::string copy_restart_game()
{
    char tmpl[] = "/tmp/pomyl-restart-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    fs::copy(games + "/restart", dir, fs::copy_options::recursive);
    fs::remove(dir + "/eapi.lua");
    fs::copy_file(std::string(POMYL_SOURCE_DIR) + "/support/eapi.lua", dir + "/eapi.lua");
    return dir;
}

static void write_version(const std::string &dir, const std::string &body)
{
    std::ofstream(dir + "/script/version.lua") << body << "\n";
}

TEST(Restart, KeysRestartTheGameWhichRunsItsEditedScriptsAgainInTheSameWindow)
{
    const std::string dir = copy_restart_game();
    LiveGame live(dir, with_drawing({{"SDL_VIDEO_WINDOW_POS", "700,280"}}), "1010 510");
    ASSERT_TRUE(live.wait_for("running 1")) << live.err();
    EXPECT_NE(live.err().find("version 1 start 1\n"), std::string::npos) << live.err();

    // The debug key, twice: the second time with an edited script.
    live.keys("alt+r");
    ASSERT_TRUE(live.wait_for("running 1", 2)) << live.err();
    EXPECT_NE(live.err().find("version 1 start 2\n"), std::string::npos) << live.err();
    write_version(dir, "return 2");
    live.keys("alt+r");
    ASSERT_TRUE(live.wait_for("running 2")) << live.err();
    EXPECT_NE(live.err().find("version 2 start 3\n"), std::string::npos) << live.err();

    // A script that fails at start-up: the error screen; mended, R restarts.
    write_version(dir, "error(\"broken\")");
    live.keys("alt+r");
    ASSERT_TRUE(live.wait_for("[ERROR] [Lua] script/version.lua:1: broken")) << live.err();
    write_version(dir, "return 3");
    EXPECT_EQ(live.finish(0.5), -1) << "the screen stays until a key";
    live.keys("r");
    int status = live.finish();
    ASSERT_NE(status, -1) << "R did not restart the game:\n" << live.err();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << live.err();
    const std::string err = live.err();
    EXPECT_NE(err.find("version 3 start 5\nCreate world 'w'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("User script called Quit()"), std::string::npos) << err;
    EXPECT_EQ(count_of(err, "Restarting the game.\n"), 4u) << err;
    // One window all along, and every world released at each restart.
    EXPECT_EQ(count_of(err, "Attempting to set"), 1u) << err;
    EXPECT_EQ(count_of(err, "Destroy world 'w'"), 3u) << err;
    EXPECT_EQ(read_file(dir + "/starts.txt"), "start\nstart\nstart\nstart\nstart\n");
    fs::remove_all(dir);
}
