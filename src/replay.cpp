// Record and replay of a session's input, world digests and runs of a fixed
// number of frames (see replay.h for the variables and the recording format).
#include "replay.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "body.h"
#include "camera.h"
#include "gameloop.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "shape.h"
#include "tile.h"
#include "timer.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

constexpr unsigned FORMAT_VERSION = 1;
static const char HEADER_PREFIX[] = "pomyl recording ";
// Largest recording a replay reads: far above what hours of play write, and
// a bound on the memory a file that never ends (a device, a pipe) can take.
constexpr size_t REPLAY_BYTES_MAX = size_t{256} << 20;
// Bytes read to check the first line before the rest is read.
constexpr size_t HEADER_BYTES = 64;
// Longest line a recording holds (a key record with the largest values and a
// full world name is about 90 characters).
constexpr size_t LINE_MAX_CHARS = 256;
// A world name as written: at most WORLD_NAME_MAX characters plus the zero.
constexpr size_t NAME_CHARS = WORLD_NAME_MAX + 1;

// ---- Private types ---------------------------------------------------------

// Where input was delivered: frame, point (see replay.h) and the last step.
struct Place {
    uint32_t frame, point, step;
    char world[NAME_CHARS];
};

// One recorded input event and the line it came from.
struct RecordedEvent {
    Place at;
    unsigned line;
    SDL_Event event;
};

struct RecordedTicks {
    uint32_t frame, ticks;
};

struct RecordedDigest {
    uint32_t frame, step;
    uint64_t hash;
    char world[NAME_CHARS];
    unsigned line;
};

// ---- Module state ----------------------------------------------------------

bool replay_hooks, replay_recording, replay_playing;

static FILE *record_file;     // POMYL_RECORD
static FILE *digest_file;     // POMYL_DIGEST
static std::string record_name, digest_name;
// The first failed write of each file and its errno (0: none yet); the
// failure ends the program at the next frame.
static int record_errno, digest_errno;
static uint32_t frames_limit; // POMYL_FRAMES; 0: none

// The current frame's delivery point and the step it follows.
static uint32_t point;
static uint32_t last_step;
static char last_world[NAME_CHARS] = "-";

// The recording being replayed, read whole at start-up.
static std::string replay_name;
static uint32_t replay_clock_ms; // 0: the recording ran on the real clock
static std::vector<RecordedEvent> events;
static std::vector<unsigned> seeds;
static std::vector<RecordedTicks> ticks;
static std::vector<RecordedDigest> digests;
static uint32_t replay_last_frame; // input comes from the devices after it
static size_t next_event, next_seed, next_ticks, next_digest;
static bool events_parted, digests_parted;

// ---- Hash ------------------------------------------------------------------

// Four FNV-1a-like lanes over 64-bit words (two 32-bit values each), so that
// the multiplies of one body are in flight at once. Each mixing step is a
// bijection of the lane for a given word and of the word for a given lane, so
// a state that differs from another in any single value hashes differently.
constexpr uint64_t FNV_PRIME = 1099511628211ull;

struct Digest {
    uint64_t a, b, c, d;
};

static inline void mix(uint64_t &lane, uint64_t word)
{
    lane = (lane ^ word) * FNV_PRIME;
}

static inline uint64_t pack(uint32_t lo, uint32_t hi)
{
    return static_cast<uint64_t>(lo) | static_cast<uint64_t>(hi) << 32;
}

// The bit pattern: -0 and 0 differ.
static inline uint32_t bits(float v)
{
    uint32_t u;
    memcpy(&u, &v, sizeof u);
    return u;
}

static inline uint64_t pack_v(vect_f v)
{
    return pack(bits(v.x), bits(v.y));
}

// Position of a record in its pool: the same in every run that allocated alike.
static uint32_t pool_index(const mem_pool &mp, const void *rec)
{
    const unsigned char *p = static_cast<const unsigned char *>(rec);
    return static_cast<uint32_t>((p - mp.block) / mp.cell_size);
}

