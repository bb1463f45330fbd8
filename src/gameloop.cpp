// The frame loop: engine time, world stepping and drawing, once per frame.
#include "gameloop.h"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "audio.h"
#include "camera.h"
#include "config_Lua.h"
#include "event.h"
#include "log.h"
#include "mem.h"
#include "font.h"
#include "hud.h"
#include "misc.h"
#include "pooldebug.h"
#include "profiler.h"
#include "render.h"
#include "replay.h"
#include "tile.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

// Accepted values of POMYL_FRAME_MS.
constexpr unsigned long FIXED_FRAME_MS_MIN = 1, FIXED_FRAME_MS_MAX = 1000;
// Game speed factors of the time control: 2 to the power SPEED_SHIFT_MIN ...
// SPEED_SHIFT_MAX (1/16 to 4). Scaled time is kept in sixteenths of a
// millisecond, so the slowest speed loses nothing.
constexpr int SPEED_SHIFT_MIN = -4, SPEED_SHIFT_MAX = 2, SPEED_FRAC_BITS = 4;
constexpr uint32_t TIME_LABEL_COLOR = 0xFF40DCFFu; // yellow

// ---- Module state ----------------------------------------------------------

uint64_t game_time;
uint32_t frame_count;
Camera *debug_cam;

static uint32_t before;         // tick reading of the previous frame
static uint32_t fps_time;       // tick reading at the last frame-rate report
static int fps_count;           // frames since that report
static float frames_per_second; // last computed rate

static TickSource tick_source = SDL_GetTicks;
static uint32_t fixed_step_ms; // step of the fixed clock
static uint32_t fixed_now;     // its last reading

static FrameDraw frame_draw = {render_clear, render, render_debug};

// Time control (debug keys). Off (all zero) it changes nothing.
static struct {
    bool active;     // paused or at another speed: advance_time scales
    bool paused;     // the frame loop's time stands still
    bool step_frame; // ...apart from the next frame's
    bool frozen;     // this frame's time stood still: no world steps
    int speed_shift; // speed factor 2^speed_shift
    uint32_t frac;   // scaled time not yet added, in sixteenths of a ms
} tc;

// ---- Frame clock -------------------------------------------------------------

void gameloop_set_ticks(TickSource ticks)
{
    tick_source = ticks != nullptr ? ticks : SDL_GetTicks;
}

static uint32_t fixed_ticks(void)
{
    fixed_now += fixed_step_ms; // wraps like the media layer's counter
    return fixed_now;
}

void gameloop_fixed_ticks(uint32_t ms)
{
    fixed_step_ms = ms;
    fixed_now = 0;
    tick_source = fixed_ticks;
}

uint32_t gameloop_fixed_ms(void)
{
    return tick_source == fixed_ticks ? fixed_step_ms : 0;
}

void gameloop_ticks_from_env(void)
{
    const char *text = getenv("POMYL_FRAME_MS");
    if (text == nullptr)
        return;
    char *end = nullptr;
    errno = 0;
    unsigned long ms = strtoul(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || ms < FIXED_FRAME_MS_MIN ||
        ms > FIXED_FRAME_MS_MAX) {
        log_err("POMYL_FRAME_MS must be a whole number of milliseconds from %lu to %lu, got `%s`.",
                FIXED_FRAME_MS_MIN, FIXED_FRAME_MS_MAX, text);
        exit(1);
    }
    gameloop_fixed_ticks(static_cast<uint32_t>(ms));
    log_msg("Frame clock: %lu ms per frame (POMYL_FRAME_MS).", ms);
}

void gameloop_reset(void)
{
    before = 0;
    fps_time = 0;
    fps_count = 0;
    frames_per_second = 0;
}

void gameloop_release(void)
{
    debug_cam = nullptr;
}

void gameloop_set_draw(FrameDraw draw)
{
    frame_draw.clear = draw.clear != nullptr ? draw.clear : render_clear;
    frame_draw.camera = draw.camera != nullptr ? draw.camera : render;
    frame_draw.overlay = draw.overlay != nullptr ? draw.overlay : render_debug;
}

// ---- One frame ---------------------------------------------------------------

// The frame's time under the time control: none while paused (unless one
// frame is to be stepped), else scaled by the speed factor. Scaling the frame
// loop's time, not the worlds' steps, keeps every world stepping exactly as
// it would, only spread over more or fewer frames.
static uint32_t controlled_time(uint32_t add)
{
    tc.frozen = tc.paused && !tc.step_frame;
    tc.step_frame = false;
    if (tc.frozen)
        return 0;
    uint32_t units = (add << (SPEED_FRAC_BITS + tc.speed_shift)) + tc.frac;
    tc.frac = units & ((1u << SPEED_FRAC_BITS) - 1);
    return units >> SPEED_FRAC_BITS;
}

static void advance_time(uint32_t now)
{
    // After the counter wraps the elapsed time is one less than the modular
    // difference; kept that way on purpose, every frame's length depends on it.
    uint32_t elapsed = now >= before ? now - before : now - before - 1;
    before = now;
    uint32_t add = elapsed > FRAME_MS_MAX ? FRAME_MS_MAX : elapsed;
    if (tc.active)
        add = controlled_time(add);
    game_time += add;
}

