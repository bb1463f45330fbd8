// Sprite lists: ordered frames (texel rectangles) of one texture, interned per
// texture by their exact frame data.
#pragma once

#include <cstdint>
#include <uthash.h>

#include "geometry.h"

struct Texture;

// A texture fragment in texels; rows count down from the image's top row, so
// an upright frame has t < b. l > r or t > b is a mirrored frame.
struct TexFrag {
    int16_t l, r, b, t;
};

// Pooled record, handed to scripts as a handle.
struct SpriteList {
    int objtype;         // OBJTYPE_SPRITELIST
    Texture *tex;        // the texture the frames refer to; it owns the list
    uint32_t num_frames; // at least 1 for a list in use
    TexFrag *frames;     // the list's own copy of the frames
    UT_hash_handle hh;   // membership in the texture's table, keyed by the frame bytes
};

// ---- Public functions -------------------------------------------------------

// The list of tex whose frames equal these num_frames frames byte for byte,
// created (with its own copy of the frames) when tex has none yet.
SpriteList *spritelist_new(Texture *tex, const TexFrag *frames, uint32_t num_frames);
// Releases the frames and the record; the caller has removed it from its
// texture's table (only texture_free does this).
void spritelist_free(SpriteList *s);

// Frame size {|r - l|, |b - t|}.
vect_i texfrag_size(const TexFrag *tf);
vect_f texfrag_sizef(const TexFrag *tf);
// Component-wise largest frame size ({0, 0} for no frames).
vect_i texfrag_maxsize(const TexFrag *array, uint32_t num_frags);

// ---- Mirroring ----------------------------------------------------------------

// The interned list of s's texture whose frames are s's with l and r exchanged
// (flipx) and b and t exchanged (flipy): mirroring a mirrored list gives back
// the list it came from. s itself when neither flag is set.
SpriteList *spritelist_mirror(SpriteList *s, bool flipx, bool flipy);

// ---- Cutting a sheet into cells -------------------------------------------------
//
// A sheet of w x h texels holds columns = w / (size.x + gap.x) and rows =
// h / (size.y + gap.y) cells of `size`, `gap` apart, numbered row by row from
// the top left starting at 0. Cells first, first + skip + 1, ... are taken
// below the end index: first + (skip + 1) * total when total > 0, else every
// cell. Indices are 64-bit so that no sum of script numbers can wrap. Frame
// edges are 16-bit: only the first INT16_MAX texels of each side are cut.

struct ChopLayout {
    uint32_t cols, rows; // cells across and down
    uint64_t cells;      // cols * rows
    uint64_t end;        // index after the last cell that may be taken
    uint64_t count;      // cells taken; meaningful when first < end <= cells
};

// The layout of cells of `size` (both components positive) spaced by `gap`
// (not negative) on an image of w x h texels.
ChopLayout spritelist_chop_layout(uint32_t w, uint32_t h, vect_i size, vect_i gap, uint32_t first,
                                  uint32_t total, uint32_t skip);
// Writes the layout's count frames, for cells first, first + skip + 1, ...
// Requires first < end <= cells.
void spritelist_chop(const ChopLayout *c, vect_i size, vect_i gap, uint32_t first, uint32_t skip,
                     TexFrag *frames);
