// The frame profiler: the split of every frame, its CSV file, the exit
// summary and the graph.
#include "profiler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config_Lua.h"
#include "font.h"
#include "gameloop.h"
#include "hud.h"
#include "log.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

// The summary's percentiles come from histograms of HIST_NS bins, exact to
// half a bin; longer frames than the last bin are counted in it (the worst
// is kept exactly apart).
constexpr int64_t HIST_NS = 10000; // 0.01 ms
constexpr int HIST_BINS = 20000;   // up to 200 ms
// Series the summary covers: the frame's total, each part, each world slot.
constexpr int SERIES_TOTAL = 0, SERIES_PART = 1, SERIES_WORLD = 1 + PROF_PARTS;
constexpr int SERIES = 1 + PROF_PARTS + PROF_WORLD_SLOTS;
// The budget line: a display refreshing 60 times a second. SDL 1.2 cannot
// tell the display's rate, so the usual one is assumed.
constexpr double BUDGET_HZ = 60.0;
// Graph layout, in pixels.
constexpr int GRAPH_H = 120, PAD = 4;
constexpr int TEXT_COLS = 34;

static const char *const PART_NAMES[PROF_PARTS] = {"input", "worlds", "step", "timer", "collision",
                                                   "key",   "draw",   "swap", "other"};

// Packed colours, red in the low byte.
static constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}
static const uint32_t PART_COLORS[PROF_PARTS] = {
    rgba(0x40, 0xA0, 0xFF, 0xFF), // input: blue
    rgba(0x30, 0xC0, 0x30, 0xFF), // worlds: green (each world a shade, below)
    rgba(0xFF, 0xD0, 0x20, 0xFF), // step: yellow
    rgba(0xFF, 0x80, 0x20, 0xFF), // timer: orange
    rgba(0xFF, 0x30, 0x30, 0xFF), // collision: red
    rgba(0xE0, 0x50, 0xE0, 0xFF), // key: magenta
    rgba(0x30, 0xE0, 0xE0, 0xFF), // draw: cyan
    rgba(0xA0, 0xA0, 0xA0, 0xFF), // swap: grey
    rgba(0x70, 0x50, 0x30, 0xFF), // other: brown
};
static const uint32_t WORLD_COLORS[PROF_WORLD_SLOTS] = {
    rgba(0x30, 0xC0, 0x30, 0xFF), rgba(0x10, 0x80, 0x10, 0xFF), rgba(0x80, 0xE0, 0x60, 0xFF),
    rgba(0x20, 0x60, 0x40, 0xFF), rgba(0xA0, 0xFF, 0xA0, 0xFF), rgba(0x50, 0x90, 0x20, 0xFF),
};
constexpr uint32_t COLOR_BACK = rgba(0, 0, 0, 0xC0);
constexpr uint32_t COLOR_TEXT = rgba(0xFF, 0xFF, 0xFF, 0xFF);
constexpr uint32_t COLOR_BUDGET = rgba(0xFF, 0xFF, 0xFF, 0xFF);

// ---- Module state ----------------------------------------------------------

bool prof_on;

static struct {
    FILE *csv;           // POMYL_PROFILE, or null
    bool graph;          // the graph is shown
    bool started;        // a frame has begun
    bool partial;        // ...but not at its start: it is left out
    int64_t frame_start; // clock at the start of the current frame
    int64_t last;        // clock at the last change of part
    int part;            // the part time now belongs to
    int world;           // its world slot, when part is PROF_WORLDS
    uint32_t frame;      // the current frame's number (frame_count)
    int64_t ns[PROF_PARTS];
    int64_t world_ns[PROF_WORLD_SLOTS];
    char world_names[PROF_WORLD_SLOTS][WORLD_NAME_MAX + 1];
    uint32_t frames; // frames ended
    // The last PROF_GRAPH_FRAMES frames, oldest at ring_head once full.
    ProfFrame ring[PROF_GRAPH_FRAMES];
    int ring_head, ring_count;
    uint32_t hist[SERIES][HIST_BINS];
    double worst[SERIES];
} pf;

// ---- Helpers ---------------------------------------------------------------

