// Sound and music through SDL_mixer: the sample and music caches, the channel
// table with its take-over rule, per-world sound groups, volumes, fades, the
// volume of a play bound to the distance between two bodies, and the music
// volume transition.
//
// The mixer frees a channel record from its own thread when a play ends by
// itself (channel_finished). That thread runs its mixing, and the callback,
// while holding the audio lock; the main thread therefore reads and changes the
// table, and the samples' simult counts, only under SDL_LockAudio. The lock is
// recursive, so the mixer calls made while holding it (which take it again,
// and may call channel_finished synchronously) are safe.
#include "audio.h"

#include <SDL.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "audiofile.h"
#include "body.h"
#include "config_Lua.h"
#include "geometry.h"
#include "log.h"
#include "pooldebug.h"
#include "mem.h"
#include "misc.h"

// ---- Constants -------------------------------------------------------------

constexpr int SOUND_USAGE = 3;
constexpr int MUSIC_USAGE = 5;

// ---- Module state ----------------------------------------------------------

Channel *channels;
int num_channels;
uint32_t sound_id_gen;

static int have_audio;
static int frequency, chunksize;
static int outputs_open; // the mixer's output channels
static Sound *sound_hash;
static Music *music_hash;
static mem_pool mp_sound, mp_music;
static uint32_t (*clock_ticks)(void) = SDL_GetTicks;

// Music volume transition: from music_start_volume to music_target_volume
// over music_volume_transition_time ms, beginning at music_volume_start_time.
static uint32_t music_volume_start_time;
static int music_volume_transition_time;
static int music_start_volume;
static int music_target_volume;

// ---- Helpers ---------------------------------------------------------------

// Holds the audio lock for a scope (no Lua error can be raised inside one).
struct AudioLock {
    bool held = true;
    AudioLock() { SDL_LockAudio(); }
    ~AudioLock() { unlock(); }
    // Before leaving by a fatal error, which runs no destructor.
    void unlock()
    {
        if (held)
            SDL_UnlockAudio();
        held = false;
    }
    AudioLock(const AudioLock &) = delete;
    AudioLock &operator=(const AudioLock &) = delete;
};

static const char *format_name(Uint16 format)
{
    switch (format) {
    case AUDIO_U8:
        return "U8";
    case AUDIO_S8:
        return "S8";
    case AUDIO_U16LSB:
        return "U16LSB";
    case AUDIO_S16LSB:
        return "S16LSB";
    case AUDIO_U16MSB:
        return "U16MSB";
    case AUDIO_S16MSB:
        return "S16MSB";
    }
    return "Unknown";
}

static const char *output_name(int outputs)
{
    return outputs == 1 ? "Mono" : outputs == 2 ? "Stereo" : "Unknown";
}

// The play (ch, sound_id) is still the channel's. Under the audio lock.
static bool play_current(int ch, uint32_t sound_id)
{
    return channels[ch].snd != nullptr && channels[ch].sound_id == sound_id;
}

static void check_play_args(int ch, uint32_t sound_id)
{
    ENGINE_CHECK(have_audio);
    ENGINE_CHECK(ch >= 0 && ch < num_channels);
    ENGINE_CHECK(sound_id > 0);
}

// The mixer's channel-finished callback: from Mix_HaltChannel on the calling
// thread, or from the mixer's thread (holding the audio lock) when a play ends.
static void channel_finished(int ch)
{
    ENGINE_CHECK(ch >= 0 && ch < num_channels);
    Channel *c = &channels[ch];
    if (c->snd == nullptr)
        return;
    c->snd->simult--;
    ENGINE_CHECK(c->snd->simult >= 0 && c->snd->simult < num_channels);
    *c = Channel{};
}

