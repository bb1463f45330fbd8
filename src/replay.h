// Record and replay of a session's input, world digests and runs of a fixed
// number of frames, all switched on by environment variables and off (costing
// one flag test per hook) when none of them is set:
//   POMYL_RECORD=FILE  writes every input event the game receives, with the
//                      frame and world step it came at, the frame clock and the
//                      random seeds the game set;
//   POMYL_REPLAY=FILE  feeds a recording's events back at the same frames and
//                      steps instead of reading the devices, with its clock;
//   POMYL_DIGEST=FILE  writes one line per world step: frame, world name, step
//                      count and a hash of the world's state;
//   POMYL_FRAMES=N     ends the game with status 0 after N frames.
//
// The recording is a text file, one record per line, fields separated by
// single spaces; a world name, which may hold spaces, is always last:
//   pomyl recording 1                 first line: the format and its version
//   clock MS | clock real             the frame clock (POMYL_FRAME_MS or none)
//   ticks F T                         real clock: the tick reading of frame F
//   seed F P SEED engine|system       the game set a random seed
//   key F P DOWN SYM MOD SCANCODE UNICODE STEP WORLD
//   joybutton F P JOYSTICK BUTTON DOWN STEP WORLD
//   joyhat F P JOYSTICK HAT VALUE STEP WORLD
//   joyaxis F P JOYSTICK AXIS VALUE STEP WORLD
//   quit F P STEP WORLD               the window was closed
//   digest F STEP HASH WORLD          with POMYL_DIGEST: a world step's digest
//   end F                             the program ended normally in frame F
// F is the frame (frame_count; 0 while the first script runs). P is the
// delivery point in that frame: 0 for the input read at the start of the
// frame, k for the input read after the frame's k-th world step; STEP and
// WORLD name that step's world and its step count (0 and "-" at point 0).
#pragma once

#include <SDL.h>
#include <cstdint>
#include <lua.hpp>

struct World;

// ---- Module state ----------------------------------------------------------

// Set when any of the four variables is set: the frame loop, the event queue
// and the seed function call into this module only then.
extern bool replay_hooks;
// Input is recorded / comes from a recording instead of the devices.
extern bool replay_recording, replay_playing;

// ---- Start-up --------------------------------------------------------------

// Reads the four variables, opens the files (relative names are taken from the
// directory the program was started in, so call it before changing there) and
// reads a whole recording. A bad value or a bad recording logs one error line
// and ends the program with status 1.
void replay_from_env(void);
// Once the frame clock is known: writes the recording's first lines, or sets
// the frame clock of the recording being replayed.
void replay_start(void);

// ---- Frame loop and input hooks -----------------------------------------------

// The POMYL_FRAMES limit: the last frame the run draws; 0 when there is none.
uint32_t replay_frames_limit(void);
// Start of a frame (after frame_count has advanced): ends the program once the
// POMYL_FRAMES limit has passed, and hands input back to the devices once a
// replayed recording has run out.
void replay_frame_begin(void);
// After each world step: the next delivery point, and the step's digest.
void replay_after_step(World *w);
// Feeds the recorded events due at the current delivery point through
// `deliver` (the event module's own handling).
void replay_feed(lua_State *L, void (*deliver)(lua_State *L, const SDL_Event &event));
// Writes an input event the game receives (other kinds are ignored).
void replay_record_event(const SDL_Event &event);
// A seed the game sets: recorded, or, in a replay, replaced by the seed the
// recording's game set at the same call (so that a game seeding from the time
// draws the same numbers). Returns the seed to use.
unsigned replay_seed(unsigned seed, bool system);

// ---- Digests -------------------------------------------------------------------

// 64-bit hash of a world's state: every body's position, velocity,
// acceleration, step count and pause state, depth first, with its tiles
// (position, size, frame, colour, angle) and timers; the cameras' bodies of
// the world likewise; the contact table. Reads without changing anything. A
// killed world hashes as its name and the mark alone.
uint64_t replay_world_digest(World *w);

// ---- Tests -----------------------------------------------------------------------

// Closes the files and forgets every setting, as before replay_from_env.
void replay_reset(void);
