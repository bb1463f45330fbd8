// The frame loop: engine time, input, world stepping, release of killed worlds
// and drawing, once per frame.
#pragma once

#include <cstdint>
#include <lua.hpp>

struct Camera;

// Engine time in milliseconds; starts at 0 and only the frame loop advances it.
extern uint64_t game_time;
// The camera the debug overlay draws for, or null. May name a destroyed
// camera's zeroed record: check its tag before use.
extern Camera *debug_cam;
// Frames begun since the frame loop started: the first frame is 1. Counted at
// the start of each frame, so it numbers the frame being run and drawn.
extern uint32_t frame_count;

// Largest engine time one frame may add, in milliseconds.
constexpr uint32_t FRAME_MS_MAX = 50;

// One frame: time (at most FRAME_MS_MAX), frame-rate report in debug mode,
// input, due world steps newest world first (input again after every step),
// release of killed worlds, then every enabled camera and the debug overlay.
void run_game(lua_State *L);

// ---- Frame clock -------------------------------------------------------------

// A source of 32-bit millisecond ticks; the frame loop reads it once per frame.
typedef uint32_t (*TickSource)(void);

// Replaces the frame loop's tick source; null restores the media layer's
// millisecond counter (SDL_GetTicks).
void gameloop_set_ticks(TickSource ticks);
// A clock that advances by exactly `ms` on every reading, from 0.
void gameloop_fixed_ticks(uint32_t ms);
// The step of that clock while it is the tick source, else 0.
uint32_t gameloop_fixed_ms(void);
// Applies the environment variable POMYL_FRAME_MS: when set, every frame
// advances the clock by exactly that many milliseconds (1 to 1000). Any other
// value is refused at start-up (exit status 1).
void gameloop_ticks_from_env(void);
// Forgets the previous frame's tick reading and the frame-rate counters, as at
// program start.
void gameloop_reset(void);
// Forgets what a game made that the frame loop holds: the debug overlay's
// camera. The clock and the frame counter go on.
void gameloop_release(void);

// ---- Drawing calls -----------------------------------------------------------

// The three drawing calls of a frame; the defaults are the renderer's
// render_clear, render and render_debug. Tools and tests may watch or replace
// them; null restores a default.
struct FrameDraw {
    void (*clear)(void);
    void (*camera)(Camera *cam);
    void (*overlay)(Camera *cam);
};
void gameloop_set_draw(FrameDraw draw);

// ---- Time control --------------------------------------------------------------
// Debug keys over the frame loop's time: while paused, engine time stands
// still (no world steps; drawing goes on), except for single frames asked
// for; at another speed, each frame's elapsed time is multiplied by the speed
// factor before it is added. The worlds' own steps are untouched, so a world
// steps exactly as it would at normal speed, spread over more or fewer frames.

// Pauses or resumes.
void gameloop_toggle_pause(void);
// While paused: the next frame advances by its own elapsed time (scaled).
void gameloop_step_frame(void);
// Halves (direction < 0) or doubles the speed, within 1/16 ... 4.
void gameloop_change_speed(int direction);
int gameloop_paused(void);
// The speed factor is 2 to this power.
int gameloop_speed_shift(void);
// Back to running at normal speed, as at start.
void gameloop_time_control_reset(void);