// The two lines of a file that cannot be used: the file's name on a line of its
// own (the mixer's text does not always name it), then the fixed message with
// the reason in it. Every load failure of a sample or music file goes through
// here, so the messages have one source.
void audio_load_failed(AudioFileKind kind, const char *name, const char *reason)
{
    if (kind == AUDIO_FILE_MUSIC) {
        log_err("Music file `%s`:", name);
        fatal_error("Could not load music: %s.", reason);
    }
    log_err("Sound file `%s`:", name);
    fatal_error("Could not load sound: %s (probably an incorrect filename).", reason);
}

// A sound or music file checked before the mixer sees it: a damaged file
// would crash or hang its loaders. A refused file ends through the load
// failure's message, with the reason in place of the mixer's text.
static void check_file(AudioFileKind kind, const char *name)
{
    char why[256];
    if (!audiofile_check(name, MixerFormat{frequency, outputs_open}, why, sizeof why))
        audio_load_failed(kind, name, why);
}

static Sound *sound_lookup_or_create(const char *name)
{
    Sound *snd;
    HASH_FIND_STR(sound_hash, name, snd);
    if (snd != nullptr) {
        snd->usage = SOUND_USAGE;
        return snd;
    }
    ENGINE_CHECK(strlen(name) < AUDIO_NAME_SIZE);
    snd = static_cast<Sound *>(mp_alloc(&mp_sound));
    strcpy(snd->name, name);
    log_msg("Loading `%s` into sound memory.", name);
    check_file(AUDIO_FILE_SOUND, name);
    snd->sample = Mix_LoadWAV_RW(SDL_RWFromFile(name, "rb"), 1);
    if (snd->sample == nullptr)
        audio_load_failed(AUDIO_FILE_SOUND, name, SDL_GetError());
    snd->usage = SOUND_USAGE;
    snd->simult = 0;
    HASH_ADD_STR(sound_hash, name, snd);
    return snd;
}

static Music *music_lookup_or_create(const char *name)
{
    Music *music;
    HASH_FIND_STR(music_hash, name, music);
    if (music != nullptr) {
        music->usage = MUSIC_USAGE;
        return music;
    }
    ENGINE_CHECK(strlen(name) < AUDIO_NAME_SIZE);
    music = static_cast<Music *>(mp_alloc(&mp_music));
    strcpy(music->name, name);
    log_msg("Loading `%s` into music memory.", name);
    check_file(AUDIO_FILE_MUSIC, name);
    music->mix_music = Mix_LoadMUS(name);
    if (music->mix_music == nullptr)
        audio_load_failed(AUDIO_FILE_MUSIC, name, SDL_GetError());
    music->usage = MUSIC_USAGE;
    HASH_ADD_STR(music_hash, name, music);
    return music;
}

static void sound_free(Sound *snd)
{
    log_msg("Deleting sound `%s`.", snd->name);
    Mix_FreeChunk(snd->sample);
    mp_free(&mp_sound, snd);
}

static void music_free(Music *music)
{
    log_msg("Deleting music `%s`.", music->name);
    Mix_FreeMusic(music->mix_music);
    mp_free(&mp_music, music);
}

void audio_release_all(void)
{
    if (!have_audio)
        return;
    // Halting runs channel_finished for every busy channel (it takes the lock
    // itself), so the lock is taken only for the tables afterwards.
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    AudioLock lock;
    Sound *snd, *snd_tmp;
    HASH_ITER(hh, sound_hash, snd, snd_tmp)
    {
        HASH_DEL(sound_hash, snd);
        sound_free(snd);
    }
    Music *music, *music_tmp;
    HASH_ITER(hh, music_hash, music, music_tmp)
    {
        HASH_DEL(music_hash, music);
        music_free(music);
    }
    music_volume_start_time = 0;
    music_volume_transition_time = 0;
    music_start_volume = music_target_volume = 0;
}

// The music counterpart of audio_free_unused; like it, never called.
[[maybe_unused]] static void free_unused_music(void)
{
    Music *music, *tmp;
    HASH_ITER(hh, music_hash, music, tmp)
    {
        if (--music->usage <= 0) {
            HASH_DEL(music_hash, music);
            music_free(music);
        }
    }
}

