// Sprite lists: frames of one texture, interned per texture by their exact
// frame bytes so that equal lists (and mirrored twins) are made only once.
#include "spritelist.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "log.h"
#include "mem.h"
#include "misc.h"
#include "texture.h"

// ---- Module state -------------------------------------------------------------

// Scratch frames for mirroring; grows to the longest list mirrored, never shrinks,
// so that flipping tiles in a game loop allocates nothing once warmed up.
static TexFrag *mirror_buf;
static uint32_t mirror_cap;

static_assert(std::is_trivially_copyable<SpriteList>::value &&
                  std::is_standard_layout<SpriteList>::value,
              "pooled record");
static_assert(offsetof(SpriteList, objtype) == 0, "tag first");
static_assert(sizeof(TexFrag) == 8, "frames are hashed as 8-byte records");

// ---- Life cycle ---------------------------------------------------------------

SpriteList *spritelist_new(Texture *tex, const TexFrag *frames, uint32_t num_frames)
{
    ENGINE_CHECK(tex && frames && num_frames > 0);
    unsigned keylen = num_frames * sizeof(TexFrag);
    SpriteList *s = nullptr;
    if (tex->sprites != nullptr)
        HASH_FIND(hh, tex->sprites, frames, keylen, s);
    if (s != nullptr)
        return s;
    s = static_cast<SpriteList *>(mp_alloc(&mp_sprite));
    s->objtype = OBJTYPE_SPRITELIST;
    s->tex = tex;
    s->num_frames = num_frames;
    s->frames = static_cast<TexFrag *>(mem_alloc(keylen, "Sprites"));
    memcpy(s->frames, frames, keylen);
    HASH_ADD_KEYPTR(hh, tex->sprites, s->frames, keylen, s);
    return s;
}

void spritelist_free(SpriteList *s)
{
    ENGINE_CHECK(s && (s->num_frames == 0) == (s->frames == nullptr));
    if (s->frames != nullptr)
        mem_free(s->frames);
    mp_free(&mp_sprite, s);
}

// ---- Frame sizes --------------------------------------------------------------

vect_i texfrag_size(const TexFrag *tf)
{
    return vect_i{abs(tf->r - tf->l), abs(tf->b - tf->t)};
}

vect_f texfrag_sizef(const TexFrag *tf)
{
    vect_i v = texfrag_size(tf);
    return vect_f{static_cast<float>(v.x), static_cast<float>(v.y)};
}

vect_i texfrag_maxsize(const TexFrag *array, uint32_t num_frags)
{
    vect_i max = {0, 0};
    for (uint32_t i = 0; i < num_frags; i++) {
        vect_i v = texfrag_size(&array[i]);
        if (v.x > max.x)
            max.x = v.x;
        if (v.y > max.y)
            max.y = v.y;
    }
    return max;
}

// ---- Mirroring ----------------------------------------------------------------

SpriteList *spritelist_mirror(SpriteList *s, bool flipx, bool flipy)
{
    if (!flipx && !flipy)
        return s;
    if (s->num_frames > mirror_cap) {
        mem_realloc(reinterpret_cast<void **>(&mirror_buf), s->num_frames * sizeof(TexFrag),
                    "Mirrored sprites");
        mirror_cap = s->num_frames;
    }
    for (uint32_t i = 0; i < s->num_frames; i++) {
        TexFrag f = s->frames[i];
        if (flipx) {
            int16_t l = f.l;
            f.l = f.r;
            f.r = l;
        }
        if (flipy) {
            int16_t b = f.b;
            f.b = f.t;
            f.t = b;
        }
        mirror_buf[i] = f;
    }
    return spritelist_new(s->tex, mirror_buf, s->num_frames);
}

// ---- Cutting a sheet into cells -------------------------------------------------

ChopLayout spritelist_chop_layout(uint32_t w, uint32_t h, vect_i size, vect_i gap, uint32_t first,
                                  uint32_t total, uint32_t skip)
{
    ENGINE_CHECK(size.x > 0 && size.y > 0 && gap.x >= 0 && gap.y >= 0);
    // Frame edges are 16-bit texel coordinates: cells are cut only from the
    // part of a (very large) image that such coordinates reach.
    w = w < INT16_MAX ? w : INT16_MAX;
    h = h < INT16_MAX ? h : INT16_MAX;
    ChopLayout c;
    c.cols = static_cast<uint32_t>(w / (static_cast<uint64_t>(size.x) + gap.x));
    c.rows = static_cast<uint32_t>(h / (static_cast<uint64_t>(size.y) + gap.y));
    c.cells = static_cast<uint64_t>(c.cols) * c.rows;
    const uint64_t stride = static_cast<uint64_t>(skip) + 1;
    c.end = total > 0 ? first + stride * total : c.cells;
    c.count = c.end > first ? (c.end - first + stride - 1) / stride : 0;
    return c;
}

void spritelist_chop(const ChopLayout *c, vect_i size, vect_i gap, uint32_t first, uint32_t skip,
                     TexFrag *frames)
{
    ENGINE_CHECK(first < c->end && c->end <= c->cells);
    const uint64_t stride = static_cast<uint64_t>(skip) + 1;
    const int step_x = size.x + gap.x, step_y = size.y + gap.y;
    uint32_t n = 0;
    for (uint64_t i = first; i < c->end; i += stride) {
        // Cells end within the first INT16_MAX texels (see the layout).
        const int col = static_cast<int>(i % c->cols), row = static_cast<int>(i / c->cols);
        TexFrag &f = frames[n++];
        f.l = static_cast<int16_t>(step_x * col);
        f.r = static_cast<int16_t>(f.l + size.x);
        f.t = static_cast<int16_t>(step_y * row);
        f.b = static_cast<int16_t>(f.t + size.y);
    }
}
