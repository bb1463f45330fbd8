// Sound and music through SDL_mixer: the sample and music caches, the channel
// table with its take-over rule, per-world sound groups, volumes, fades, the
// volume of a play bound to the distance between two bodies, and the music
// volume transition.
#pragma once

#include <SDL_mixer.h>
#include <cstdint>
#include <uthash.h>

struct Body;

// ---- Constants -------------------------------------------------------------

// Bytes of a cached name, terminator included: names are at most 99 characters.
constexpr unsigned AUDIO_NAME_SIZE = 100;

// ---- Types -----------------------------------------------------------------

// A cached sample (pool "Sound").
struct Sound {
    Mix_Chunk *sample;
    char name[AUDIO_NAME_SIZE]; // the file name as requested; the cache key
    int usage;                  // countdown of audio_free_unused; 3 after every request
    int simult;                 // channels now playing this sample
    UT_hash_handle hh;
};

// A cached music file (pool "Music").
struct Music {
    Mix_Music *mix_music;
    char name[AUDIO_NAME_SIZE];
    int usage; // 5 after every request
    UT_hash_handle hh;
};

// One mixing channel. A free channel is all zeros.
struct Channel {
    Sound *snd;          // the sample playing; null while free
    uintptr_t group;     // the World that started the play, 0 for none
    uint32_t sound_id;   // identity of this play, never 0
    int forever;         // 1 when the sample loops without end
    uint32_t start_time; // ticks when the play was requested
    uint32_t duration;   // estimated length of one pass (ms); only for take-overs
    Body *source;        // positional binding: emitting body, or null
    Body *listener;      // positional binding: listening body, or null
    float dist_maxvol;   // full volume up to this distance
    float dist_silence;  // silent from this distance on
};

// The mixer settings audio_init reads from the configuration.
struct AudioSettings {
    int frequency;
    int channels;
    int chunksize;
    int stereo;
    int sound_pool; // capacities of the "Sound" and "Music" pools
    int music_pool;
};

// ---- Module state ----------------------------------------------------------
// The channel table is shared with the mixer's thread, which frees a record
// when its play ends: read or change it only under SDL_LockAudio.

extern Channel *channels; // num_channels records, as many as the mixer allocated
extern int num_channels;
extern uint32_t sound_id_gen; // the last sound id handed out (0 before the first)

// ---- Start-up and shutdown -------------------------------------------------

// Opens the mixer with the configuration's "frequency", "channels",
// "chunksize" and "stereo" (read only once the mixer library initialised).
// Returns 1, or logs a warning and returns 0 when audio cannot be opened.
int audio_init(void);
// audio_init with the settings given.
int audio_open(const AudioSettings &s);
// 1 after a successful audio_init.
int audio_enabled(void);

// ---- Units -------------------------------------------------------------------
// Scripts give volumes from 0 to 1 and times in seconds; the mixer takes 0 to
// MIX_MAX_VOLUME and milliseconds. Both round to nearest, halves away from
// zero; values beyond any volume or time the engine takes (and NaN) become
// INT_MIN or INT_MAX, which every range check refuses.
int audio_volume_from_script(double volume);
int audio_ms_from_script(double seconds);
// With audio: closes the mixer and empties both pools.
void audio_close(void);

// ---- Samples ---------------------------------------------------------------

// What a file was to be loaded as.
enum AudioFileKind { AUDIO_FILE_SOUND, AUDIO_FILE_MUSIC };

// Ends the program on a sample or music file that cannot be used: a line
// naming the file, then "Could not load sound: <reason> (probably an incorrect
// filename)." or "Could not load music: <reason>.". The loaders pass the
// mixer's error text as the reason; checks made before the mixer pass their own.
[[noreturn]] void audio_load_failed(AudioFileKind kind, const char *name, const char *reason);

// Plays sample `name` (loaded and cached on first use) on a free channel, or
// on the channel the take-over rule picks, at `volume` (0..128), repeating it
// `loops` more times (-1: without end), fading in over `fade_in` ms. Returns
// the play's identity through the out-pointers.
void audio_play(const char *name, uintptr_t group, int volume, int loops, int fade_in,
                uint32_t *sound_id, int *channel_id);
// Halts the play if it is still the channel's play.
void audio_stop(int ch, uint32_t sound_id);
// Pause, resume or halt every play of a group; group 0 is every channel.
void audio_pause_group(uintptr_t group);
void audio_resume_group(uintptr_t group);
void audio_stop_group(uintptr_t group);
// Counts down the samples' usage and frees idle ones at 0. Nothing calls it.
void audio_free_unused(void);
// Stops every channel and the music and frees every sound and music record
// (each logged as it is deleted); the mixer stays open. For a game restart.
void audio_release_all(void);

// ---- Volume ----------------------------------------------------------------

void audio_set_volume(int ch, uint32_t sound_id, int volume);
void audio_set_group_volume(uintptr_t group, int volume);
void audio_fadeout(int ch, uint32_t sound_id, int fade_time);
void audio_fadeout_group(uintptr_t group, int fade_time);
// Makes the play's volume follow the distance between the two bodies: full up
// to dist_maxvol, silent from dist_silence on, linear in between.
void audio_bind_volume(int ch, uint32_t sound_id, Body *source, Body *listener, float dist_maxvol,
                       float dist_silence);
// Once per frame: the bound volumes and the music volume transition.
void audio_adjust_volume(void);
// Moves the music volume to `volume` over `time` ms after waiting `delay` ms.
void audio_music_set_volume(int volume, int time, int delay);

// ---- Music -----------------------------------------------------------------

// Plays a music file (cached by name), replacing the current music; loops 0
// plays without end; pos is the start position in seconds.
void audio_music_play(const char *name, int volume, int loops, int fade_in, double pos);
void audio_music_pause(void);
void audio_music_resume(void);
void audio_music_fadeout(int fade_time);

// ---- Test hooks ------------------------------------------------------------

// The millisecond clock of start times and the music transition (SDL_GetTicks
// unless replaced; null restores it).
void audio_set_clock(uint32_t (*ticks)(void));