static void report_frame_rate(uint32_t now)
{
    fps_count++;
    uint32_t since = now - fps_time;
    if (since < config.FPSUpdateInterval || !config.debug)
        return;
    frames_per_second = static_cast<float>(1000.0 * fps_count / since);
    fps_time = now;
    fps_count = 0;
    log_msg("FPS: %.2f, tiles=%d", static_cast<double>(frames_per_second), total_tile_count);
}

// Steps every world, newest first, until it has caught up with game_time.
static void step_worlds(lua_State *L)
{
    for (World *w = static_cast<World *>(mp_first(&mp_world)); w != nullptr;
         w = static_cast<World *>(mp_next(w))) {
        // The mark is read again after every step: a world killed by its own
        // step or by an input callback stops at once.
        while (!w->killme && w->next_step_time <= game_time) {
            w->next_step_time += w->step_ms;
            if (prof_on)
                prof_enter_world(w);
            world_step(w, L);
            if (replay_hooks)
                replay_after_step(w);
            if (prof_on)
                prof_enter(PROF_INPUT);
            process_events(L);
        }
    }
    if (prof_on)
        prof_enter(PROF_OTHER);
}

// Releases killed worlds and gives a world created during this frame, behind
// the stepping pass, its first step.
static void release_worlds(lua_State *L)
{
    World *w = static_cast<World *>(mp_first(&mp_world));
    while (w != nullptr) {
        if (w->killme) {
            World *next = static_cast<World *>(mp_next(w));
            world_free(w);
            w = next;
            continue;
        }
        // While the time control holds time still, no world steps at all.
        if (w->static_body.step == 0 && !tc.frozen) {
            if (prof_on)
                prof_enter_world(w);
            world_step(w, L); // next_step_time stays: its schedule starts at creation
            if (replay_hooks)
                replay_after_step(w);
            if (prof_on)
                prof_enter(PROF_OTHER);
        }
        w = static_cast<World *>(mp_next(w));
    }
}

static void draw_frame(void)
{
    frame_draw.clear();
    for (Camera *cam = cam_list; cam != nullptr; cam = cam->next) {
        if (!cam->disabled)
            frame_draw.camera(cam);
    }
    if (debug_cam != nullptr && debug_cam->objtype == OBJTYPE_CAMERA)
        frame_draw.overlay(debug_cam);
}

// The time control's label at the top right: "PAUSED", the speed factor.
static void draw_time_label(void)
{
    char label[32];
    const char *state = tc.paused ? "PAUSED" : "";
    if (tc.speed_shift < 0)
        snprintf(label, sizeof label, "%s%sspeed 1/%d", state, tc.paused ? "  " : "",
                 1 << -tc.speed_shift);
    else if (tc.speed_shift > 0)
        snprintf(label, sizeof label, "%s%sspeed x%d", state, tc.paused ? "  " : "",
                 1 << tc.speed_shift);
    else
        snprintf(label, sizeof label, "%s", state);
    const float w = static_cast<float>(font_text_cells(label) * FONT_CELL_W);
    const float x = static_cast<float>(config.screen_width) - w - 8;
    hud_rect(x - 4, 4, w + 8, FONT_CELL_H + 6, 0xC0000000u);
    hud_text(x, 8, label, TIME_LABEL_COLOR);
}

// The debug screens over the finished picture, when any is shown.
static void draw_debug_screens(void)
{
    hud_begin();
    if (prof_graph_shown())
        prof_draw_graph();
    if (pooldebug_overlay_shown())
        pooldebug_draw();
    if (tc.active)
        draw_time_label();
    hud_end();
}

void run_game(lua_State *L)
{
    frame_count++;
    if (prof_on)
        prof_frame_begin();
    if (replay_hooks)
        replay_frame_begin(); // recording, replay, digests, POMYL_FRAMES
    uint32_t now = tick_source();
    advance_time(now);
    report_frame_rate(now);
    if (prof_on)
        prof_enter(PROF_INPUT);
    process_events(L);
    if (prof_on)
        prof_enter(PROF_OTHER);
    audio_adjust_volume();
    step_worlds(L);
    release_worlds(L);
    if (prof_on)
        prof_enter(PROF_DRAW);
    draw_frame();
    if (tc.active || prof_graph_shown() || pooldebug_overlay_shown())
        draw_debug_screens();
    if (prof_on)
        prof_enter(PROF_OTHER);
}

// ---- Time control ------------------------------------------------------------

static void time_control_changed(void)
{
    tc.active = tc.paused || tc.speed_shift != 0;
    if (!tc.paused)
        tc.frozen = false;
    if (!tc.active)
        tc.frac = 0;
}

void gameloop_toggle_pause(void)
{
    tc.paused = !tc.paused;
    tc.step_frame = false;
    time_control_changed();
    log_msg("Time control: %s.", tc.paused ? "paused" : "running");
}

void gameloop_step_frame(void)
{
    if (tc.paused)
        tc.step_frame = true;
}

void gameloop_change_speed(int direction)
{
    int shift = tc.speed_shift + (direction > 0 ? 1 : -1);
    if (shift < SPEED_SHIFT_MIN || shift > SPEED_SHIFT_MAX)
        return;
    tc.speed_shift = shift;
    time_control_changed();
    if (shift < 0)
        log_msg("Time control: speed 1/%d.", 1 << -shift);
    else
        log_msg("Time control: speed %d.", 1 << shift);
}

int gameloop_paused(void)
{
    return tc.paused;
}

int gameloop_speed_shift(void)
{
    return tc.speed_shift;
}

void gameloop_time_control_reset(void)
{
    tc = {};
}
