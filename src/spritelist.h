// Sprite lists: ordered frames (texel rectangles) of one texture, interned per
// texture by their exact frame data.
#pragma once

#include <cstdint>
#include <uthash.h>

struct Texture;

// A texture fragment in texels; rows count down from the image's top row, so
// an upright frame has t < b. l > r or t > b is a mirrored frame.
struct TexFrag {
    int16_t l, r, b, t;
};

// Pooled record, handed to scripts as a handle.
struct SpriteList {
    int objtype;          // OBJTYPE_SPRITELIST
    Texture *tex;         // the texture the frames refer to; it owns the list
    uint32_t num_frames;  // at least 1 for a list in use
    TexFrag *frames;      // the list's own copy of the frames
    UT_hash_handle hh;    // membership in the texture's table, keyed by the frame bytes
};
