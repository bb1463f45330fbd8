// End-to-end: sessions played with real key events (xdotool into the virtual
// display) are recorded and replayed to the same world digests; a one-line
// change in the game makes the digests part at the step it first acts in; a
// hand-written recording delivers each event at its frame and step; bad
// recordings and settings are refused before the game starts; POMYL_FRAMES
// ends a run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "run_pomyl.h"

namespace fs = std::filesystem;

namespace
{

const std::string game = std::string(POMYL_E2E_GAMES) + "/replay";

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A folder removed at the end of the test.
class TempDir
{
  public:
    TempDir()
    {
        char tmpl[] = "/tmp/pomyl-replay-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(dir_); }
    std::string operator/(const std::string &name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

using Env = std::vector<std::pair<std::string, std::string>>;

RunResult run_game(const std::string &folder, Env env)
{
    RunOptions opt;
    opt.args = {"-L", folder};
    opt.env = drawing_env();
    opt.env.insert(opt.env.end(), env.begin(), env.end());
    opt.timeout_s = 120;
    return run_pomyl(opt);
}

// Runs the game while xdotool types Right, Up, Left and Space into its window
// (found by a window class of its own, so that parallel runs do not mix); the
// game quits a little after Space.
RunResult play_with_keys(Env env)
{
    static std::atomic<int> runs{0};
    const std::string wm_class =
        "pomyl-replay-" + std::to_string(getpid()) + "-" + std::to_string(runs++);
    env.push_back({"SDL_VIDEO_X11_WMCLASS", wm_class});
    env.push_back({"POMYL_FRAMES", "20000"}); // a run that got no keys ends anyway
    // The game makes the ready file in its first step; by then its window is
    // the one it keeps (the media layer may replace its first window while it
    // sets the video mode).
    char tmpl[] = "/tmp/pomyl-ready-XXXXXX";
    const std::string ready = std::string(mkdtemp(tmpl)) + "/ready";
    env.push_back({"READY_FILE", ready});
    std::thread typist([&] {
        const std::string cmd = "n=0; until [ -e " + ready +
                                " ]; do n=$((n+1)); [ $n -ge 600 ] && exit 1; sleep 0.1; done; "
                                "xdotool search --onlyvisible --classname " +
                                wm_class +
                                " key --window %1 --delay 80 Right Up Left space 2>/dev/null";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    });
    RunResult r = run_game(game, env);
    typist.join();
    fs::remove_all(fs::path(ready).parent_path());
    return r;
}

// The game's own lines ("rp: ...").
std::vector<std::string> game_lines(const RunResult &r)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(r.err)) {
        if (line.rfind("rp: ", 0) == 0)
            out.push_back(line);
    }
    return out;
}

std::vector<std::string> lines_matching(const std::string &text, const std::string &pattern)
{
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (const std::string &line : lines_of(text)) {
        if (std::regex_match(line, re))
            out.push_back(line);
    }
    return out;
}

// Records a session and replays it with another GAME_SEED (which the replay
// must override with the recorded seed): same game lines, same digest file.
void expect_replay_matches(const Env &clock_env, const std::string &clock_line)
{
    TempDir tmp;
    Env rec_env = clock_env;
    rec_env.insert(rec_env.end(), {{"GAME_SEED", "7"},
                                   {"POMYL_RECORD", tmp / "session.rec"},
                                   {"POMYL_DIGEST", tmp / "session.dig"}});
    const RunResult rec = play_with_keys(rec_env);
    ASSERT_TRUE(rec.exited && rec.exit_status == 0) << rec.err;
    const std::vector<std::string> played = game_lines(rec);
    ASSERT_EQ(lines_matching(rec.err, "rp: key .*").size(), 8u) << rec.err;
    const std::string recording = read_file(tmp / "session.rec");
    EXPECT_EQ(recording.rfind("pomyl recording 1\n" + clock_line + "\nseed 0 0 7 engine\n", 0), 0u)
        << recording;
    EXPECT_EQ(lines_matching(recording, "key [0-9]+ [0-9]+ [01] [0-9]+ .*").size(), 8u)
        << recording;
    EXPECT_EQ(lines_matching(recording, "end [0-9]+").size(), 1u) << recording;

    const RunResult rep = run_game(game, {{"GAME_SEED", "99"},
                                          {"POMYL_REPLAY", tmp / "session.rec"},
                                          {"POMYL_DIGEST", tmp / "replay.dig"}});
    ASSERT_TRUE(rep.exited && rep.exit_status == 0) << rep.err;
    EXPECT_EQ(game_lines(rep), played) << rep.err;
    EXPECT_EQ(lines_matching(rep.err, ".*part.*").size(), 0u) << rep.err;
    const std::string digests = read_file(tmp / "session.dig");
    EXPECT_GT(lines_of(digests).size(), 20u);
    EXPECT_TRUE(read_file(tmp / "replay.dig") == digests) << "the replay's digests differ";
}

} // namespace

TEST(Replay, AKeyboardSessionOnTheFixedClockReplaysToTheSameDigests)
{
    expect_replay_matches({{"POMYL_FRAME_MS", "16"}}, "clock 16");
}

TEST(Replay, AKeyboardSessionOnTheRealClockReplaysToTheSameDigests)
{
    expect_replay_matches({}, "clock real");
}

// The copy of the game gives a key press a paddle speed of 41 in place of 40:
// the digests are equal up to the step after the first key press, and the
// replay names that step.
TEST(Replay, AOneLineChangeMakesTheDigestsPartWhereItFirstActs)
{
    TempDir tmp;
    const RunResult rec = play_with_keys({{"POMYL_FRAME_MS", "16"},
                                          {"POMYL_RECORD", tmp / "session.rec"},
                                          {"POMYL_DIGEST", tmp / "session.dig"}});
    ASSERT_TRUE(rec.exited && rec.exit_status == 0) << rec.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rec.err, m, std::regex("rp: key Right true at step ([0-9]+)")))
        << rec.err;
    const unsigned key_step = std::stoul(m[1]);

    fs::create_directories(tmp / "game/script");
    fs::copy_file(game + "/config.lua", tmp / "game/config.lua");
    fs::copy_file(game + "/eapi.lua", tmp / "game/eapi.lua");
    std::string script = read_file(game + "/script/first.lua");
    const std::string line = "local push = 40\n";
    ASSERT_NE(script.find(line), std::string::npos);
    script.replace(script.find(line), line.size(), "local push = 41\n");
    write_file(tmp / "game/script/first.lua", script);

    const RunResult rep = run_game(tmp / "game", {{"POMYL_REPLAY", tmp / "session.rec"},
                                                  {"POMYL_DIGEST", tmp / "replay.dig"}});
    ASSERT_TRUE(rep.exited && rep.exit_status == 0) << rep.err;
    const std::string step = std::to_string(key_step + 1);
    EXPECT_EQ(lines_matching(rep.err, "\\[WARNING\\] Replay: the world digests part from the "
                                      "recording at frame [0-9]+, step " +
                                          step + " of world 'play' .*")
                  .size(),
              1u)
        << rep.err;

    // The files agree line by line up to that step.
    const std::vector<std::string> a = lines_of(read_file(tmp / "session.dig"));
    const std::vector<std::string> b = lines_of(read_file(tmp / "replay.dig"));
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    ASSERT_LT(i, a.size());
    EXPECT_TRUE(std::regex_match(a[i], std::regex("[0-9]+ play " + step + " [0-9a-f]{16}")))
        << a[i];
}

