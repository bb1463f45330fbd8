// The engine's built-in bitmap font (printable ASCII, 5 x 8 pixel glyphs drawn
// for this engine) and the text routine the engine's own screens use.
#pragma once

#include <cstdint>

// ---- Constants -------------------------------------------------------------

// A glyph is 5 pixels wide and 8 high: 7 rows above the baseline and one for
// descenders. Text advances by a cell of 6 x 10 pixels (times the scale).
constexpr int FONT_GLYPH_W = 5, FONT_GLYPH_H = 8;
constexpr int FONT_CELL_W = 6, FONT_CELL_H = 10;
// A tab advances to the next multiple of this many cells.
constexpr int FONT_TAB_CELLS = 4;

// ---- Glyphs ----------------------------------------------------------------

// 1 when pixel (x, y) of the glyph for `c` is set; x from the left, y from the
// top, both inside the glyph. Characters outside printable ASCII show as a
// hollow box.
int font_pixel(unsigned char c, int x, int y);
// The width in cells of `text` up to its end or first newline (tabs expanded).
int font_text_cells(const char *text);

// ---- Sprite sheet ----------------------------------------------------------

// The font as a picture games can cut into frames (support/font.png): cells of
// FONT_CELL_W x FONT_CELL_H pixels, 16 to a row, six rows. Cell i, counted row
// by row from the top left, holds character 32 + i (' ' to '~'); cell 95 the
// box shown for every other character. Each glyph sits at its cell's top-left
// corner like on the screen, so a line of cells laid side by side reads as
// the engine's own text.
constexpr int FONT_SHEET_COLS = 16, FONT_SHEET_ROWS = 6;
constexpr int FONT_SHEET_W = FONT_SHEET_COLS * FONT_CELL_W;
constexpr int FONT_SHEET_H = FONT_SHEET_ROWS * FONT_CELL_H;
// Fills FONT_SHEET_W x FONT_SHEET_H RGBA pixels (4 bytes each, top row first):
// opaque white where a glyph is set, transparent black elsewhere.
void font_sheet_rgba(uint8_t *rgba);

// ---- Drawing ---------------------------------------------------------------

// Draws one line of text (up to its end or first newline) with its top-left
// corner at (x, y), in a projection of one unit per pixel with y growing
// downwards; every font pixel becomes a scale x scale square of `color`
// (packed, red in the low byte). Texturing is switched off through the texture
// cache, the colour array is disabled while drawing and enabled again after.
void font_draw_text(float x, float y, const char *text, int scale, uint32_t color);
