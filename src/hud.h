// The debug screens drawn over a finished frame (profiler graph, pool use,
// time control): a projection of one unit per pixel over the virtual screen,
// with y growing downwards, and a few drawing calls in it.
#pragma once

#include <cstdint>

// Sets up the projection over the virtual screen (its picture must be bound
// for drawing) with blending on for translucent colours.
void hud_begin(void);
// Leaves the drawing state as the renderer expects it at the start of a frame.
void hud_end(void);
// A filled rectangle; colours are packed, red in the low byte.
void hud_rect(float x, float y, float w, float h, uint32_t color);
// A line of text in the built-in font at scale 1 (top-left corner at x, y).
void hud_text(float x, float y, const char *text, uint32_t color);
