// The error screen: after a script error has ended the game and been logged,
// the message and the stack trace are shown in the window until the player
// presses Escape (or closes the window), or R to restart the game. Off unless
// the game or the environment switches it on.
#pragma once

// What the screen shows; any text may be null.
struct ErrScreenReport {
    const char *message; // the error message, as logged after "[Lua] "
    const char *where;   // "file:line" of the script position that raised it
    const char *trace;   // the stack trace as written to the log
    const char *kind;    // the kind of callback that failed ("timer", ...)
};

enum ErrScreenAction { ERRSCREEN_QUIT, ERRSCREEN_RESTART };

// Reads the switch: `errorScreen` in config.lua (optional boolean; a value of
// another type ends the program like any configuration type error), then
// POMYL_ERROR_SCREEN from the environment, which wins: 1 on, 0 off, anything
// else is refused with one log line and exit status 1. Call after cfg_read,
// on the main thread: it also makes the screen the fatal display of the log
// module, so that fatal errors show on it before the program aborts.
void errscreen_init(void);
// Switches the screen on or off (tests and tools).
void errscreen_enable(int on);
int errscreen_enabled(void);

// Shows the report while the screen is on and the window is open, until the
// player quits (Escape, window closed) or restarts (R, only when a restart
// point is armed), or the run's frame limit (POMYL_FRAMES) is reached.
// Returns ERRSCREEN_QUIT at once when the screen is off.
// Every picture shown counts as a frame (frame_count) and goes through the
// frame capture, so POMYL_CAPTURE can save it.
ErrScreenAction errscreen_show(const ErrScreenReport *report);
// Gives the player's answer in place of the screen (tests and tools): while
// set, errscreen_show returns what `answer` returns, without drawing or
// reading input, whether or not the screen is on. Null gives the screen back.
typedef ErrScreenAction (*ErrScreenAnswer)(const ErrScreenReport *report);
void errscreen_set_answer(ErrScreenAnswer answer);
// A fatal error's lines on the screen ("Fatal error" above them, Escape to
// end), when the screen is on, the window open and this is the thread that
// called errscreen_init; returns when the player ends it, the window is
// closed or the frame limit is reached. The caller then aborts.
void errscreen_show_fatal(const char *text);
// Draws the report into the virtual screen's picture (main framebuffer, or
// the window without one): the position first, then the message, the trace
// and the keys at the bottom, wrapped to the screen's width.
void errscreen_draw(const ErrScreenReport *report, int can_restart);
// The scale of the font on a screen of this size: 1 up to 959 pixels wide,
// 2 from 960 by 800, and so on, so about 80 columns and 40 rows fit.
int errscreen_scale(unsigned screen_w, unsigned screen_h);
// Top-left pixel of the first text line and of each following one: margins
// and line height at a scale.
int errscreen_margin(int scale);
