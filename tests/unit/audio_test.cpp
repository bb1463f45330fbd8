// The audio module and the audio functions of the script API, against the real
// mixer with SDL's disk driver: what a test checks as played is read back from
// the driver's output file. Samples are small WAV files written here.
#include "eapi_fixture.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "audio.h"
#include "fatal_trap.h"

namespace
{

constexpr int RATE = 22050;
constexpr int16_t LEVEL = 8000; // the samples' amplitude

std::string tmp_path(const std::string &name)
{
    return testing::TempDir() + "pomyl_audio_" + std::to_string(getpid()) + "_" + name;
}

void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put16(std::string &s, uint16_t v)
{
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}

// Files the tests wrote, removed after each test.
std::vector<std::string> written;

// A mono 16-bit WAV of `ms` milliseconds: a square wave of amplitude LEVEL.
std::string write_wav(const std::string &name, int ms)
{
    const uint32_t frames = static_cast<uint32_t>(RATE) * static_cast<uint32_t>(ms) / 1000;
    std::string s = "RIFF";
    put32(s, 36 + frames * 2);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1); // PCM
    put16(s, 1); // mono
    put32(s, RATE);
    put32(s, RATE * 2);
    put16(s, 2);
    put16(s, 16);
    s += "data";
    put32(s, frames * 2);
    for (uint32_t i = 0; i < frames; i++)
        put16(s, static_cast<uint16_t>((i / 20) % 2 ? LEVEL : -LEVEL));
    const std::string path = tmp_path(name);
    std::ofstream(path, std::ios::binary) << s;
    written.push_back(path);
    return path;
}

// Frames the mixer has produced so far; the disk driver writes every one.
long mixed_frames;
void count_frames(void *, Uint8 *, int len)
{
    mixed_frames += len / 4; // stereo, 16 bits
}

uint32_t fake_now;
uint32_t fake_clock(void)
{
    return fake_now;
}