// 40 ms frames over 16 ms steps: frames take two or three steps, so events come
// at the start of a frame and after its first, second or third step. Each one
// must reach the game after exactly the step the recording names; the quit ends
// the run after step 14. The recorded seed replaces the game's own.
TEST(Replay, AHandWrittenRecordingDeliversEachEventAfterItsStep)
{
    TempDir tmp;
    write_file(tmp / "hand.rec", "pomyl recording 1\n"
                                 "clock 40\n"
                                 "seed 0 0 5 engine\n"
                                 "key 3 0 1 275 0 0 0 0 -\n"
                                 "joyaxis 3 1 0 1 -32768 7 play\n"
                                 "joyhat 4 2 0 0 3 10 play\n"
                                 "joybutton 5 0 0 2 1 0 -\n"
                                 "key 5 2 0 275 0 0 0 13 play\n"
                                 "quit 6 1 14 play\n");
    const RunResult r = run_game(game, {{"GAME_SEED", "1"},
                                        {"POMYL_REPLAY", tmp / "hand.rec"},
                                        {"POMYL_DIGEST", tmp / "hand.dig"}});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    EXPECT_EQ(game_lines(r), (std::vector<std::string>{
                                 "rp: first random 234104184",
                                 "rp: key Right true at step 6",
                                 "rp: axis 0 1 -1 at step 7",
                                 "rp: button 0 1000 true at step 10",
                                 "rp: button 0 1001 true at step 10",
                                 "rp: button 0 2 true at step 11",
                                 "rp: key Right false at step 13",
                             }))
        << r.err;
    EXPECT_EQ(lines_matching(r.err, ".*part.*").size(), 0u) << r.err;
    const std::vector<std::string> digests = lines_of(read_file(tmp / "hand.dig"));
    ASSERT_EQ(digests.size(), 14u);
    EXPECT_TRUE(std::regex_match(digests.back(), std::regex("6 play 14 [0-9a-f]{16}")))
        << digests.back();
}

