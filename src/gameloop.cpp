// The frame loop: engine time, world stepping and drawing, once per frame.
#include "gameloop.h"

#include <SDL.h>
#include <cerrno>
#include <cstdlib>

#include "audio.h"
#include "camera.h"
#include "config_Lua.h"
#include "event.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "render.h"
#include "replay.h"
#include "tile.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

// Accepted values of POMYL_FRAME_MS.
constexpr unsigned long FIXED_FRAME_MS_MIN = 1, FIXED_FRAME_MS_MAX = 1000;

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

static void advance_time(uint32_t now)
{
    // After the counter wraps the elapsed time is one less than the modular
    // difference; kept that way on purpose, every frame's length depends on it.
    uint32_t elapsed = now >= before ? now - before : now - before - 1;
    before = now;
    game_time += elapsed > FRAME_MS_MAX ? FRAME_MS_MAX : elapsed;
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
            world_step(w, L);
            if (replay_hooks)
                replay_after_step(w);
            process_events(L);
        }
    }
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
        if (w->static_body.step == 0) {
            world_step(w, L); // next_step_time stays: its schedule starts at creation
            if (replay_hooks)
                replay_after_step(w);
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

void run_game(lua_State *L)
{
    frame_count++;
    if (replay_hooks)
        replay_frame_begin(); // recording, replay, digests, POMYL_FRAMES
    uint32_t now = tick_source();
    advance_time(now);
    report_frame_rate(now);
    process_events(L);
    audio_adjust_volume();
    step_worlds(L);
    release_worlds(L);
    draw_frame();
}