static int64_t clock_ns(void)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static double ms(int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

// Gives the time since the last change to the current part.
static void account(int64_t now)
{
    const int64_t d = now - pf.last;
    pf.ns[pf.part] += d;
    if (pf.part == PROF_WORLDS)
        pf.world_ns[pf.world] += d;
    pf.last = now;
}

static int world_slot(const World *w)
{
    for (int i = 0; i < PROF_WORLD_SLOTS; i++) {
        if (pf.world_names[i][0] == '\0') {
            snprintf(pf.world_names[i], sizeof pf.world_names[i], "%s",
                     i == PROF_WORLD_SLOTS - 1 ? "(more)" : w->name);
            return i;
        }
        if (i == PROF_WORLD_SLOTS - 1 || strcmp(pf.world_names[i], w->name) == 0)
            return i;
    }
    return PROF_WORLD_SLOTS - 1;
}

static void hist_add(int series, int64_t ns)
{
    int64_t bin = ns / HIST_NS;
    if (bin >= HIST_BINS)
        bin = HIST_BINS - 1;
    pf.hist[series][bin < 0 ? 0 : bin]++;
    if (ms(ns) > pf.worst[series])
        pf.worst[series] = ms(ns);
}

// The value below which a fraction q of the frames lie, from the histogram:
// the middle of the bin that holds it, never above the worst.
static double hist_quantile(int series, double q)
{
    uint64_t rank = static_cast<uint64_t>(q * pf.frames + 0.999999);
    if (rank < 1)
        rank = 1;
    uint64_t seen = 0;
    for (int b = 0; b < HIST_BINS; b++) {
        seen += pf.hist[series][b];
        if (seen >= rank)
            return std::min(ms(b * HIST_NS + HIST_NS / 2), pf.worst[series]);
    }
    return pf.worst[series];
}

// Writes a CSV field, quoted when it holds a comma, a quote or a line break.
static void csv_text(const char *s)
{
    if (strpbrk(s, ",\"\r\n") == nullptr) {
        fputs(s, pf.csv);
        return;
    }
    fputc('"', pf.csv);
    for (; *s != '\0'; s++) {
        if (*s == '"')
            fputc('"', pf.csv);
        fputc(*s, pf.csv);
    }
    fputc('"', pf.csv);
}

static void write_line(const ProfFrame &f)
{
    fprintf(pf.csv, "%u,%.4f", pf.frame, f.total);
    for (int p = 0; p < PROF_PARTS; p++)
        fprintf(pf.csv, ",%.4f", f.part[p]);
    fputc(',', pf.csv);
    char field[PROF_WORLD_SLOTS * (WORLD_NAME_MAX + 16)];
    size_t k = 0;
    field[0] = '\0';
    for (int i = 0; i < PROF_WORLD_SLOTS && pf.world_names[i][0] != '\0'; i++) {
        const int n = snprintf(field + k, sizeof field - k, "%s%s=%.4f", k > 0 ? ";" : "",
                               pf.world_names[i], f.world[i]);
        if (n < 0 || static_cast<size_t>(n) >= sizeof field - k)
            break;
        k += static_cast<size_t>(n);
    }
    csv_text(field);
    fputc('\n', pf.csv);
}

// Counts a frame: the summary's histograms, the CSV line, the graph.
static void add_frame(const ProfFrame &f, int64_t total_ns, const int64_t *part_ns,
                      const int64_t *world_ns)
{
    hist_add(SERIES_TOTAL, total_ns);
    for (int p = 0; p < PROF_PARTS; p++)
        hist_add(SERIES_PART + p, part_ns[p]);
    for (int i = 0; i < PROF_WORLD_SLOTS; i++)
        hist_add(SERIES_WORLD + i, world_ns[i]);
    pf.frames++;
    if (pf.csv != nullptr)
        write_line(f);
    pf.ring[(pf.ring_head + pf.ring_count) % PROF_GRAPH_FRAMES] = f;
    if (pf.ring_count < PROF_GRAPH_FRAMES)
        pf.ring_count++;
    else
        pf.ring_head = (pf.ring_head + 1) % PROF_GRAPH_FRAMES;
}

// Ends the current frame at `now`.
static void end_frame(int64_t now)
{
    account(now);
    ProfFrame f;
    f.total = ms(now - pf.frame_start);
    for (int p = 0; p < PROF_PARTS; p++)
        f.part[p] = ms(pf.ns[p]);
    for (int i = 0; i < PROF_WORLD_SLOTS; i++)
        f.world[i] = ms(pf.world_ns[i]);
    add_frame(f, now - pf.frame_start, pf.ns, pf.world_ns);
}

static void at_exit(void)
{
    prof_finish();
}

// ---- Set-up ----------------------------------------------------------------

void prof_from_env(void)
{
    const char *path = getenv("POMYL_PROFILE");
    if (path == nullptr)
        return;
    pf.csv = path[0] != '\0' ? fopen(path, "w") : nullptr;
    if (pf.csv == nullptr) {
        log_err("POMYL_PROFILE: cannot write `%s`.", path);
        exit(1);
    }
    fputs("frame,total_ms", pf.csv);
    for (int p = 0; p < PROF_PARTS; p++)
        fprintf(pf.csv, ",%s_ms", PART_NAMES[p]);
    fputs(",world_steps\n", pf.csv);
    prof_on = true;
    atexit(at_exit);
}

void prof_toggle_graph(void)
{
    pf.graph = !pf.graph;
    pf.ring_count = 0; // a fresh graph: frames hidden from it were not measured
    pf.ring_head = 0;
    if (pf.graph && !prof_on) {
        // Collecting starts in the middle of a frame, which is left out.
        prof_on = true;
        pf.started = true;
        pf.partial = true;
        pf.last = clock_ns();
        pf.part = PROF_OTHER;
    }
    if (!pf.graph && pf.csv == nullptr)
        prof_on = false;
}

int prof_graph_shown(void)
{
    return pf.graph;
}

double prof_budget_ms(void)
{
    return 1000.0 / BUDGET_HZ;
}

void prof_finish(void)
{
    if (prof_on && pf.started && !pf.partial)
        end_frame(clock_ns());
    pf.started = false;
    prof_summary();
    if (pf.csv != nullptr)
        fclose(pf.csv);
    pf.csv = nullptr;
    pf.frames = 0; // summarised once
    memset(pf.hist, 0, sizeof pf.hist);
    memset(pf.worst, 0, sizeof pf.worst);
}

void prof_add_frame(const ProfFrame &f)
{
    int64_t part_ns[PROF_PARTS], world_ns[PROF_WORLD_SLOTS];
    for (int p = 0; p < PROF_PARTS; p++)
        part_ns[p] = static_cast<int64_t>(f.part[p] * 1e6);
    for (int i = 0; i < PROF_WORLD_SLOTS; i++)
        world_ns[i] = static_cast<int64_t>(f.world[i] * 1e6);
    add_frame(f, static_cast<int64_t>(f.total * 1e6), part_ns, world_ns);
}

void prof_reset(void)
{
    if (pf.csv != nullptr)
        fclose(pf.csv);
    memset(&pf, 0, sizeof pf);
    prof_on = false;
}

// ---- Hooks -------------------------------------------------------------------

void prof_frame_begin(void)
{
    const int64_t now = clock_ns();
    if (pf.started && !pf.partial)
        end_frame(now);
    pf.started = true;
    pf.partial = false;
    pf.frame = frame_count;
    pf.frame_start = now;
    pf.last = now;
    pf.part = PROF_OTHER;
    pf.world = 0;
    memset(pf.ns, 0, sizeof pf.ns);
    memset(pf.world_ns, 0, sizeof pf.world_ns);
}

int prof_enter(int part)
{
    account(clock_ns());
    const int previous = pf.part | pf.world << 8;
    pf.part = part;
    return previous;
}

int prof_enter_world(const World *w)
{
    const int previous = prof_enter(PROF_WORLDS);
    pf.world = world_slot(w);
    return previous;
}

void prof_restore(int previous)
{
    account(clock_ns());
    pf.part = previous & 0xFF;
    pf.world = previous >> 8;
}

int prof_callback_part(CallbackKind kind)
{
    switch (kind) {
    case CALLBACK_STEP:
    case CALLBACK_AFTERSTEP:
        return PROF_STEP;
    case CALLBACK_TIMER:
        return PROF_TIMER;
    case CALLBACK_COLLISION:
        return PROF_COLLISION;
    case CALLBACK_KEY:
    case CALLBACK_JOYSTICK:
        return PROF_KEY;
    default:
        return PROF_OTHER;
    }
}

// ---- Results -----------------------------------------------------------------

uint32_t prof_frames(void)
{
    return pf.frames;
}

ProfFrame prof_last_frame(void)
{
    if (pf.ring_count == 0)
        return ProfFrame{};
    return pf.ring[(pf.ring_head + pf.ring_count - 1) % PROF_GRAPH_FRAMES];
}

const char *prof_world_name(int slot)
{
    return slot >= 0 && slot < PROF_WORLD_SLOTS ? pf.world_names[slot] : "";
}

const char *prof_part_name(int part)
{
    return part >= 0 && part < PROF_PARTS ? PART_NAMES[part] : "";
}

void prof_summary(void)
{
    if (pf.frames == 0)
        return;
    log_msg("Profile of %u frames, in ms:      median      95%%     worst", pf.frames);
    for (int s = 0; s < SERIES; s++) {
        char name[WORLD_NAME_MAX + 16];
        if (s == SERIES_TOTAL)
            snprintf(name, sizeof name, "frame");
        else if (s < SERIES_WORLD)
            snprintf(name, sizeof name, "%s", PART_NAMES[s - SERIES_PART]);
        else if (pf.world_names[s - SERIES_WORLD][0] != '\0')
            snprintf(name, sizeof name, "  world %s", pf.world_names[s - SERIES_WORLD]);
        else
            continue;
        log_msg("    %-28.28s %9.3f %9.3f %9.3f", name, hist_quantile(s, 0.5),
                hist_quantile(s, 0.95), pf.worst[s]);
    }
}

// Current, median and worst of one series over the graph's frames.
static void window_stats(int series, double *cur, double *med, double *worst)
{
    double v[PROF_GRAPH_FRAMES];
    for (int i = 0; i < pf.ring_count; i++) {
        const ProfFrame &f = pf.ring[(pf.ring_head + i) % PROF_GRAPH_FRAMES];
        v[i] = series == SERIES_TOTAL  ? f.total
               : series < SERIES_WORLD ? f.part[series - SERIES_PART]
                                       : f.world[series - SERIES_WORLD];
    }
    *cur = v[pf.ring_count - 1];
    std::sort(v, v + pf.ring_count);
    *med = v[pf.ring_count / 2];
    *worst = v[pf.ring_count - 1];
}

void prof_draw_graph(void)
{
    const float scale = static_cast<float>(GRAPH_H) / static_cast<float>(2 * prof_budget_ms());
    const int rows = 3 + PROF_PARTS; // heading, frame, parts, budget
    const int text_h = rows * FONT_CELL_H;
    const int inner_h = GRAPH_H > text_h ? GRAPH_H : text_h;
    const float w = static_cast<float>(PROF_GRAPH_FRAMES + 3 * PAD + TEXT_COLS * FONT_CELL_W);
    const float h = static_cast<float>(inner_h + 2 * PAD);
    const float x0 = PAD;
    const float y0 = static_cast<float>(config.screen_height) - PAD - h;
    hud_rect(x0, y0, w, h, COLOR_BACK);

    // One column a frame, newest on the right, parts stacked from the bottom.
    const float gx = x0 + PAD, gbottom = y0 + PAD + static_cast<float>(GRAPH_H);
    const float top = gbottom - static_cast<float>(GRAPH_H);
    for (int i = 0; i < pf.ring_count; i++) {
        const ProfFrame &f = pf.ring[(pf.ring_head + i) % PROF_GRAPH_FRAMES];
        const float x = gx + static_cast<float>(PROF_GRAPH_FRAMES - pf.ring_count + i);
        float y = gbottom;
        for (int p = 0; p < PROF_PARTS && y > top; p++) {
            const int pieces = p == PROF_WORLDS ? PROF_WORLD_SLOTS : 1;
            for (int k = 0; k < pieces && y > top; k++) {
                const double v = p == PROF_WORLDS ? f.world[k] : f.part[p];
                float bar = static_cast<float>(v) * scale;
                if (bar > y - top)
                    bar = y - top;
                if (bar <= 0)
                    continue;
                hud_rect(x, y - bar, 1, bar, p == PROF_WORLDS ? WORLD_COLORS[k] : PART_COLORS[p]);
                y -= bar;
            }
        }
    }
    // The budget: the middle of the graph's height.
    hud_rect(gx, gbottom - static_cast<float>(prof_budget_ms()) * scale, PROF_GRAPH_FRAMES, 1,
             COLOR_BUDGET);

    // The figures: a heading, the frame, then each part with its colour.
    const float tx = gx + PROF_GRAPH_FRAMES + PAD;
    float ty = y0 + PAD;
    char line[64];
    snprintf(line, sizeof line, "ms        now    med  worst");
    hud_text(tx, ty, line, COLOR_TEXT);
    if (pf.ring_count == 0)
        return;
    for (int s = 0; s < SERIES_WORLD; s++) {
        ty += FONT_CELL_H;
        double cur, med, worst;
        window_stats(s, &cur, &med, &worst);
        const char *name = s == SERIES_TOTAL ? "frame" : PART_NAMES[s - SERIES_PART];
        snprintf(line, sizeof line, "  %-9.9s%5.1f  %5.1f  %5.1f", name, cur, med, worst);
        hud_text(tx, ty, line, COLOR_TEXT);
        if (s != SERIES_TOTAL)
            hud_rect(tx, ty + 1, FONT_GLYPH_W, FONT_GLYPH_W, PART_COLORS[s - SERIES_PART]);
    }
    snprintf(line, sizeof line, "budget %.1f ms (%.0f Hz)", prof_budget_ms(), BUDGET_HZ);
    hud_text(tx, ty + FONT_CELL_H, line, COLOR_TEXT);
}