// The channel a new play takes over when none is free, or -1 when every
// channel loops for ever. Under the audio lock.
static int choose_channel(uint32_t now)
{
    Sound *most = nullptr;
    for (int i = 0; i < num_channels; i++) {
        if (channels[i].forever)
            continue;
        if (most == nullptr || channels[i].snd->simult > most->simult)
            most = channels[i].snd;
    }
    if (most == nullptr)
        return -1;
    if (most->simult == 1)
        most = nullptr; // no sample plays in several copies: every channel is a candidate
    int best = -1;
    int32_t best_left = 0;
    for (int i = 0; i < num_channels; i++) {
        const Channel &c = channels[i];
        if (c.forever || (most != nullptr && c.snd != most))
            continue;
        const int32_t left = static_cast<int32_t>(c.start_time + c.duration - now);
        if (best < 0 || left < best_left) {
            best = i;
            best_left = left;
        }
    }
    return best;
}

// The volume of a bound channel from its bodies' distance; halts the channel
// when either body is gone. Under the audio lock.
static void calculate_bound_volume(int ch)
{
    Channel *c = &channels[ch];
    if (c->source->objtype != OBJTYPE_BODY || c->listener->objtype != OBJTYPE_BODY) {
        Mix_HaltChannel(ch);
        return;
    }
    const vect_f a = body_pos(c->listener), b = body_pos(c->source);
    const float d = sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    int volume;
    if (d <= c->dist_maxvol) {
        volume = MIX_MAX_VOLUME;
    } else if (d >= c->dist_silence) {
        volume = 0;
    } else {
        const float f = 1.0f - (d - c->dist_maxvol) / (c->dist_silence - c->dist_maxvol);
        ENGINE_CHECK(f >= 0.0f && f <= 1.0f);
        volume = static_cast<int>(MIX_MAX_VOLUME * f);
    }
    Mix_Volume(ch, volume);
}

// ---- Start-up and shutdown -------------------------------------------------

int audio_init(void)
{
    const SDL_version *v = Mix_Linked_Version();
    log_msg("SDL_mixer runtime version: %u.%u.%u", v->major, v->minor, v->patch);
    log_msg("SDL_mixer compile version: %u.%u.%u", 1, 2, 12);
    if ((Mix_Init(MIX_INIT_OGG) & MIX_INIT_OGG) == 0) {
        log_warn("Mix_Init() failed: %s.", SDL_GetError());
        have_audio = 0;
        return 0;
    }
    AudioSettings s;
    // Rates and buffer sizes a mixer can play: a rate of 1 Hz or a buffer of a
    // million samples would make every buffer last minutes, and closing the
    // device waits for the one playing.
    s.frequency = cfg_get_int_within("frequency", 4000, 192000);
    s.channels = cfg_get_int_within("channels", 0, 4096);
    s.chunksize = cfg_get_int_within("chunksize", 16, 8192);
    s.stereo = cfg_get_bool("stereo");
    s.sound_pool = config.poolsize.sound;
    s.music_pool = config.poolsize.music;
    return audio_open(s);
}