class AudioTest : public EapiFixture
{
  protected:
    void SetUp() override { open_audio(16); }
    // The disk driver writes to `file` (default: a scratch file), sleeping
    // `delay` ms after every chunk.
    void open_audio(int num, const char *file = nullptr, const char *delay = "10")
    {
        out_file = tmp_path("out.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file != nullptr ? file : out_file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", delay, 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        mixed_frames = 0;
        log_open(nullptr);
        testing::internal::CaptureStderr();
        const int opened = audio_open(AudioSettings{RATE, num, 512, 1, 16, 4});
        open_log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, 1) << open_log;
        Mix_SetPostMix(count_frames, nullptr);
        EapiFixture::SetUp();
        ok("w = eapi.NewWorld('w', 20, {l=-1000, r=1000, b=-1000, t=1000}, 64)");
        short_wav = write_wav("short.wav", 100);
        long_wav = write_wav("long.wav", 2000);
    }
    void TearDown() override
    {
        EapiFixture::TearDown();
        close_audio();
        audio_set_clock(nullptr);
        remove(out_file.c_str());
        for (const std::string &f : written)
            remove(f.c_str());
        written.clear();
    }
    void close_audio()
    {
        if (audio_enabled()) {
            audio_close();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    long mark()
    {
        SDL_LockAudio();
        long m = mixed_frames;
        SDL_UnlockAudio();
        return m;
    }
    // Waits until the mixer has produced `frames` more frames.
    void wait_frames(long frames)
    {
        const long until = mark() + frames;
        for (int i = 0; i < 2000 && mark() < until; i++)
            SDL_Delay(5);
    }
    // Closes audio (which flushes the driver's file) and reads its frames.
    std::vector<int16_t> output()
    {
        close_audio();
        std::ifstream f(out_file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<int16_t> v(bytes.size() / 2);
        memcpy(v.data(), bytes.data(), v.size() * 2);
        return v;
    }
    // Largest absolute sample over frames [from, to) (stereo).
    static int peak(const std::vector<int16_t> &v, long from, long to)
    {
        int p = 0;
        for (long i = from * 2; i < to * 2 && i < static_cast<long>(v.size()); i++)
            p = std::max(p, std::abs(static_cast<int>(v[static_cast<size_t>(i)])));
        return p;
    }
    std::string lua_str(const std::string &s) { return "'" + s + "'"; }
    int simult(int ch)
    {
        SDL_LockAudio();
        int n = channels[ch].snd != nullptr ? channels[ch].snd->simult : -1;
        SDL_UnlockAudio();
        return n;
    }

    std::string out_file, short_wav, long_wav, open_log;
};

TEST_F(AudioTest, OpeningLogsTheMixerAndItsDecoders)
{
    EXPECT_NE(open_log.find("Audio opened: frequency=22050Hz format=S16LSB output=Stereo "
                            "num_channels=16 chunksize=512"),
              std::string::npos)
        << open_log;
    EXPECT_NE(open_log.find("sample chunk deocoders available:"), std::string::npos);
    EXPECT_NE(open_log.find("\tMusic decoder 0 is for "), std::string::npos);
    lua_getfield(L, eapi_index, "PlaySound");
    EXPECT_NE(lua_tocfunction(L, -1), nullptr);
    lua_pop(L, 1);
    EXPECT_EQ(ok("return select('#', eapi.PlaySound(false, " + lua_str(short_wav) + "))"), "1");
}

TEST_F(AudioTest, APlaySoundsThenEndsInSilence)
{
    const long before = mark();
    EXPECT_EQ(
        ok("h = eapi.PlaySound(false, " + lua_str(short_wav) + ") return h.soundID, h.channel"),
        "1 0");
    EXPECT_NE(log.find("Loading `" + short_wav + "` into sound memory."), std::string::npos);
    // Requested again: cached, no second "Loading".
    ok("eapi.FadeSound(eapi.PlaySound(false, " + lua_str(short_wav) + "), 0)");
    EXPECT_EQ(log.find("Loading"), std::string::npos);
    wait_frames(RATE / 2); // 500 ms: the 100 ms play is long over
    SDL_LockAudio();
    EXPECT_EQ(channels[0].snd, nullptr);
    SDL_UnlockAudio();
    const long ended = mark();
    wait_frames(RATE / 10);
    const std::vector<int16_t> v = output();
    EXPECT_GT(peak(v, before, before + RATE / 2), LEVEL / 2);
    EXPECT_EQ(peak(v, ended, ended + RATE / 10), 0);
}

TEST_F(AudioTest, SilenceAtVolumeZeroAndAfterAFadeHasRunOut)
{
    ok("quiet = eapi.PlaySound(false, " + lua_str(long_wav) + ", -1, 0)");
    const long start = mark();
    wait_frames(RATE / 5);
    const long quiet_end = mark();
    ok("eapi.SetVolume(quiet, 1) eapi.FadeSound(quiet, 0.1)");
    wait_frames(RATE / 2); // the 100 ms fade has run out
    SDL_LockAudio();
    EXPECT_EQ(channels[0].snd, nullptr) << "a faded-out play frees its channel";
    SDL_UnlockAudio();
    const long faded = mark();
    wait_frames(RATE / 10);
    const std::vector<int16_t> v = output();
    EXPECT_EQ(peak(v, start, quiet_end), 0);
    EXPECT_GT(peak(v, quiet_end, faded), LEVEL / 2);
    EXPECT_EQ(peak(v, faded, faded + RATE / 10), 0);
}

TEST_F(AudioTest, HalfVolumeHalvesTheOutput)
{
    ok("eapi.PlaySound(false, " + lua_str(long_wav) + ", 0, 0.5)");
    EXPECT_EQ(Mix_Volume(0, -1), 64);
    const long start = mark();
    wait_frames(RATE / 5);
    const long end = mark();
    const std::vector<int16_t> v = output();
    EXPECT_NEAR(peak(v, start + 600, end), LEVEL / 2, 2);
}

TEST_F(AudioTest, SoundIdsStartAtOneAndSkipZeroWhenTheyWrap)
{
    EXPECT_EQ(ok("return eapi.PlaySound(false, " + lua_str(short_wav) + ").soundID"), "1");
    sound_id_gen = 4294967295u - 1;
    EXPECT_EQ(ok("return eapi.PlaySound(false, " + lua_str(short_wav) + ").soundID"), "4294967295");
    EXPECT_EQ(ok("return eapi.PlaySound(false, " + lua_str(short_wav) + ").soundID"), "1");
}

// The channel table's take-over rule, with plays whose start times the test
// sets: the channel with the least time left goes, among the copies of the
// sample playing most often when there is one.
class AudioStealTest : public AudioTest
{
  protected:
    void SetUp() override {}
    void open(int num)
    {
        open_audio(num);
        audio_set_clock(fake_clock);
    }
    int play(const std::string &wav, int loops = -2)
    {
        const std::string l = loops == -2 ? "" : ", " + std::to_string(loops);
        return std::stoi(ok("return eapi.PlaySound(false, " + lua_str(wav) + l + ").channel"));
    }
};

TEST_F(AudioStealTest, FourCopiesOfOneSample)
{
    open(4);
    const std::string b = write_wav("b.wav", 2000);
    fake_now = 1000;
    play(long_wav, 3);
    fake_now = 900; // channel 1 started earliest: least time left
    play(long_wav, 3);
    fake_now = 1100;
    play(long_wav, 3);
    play(long_wav, 3);
    EXPECT_EQ(simult(0), 4);
    fake_now = 500; // B gets the least time left of all
    EXPECT_EQ(play(b), 1);
    EXPECT_EQ(simult(0), 3);
    EXPECT_EQ(simult(1), 1);
    // A still plays in several copies: only its channels are candidates.
    fake_now = 1200;
    EXPECT_EQ(play(b), 0);
    EXPECT_EQ(simult(2), 2);
}

TEST_F(AudioStealTest, TwoSamplesPlayingOnceEach)
{
    open(2);
    const std::string b = write_wav("b.wav", 2000);
    fake_now = 1000;
    play(long_wav, 3);
    fake_now = 1500;
    play(b, 3);
    // Neither sample plays twice; channel 0 has less time left, whatever it plays.
    fake_now = 1600;
    EXPECT_EQ(play(b, 3), 0);
    EXPECT_EQ(simult(0), 2);
    // Now b plays in two copies: only they are candidates.
    fake_now = 2000;
    EXPECT_EQ(play(long_wav), 1);
}

TEST_F(AudioStealTest, EndlessLoopsAreNeverTakenOver)
{
    open(2);
    fake_now = 100; // the endless loop started first
    play(long_wav, -1);
    fake_now = 5000;
    play(long_wav, 3);
    EXPECT_EQ(play(short_wav), 1);
    EXPECT_EQ(play(short_wav), 1);
}

TEST_F(AudioStealTest, AllChannelsLoopingEndlesslyIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    open(2);
    play(long_wav, -1);
    play(long_wav, -1);
    uint32_t id;
    int ch;
    EXPECT_FATAL(audio_play(short_wav.c_str(), 0, 128, 0, 0, &id, &ch),
                 "\\[ERROR\\] Out of audio channels\\. Please increase the number of audio "
                 "channels in configuration file\\.");
}

TEST_F(AudioStealTest, AStaleHandleDoesNothing)
{
    open(1);
    ok("old = eapi.PlaySound(false, " + lua_str(long_wav) + ")");
    ok("new = eapi.PlaySound(false, " + lua_str(long_wav) + ", -1, 0.5)");
    EXPECT_EQ(ok("return old.channel == new.channel"), "true");
    ok("b1 = eapi.NewBody(w, {0, 0})\n"
       "eapi.SetVolume(old, 1) eapi.FadeSound(old, 0) eapi.BindVolume(old, b1, b1, 1, 2)");
    SDL_LockAudio();
    EXPECT_NE(channels[0].snd, nullptr);
    EXPECT_EQ(channels[0].source, nullptr);
    SDL_UnlockAudio();
    EXPECT_EQ(Mix_Volume(0, -1), 64);
    ok("eapi.FadeSound(new, 0)");
    SDL_LockAudio();
    EXPECT_EQ(channels[0].snd, nullptr);
    SDL_UnlockAudio();
}

TEST_F(AudioStealTest, MoreThanSixteenChannelsAreAllUsed)
{
    open(24);
    EXPECT_EQ(num_channels, 24);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(play(long_wav, -1), i);
}

// Plays ending on the mixer's thread while the main thread keeps starting new
// ones on few channels. The mixer runs flat out (no delay, output thrown
// away), so it often mixes, and ends a 3 ms play, between the main thread's
// start of a play and its filling of the channel record: without the audio
// lock such a record stays busy for ever, or a count is lost.
TEST_F(AudioStealTest, PlaysEndingOnTheMixerThreadAreCountedOnce)
{
    open_audio(4, "/dev/null", "0");
    const std::string tiny = write_wav("tiny.wav", 3);
    const std::string tiny2 = write_wav("tiny2.wav", 5);
    uint32_t id;
    int ch;
    for (int i = 0; i < 200000; i++) {
        audio_play(i % 3 ? tiny.c_str() : tiny2.c_str(), 0, 128, 0, 0, &id, &ch);
        if (i % 16 != 0)
            continue;
        // Every busy channel is counted once by its sample.
        SDL_LockAudio();
        int busy = 0, counted = 0;
        Sound *seen[2] = {};
        for (int c = 0; c < num_channels; c++) {
            Sound *s = channels[c].snd;
            if (s == nullptr)
                continue;
            busy++;
            const int k = strstr(s->name, "tiny2") != nullptr;
            if (seen[k] == nullptr) {
                seen[k] = s;
                counted += s->simult;
            }
        }
        SDL_UnlockAudio();
        ASSERT_EQ(busy, counted) << "after play " << i;
    }
    // Once the mixer has gone quiet every record is free again, and a new
    // play of each sample is its only one.
    for (int i = 0; i < 400 && Mix_Playing(-1) > 0; i++)
        SDL_Delay(5);
    SDL_LockAudio();
    for (int c = 0; c < num_channels; c++)
        EXPECT_EQ(channels[c].snd, nullptr) << "channel " << c;
    audio_play(tiny.c_str(), 0, 128, 0, 0, &id, &ch);
    EXPECT_EQ(channels[ch].snd->simult, 1);
    audio_play(tiny2.c_str(), 0, 128, 0, 0, &id, &ch);
    EXPECT_EQ(channels[ch].snd->simult, 1);
    SDL_UnlockAudio();
}

// Positional volume: full up to 100, silent from 300, linear in between.
TEST_F(AudioTest, BoundVolumeFollowsTheDistanceEveryFrame)
{
    ok("h = eapi.PlaySound(w, " + lua_str(long_wav) +
       ", -1)\n"
       "src = eapi.NewBody(w, {0, 0}) ear = eapi.NewBody(w, {50, 0})\n"
       "eapi.BindVolume(h, src, ear, 100, 300)");
    const struct {
        float x;
        int volume;
    } cases[] = {{50, 128}, {200, 64}, {250, 32}, {300, 0}, {1000, 0}};
    for (const auto &c : cases) {
        ok("eapi.SetPos(ear, {" + std::to_string(c.x) + ", 0})");
        audio_adjust_volume();
        EXPECT_EQ(Mix_Volume(0, -1), c.volume) << "distance " << c.x;
    }
    // A volume set on a bound play lasts until the next frame.
    ok("eapi.SetPos(ear, {200, 0}) eapi.SetVolume(h, 1)");
    EXPECT_EQ(Mix_Volume(0, -1), 128);
    audio_adjust_volume();
    EXPECT_EQ(Mix_Volume(0, -1), 64);
    // A camera stands for its body; destroying a bound body halts the play.
    ok("cam = eapi.NewCamera(w, {200, 0}, nil, nil, 0)\n"
       "h2 = eapi.PlaySound(w, " +
       lua_str(long_wav) + ", -1) eapi.BindVolume(h2, src, cam, 100, 300)");
    EXPECT_EQ(Mix_Volume(1, -1), 64);
    ok("eapi.Destroy(src)");
    audio_adjust_volume();
    SDL_LockAudio();
    EXPECT_EQ(channels[0].snd, nullptr);
    EXPECT_EQ(channels[1].snd, nullptr);
    SDL_UnlockAudio();
}

TEST_F(AudioTest, PausingResumingAndDestroyingAWorldActOnItsSounds)
{
    ok("w2 = eapi.NewWorld('w2', 20, {l=-10, r=10, b=-10, t=10}, 64)\n"
       "a = eapi.PlaySound(w, " +
       lua_str(long_wav) + ", -1) b = eapi.PlaySound(w2, " + lua_str(long_wav) +
       ", -1) c = eapi.PlaySound(false, " + lua_str(long_wav) + ", -1)");
    ok("eapi.Pause(w)");
    EXPECT_EQ(Mix_Paused(0), 1);
    EXPECT_EQ(Mix_Paused(1), 0);
    EXPECT_EQ(Mix_Paused(2), 0);
    ok("eapi.Resume(w)");
    EXPECT_EQ(Mix_Paused(0), 0);
    ok("eapi.Destroy(w2)");
    EXPECT_EQ(Mix_FadingChannel(1), MIX_FADING_OUT);
    EXPECT_EQ(Mix_FadingChannel(0), MIX_NO_FADING);
    EXPECT_EQ(Mix_FadingChannel(2), MIX_NO_FADING);
    ok("eapi.__Clear()");
    EXPECT_EQ(Mix_FadingChannel(0), MIX_FADING_OUT);
    EXPECT_EQ(Mix_FadingChannel(2), MIX_FADING_OUT);
}

TEST_F(AudioTest, WorldTargetsOfFadeSoundAndSetVolume)
{
    ok("a = eapi.PlaySound(w, " + lua_str(long_wav) + ", -1) c = eapi.PlaySound(false, " +
       lua_str(long_wav) + ", -1)");
    ok("eapi.SetVolume(w, 0.25)");
    EXPECT_EQ(Mix_Volume(0, -1), 32);
    EXPECT_EQ(Mix_Volume(1, -1), 128);
    ok("eapi.FadeSound(w, 0.5)");
    EXPECT_EQ(Mix_FadingChannel(0), MIX_FADING_OUT);
    EXPECT_EQ(Mix_FadingChannel(1), MIX_NO_FADING);
    ok("eapi.FadeSound(w, 0)");
    SDL_LockAudio();
    EXPECT_EQ(channels[0].snd, nullptr);
    EXPECT_NE(channels[1].snd, nullptr);
    SDL_UnlockAudio();
}

// The music volume moves by the audio clock, checked at set times.
TEST_F(AudioTest, MusicVolumeTransition)
{
    audio_set_clock(fake_clock);
    fake_now = 10000;
    ok("eapi.PlayMusic(" + lua_str(long_wav) + ", 1, 100 / 128)");
    EXPECT_EQ(Mix_VolumeMusic(-1), 100);
    ok("eapi.SetMusicVolume(50 / 128, 1, 0.5)");
    const struct {
        uint32_t at;
        int volume;
    } cases[] = {{0, 100}, {499, 100}, {1000, 75}, {1499, 51}, {1500, 50}, {3000, 50}};
    for (const auto &c : cases) {
        fake_now = 10000 + c.at;
        audio_adjust_volume();
        EXPECT_EQ(Mix_VolumeMusic(-1), c.volume) << c.at << " ms after the call";
    }
    ok("eapi.SetMusicVolume(0.25)");
    EXPECT_EQ(Mix_VolumeMusic(-1), 50);
    audio_adjust_volume();
    EXPECT_EQ(Mix_VolumeMusic(-1), 32) << "time 0 and delay 0: at the next frame";
}

TEST_F(AudioTest, OggMusicWithLoopsZeroPlaysWithoutEnd)
{
    // A 200 ms OGG made with the encoder the install script installs.
    const std::string ogg = tmp_path("m.ogg");
    const std::string cmd = "oggenc -Q -o '" + ogg + "' '" + write_wav("m.wav", 200) + "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    ok("eapi.PlayMusic(" + lua_str(ogg) + ")");
    EXPECT_NE(log.find("Loading `" + ogg + "` into music memory."), std::string::npos);
    wait_frames(RATE); // five times its length
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    const long late = mark();
    wait_frames(RATE / 5);
    ok("eapi.PauseMusic()");
    EXPECT_EQ(Mix_PausedMusic(), 1);
    ok("eapi.ResumeMusic() eapi.FadeMusic(0.1)");
    EXPECT_EQ(Mix_FadingMusic(), MIX_FADING_OUT);
    const std::vector<int16_t> v = output();
    EXPECT_GT(peak(v, late, late + RATE / 5), LEVEL / 4);
    remove(ogg.c_str());
}

std::string regex_escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (strchr(".^$|()[]{}*+?\\", c) != nullptr)
            out += '\\';
        out += c;
    }
    return out;
}

// A file the mixer cannot load ends the program: a line naming the file, then
// the fixed message carrying the mixer's own error text for it.
TEST_F(AudioTest, FilesThatCannotBeLoadedEndTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No process number in the name: the death test's child makes its own.
    const std::string missing = testing::TempDir() + "pomyl_audio_no_such_file.wav";
    ASSERT_EQ(Mix_LoadWAV_RW(SDL_RWFromFile(missing.c_str(), "rb"), 1), nullptr);
    const std::string sound_why = SDL_GetError();
    ASSERT_EQ(Mix_LoadMUS(missing.c_str()), nullptr);
    const std::string music_why = SDL_GetError();
    EXPECT_DEATH(run("eapi.PlaySound(false, " + lua_str(missing) + ")", false),
                 "\\[ERROR\\] Sound file `" + regex_escape(missing) +
                     "`:\n\\[ERROR\\] Could not load sound: " + regex_escape(sound_why) +
                     " \\(probably an incorrect filename\\)\\.\n");
    EXPECT_DEATH(run("eapi.PlayMusic(" + lua_str(missing) + ")", false),
                 "\\[ERROR\\] Music file `" + regex_escape(missing) +
                     "`:\n\\[ERROR\\] Could not load music: " + regex_escape(music_why) + "\\.\n");
}

TEST_F(AudioTest, ArgumentErrors)
{
    ok("h = eapi.PlaySound(false, " + lua_str(long_wav) + ", -1) b1 = eapi.NewBody(w, {0, 0})");
    const std::string f = lua_str(long_wav);
    const std::string long_name(120, 'x');
    const struct {
        std::string code, message;
    } cases[] = {
        {"eapi.PlaySound(false, " + f + ", -2)",
         "Assertion `loops >= -1` failed: Invalid number of loops (-2)."},
        {"eapi.PlaySound(false, " + f + ", 0, 1.5)",
         "Assertion `volume >= 0 && volume <= MIX_MAX_VOLUME` failed: Volume out of range."},
        {"eapi.PlaySound(false, " + f + ", 0, 1, -1)",
         "Assertion `fade_in >= 0` failed: Invalid fade-in time."},
        {"eapi.PlaySound(true, " + f + ")",
         "Assertion `lua_isboolean(L, 1) && !lua_toboolean(L, 1)` failed: First argument "
         "should be either either world or false."},
        {"eapi.PlaySound(false, '" + long_name + "')",
         "Assertion `strlen(filename) < AUDIO_NAME_SIZE` failed: File name too long (at most 99 "
         "characters): " +
             long_name},
        {"eapi.PlaySound(false, '')", "Assertion `filename[0] != '\\0'` failed: Empty file name."},
        {"eapi.FadeSound(h, -1)",
         "Assertion `fade_time >= 0` failed: Fade out time must not be negative."},
        {"eapi.FadeSound(1, 1)",
         "Invalid argument type (number). Either sound handle or world expected."},
        {"eapi.SetVolume(1, 1)",
         "Invalid argument type (number). Either sound handle or world expected."},
        {"eapi.SetVolume({channel = 0}, 1)",
         "Assertion `*sound_id > 0` failed: Invalid sound ID (0)."},
        {"eapi.SetVolume({soundID = 1, channel = -1}, 1)",
         "Assertion `*channel >= 0` failed: Invalid channel (-1)."},
        {"eapi.SetVolume({soundID = 1, channel = 16}, 1)",
         "Assertion `*channel < num_channels` failed: Invalid channel (16)."},
        {"eapi.BindVolume(h, b1, b1, 100, 100)",
         "Assertion `dist_silence > dist_maxvol` failed: Silence distance must be greater than "
         "max volume distance"},
        {"eapi.BindVolume(h, b1, b1, -1, 100)",
         "Assertion `dist_maxvol >= 0.0` failed: Max volume distance must not be negative."},
        {"eapi.PlayMusic(" + f + ", 0, 2)",
         "Assertion `volume >= 0.0 && volume <= 1.0` failed: Volume (2) must fall within range "
         "[0..1]"},
        {"eapi.PlayMusic(" + f + ", 0, 1, -0.5)",
         "Assertion `fadeInTime >= 0.0` failed: Fade-in time (-0.5) must be positive."},
        {"eapi.PlayMusic(" + f + ", 0, 1, 0, -1)",
         "Assertion `position >= 0.0` failed: Music position (-1) must not be negative."},
        {"eapi.FadeMusic(-0.001)",
         "Assertion `fade_time >= 0` failed: Fade out time must not be negative."},
        {"eapi.SetMusicVolume(-0.5, 1)",
         "Assertion `volume >= 0 && volume <= MIX_MAX_VOLUME` failed: Volume out of range."},
        {"eapi.PauseMusic(1)", "Received 1 arguments, expected 0."},
        {"eapi.PlaySound(false)", "Received 1 arguments, excpected at least 2 and at most 5."},
    };
    for (const auto &c : cases) {
        std::string e = err(c.code);
        if (e.rfind("t:1: ", 0) == 0)
            e = e.substr(5); // the script position of a script assertion
        EXPECT_EQ(e, c.message) << c.code;
    }
    // The world check names `world`; the type test of BindVolume is the script language's.
    const std::string dead = err("eapi.Destroy(w) eapi.PlaySound(w, " + f + ")");
    EXPECT_NE(dead.find("Assertion `((world) && ((World *)(world))->objtype == OBJTYPE_WORLD"),
              std::string::npos)
        << dead;
    EXPECT_NE(err("eapi.BindVolume(h, 1, 2, 3, 4)").find("bad argument #2"), std::string::npos);
}

// A mixer that cannot be opened: a warning, and the game goes on without audio.
TEST(AudioOff, AMixerThatFailsToOpenLeavesAudioOff)
{
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    log_open(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio_open(AudioSettings{RATE, 16, 512, 1, 16, 4}), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("[WARNING] Mix_OpenAudio failed: ", 0), 0u) << log;
    EXPECT_EQ(audio_enabled(), 0);
    audio_fadeout_group(0, 1000); // group operations return at once
    audio_adjust_volume();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace
