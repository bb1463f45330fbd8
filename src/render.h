// Scene renderer and debug overlay: draws cameras' tiles into the current
// framebuffer, and the simulation's view of one camera on top.
//
// GL state between frames: after render(), render_to_framebuffer() and
// render_debug() the blend function, colour mask and texture environment are
// those of the "source" mode (as set at start-up), texturing agrees with the
// texture module's bookkeeping, and blend_mode_current matches GL or is -1.
#pragma once

#include <cstdint>

#include "geometry.h"

struct Body;
struct Camera;
struct Texture;

// Bytes per tile vertex: x, y (floats), s, t (16-bit texels), colour (RGBA bytes).
constexpr unsigned VERT_SPACE = 16;

// Debug overlay layers, switched by the debug hot-keys.
extern int drawBodies, drawShapeBBs, drawGrid, outsideView, drawShapes, drawTileBBs;
// Without framebuffer objects: vertical offset of the virtual screen inside
// the window, in pixels (0 otherwise).
extern int height_offset;
// Blend mode (TILE_BLEND_*) whose GL state is in force; -1 when unknown (the
// next tile sets its own). Code that changes the blend function or colour
// mask outside the renderer sets it to -1.
extern int blend_mode_current;
// Mode of tiles whose own mode is TILE_BLEND_DEFAULT; never TILE_BLEND_DEFAULT.
extern unsigned blend_mode_default;
// Opaque tiles (an opaque colour, no texture or one without a transparent
// texel, in the "source" or "alpha" mode) are drawn with blending off, which
// gives the same bytes for less work. On by default; benchmarks turn it off
// to compare.
extern bool render_unblended_opaque;

// Clears the colour buffer with the clear colour set at start-up.
void render_clear(void);
// Draws one camera: projection and view, background, tiles.
void render(Camera *cam);
// The same into the currently bound framebuffer object, upside down so that
// the picture's top lands in texel row 0.
void render_to_framebuffer(Camera *cam);
// Draws every enabled camera, in camera-list order, into the render target
// tex (texture_load_target, screen-sized): through a framebuffer object when
// the driver has them, then the main framebuffer is bound again; without them
// the current framebuffer's w x h pixels are copied into it instead. Tiles
// that show tex itself are left out of that picture (its texels are being
// written). Mipmaps of a filtered target are made afterwards.
void render_to_texture(Texture *tex);
// Draws the debug overlay for cam.
void render_debug(Camera *cam);

// Shared by the renderer and the overlay.

// Sets viewport, projection and view for cam (one model-view push) and
// returns the visible area in world coordinates.
void render_start(Camera *cam, BB *visible_area);
// Pops the model-view matrix pushed by render_start.
void render_end(void);
// Translates the model-view matrix by the body's absolute position (rounded
// to whole units unless a body on its chain has BODY_SMOOTH_POS).
void body_translation(Body *body);
// An untextured quad over bb in one colour.
void draw_quad(BB bb, uint32_t colour);