int audio_open(const AudioSettings &s)
{
    frequency = s.frequency;
    chunksize = s.chunksize;
    int outputs = s.stereo ? 2 : 1;
    if (Mix_OpenAudio(frequency, AUDIO_S16LSB, outputs, chunksize) == -1) {
        log_warn("Mix_OpenAudio failed: %s.", SDL_GetError());
        Mix_Quit();
        have_audio = 0;
        return 0;
    }
    num_channels = Mix_AllocateChannels(s.channels);
    Uint16 format = 0;
    if (Mix_QuerySpec(&frequency, &format, &outputs) == 0) {
        log_warn("Mix_QuerySpec error: %s.", SDL_GetError());
        Mix_CloseAudio();
        Mix_Quit();
        have_audio = 0;
        return 0;
    }
    outputs_open = outputs;
    log_msg("Audio opened: frequency=%dHz format=%s output=%s num_channels=%d chunksize=%d",
            frequency, format_name(format), output_name(outputs), num_channels, chunksize);
    log_msg("There are %d sample chunk deocoders available:", Mix_GetNumChunkDecoders());
    for (int i = 0; i < Mix_GetNumChunkDecoders(); i++)
        log_msg("\tSample chunk decoder %d is for %s", i, Mix_GetChunkDecoder(i));
    log_msg("There are %d music deocoders available:", Mix_GetNumMusicDecoders());
    for (int i = 0; i < Mix_GetNumMusicDecoders(); i++)
        log_msg("\tMusic decoder %d is for %s", i, Mix_GetMusicDecoder(i));

    // As many records as the mixer allocated: no channel goes unrecorded.
    {
        AudioLock lock;
        channels = static_cast<Channel *>(
            mem_alloc(static_cast<unsigned>(num_channels > 0 ? num_channels : 1) * sizeof(Channel),
                      "audio channels"));
        memset(channels, 0,
               static_cast<size_t>(num_channels > 0 ? num_channels : 1) * sizeof(Channel));
        sound_id_gen = 0;
    }
    Mix_ChannelFinished(channel_finished);
    mem_pool_init(&mp_sound, sizeof(Sound), static_cast<unsigned>(s.sound_pool), "Sound");
    mem_pool_init(&mp_music, sizeof(Music), static_cast<unsigned>(s.music_pool), "Music");
    if (config.debug) {
        pooldebug_watch(&mp_sound, "poolsize.sound", false);
        pooldebug_watch(&mp_music, "poolsize.music", false);
    }
    music_volume_start_time = 0;
    music_volume_transition_time = 0;
    music_start_volume = music_target_volume = 0;
    have_audio = 1;
    return 1;
}

int audio_enabled(void)
{
    return have_audio;
}

void audio_close(void)
{
    if (!have_audio)
        return;
    Mix_CloseAudio(); // halts every channel first, which frees their records
    // Mix_Quit frees the sound font path without forgetting it, and a later
    // Mix_OpenAudio would read it; dropping it first leaves nothing dangling.
    Mix_SetSoundFonts(nullptr);
    Mix_Quit();
    // The decoded data goes back quietly (no "Deleting" lines), so that leak
    // checkers see a clean exit; the records return to their pools at once.
    Sound *snd, *snd_tmp;
    HASH_ITER(hh, sound_hash, snd, snd_tmp)
    {
        Mix_FreeChunk(snd->sample);
    }
    Music *music, *music_tmp;
    HASH_ITER(hh, music_hash, music, music_tmp)
    {
        Mix_FreeMusic(music->mix_music);
    }
    HASH_CLEAR(hh, sound_hash);
    HASH_CLEAR(hh, music_hash);
    mp_free_all(&mp_sound);
    mp_free_all(&mp_music);
    mem_free(mp_sound.block);
    mem_free(mp_music.block);
    mp_sound = mem_pool{};
    mp_music = mem_pool{};
    mem_free(channels);
    channels = nullptr;
    num_channels = 0;
    have_audio = 0;
}

// ---- Samples ---------------------------------------------------------------