// Reads with the evaluators alone: an ended animation is not collapsed, so a
// digest leaves the world exactly as it found it.
static void mix_tile(Digest &d, const Tile *t, float now)
{
    vect_f pos, size;
    prop_eval_vectf(t->pos, now, PROP_MODES_TILE_POS, &pos);
    prop_eval_size(t->size, now, PROP_MODES_TILE_SIZE, &size);
    uint32_t frame = 0, color = 0xFFFFFFFFu;
    if (t->frame != nullptr)
        prop_eval_frame(t->frame, now, PROP_MODES_TILE_FRAME, &frame);
    if (t->color != nullptr)
        prop_eval_color(t->color, now, PROP_MODES_TILE_COLOR, &color);
    float angle = 0.0f;
    if (t->angle != nullptr)
        prop_eval_angle(t->angle, now, PROP_MODES_TILE_ANGLE, &angle);
    mix(d.a, pack_v(pos));
    mix(d.b, pack_v(size));
    mix(d.c, pack(frame, color));
    mix(d.d, bits(angle));
}

static void mix_timers(Digest &d, const Body *b)
{
    for (const Timer *t = b->timer_list; t != nullptr; t = t->next) {
        // A native timer's function is an address, which differs between runs.
        const bool script = t->objtype == OBJTYPE_TIMER_LUA;
        mix(d.a, pack(static_cast<uint32_t>(t->objtype), t->created));
        mix(d.b, pack(t->scheduled, script ? static_cast<uint32_t>(t->func) : 0));
        mix(d.c, script ? static_cast<uint32_t>(t->data) : 0);
    }
}

// A body's own state, its tiles and timers (not its children).
static void mix_body(Digest &d, Body *b, uint32_t depth)
{
    // Body time only matters to animated values (a multiply through the world).
    const bool timed = b->pos->anim_type != ANIM_NONE || b->tiles != nullptr;
    const float now = timed ? body_time(b) : 0.0f;
    vect_f pos;
    prop_eval_vectf(b->pos, now, PROP_MODES_BODY_POS, &pos);
    const uint32_t paused = (b->flags & BODY_PAUSED) != 0;
    mix(d.a, pack(depth << 1 | paused, b->step));
    mix(d.b, pack_v(pos));
    mix(d.c, pack_v(b->vel));
    mix(d.d, pack_v(b->acc));
    for (const Tile *t = b->tiles; t != nullptr; t = t->next)
        mix_tile(d, t, now);
    if (b->timer_list != nullptr)
        mix_timers(d, b);
}

static void mix_tree(Digest &d, Body *b, uint32_t depth)
{
    mix_body(d, b, depth);
    for (Body *c = b->children; c != nullptr; c = c->next) {
        // Position records lie all over their pool: ask for the next sibling's
        // position and for the body after it while hashing this one.
        if (c->next != nullptr) {
            __builtin_prefetch(c->next->pos);
            __builtin_prefetch(c->next->next);
        }
        mix_tree(d, c, depth + 1);
    }
}

uint64_t replay_world_digest(World *w)
{
    Digest d{14695981039346656037ull, 0x6c62272e07bb0142ull, 0x9e3779b97f4a7c15ull,
             0xc2b2ae3d27d4eb4full};
    for (const char *s = w->name; *s != '\0'; s++)
        mix(d.a, static_cast<unsigned char>(*s));
    mix(d.b, pack(static_cast<uint32_t>(w->paused != 0), w->num_contacts));
    // A world killed by its own step has nothing left (not even its static
    // body's position record): its digest is its name and the mark.
    mix(d.c, static_cast<uint32_t>(w->killme != 0));
    if (w->killme)
        return ((((d.a * FNV_PRIME) ^ d.b) * FNV_PRIME) ^ d.c) * FNV_PRIME ^ d.d;
    mix_tree(d, &w->static_body, 0);
    for (Camera *cam = cam_list; cam != nullptr; cam = cam->next) {
        if (cam->body.world == w)
            mix_tree(d, &cam->body, 0);
    }
    for (const Collision *c = w->collisions; c != nullptr; c = c->newer) {
        mix(d.a, pack(pool_index(mp_shape, c->shape_A), pool_index(mp_shape, c->shape_B)));
        mix(d.b, pack(static_cast<uint32_t>(c->active), static_cast<uint32_t>(c->ignore)));
    }
    return ((((d.a * FNV_PRIME) ^ d.b) * FNV_PRIME) ^ d.c) * FNV_PRIME ^ d.d;
}

