// Audio: playing a cached sample (time and allocations per play), the
// per-frame recomputation of 16 bound channels, and the latency from a play
// request to the first non-silent frame of SDL's disk driver output.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio.h"
#include "body.h"
#include "log.h"
#include "misc.h"
#include "property.h"

// ---- Allocation counter ------------------------------------------------------
// The program's malloc family counts calls while `counting` is set, for every
// thread (the mixer's included), and hands them to glibc's allocator.

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

static std::atomic<bool> counting{false};
static std::atomic<long> allocations{0};

extern "C" void *malloc(size_t n)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t s)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, s);
}
extern "C" void *realloc(void *p, size_t n)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void free(void *p)
{
    __libc_free(p);
}

// ---- Helpers -----------------------------------------------------------------

static std::string tmp_path(const std::string &name)
{
    return "/tmp/pomyl_audio_bench_" + std::to_string(getpid()) + "_" + name;
}

// A mono 16-bit WAV of `ms` milliseconds at 22050 Hz: a square wave.
static std::string write_wav(const std::string &name, int ms)
{
    auto put = [](std::string &s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const uint32_t frames = 22050u * static_cast<uint32_t>(ms) / 1000;
    std::string s = "RIFF";
    put(s, 36 + frames * 2, 4);
    s += "WAVEfmt ";
    put(s, 16, 4);
    put(s, 1, 2);
    put(s, 1, 2);
    put(s, 22050, 4);
    put(s, 44100, 4);
    put(s, 2, 2);
    put(s, 16, 2);
    s += "data";
    put(s, frames * 2, 4);
    for (uint32_t i = 0; i < frames; i++)
        put(s, (i / 20) % 2 ? 8000u : static_cast<uint16_t>(-8000), 2);
    const std::string path = tmp_path(name);
    std::ofstream(path, std::ios::binary) << s;
    return path;
}

// Opens the mixer on `driver` (disk output goes to a scratch file).
static bool open_mixer(const char *driver, int chunksize, int delay_ms)
{
    log_open("/dev/null");
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", tmp_path("out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", std::to_string(delay_ms).c_str(), 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    return audio_open(AudioSettings{22050, 16, chunksize, 1, 16, 4}) == 1;
}

static void close_mixer(void)
{
    audio_close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    remove(tmp_path("out.raw").c_str());
    log_open(nullptr);
}

// ---- Playing a cached sample -------------------------------------------------

// Every play after the first 16 takes a channel over (halt + play), the
// longest path a play of a cached sample takes.
static void A1_PlayCachedSample(benchmark::State &state)
{
    if (!open_mixer("dummy", 512, 0)) {
        state.SkipWithError("no mixer");
        return;
    }
    const std::string wav = write_wav("a1.wav", 500);
    uint32_t id;
    int ch;
    audio_play(wav.c_str(), 0, 128, 0, 0, &id, &ch); // loads and caches it
    long plays = 0;
    allocations = 0;
    counting = true;
    for (auto _ : state) {
        audio_play(wav.c_str(), 0, 128, 0, 0, &id, &ch);
        plays++;
    }
    counting = false;
    state.counters["plays"] = static_cast<double>(plays);
    state.counters["allocations"] = static_cast<double>(allocations.load());
    close_mixer();
    remove(wav.c_str());
}
BENCHMARK(A1_PlayCachedSample)->Iterations(100000)->Unit(benchmark::kNanosecond);

// ---- Bound channels ----------------------------------------------------------

// 16 looping plays, each bound to its own source body at a distance between
// the full-volume and silence distances from one listener.
static void A2_AdjustVolume16Bound(benchmark::State &state)
{
    if (!open_mixer("dummy", 512, 0)) {
        state.SkipWithError("no mixer");
        return;
    }
    const std::string wav = write_wav("a2.wav", 500);
    static Property pos[17];
    static Body bodies[17];
    for (int i = 0; i < 17; i++) {
        pos[i] = Property{};
        pos[i].refc = 1;
        pos[i]._.vectf.start = vect_f{static_cast<float>(100 + 10 * i), 0};
        bodies[i] = Body{};
        bodies[i].objtype = OBJTYPE_BODY;
        bodies[i].pos = &pos[i];
    }
    pos[16]._.vectf.start = vect_f{0, 0}; // the listener
    for (int i = 0; i < 16; i++) {
        uint32_t id;
        int ch;
        audio_play(wav.c_str(), 0, 128, -1, 0, &id, &ch);
        audio_bind_volume(ch, id, &bodies[i], &bodies[16], 50, 400);
    }
    for (auto _ : state)
        audio_adjust_volume();
    close_mixer();
    remove(wav.c_str());
}
BENCHMARK(A2_AdjustVolume16Bound);

// ---- Latency -----------------------------------------------------------------
// The disk driver mixes one chunk, writes it, then sleeps one chunk's length.
// The post-mix hook sees every chunk just before it is written: it counts the
// frames written so far and notes the first non-silent one after a request.

static long mixed_frames;    // frames produced so far
static long first_loud = -1; // first non-silent frame since arm, or -1
static bool armed;           // looking for the first non-silent frame
static std::chrono::steady_clock::time_point loud_mixed_at;

static void watch_output(void *, Uint8 *stream, int len)
{
    const int16_t *s = reinterpret_cast<const int16_t *>(stream);
    const int frames = len / 4;
    if (armed && first_loud < 0) {
        for (int i = 0; i < frames; i++) {
            if (s[2 * i] != 0 || s[2 * i + 1] != 0) {
                first_loud = mixed_frames + i;
                loud_mixed_at = std::chrono::steady_clock::now();
                break;
            }
        }
    }
    mixed_frames += frames;
}

// Per request: output frames between the request and the first non-silent
// frame = the frames the driver would play before the chunk holding it
// (time until that chunk is mixed, at the output rate) + its offset there.
static void A3_PlayLatency(benchmark::State &state)
{
    const int chunk = static_cast<int>(state.range(0));
    const int chunk_ms = chunk * 1000 / 22050;
    if (!open_mixer("disk", chunk, chunk_ms)) {
        state.SkipWithError("no mixer");
        return;
    }
    Mix_SetPostMix(watch_output, nullptr);
    const std::string wav = write_wav("a3.wav", 50);
    std::vector<double> latencies;
    uint32_t id;
    int ch;
    audio_play(wav.c_str(), 0, 0, 0, 0, &id, &ch); // cached before timing
    for (auto _ : state) {
        SDL_Delay(static_cast<Uint32>(rand() % (chunk_ms + 1))); // anywhere within a chunk
        SDL_LockAudio();
        audio_stop(ch, id);
        first_loud = -1;
        armed = true;
        const long at_request = mixed_frames;
        const auto requested = std::chrono::steady_clock::now();
        audio_play(wav.c_str(), 0, 128, 0, 0, &id, &ch);
        SDL_UnlockAudio();
        for (int i = 0; i < 1000; i++) {
            SDL_LockAudio();
            const bool seen = first_loud >= 0;
            SDL_UnlockAudio();
            if (seen)
                break;
            SDL_Delay(1);
        }
        SDL_LockAudio();
        armed = false;
        const double wait_frames =
            std::chrono::duration<double>(loud_mixed_at - requested).count() * 22050.0;
        latencies.push_back(wait_frames + static_cast<double>(first_loud - at_request));
        SDL_UnlockAudio();
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["chunk_frames"] = chunk;
    state.counters["median_latency_frames"] = latencies[latencies.size() / 2];
    state.counters["max_latency_frames"] = latencies.back();
    state.counters["max_over_chunk"] = latencies.back() / chunk;
    Mix_SetPostMix(nullptr, nullptr);
    close_mixer();
    remove(wav.c_str());
}
BENCHMARK(A3_PlayLatency)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Iterations(40)->UseRealTime();
