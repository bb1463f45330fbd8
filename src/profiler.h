// The frame profiler: where each frame's time goes. It splits every frame
// into input, each world's steps (engine work apart from script callbacks),
// script callbacks by kind, drawing, presenting (swap) and the rest, and
//   - with POMYL_PROFILE=FILE writes one CSV line per frame to FILE and, at
//     exit, a summary (median, 95th percentile and worst of each part) on the log;
//   - in debug mode, on left Alt + f, draws a graph of the last frames over the
//     picture, with the frame budget and the current, median and worst of
//     each part.
// Off unless one of the two asks for it: then every hook is one test of
// `prof_on` and nothing else.
#pragma once

#include <cstdint>

#include "util_lua.h"

struct World;

// ---- Constants -------------------------------------------------------------

// The parts of a frame, in the order of the CSV columns.
enum ProfPart {
    PROF_INPUT,     // reading and delivering input, apart from script callbacks
    PROF_WORLDS,    // world steps, apart from script callbacks (all worlds)
    PROF_STEP,      // step and after-step callbacks
    PROF_TIMER,     // timer callbacks
    PROF_COLLISION, // collision handlers
    PROF_KEY,       // keyboard and joystick callbacks
    PROF_DRAW,      // clearing and drawing the cameras and overlays
    PROF_SWAP,      // presenting the picture in the window and swapping buffers
    PROF_OTHER,     // everything else (audio volumes, releasing worlds, captures)
    PROF_PARTS
};

// Frames the graph shows.
constexpr int PROF_GRAPH_FRAMES = 240;
// Worlds told apart in the graph and the CSV; later names share the last slot.
constexpr int PROF_WORLD_SLOTS = 6;

// ---- Module state ----------------------------------------------------------

// Set while the profiler collects (a file is written or the graph is shown).
extern bool prof_on;

// ---- Set-up ----------------------------------------------------------------

// Reads POMYL_PROFILE=FILE (relative to the directory the program was started
// in: call before changing directory). A file that cannot be opened is
// refused with one log line and exit status 1. Registers the exit summary.
void prof_from_env(void);
// Shows or hides the graph (the debug key); collecting follows.
void prof_toggle_graph(void);
int prof_graph_shown(void);
// The frame budget drawn in the graph, in milliseconds (a 60 Hz display).
double prof_budget_ms(void);
// Ends the frame under way (the program is ending), logs the summary and
// closes the file; called at exit.
void prof_finish(void);
// Closes the file and forgets everything, as before prof_from_env.
void prof_reset(void);

// ---- Hooks (call only while prof_on) -----------------------------------------

// Start of a frame: ends the previous one (its line, its place in the graph).
void prof_frame_begin(void);
// Time from now on belongs to `part`; returns what it belonged to, for
// prof_restore. PROF_WORLDS is entered through prof_enter_world.
int prof_enter(int part);
int prof_enter_world(const World *w);
void prof_restore(int previous);
// The part a script callback of `kind` belongs to.
int prof_callback_part(CallbackKind kind);

// ---- Results -----------------------------------------------------------------

// Draws the graph over the virtual screen (inside hud_begin/hud_end).
void prof_draw_graph(void);
// Logs the summary of every frame ended so far (nothing before the first).
void prof_summary(void);
// Frames ended so far.
uint32_t prof_frames(void);
// The last ended frame, in milliseconds: its total and each part.
struct ProfFrame {
    double total;
    double part[PROF_PARTS];
    double world[PROF_WORLD_SLOTS];
};
ProfFrame prof_last_frame(void);
// Counts a frame measured elsewhere, as if it had just ended (tools, tests).
void prof_add_frame(const ProfFrame &f);
// The name of a world slot ("" when unused).
const char *prof_world_name(int slot);
// The CSV column name of a part ("input", "worlds", ...).
const char *prof_part_name(int part);
