// Start-up helpers: the command line, the engine's record pools, the exit hook,
// the fixed stack slots of the main script state; the window, its OpenGL
// context and the main framebuffer.
#pragma once

#include <SDL_opengl.h>

// Stack positions, in the main script state, of the values that stay at the
// bottom of its stack for the whole run (nothing may pop them):
extern int errfunc_index;  // message handler of every protected call (1)
extern int eapi_index;     // the eapi table (2)
extern int callfunc_index; // eapi.__CallFunc as it was after eapi.lua ran (3)

// Longest application path accepted (characters); config.location holds it
// with its terminator.
constexpr unsigned APP_LOCATION_MAX = 127;

// Early scan for "-L path" (separate words only) into config.location, done
// before config.lua is read. An over-long path stops the program.
void scan_app_location(int argc, char **argv);
// Applies -f, -w and -L to `config`; an unknown option or a missing value logs
// the usage text and exits with status 1.
void parse_cmd_opt(int argc, char **argv);
// Creates the engine's record pools with the capacities from config.lua.
void setup_memory(void);
// Exit hook: shuts audio and the media layer down.
void cleanup(void);

// ---- Window and main framebuffer -------------------------------------------
// Every frame is drawn at the virtual screen size (config.screen_width x
// config.screen_height). With framebuffer objects it lands in the main
// framebuffer's texture, which is scaled into the window with its aspect kept
// (black bars on two sides); without them it is drawn straight into the
// window, unscaled, shifted up by height_offset.

// Framebuffer-object entry points: all four set, or all null without support.
extern PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffers;
extern PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebuffer;
extern PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2D;
extern PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffers;
// Mipmap generation; may be null whatever the four above are.
extern PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmap;

extern GLuint main_framebuffer;  // 0 without framebuffer objects
extern GLuint mainfb_texture_id; // its colour texture (power-of-two size)
// Used part of that texture: screen width / texture width, screen height /
// texture height.
extern float mainfb_texture_s, mainfb_texture_t;

// Opens the window and its OpenGL context, trying the modes in turn (a fatal
// "No more video modes to try." when none works), fetches the entry points
// above and hides the mouse cursor. Sets config.window_width/height,
// config.fullscreen and the picture placement to what was actually set.
void create_window(void);
// Places the picture in the window: config.w_l, w_r, w_b, w_t become the
// fractions of the window the virtual screen covers, aspect kept.
void calculate_screen_dimensions(void);
// The OpenGL state every drawing module relies on: blending (source alpha),
// vertex and colour arrays on, texturing off, byte-aligned pixel rows,
// modulated texture environment, opaque black clear colour.
void init_drawing_state(void);
// Creates the main framebuffer and its texture (nothing without support).
void init_main_framebuffer(void);
// Makes the main framebuffer the drawing target (nothing without support).
void bind_main_framebuffer(void);
// Presents the main framebuffer in the window, bars black (nothing without
// support). Call before the buffer swap.
void draw_main_framebuffer(void);