void audio_play(const char *name, uintptr_t group, int volume, int loops, int fade_in,
                uint32_t *sound_id, int *channel_id)
{
    ENGINE_CHECK(have_audio);
    ENGINE_CHECK(name != nullptr && name[0] != '\0');
    ENGINE_CHECK(fade_in >= 0);
    ENGINE_CHECK(loops >= -1);
    ENGINE_CHECK(sound_id != nullptr && channel_id != nullptr);

    Sound *snd = sound_lookup_or_create(name); // decoding happens outside the lock
    AudioLock lock;
    const uint32_t now = clock_ticks();
    int ch = -1;
    for (int i = 0; i < num_channels; i++) {
        if (channels[i].snd == nullptr) {
            ch = i;
            break;
        }
    }
    if (ch < 0) {
        ch = choose_channel(now);
        if (ch < 0) {
            lock.unlock(); // the error screen and the exit still use the mixer
            fatal_error("Out of audio channels. Please increase the number of audio channels "
                        "in configuration file.");
        }
        Mix_HaltChannel(ch); // frees the record through channel_finished
    }
    Mix_Volume(ch, volume);
    const int used = fade_in > 0 ? Mix_FadeInChannelTimed(ch, snd->sample, loops, fade_in, -1)
                                 : Mix_PlayChannelTimed(ch, snd->sample, loops, -1);
    if (used == -1) {
        lock.unlock();
        fatal_error("Playing sound failed: %s.", SDL_GetError());
    }
    ENGINE_CHECK(used == ch);

    Channel *c = &channels[ch];
    ENGINE_CHECK(c->snd == nullptr && c->source == nullptr && c->listener == nullptr &&
                 c->start_time == 0);
    c->snd = snd;
    if (++sound_id_gen == 0)
        ++sound_id_gen; // 0 is never a sound id
    c->sound_id = sound_id_gen;
    c->group = group;
    c->start_time = now;
    // Left to right in 32-bit unsigned arithmetic: an estimate for take-overs only.
    c->duration = snd->sample->alen * 1000u / static_cast<uint32_t>(chunksize) /
                  static_cast<uint32_t>(frequency);
    c->forever = loops == -1;
    snd->simult++;
    ENGINE_CHECK(snd->simult <= num_channels);
    *sound_id = c->sound_id;
    *channel_id = ch;
}

void audio_stop(int ch, uint32_t sound_id)
{
    check_play_args(ch, sound_id);
    AudioLock lock;
    if (play_current(ch, sound_id))
        Mix_HaltChannel(ch);
}

// Applies func to every play of a group, or to channel -1 (all) for group 0.
static void for_group(uintptr_t group, int (*func)(int ch, int arg), int arg)
{
    if (!have_audio)
        return;
    AudioLock lock;
    if (group == 0) {
        func(-1, arg);
        return;
    }
    for (int i = 0; i < num_channels; i++) {
        if (channels[i].snd != nullptr && channels[i].group == group)
            func(i, arg);
    }
}

void audio_pause_group(uintptr_t group)
{
    for_group(
        group,
        [](int ch, int) {
            Mix_Pause(ch);
            return 0;
        },
        0);
}

void audio_resume_group(uintptr_t group)
{
    for_group(
        group,
        [](int ch, int) {
            Mix_Resume(ch);
            return 0;
        },
        0);
}

void audio_stop_group(uintptr_t group)
{
    for_group(
        group, [](int ch, int) { return Mix_HaltChannel(ch); }, 0);
}

void audio_free_unused(void)
{
    if (!have_audio)
        return;
    AudioLock lock;
    Sound *snd, *tmp;
    HASH_ITER(hh, sound_hash, snd, tmp)
    {
        if (--snd->usage <= 0 && snd->simult == 0) {
            HASH_DEL(sound_hash, snd);
            sound_free(snd);
        }
    }
}

// ---- Volume ----------------------------------------------------------------

void audio_set_volume(int ch, uint32_t sound_id, int volume)
{
    check_play_args(ch, sound_id);
    ENGINE_CHECK(volume >= 0 && volume <= MIX_MAX_VOLUME);
    AudioLock lock;
    if (play_current(ch, sound_id))
        Mix_Volume(ch, volume);
}

void audio_set_group_volume(uintptr_t group, int volume)
{
    ENGINE_CHECK(volume >= 0 && volume <= MIX_MAX_VOLUME);
    for_group(group, Mix_Volume, volume);
}

void audio_fadeout(int ch, uint32_t sound_id, int fade_time)
{
    check_play_args(ch, sound_id);
    ENGINE_CHECK(fade_time >= 0);
    AudioLock lock;
    if (play_current(ch, sound_id))
        Mix_FadeOutChannel(ch, fade_time);
}