// ---- Writing -----------------------------------------------------------------

// A world name as the files hold it: control characters become '?', so that a
// name can never break a line.
static void copy_name(char *out, const char *name)
{
    size_t i = 0;
    for (; i < NAME_CHARS - 1 && name[i] != '\0'; i++)
        out[i] = static_cast<unsigned char>(name[i]) < 32 || name[i] == 127 ? '?' : name[i];
    out[i] = '\0';
    if (i == 0)
        strcpy(out, "-");
}

// Notes the first failure of a write to `f` (a failed call, or the stream's
// error flag): its errno is kept for the message.
static void note_write(FILE *f, bool failed, int *saved_errno)
{
    if (*saved_errno == 0 && (failed || (f != nullptr && ferror(f) != 0)))
        *saved_errno = errno != 0 ? errno : EIO;
}

// Closes a file, noting a failure of the writes still buffered.
static void close_noted(FILE *f, int *saved_errno)
{
    note_write(f, false, saved_errno);
    errno = 0;
    note_write(nullptr, fclose(f) != 0, saved_errno); // f is gone after fclose
}

static void write_record(const char *fmt, ...) POMYL_PRINTF(1, 2);
static void write_record(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    errno = 0;
    const bool failed = vfprintf(record_file, fmt, ap) < 0;
    va_end(ap);
    note_write(record_file, failed, &record_errno);
}

static void flush_record(void)
{
    errno = 0;
    note_write(record_file, fflush(record_file) != 0, &record_errno);
}

// Input records go out at once: a session that ends in a crash keeps them.
static void write_input(const char *kind, const char *values)
{
    write_record("%s %u %u %s %u %s\n", kind, frame_count, point, values, last_step, last_world);
    flush_record();
}

static uint32_t recording_ticks(void)
{
    const uint32_t now = SDL_GetTicks();
    write_record("ticks %u %u\n", frame_count, now);
    flush_record();
    return now;
}

// The one message of a file that could not be written.
static void report_write_failure(const char *what, const std::string &name, int err)
{
    log_err("Cannot write the %s file `%s`: %s.", what, name.c_str(), strerror(err));
}

// A write that failed ends the program with status 1: a recording or digest
// that silently lost lines would be worse than none.
static void check_writes(void)
{
    if (record_errno == 0 && digest_errno == 0)
        return;
    if (record_errno != 0)
        report_write_failure("recording", record_name, record_errno);
    else
        report_write_failure("digest", digest_name, digest_errno);
    // Closed here, so that the exit hook neither writes nor reports again.
    if (record_file != nullptr)
        fclose(record_file);
    if (digest_file != nullptr)
        fclose(digest_file);
    record_file = digest_file = nullptr;
    exit(1);
}

static void at_exit(void)
{
    int failed = 0;
    if (digest_file != nullptr) {
        close_noted(digest_file, &digest_errno);
        digest_file = nullptr;
        if (digest_errno != 0) {
            report_write_failure("digest", digest_name, digest_errno);
            failed = 1;
        }
    }
    if (record_file != nullptr) {
        write_record("end %u\n", frame_count);
        close_noted(record_file, &record_errno);
        record_file = nullptr;
        if (record_errno != 0) {
            report_write_failure("recording", record_name, record_errno);
            failed = 1;
        }
    }
    // Ending inside an exit hook: _Exit is the one way to change the status,
    // and a lost file must not end with status 0.
    if (failed)
        std::_Exit(1);
}

// ---- Reading a recording -----------------------------------------------------------

