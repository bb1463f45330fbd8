// Texture cache: decodes images through SDL_image, uploads them into
// power-of-two OpenGL textures keyed by name and filtering, keeps resident
// textures under a memory limit, and owns the texturing state (on/off, the
// bound texture, the texel-unit texture matrix).
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>
#include <cstdint>
#include <uthash.h>

struct SpriteList;

// Texture flags.
enum TextureFlags : uint32_t {
    TEXFLAG_FILTER = 1,    // linear filtering (mipmapped where possible); part of the key
    TEXFLAG_INTENSITY = 2, // one-channel GL_INTENSITY upload; not part of the key
};

// One cache entry (pooled in mp_texture). Not resident while id is 0.
struct Texture {
    GLuint id;             // GL texture name, 0 while not resident
    char name[128];        // full name: the cache key ("f=1;" prefix when filtered)
    uint32_t w, h;         // image size in pixels; 0 while not resident
    uint32_t pow_w, pow_h; // GL texture size (nearest_pow2 of w and h); 0 while not resident
    uint32_t flags;        // TextureFlags of the request that created the entry
    int32_t usage;         // countdown for texture_free_unused; every request sets 5
    int32_t reload_failed; // a reload from the image file failed and was reported; binding
                           // does not retry until the entry is requested again
    int32_t opaque;        // every texel GL can sample has alpha 255 (found at upload):
                           // under an opaque colour, blending cannot change a pixel
    SpriteList *sprites;   // this texture's sprite lists, keyed by frame bytes
    UT_hash_handle hh;     // membership in the cache (insertion order = recency)
};

// ---- Module state -------------------------------------------------------------

// Mipmap generation, fetched by the window code with the other entry points;
// null without it (filtered textures are then not mipmapped).
extern PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmap;

// ---- Requests (each makes the entry the most recent and sets usage to 5) ----

Texture *texture_load(const char *img_name, uint32_t flags);
Texture *texture_preload_surface(const char *img_name, uint32_t flags, SDL_Surface *img);
Texture *texture_preload(const char *img_name, uint32_t flags, const void *buf, int bufsize);
Texture *texture_load_blank(const char *img_name, uint32_t flags);

// A render target: texture_load_blank of the entry, sized w x h (accounted
// like an upload, and kept resident by that memory check), with uninitialised
// GL_RGB storage of pow_w x pow_h texels. Returns it bound; the caller draws
// into it, then calls texture_update_mipmaps. w and h must be positive and
// fit (texture_fits).
Texture *texture_load_target(const char *img_name, uint32_t flags, uint32_t w, uint32_t h);

// ---- Queries and management -------------------------------------------------

// Whether the driver can hold a GL_RGB texture padded from w x h texels (both
// positive): its size limit and the memory it is willing to give.
bool texture_fits(uint32_t w, uint32_t h);
// Whether the texture of a w x h image stays within the default memory limit
// (512 MB); the reason otherwise. For decoding off the main thread: uploads
// check the limit in force and the driver's largest texture again.
bool texture_image_within_default_limit(uint32_t w, uint32_t h, char *why, size_t n);
// Regenerates the mipmaps of a filtered texture after its level 0 has been
// drawn into; nothing without TEXFLAG_FILTER or without mipmap generation.
void texture_update_mipmaps(Texture *tex);
int texture_is_loaded(const char *name, uint32_t flags);
void texture_set_size(Texture *tex, uint32_t width, uint32_t height);
void texture_limit(uint32_t MB);
void texture_free_unused(void);
// Frees every entry (GL textures and sprite lists included) and empties the cache.
void texture_free_all(void);
// Bytes held by resident textures (pow_w * pow_h * 4 each).
uint32_t texture_loaded_bytes(void);

// ---- Binding ----------------------------------------------------------------

// Makes tex the current texture (null: texturing off); reloads a
// non-resident entry from its image file. When that reload fails the binding
// is left as it was and tex stays non-resident (id 0): callers check tex->id
// and must not draw with it. The failure is logged once per entry.
void texture_bind(Texture *tex);
// Binds a raw GL name (0: texturing off) without touching the texture matrix.
void texture_bind_id(GLuint id);
// Whether texture_bind(tex) would change GL state.
int texture_would_change(Texture *tex);