void audio_fadeout_group(uintptr_t group, int fade_time)
{
    ENGINE_CHECK(fade_time >= 0);
    for_group(group, Mix_FadeOutChannel, fade_time);
}

void audio_bind_volume(int ch, uint32_t sound_id, Body *source, Body *listener, float dist_maxvol,
                       float dist_silence)
{
    check_play_args(ch, sound_id);
    ENGINE_CHECK(source != nullptr && listener != nullptr);
    ENGINE_CHECK(dist_maxvol >= 0.0f && dist_silence > dist_maxvol);
    AudioLock lock;
    if (!play_current(ch, sound_id))
        return;
    Channel *c = &channels[ch];
    c->source = source;
    c->listener = listener;
    c->dist_maxvol = dist_maxvol;
    c->dist_silence = dist_silence;
    calculate_bound_volume(ch);
}

void audio_adjust_volume(void)
{
    if (!have_audio)
        return;
    {
        AudioLock lock;
        for (int i = 0; i < num_channels; i++) {
            if (channels[i].snd != nullptr && channels[i].source != nullptr)
                calculate_bound_volume(i);
        }
    }
    if (music_start_volume == music_target_volume)
        return;
    const int32_t elapsed = static_cast<int32_t>(clock_ticks() - music_volume_start_time);
    if (elapsed < 0)
        return; // the delay has not run out
    if (elapsed < music_volume_transition_time) {
        // 64-bit product: a transition of hours would overflow 32 bits.
        const int64_t moved = int64_t{elapsed} * (music_target_volume - music_start_volume) /
                              music_volume_transition_time;
        Mix_VolumeMusic(music_start_volume + static_cast<int>(moved));
    } else {
        music_start_volume = music_target_volume;
        Mix_VolumeMusic(music_target_volume);
    }
}

void audio_music_set_volume(int volume, int time, int delay)
{
    ENGINE_CHECK(volume >= 0 && volume <= MIX_MAX_VOLUME);
    music_target_volume = volume;
    music_volume_start_time = clock_ticks() + static_cast<uint32_t>(delay);
    music_volume_transition_time = time;
}

// ---- Music -----------------------------------------------------------------

void audio_music_play(const char *name, int volume, int loops, int fade_in, double pos)
{
    ENGINE_CHECK(have_audio);
    ENGINE_CHECK(loops >= 0);
    ENGINE_CHECK(volume >= 0 && volume <= MIX_MAX_VOLUME);
    ENGINE_CHECK(name != nullptr && name[0] != '\0');
    ENGINE_CHECK(fade_in >= 0);
    ENGINE_CHECK(pos >= 0);
    Music *music = music_lookup_or_create(name);
    Mix_VolumeMusic(volume);
    Mix_RewindMusic();
    Mix_HaltMusic();
    // loops 0 plays without end.
    Mix_FadeInMusicPos(music->mix_music, loops == 0 ? -1 : loops, fade_in, pos);
    music_start_volume = music_target_volume = volume;
}

void audio_music_pause(void)
{
    Mix_PauseMusic();
}

void audio_music_resume(void)
{
    Mix_ResumeMusic();
}

void audio_music_fadeout(int fade_time)
{
    ENGINE_CHECK(fade_time >= 0);
    Mix_FadeOutMusic(fade_time);
}

// ---- Test hooks ------------------------------------------------------------

void audio_set_clock(uint32_t (*ticks)(void))
{
    clock_ticks = ticks != nullptr ? ticks : SDL_GetTicks;
}

// ---- Units ---------------------------------------------------------------------

static int round_to_int(double x)
{
    if (x >= -1e9 && x <= 1e9)
        return round_half_away_dbl(x);
    return x < 0 ? INT_MIN : INT_MAX;
}

int audio_volume_from_script(double volume)
{
    return round_to_int(volume * MIX_MAX_VOLUME);
}

int audio_ms_from_script(double seconds)
{
    return round_to_int(seconds * 1000.0);
}
