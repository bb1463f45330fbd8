// The window: its OpenGL context and extension entry points, the drawing state
// every drawing module relies on, and the main framebuffer frames are drawn in.
#pragma once

#include <SDL_opengl.h>

// Every frame is drawn at the virtual screen size (config.screen_width x
// config.screen_height). With framebuffer objects it lands in the main
// framebuffer's texture, which is scaled into the window with its aspect kept
// (black bars on two sides); without them it is drawn straight into the
// window, unscaled, shifted up by height_offset.
//
// A window of the virtual screen's own size whose back buffer has 8-bit red,
// green, blue and alpha channels (the texture's format) would only get a
// pixel-for-pixel copy of the texture: frames are then drawn straight into its
// back buffer (mainfb_direct), and there is nothing to present. The blend
// modes that read or write the framebuffer's alpha need those alpha bits, so
// the window asks for them; without them frames take the texture's path.

// ---- Module state ----------------------------------------------------------

// Framebuffer-object entry points: all four set, or all null without support.
extern PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffers;
extern PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebuffer;
extern PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2D;
extern PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffers;
// The mipmap entry point, fetched with these, is the texture cache's
// (glGenerateMipmap, texture.h).

extern GLuint main_framebuffer;  // 0 without framebuffer objects
extern GLuint mainfb_texture_id; // its colour texture (power-of-two size)
// Used part of that texture: screen width / texture width, screen height /
// texture height.
extern float mainfb_texture_s, mainfb_texture_t;
// 1 when frames are drawn straight into the window's back buffer (decided by
// init_main_framebuffer); the main framebuffer is then created but left idle.
extern int mainfb_direct;

// ---- Window ----------------------------------------------------------------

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

// ---- Main framebuffer ------------------------------------------------------

// Creates the main framebuffer and its texture, and decides mainfb_direct
// (nothing without support).
void init_main_framebuffer(void);
// Makes the frame's target the drawing target: the main framebuffer, or the
// window when frames are drawn straight into it (nothing without support).
// Drawing into another framebuffer object comes back here when it is done.
void bind_main_framebuffer(void);
// Presents the main framebuffer in the window, bars black (nothing without
// support, nothing when frames are drawn straight into the window). Call
// before the buffer swap.
void draw_main_framebuffer(void);