// The one source of the messages about a bad recording; ends the program.
// `fmt` continues the sentence "Replay file `NAME`": " is ..." or ", line N: ...".
static void refuse(const char *fmt, ...) POMYL_PRINTF(1, 2);
static void refuse(const char *fmt, ...)
{
    char what[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    log_err("Replay file `%s`%s.", replay_name.c_str(), what);
    exit(1);
}

// Fields of one line, read left to right.
struct Fields {
    const char *p, *end;
    unsigned line;
};

static bool field_end(const Fields &f, const char *q)
{
    return q == f.end || *q == ' ';
}

// A whole number in [lo, hi] followed by a space or the end of the line.
static int64_t read_int(Fields &f, int64_t lo, int64_t hi, const char *what)
{
    const char *q = f.p;
    bool negative = false;
    if (q < f.end && *q == '-' && lo < 0) {
        negative = true;
        q++;
    }
    int64_t v = 0;
    const char *digits = q;
    while (q < f.end && *q >= '0' && *q <= '9' && q - digits < 11)
        v = v * 10 + (*q++ - '0');
    if (q == digits || !field_end(f, q))
        refuse(", line %u: %s is not a whole number", f.line, what);
    if (negative)
        v = -v;
    if (v < lo || v > hi)
        refuse(", line %u: %s %lld is outside %lld to %lld", f.line, what,
               static_cast<long long>(v), static_cast<long long>(lo), static_cast<long long>(hi));
    f.p = q < f.end ? q + 1 : q;
    return v;
}

static uint32_t read_u32(Fields &f, const char *what)
{
    return static_cast<uint32_t>(read_int(f, 0, UINT32_MAX, what));
}

// The rest of the line as a world name.
static void read_world(Fields &f, char *out)
{
    const size_t n = static_cast<size_t>(f.end - f.p);
    if (n == 0 || n > WORLD_NAME_MAX)
        refuse(", line %u: the world name must have 1 to %u characters", f.line, WORLD_NAME_MAX);
    memcpy(out, f.p, n);
    out[n] = '\0';
    f.p = f.end;
}

static void read_place(Fields &f, Place &at)
{
    at.frame = read_u32(f, "the frame");
    at.point = read_u32(f, "the delivery point");
}

static void read_step(Fields &f, Place &at)
{
    at.step = read_u32(f, "the step");
    read_world(f, at.world);
}

static void parse_event(Fields &f, const char *kind, RecordedEvent &r)
{
    SDL_Event &e = r.event;
    memset(&e, 0, sizeof e);
    read_place(f, r.at);
    if (strcmp(kind, "key") == 0) {
        const bool down = read_int(f, 0, 1, "the pressed flag") != 0;
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = static_cast<SDLKey>(read_int(f, 0, SDLK_LAST - 1, "the key symbol"));
        e.key.keysym.mod = static_cast<SDLMod>(read_int(f, 0, 0xFFFF, "the modifiers"));
        e.key.keysym.scancode = static_cast<Uint8>(read_int(f, 0, 255, "the scancode"));
        e.key.keysym.unicode = static_cast<Uint16>(read_int(f, 0, 0xFFFF, "the unicode value"));
    } else if (strcmp(kind, "joybutton") == 0) {
        e.jbutton.which = static_cast<Uint8>(read_int(f, 0, 255, "the joystick"));
        e.jbutton.button = static_cast<Uint8>(read_int(f, 0, 255, "the button"));
        const bool down = read_int(f, 0, 1, "the pressed flag") != 0;
        e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
        e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    } else if (strcmp(kind, "joyhat") == 0) {
        e.type = SDL_JOYHATMOTION;
        e.jhat.which = static_cast<Uint8>(read_int(f, 0, 255, "the joystick"));
        e.jhat.hat = static_cast<Uint8>(read_int(f, 0, 255, "the hat"));
        e.jhat.value = static_cast<Uint8>(read_int(f, 0, 15, "the hat value"));
    } else if (strcmp(kind, "joyaxis") == 0) {
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.which = static_cast<Uint8>(read_int(f, 0, 255, "the joystick"));
        e.jaxis.axis = static_cast<Uint8>(read_int(f, 0, 255, "the axis"));
        e.jaxis.value = static_cast<Sint16>(read_int(f, -32768, 32767, "the axis value"));
    } else { // quit
        e.type = SDL_QUIT;
    }
    read_step(f, r.at);
}

// Line 1: "pomyl recording VERSION".
static void parse_header(const std::string &text, size_t eol)
{
    if (text.empty())
        refuse(" is empty (byte 0)");
    const size_t prefix = sizeof HEADER_PREFIX - 1;
    const size_t n = eol == std::string::npos ? text.size() : eol;
    const size_t common = n < prefix ? n : prefix;
    if (text.compare(0, common, HEADER_PREFIX, common) != 0)
        refuse(" is not a recording (line 1)");
    if (eol == std::string::npos)
        refuse(" is truncated at byte %zu (line 1)", text.size());
    if (n <= prefix)
        refuse(" is not a recording (line 1)");
    const std::string version = text.substr(prefix, n - prefix);
    if (version != "1") {
        if (version.size() > 10 || version.find_first_not_of("0123456789") != std::string::npos)
            refuse(" is not a recording (line 1)");
        refuse(" is a recording of version %s; this engine reads version %u (line 1)",
               version.c_str(), FORMAT_VERSION);
    }
}

// Frames never go back; within a frame, input never goes back to an earlier point.
static void check_order(const Fields &f, uint32_t frame, uint32_t pt, uint32_t &last_frame,
                        uint32_t &last_point)
{
    if (frame < last_frame || (frame == last_frame && pt < last_point))
        refuse(", line %u: frame %u, point %u comes after frame %u, point %u", f.line, frame, pt,
               last_frame, last_point);
    last_frame = frame;
    last_point = pt;
}

static void parse_recording(const std::string &text)
{
    size_t eol = text.find('\n');
    parse_header(text, eol);
    size_t pos = eol + 1;
    unsigned line = 1;
    bool have_clock = false, ended = false;
    uint32_t last_frame = 0, last_point = 0;
    while (pos < text.size()) {
        line++;
        eol = text.find('\n', pos);
        if (eol == std::string::npos)
            refuse(" is truncated at byte %zu (line %u)", text.size(), line);
        if (eol - pos > LINE_MAX_CHARS)
            refuse(", line %u: the line is longer than %zu characters", line, LINE_MAX_CHARS);
        Fields f{text.data() + pos, text.data() + eol, line};
        pos = eol + 1;
        const char *space = static_cast<const char *>(memchr(f.p, ' ', f.end - f.p));
        const std::string kind(f.p, space != nullptr ? space : f.end);
        f.p = space != nullptr ? space + 1 : f.end;
        if (ended)
            refuse(", line %u: `%.32s` after the end record", line, kind.c_str());
        if (!have_clock) {
            if (kind != "clock")
                refuse(", line %u: the frame clock record is missing", line);
            if (std::string(f.p, f.end) == "real")
                replay_clock_ms = 0;
            else
                replay_clock_ms = static_cast<uint32_t>(read_int(f, 1, 1000, "the frame clock"));
            have_clock = true;
            continue;
        }
        if (kind == "ticks") {
            if (replay_clock_ms != 0)
                refuse(", line %u: tick readings in a recording with a fixed frame clock", line);
            RecordedTicks t;
            t.frame = read_u32(f, "the frame");
            t.ticks = read_u32(f, "the tick reading");
            if (!ticks.empty() && t.frame <= ticks.back().frame)
                refuse(", line %u: a second tick reading for frame %u", line, t.frame);
            ticks.push_back(t);
            check_order(f, t.frame, 0, last_frame, last_point);
        } else if (kind == "seed") {
            Place at;
            read_place(f, at);
            seeds.push_back(read_u32(f, "the seed"));
            const std::string gen(f.p, f.end);
            if (gen != "engine" && gen != "system")
                refuse(", line %u: the generator must be `engine` or `system`", line);
            check_order(f, at.frame, at.point, last_frame, last_point);
        } else if (kind == "key" || kind == "joybutton" || kind == "joyhat" || kind == "joyaxis" ||
                   kind == "quit") {
            RecordedEvent r;
            r.line = line;
            parse_event(f, kind.c_str(), r);
            events.push_back(r);
            check_order(f, r.at.frame, r.at.point, last_frame, last_point);
        } else if (kind == "digest") {
            RecordedDigest d;
            d.line = line;
            d.frame = read_u32(f, "the frame");
            d.step = read_u32(f, "the step");
            const char *q = f.p;
            uint64_t h = 0;
            int n = 0;
            for (; q < f.end && n < 16; q++, n++) {
                const char c = *q;
                const int v = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
                if (v < 0)
                    break;
                h = h << 4 | static_cast<uint64_t>(v);
            }
            if (n != 16 || q == f.end || *q != ' ')
                refuse(", line %u: the digest is not 16 hexadecimal digits", line);
            f.p = q + 1;
            d.hash = h;
            read_world(f, d.world);
            digests.push_back(d);
            check_order(f, d.frame, last_frame == d.frame ? last_point : 0, last_frame, last_point);
        } else if (kind == "end") {
            const uint32_t frame = read_u32(f, "the frame");
            check_order(f, frame, last_frame == frame ? last_point : 0, last_frame, last_point);
            ended = true;
        } else {
            refuse(", line %u: unknown record `%.32s`", line, kind.c_str());
        }
    }
    if (!have_clock)
        refuse(" is truncated at byte %zu (line %u)", text.size(), line + 1);
    replay_last_frame = last_frame;
}

// Reads the recording whole, once its first line has shown it is one and
// never beyond REPLAY_BYTES_MAX.
static void read_recording(const char *name)
{
    replay_name = name;
    FILE *in = fopen(name, "rb");
    if (in == nullptr) {
        log_err("Cannot open replay file `%s`: %s.", name, strerror(errno));
        exit(1);
    }
    std::string text;
    char buf[65536];
    size_t n;
    bool header_checked = false;
    while ((n = fread(buf, 1, header_checked ? sizeof buf : HEADER_BYTES - text.size(), in)) > 0) {
        if (text.size() + n > REPLAY_BYTES_MAX) {
            fclose(in);
            refuse(" is larger than %u MB, more than a recording holds",
                   static_cast<unsigned>(REPLAY_BYTES_MAX >> 20));
        }
        text.append(buf, n);
        if (!header_checked && (text.size() >= HEADER_BYTES || text.find('\n') != std::string::npos)) {
            // A first line too long for the header is no recording either.
            if (text.find('\n') == std::string::npos) {
                fclose(in);
                refuse(" is not a recording (line 1)");
            }
            parse_header(text, text.find('\n'));
            header_checked = true;
        }
    }
    const bool failed = ferror(in) != 0;
    fclose(in);
    if (failed) {
        log_err("Cannot read replay file `%s`.", name);
        exit(1);
    }
    parse_recording(text);
}

// ---- Replaying ------------------------------------------------------------------------

static uint32_t replayed_ticks(void)
{
    while (next_ticks < ticks.size() && ticks[next_ticks].frame < frame_count)
        next_ticks++;
    if (next_ticks < ticks.size() && ticks[next_ticks].frame == frame_count)
        return ticks[next_ticks].ticks;
    return SDL_GetTicks(); // a frame the recording has no reading for
}

static void hand_over(void)
{
    replay_playing = false;
    if (replay_clock_ms == 0)
        gameloop_set_ticks(nullptr);
    log_msg("Replay: the recording ends at frame %u; input comes from the devices again.",
            replay_last_frame);
    if (next_event < events.size() && !events_parted) {
        events_parted = true;
        log_warn("Replay: the run parted from the recording: %u recorded events were never "
                 "delivered, the first on line %u.",
                 static_cast<unsigned>(events.size() - next_event), events[next_event].line);
    }
}

// ---- Start-up ----------------------------------------------------------------------------

static FILE *open_output(const char *name, const char *what)
{
    // Binary: recordings and digests hold the same bytes on every system.
    FILE *f = fopen(name, "wb");
    if (f == nullptr) {
        log_err("Cannot open the %s file `%s`: %s.", what, name, strerror(errno));
        exit(1);
    }
    return f;
}

// Two variables naming one file would mix their lines in it (or, for a
// replay, overwrite the recording): refused before either is written. The
// same name, or the same existing regular file under two names. Devices
// (/dev/null) may be shared.
static void refuse_same_file(const char *a_var, const char *a, const char *b_var, const char *b)
{
    struct stat sa, sb;
    const bool a_there = stat(a, &sa) == 0, b_there = stat(b, &sb) == 0;
    bool same = strcmp(a, b) == 0 && (!a_there || S_ISREG(sa.st_mode));
    // Where the system gives no file numbers (0), the names decide.
    if (a_there && b_there && S_ISREG(sa.st_mode) && sa.st_ino != 0 && sa.st_dev == sb.st_dev &&
        sa.st_ino == sb.st_ino)
        same = true;
    if (same) {
        log_err("%s and %s name the same file `%s`; each needs a file of its own.", a_var, b_var,
                b);
        exit(1);
    }
}

void replay_from_env(void)
{
    const char *record = getenv("POMYL_RECORD");
    const char *replay = getenv("POMYL_REPLAY");
    const char *digest = getenv("POMYL_DIGEST");
    const char *frames = getenv("POMYL_FRAMES");
    if (frames != nullptr) {
        char *end = nullptr;
        errno = 0;
        const unsigned long n = strtoul(frames, &end, 10);
        if (frames[0] < '0' || frames[0] > '9' || *end != '\0' || errno != 0 || n < 1 ||
            n > UINT32_MAX) {
            log_err("POMYL_FRAMES must be a whole number of frames from 1 to %u, got `%s`.",
                    UINT32_MAX, frames);
            exit(1);
        }
        frames_limit = static_cast<uint32_t>(n);
    }
    if (record != nullptr && replay != nullptr) {
        log_err("POMYL_RECORD and POMYL_REPLAY cannot be used together.");
        exit(1);
    }
    if (replay != nullptr && digest != nullptr)
        refuse_same_file("POMYL_REPLAY", replay, "POMYL_DIGEST", digest);
    if (record != nullptr && digest != nullptr)
        refuse_same_file("POMYL_RECORD", record, "POMYL_DIGEST", digest);
    if (replay != nullptr) {
        read_recording(replay);
        replay_playing = true;
    }
    if (record != nullptr) {
        record_file = open_output(record, "recording");
        record_name = record;
        replay_recording = true;
        // Opened now, the file exists: a second name of it is found too.
        if (digest != nullptr)
            refuse_same_file("POMYL_RECORD", record, "POMYL_DIGEST", digest);
    }
    if (digest != nullptr) {
        digest_file = open_output(digest, "digest");
        digest_name = digest;
    }
    replay_hooks = frames != nullptr || record != nullptr || replay != nullptr || digest != nullptr;
}

void replay_start(void)
{
    if (!replay_hooks)
        return;
    atexit(at_exit);
    if (replay_recording) {
        write_record("%s%u\n", HEADER_PREFIX, FORMAT_VERSION);
        const uint32_t ms = gameloop_fixed_ms();
        if (ms != 0) {
            write_record("clock %u\n", ms);
        } else {
            write_record("clock real\n");
            gameloop_set_ticks(recording_ticks);
        }
        flush_record();
        check_writes(); // a file that takes nothing is refused before the game starts
    }
    if (replay_playing) {
        if (replay_clock_ms != 0) {
            if (gameloop_fixed_ms() != replay_clock_ms)
                log_msg("Replay: the recording's frame clock, %u ms per frame.", replay_clock_ms);
            gameloop_fixed_ticks(replay_clock_ms);
        } else {
            gameloop_set_ticks(replayed_ticks);
        }
        log_msg("Replay: %u input events from `%s`.", static_cast<unsigned>(events.size()),
                replay_name.c_str());
    }
}

// ---- Frame loop and input hooks ----------------------------------------------------------

uint32_t replay_frames_limit(void)
{
    return frames_limit;
}

void replay_frame_begin(void)
{
    if (frames_limit != 0 && frame_count > frames_limit)
        exit(0);
    point = 0;
    last_step = 0;
    strcpy(last_world, "-");
    // Digests are written out once a frame: a crash loses one frame's lines at most.
    if (digest_file != nullptr) {
        errno = 0;
        note_write(digest_file, fflush(digest_file) != 0, &digest_errno);
    }
    if (record_file != nullptr)
        flush_record();
    check_writes();
    if (replay_playing && frame_count > replay_last_frame)
        hand_over();
}

void replay_after_step(World *w)
{
    point++;
    last_step = w->static_body.step;
    copy_name(last_world, w->name);
    if (digest_file == nullptr)
        return;
    const uint64_t hash = replay_world_digest(w);
    const unsigned long long h = hash;
    errno = 0;
    note_write(digest_file,
               fprintf(digest_file, "%u %s %u %016llx\n", frame_count, last_world, last_step, h) < 0,
               &digest_errno);
    if (replay_recording)
        write_record("digest %u %u %016llx %s\n", frame_count, last_step, h, last_world);
    if (!replay_playing || digests_parted || next_digest >= digests.size())
        return;
    const RecordedDigest &d = digests[next_digest++];
    if (d.frame != frame_count || d.step != last_step || d.hash != hash ||
        strcmp(d.world, last_world) != 0) {
        digests_parted = true;
        log_warn("Replay: the world digests part from the recording at frame %u, step %u of "
                 "world '%s' (line %u of the recording: frame %u, step %u of world '%s').",
                 frame_count, last_step, last_world, d.line, d.frame, d.step, d.world);
    }
}

void replay_feed(lua_State *L, void (*deliver)(lua_State *L, const SDL_Event &event))
{
    while (replay_playing && next_event < events.size()) {
        const RecordedEvent &r = events[next_event];
        if (r.at.frame > frame_count || (r.at.frame == frame_count && r.at.point > point))
            return;
        if (!events_parted && (r.at.frame != frame_count || r.at.point != point ||
                               r.at.step != last_step || strcmp(r.at.world, last_world) != 0)) {
            events_parted = true;
            log_warn("Replay: the run parted from the recording: the event of line %u, recorded "
                     "at frame %u after step %u of world '%s', comes at frame %u after step %u "
                     "of world '%s'.",
                     r.line, r.at.frame, r.at.step, r.at.world, frame_count, last_step, last_world);
        }
        next_event++;
        const SDL_Event event = r.event;
        deliver(L, event); // may end the program (a recorded quit)
    }
}

void replay_record_event(const SDL_Event &e)
{
    char values[64];
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        snprintf(values, sizeof values, "%d %d %d %d %d", e.type == SDL_KEYDOWN,
                 static_cast<int>(e.key.keysym.sym), static_cast<int>(e.key.keysym.mod),
                 static_cast<int>(e.key.keysym.scancode), static_cast<int>(e.key.keysym.unicode));
        write_input("key", values);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        snprintf(values, sizeof values, "%d %d %d", e.jbutton.which, e.jbutton.button,
                 e.type == SDL_JOYBUTTONDOWN);
        write_input("joybutton", values);
        break;
    case SDL_JOYHATMOTION:
        snprintf(values, sizeof values, "%d %d %d", e.jhat.which, e.jhat.hat, e.jhat.value);
        write_input("joyhat", values);
        break;
    case SDL_JOYAXISMOTION:
        snprintf(values, sizeof values, "%d %d %d", e.jaxis.which, e.jaxis.axis, e.jaxis.value);
        write_input("joyaxis", values);
        break;
    case SDL_QUIT:
        write_record("quit %u %u %u %s\n", frame_count, point, last_step, last_world);
        flush_record();
        break;
    default:
        break;
    }
}

unsigned replay_seed(unsigned seed, bool system)
{
    if (replay_playing && next_seed < seeds.size())
        seed = seeds[next_seed++];
    if (replay_recording) {
        write_record("seed %u %u %u %s\n", frame_count, point, seed, system ? "system" : "engine");
        flush_record();
    }
    return seed;
}

// ---- Tests ----------------------------------------------------------------------------------

void replay_reset(void)
{
    if (record_file != nullptr)
        fclose(record_file);
    if (digest_file != nullptr)
        fclose(digest_file);
    record_file = digest_file = nullptr;
    record_name.clear();
    digest_name.clear();
    record_errno = digest_errno = 0;
    replay_hooks = replay_recording = replay_playing = false;
    frames_limit = 0;
    point = last_step = 0;
    strcpy(last_world, "-");
    replay_name.clear();
    replay_clock_ms = 0;
    events.clear();
    seeds.clear();
    ticks.clear();
    digests.clear();
    replay_last_frame = 0;
    next_event = next_seed = next_ticks = next_digest = 0;
    events_parted = digests_parted = false;
}
