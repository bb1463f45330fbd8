// End-to-end: a game playing a sample through the real mixer (SDL's disk
// driver, whose output file the test reads), a sample that cannot be loaded,
// and a mixer that cannot be opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "run_pomyl.h"

static const std::string game = std::string(POMYL_E2E_GAMES) + "/audio";

// The process id keeps test processes running side by side off each other's files. Within one
// process, equal names give equal paths, so each test removes its files before it ends.
static std::string tmp_path(const std::string &name)
{
    return testing::TempDir() + "pomyl_e2e_audio_" + std::to_string(getpid()) + "_" + name;
}

static RunResult run_audio(const std::string &driver, const std::string &mode,
                           const std::string &out_file, const std::string &sample)
{
    RunOptions opt;
    opt.args = {"-L", game};
    opt.env = drawing_env();
    opt.env.push_back({"SDL_AUDIODRIVER", driver});
    opt.env.push_back({"SDL_DISKAUDIOFILE", out_file});
    // Milliseconds the disk driver waits between buffers. A 512-frame buffer at 22050 Hz lasts
    // about 23 ms, so 10 writes the output faster than real time.
    opt.env.push_back({"SDL_DISKAUDIODELAY", "10"});
    opt.env.push_back({"AUDIO_SAMPLE", sample});
    opt.env.push_back({"AUDIO_MODE", mode});
    return run_pomyl(opt);
}

static bool has_line(const RunResult &r, const std::string &start)
{
    for (const std::string &l : lines_of(r.err)) {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        if (l.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

TEST(Audio, AGamePlaysASampleThroughTheMixer)
{
    const std::string out = tmp_path("out.raw"), sample = tmp_path("beep.wav");
    RunResult r = run_audio("disk", "", out, sample);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "Audio opened: frequency=22050Hz format=S16LSB output=Stereo "
                            "num_channels=16 chunksize=512"))
        << r.err;
    EXPECT_TRUE(has_line(r, "Loading `" + sample + "` into sound memory.")) << r.err;
    EXPECT_TRUE(has_line(r, "played: 1 on 0")) << r.err;
    std::ifstream f(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    int peak = 0;
    // The `i + 1` bound skips an odd last byte and copes with an empty or absent output file,
    // which leaves the peak at 0 and fails the check below.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: 0x40 0x1F gives 0x1F40, or 8000, and 0xC0 0xE0 gives -8000. Without the
        // unsigned casts, a low byte of 0x80 or more would sign-extend and overwrite the high
        // byte.
        int16_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                         (static_cast<uint8_t>(bytes[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    EXPECT_EQ(peak, 8000) << bytes.size() << " bytes of output";
    remove(out.c_str());
    remove(sample.c_str());
}

TEST(Audio, ASampleThatCannotBeLoadedStopsTheGameNamingIt)
{
    const std::string out = tmp_path("out.raw"), sample = tmp_path("beep.wav");
    RunResult r = run_audio("disk", "missing", out, sample);
    // Any ending but a clean exit with status 0 passes, a signal included.
    EXPECT_FALSE(r.exited && r.exit_status == 0) << r.err;
    // The file's name on a line of its own, then the fixed message.
    const std::vector<std::string> lines = lines_of(r.err);
    bool named = false;
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        const std::string &l = lines[i + 1];
        const std::string end = " (probably an incorrect filename).";
        // A match in any adjacent pair of lines sticks. The text between prefix and suffix is left
        // open, and the size test comes first so that the subtraction cannot wrap around.
        named =
            named || (lines[i] == "[ERROR] Sound file `no_such_sample.wav`:" &&
                      l.rfind("[ERROR] Could not load sound: ", 0) == 0 && l.size() > end.size() &&
                      l.compare(l.size() - end.size(), end.size(), end) == 0);
    }
    EXPECT_TRUE(named) << r.err;
    remove(out.c_str());
    remove(sample.c_str());
}

TEST(Audio, WithoutAMixerTheGameRunsSilently)
{
    const std::string sample = tmp_path("beep.wav");
    RunResult r = run_audio("no_such_driver", "", tmp_path("unused.raw"), sample);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "[WARNING] Mix_OpenAudio failed: ")) << r.err;
    EXPECT_TRUE(has_line(r, "played: nothing")) << r.err;
    // The sample's path is still passed in, yet no load may be logged.
    EXPECT_FALSE(has_line(r, "Loading `")) << r.err;
    remove(sample.c_str());
}
