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