TEST(Replay, POMYL_FRAMESEndsTheRunWithStatus0AfterThatManyFrames)
{
    TempDir tmp;
    const RunResult r = run_game(
        game, {{"POMYL_FRAME_MS", "16"}, {"POMYL_FRAMES", "30"}, {"POMYL_DIGEST", tmp / "d"}});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> digests = lines_of(read_file(tmp / "d"));
    ASSERT_FALSE(digests.empty());
    EXPECT_TRUE(std::regex_match(digests.back(), std::regex("30 play 31 [0-9a-f]{16}")))
        << digests.back();
}

// Each bad recording or setting: status 1, one error line, and the game never
// started (no window, no first script).
TEST(Replay, BadRecordingsAndSettingsAreRefusedBeforeTheGameStarts)
{
    TempDir tmp;
    const std::string good = "pomyl recording 1\n"
                             "clock 16\n"
                             "key 3 0 1 275 0 0 0 0 -\n"
                             "key 4 1 0 275 0 0 0 5 play\n";
    struct Case {
        const char *what;
        std::string content; // the replay file; unused when env says otherwise
        Env env;
        std::string message; // after "[ERROR] "
    };
    const std::string f = tmp / "bad.rec";
    const std::string named = "Replay file `" + f + "` ";
    const Case cases[] = {
        {"empty", "", {}, named + "is empty (byte 0)."},
        {"cut header", "pomyl recor", {}, named + "is truncated at byte 11 (line 1)."},
        {"header only", "pomyl recording 1\n", {}, named + "is truncated at byte 18 (line 2)."},
        {"cut record",
         good.substr(0, good.size() - 6),
         {},
         named + "is truncated at byte " + std::to_string(good.size() - 6) + " (line 4)."},
        {"text", "hello world\n", {}, named + "is not a recording (line 1)."},
        {"image",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         {},
         named + "is not a recording (line 1)."},
        {"other version",
         "pomyl recording 2\nclock 16\n",
         {},
         named + "is a recording of version 2; this engine reads version 1 (line 1)."},
        {"no clock",
         "pomyl recording 1\nkey 3 0 1 275 0 0 0 0 -\n",
         {},
         "Replay file `" + f + "`, line 2: the frame clock record is missing."},
        {"unknown record",
         good + "mouse 5 0 1 1\n",
         {},
         "Replay file `" + f + "`, line 5: unknown record `mouse`."},
        {"out of order",
         good + "key 4 0 0 275 0 0 0 0 -\n",
         {},
         "Replay file `" + f + "`, line 5: frame 4, point 0 comes after frame 4, point 1."},
        {"key out of range",
         good + "key 5 0 1 99999 0 0 0 0 -\n",
         {},
         "Replay file `" + f + "`, line 5: the key symbol 99999 is outside 0 to 322."},
        {"not a number",
         good + "joyaxis 5 0 0 1 x 0 -\n",
         {},
         "Replay file `" + f + "`, line 5: the axis value is not a whole number."},
        {"long name",
         good + "quit 5 1 1 a world name far too long\n",
         {},
         "Replay file `" + f + "`, line 5: the world name must have 1 to 19 characters."},
        {"after the end",
         good + "end 5\nquit 6 0 0 -\n",
         {},
         "Replay file `" + f + "`, line 6: `quit` after the end record."},
        {"missing file",
         "",
         {{"POMYL_REPLAY", tmp / "none.rec"}},
         "Cannot open replay file `" + (tmp / "none.rec") + "`: No such file or directory."},
        {"record and replay",
         good,
         {{"POMYL_RECORD", tmp / "x.rec"}},
         "POMYL_RECORD and POMYL_REPLAY cannot be used together."},
        {"zero frames",
         "",
         {{"POMYL_REPLAY", ""}, {"POMYL_FRAMES", "0"}},
         "POMYL_FRAMES must be a whole number of frames from 1 to 4294967295, got `0`."},
        {"frames word",
         "",
         {{"POMYL_REPLAY", ""}, {"POMYL_FRAMES", "ten"}},
         "POMYL_FRAMES must be a whole number of frames from 1 to 4294967295, got `ten`."},
        {"digest folder",
         "",
         {{"POMYL_REPLAY", ""}, {"POMYL_DIGEST", tmp / "no/d"}},
         "Cannot open the digest file `" + (tmp / "no/d") + "`: No such file or directory."},
        // An endless file is refused on its first line, not read whole.
        {"endless zeros",
         "",
         {{"POMYL_REPLAY", "/dev/zero"}},
         "Replay file `/dev/zero` is not a recording (line 1)."},
        {"overlong first line",
         "pomyl recording 1" + std::string(100, ' ') + "\n",
         {},
         named + "is not a recording (line 1)."},
        // Digests written into the recording would destroy it: refused
        // under the same name and under a second name of the file.
        {"replay and digest",
         good,
         {{"POMYL_DIGEST", f}},
         "POMYL_REPLAY and POMYL_DIGEST name the same file `" + f + "`; each needs a file of its "
         "own."},
        {"replay and digest by another name",
         good,
         {{"POMYL_DIGEST", tmp / "./bad.rec"}},
         "POMYL_REPLAY and POMYL_DIGEST name the same file `" + (tmp / "./bad.rec") +
             "`; each needs a file of its own."},
    };
    for (const Case &c : cases) {
        write_file(f, c.content);
        Env env = {{"POMYL_REPLAY", f}};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult r = run_game(game, env);
        EXPECT_TRUE(r.exited && r.exit_status == 1) << c.what << "\n" << r.err;
        const std::vector<std::string> errors = lines_matching(r.err, "\\[ERROR\\] .*");
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.err;
        EXPECT_EQ(errors[0], "[ERROR] " + c.message) << c.what;
        EXPECT_EQ(r.err.find("rp: "), std::string::npos) << c.what;
        EXPECT_EQ(r.err.find("Attempting to set"), std::string::npos) << c.what;
        EXPECT_EQ(read_file(f), c.content) << c.what << ": the recording was changed";
    }
}

