// Scene renderer and debug overlay: draws cameras' tiles into the current
// framebuffer, and the simulation's view of one camera on top.
#pragma once

#include "geometry.h"

struct Body;
struct Camera;

// Debug overlay layers, switched by the debug hot-keys.
extern int drawBodies, drawShapeBBs, drawGrid, outsideView, drawShapes, drawTileBBs;
// Without framebuffer objects: vertical offset of the virtual screen inside
// the window, in pixels (0 otherwise).
extern int height_offset;
// Blend mode last set for tiles; -1 when unknown (next tile sets its own).
extern int blend_mode_current;

// Clears the colour buffer with the clear colour set at start-up.
void render_clear(void);
// Draws one camera: projection and view, background, tiles.
void render(Camera *cam);
// The same into the currently bound framebuffer object.
void render_to_framebuffer(Camera *cam);
// Draws the debug overlay for cam.
void render_debug(Camera *cam);

// Shared by the renderer and the overlay.
void render_start(Camera *cam, BB *visible_area);
void render_end(void);
void body_translation(Body *body);
void draw_quad(BB bb, uint32_t colour);
