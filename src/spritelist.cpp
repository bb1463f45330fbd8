// Sprite lists: frames of one texture, interned per texture by their exact
// frame bytes so that equal lists (and mirrored twins) are made only once.
#include "spritelist.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "log.h"
#include "mem.h"
#include "misc.h"
#include "texture.h"

static_assert(std::is_trivially_copyable<SpriteList>::value &&
                  std::is_standard_layout<SpriteList>::value,
              "pooled record");
static_assert(offsetof(SpriteList, objtype) == 0, "tag first");
static_assert(sizeof(TexFrag) == 8, "frames are hashed as 8-byte records");

// A failed allocation inside a texture's sprite table is unrecoverable.
static void hash_out_of_memory(const char *msg)
{
    log_err("[uthash] %s.", msg);
    fatal_error("%s", strerror(errno));
}
#undef uthash_fatal
#define uthash_fatal(msg) hash_out_of_memory(msg)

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