// Recording and digest files that cannot take their lines: status 1 and one
// line naming the file and the reason, never a run that ends with status 0
// and a lost file; one file named for two outputs is refused at start-up.
TEST(Replay, OutputsThatCannotBeWrittenEndTheRunWithStatus1)
{
    TempDir tmp;
    const struct {
        const char *what;
        Env env;
        std::string message; // after "[ERROR] "
    } cases[] = {
        {"full recording device",
         {{"POMYL_RECORD", "/dev/full"}},
         "Cannot write the recording file `/dev/full`: No space left on device."},
        {"full digest device",
         {{"POMYL_DIGEST", "/dev/full"}},
         "Cannot write the digest file `/dev/full`: No space left on device."},
        {"record and digest",
         {{"POMYL_RECORD", tmp / "same"}, {"POMYL_DIGEST", tmp / "same"}},
         "POMYL_RECORD and POMYL_DIGEST name the same file `" + (tmp / "same") +
             "`; each needs a file of its own."},
        {"record and digest by another name",
         {{"POMYL_RECORD", tmp / "other"}, {"POMYL_DIGEST", tmp / "./other"}},
         "POMYL_RECORD and POMYL_DIGEST name the same file `" + (tmp / "./other") +
             "`; each needs a file of its own."},
    };
    for (const auto &c : cases) {
        Env env = c.env;
        env.push_back({"POMYL_FRAME_MS", "16"});
        env.push_back({"POMYL_FRAMES", "30"});
        const RunResult r = run_game(game, env);
        EXPECT_TRUE(r.exited && r.exit_status == 1) << c.what << "\n" << r.err;
        const std::vector<std::string> errors = lines_matching(r.err, "\\[ERROR\\] .*");
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.err;
        EXPECT_EQ(errors[0], "[ERROR] " + c.message) << c.what;
    }
    // The run on two names of one file never wrote into it.
    EXPECT_EQ(read_file(tmp / "other"), "");
}
