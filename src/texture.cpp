// Texture cache and texturing state: decoding through SDL_image, power-of-two
// uploads, the memory limit with least-recently-requested unloading, reloads
// on bind, and the texture matrix that lets callers give texel coordinates.
#include "texture.h"

#include <SDL_image.h>
#include <cstdio>
#include <cstring>

#include "image.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "spritelist.h"

// ---- Constants --------------------------------------------------------------

// Every request restarts an entry's countdown at this value.
constexpr int32_t USAGE_RESTART = 5;
// Key prefix of entries with linear filtering.
static const char FILTER_PREFIX[] = "f=1;";
constexpr size_t FILTER_PREFIX_LEN = sizeof(FILTER_PREFIX) - 1;
// The memory limit at start-up. An image whose texture alone is larger than
// the limit in force and than this is refused; below it, a smaller limit set
// by the game unloads textures as they come (and reloads them on binds).
constexpr uint32_t DEFAULT_LIMIT = 512u << 20;
// Room for the reason a file is refused.
constexpr size_t WHY_MAX = 256;

// ---- Module state -----------------------------------------------------------

PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmap;

// The cache, keyed by full name. Insertion order is recency order: the first
// entry is the least recently requested.
static Texture *texture_hash;
// GL name bound to GL_TEXTURE_2D; 0 means texturing is off (GL_TEXTURE_2D and
// the texture-coordinate array disabled).
static GLuint bound_texture;
// Bytes held by resident textures, and the limit.
static uint32_t loaded_size;
static uint32_t loaded_max_size = 512u << 20;
// An entry the limit check must leave resident: the one a bind is reloading,
// so that it is not deleted between its upload and the draw that needs it.
static Texture *cleanup_keep;

// ---- Helpers ----------------------------------------------------------------

static void check_valid(const Texture *tex)
{
    ENGINE_CHECK(tex && tex->w <= tex->pow_w && tex->h <= tex->pow_h && tex->name[0] != '\0');
}

static uint32_t texture_bytes(const Texture *tex)
{
    return tex->pow_w * tex->pow_h * 4;
}

// The cache key: "f=1;" + name with filtering, the name alone without; cut to
// bufsize - 1 characters.
static void texture_fullname(const char *name, uint32_t flags, char *buf, size_t bufsize)
{
    ENGINE_CHECK(name && name[0] != '\0');
    snprintf(buf, bufsize, "%s%s", (flags & TEXFLAG_FILTER) ? FILTER_PREFIX : "", name);
}

static Texture *texture_alloc(const char *fullname, uint32_t flags)
{
    Texture *tex = static_cast<Texture *>(mp_alloc(&mp_texture));
    snprintf(tex->name, sizeof(tex->name), "%s", fullname);
    tex->flags = flags;
    return tex;
}

// Moves an entry to the most recent end of the cache.
static void make_recent(Texture *tex)
{
    HASH_DEL(texture_hash, tex);
    HASH_ADD_STR(texture_hash, name, tex);
}

// The entry for (img_name, flags), most recent and with its countdown
// restarted; created when missing (*created tells which).
static Texture *lookup_or_create(const char *img_name, uint32_t flags, bool *created)
{
    char key[sizeof(Texture::name)];
    texture_fullname(img_name, flags, key, sizeof(key));
    Texture *tex = nullptr;
    HASH_FIND_STR(texture_hash, key, tex);
    *created = tex == nullptr;
    if (tex != nullptr) {
        make_recent(tex);
    } else {
        tex = texture_alloc(key, flags);
        HASH_ADD_STR(texture_hash, name, tex);
    }
    tex->usage = USAGE_RESTART;
    tex->reload_failed = 0;
    return tex;
}

static void enable_texturing(void)
{
    ENGINE_CHECK(bound_texture == 0);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

static void disable_texturing(void)
{
    ENGINE_CHECK(bound_texture != 0);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    bound_texture = 0;
}

static void bind_texture_id(GLuint id)
{
    ENGINE_CHECK(id != 0);
    if (bound_texture == 0)
        enable_texturing();
    glBindTexture(GL_TEXTURE_2D, id);
    bound_texture = id;
}

// Texture coordinates are given in texels of the padded texture.
static void update_matrix(const Texture *tex)
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScaled(1.0 / tex->pow_w, 1.0 / tex->pow_h, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

static void gen_and_bind(GLuint *id, bool filter)
{
    ENGINE_CHECK(*id == 0);
    glGenTextures(1, id);
    bind_texture_id(*id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter ? GL_LINEAR : GL_NEAREST);
    GLint min_filter = GL_NEAREST;
    if (filter)
        min_filter = glGenerateMipmap != nullptr ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    check_gl_errors__();
}

// Whether every pixel of a 32-bit RGBA surface (alpha in the high byte) is opaque.
static bool surface_opaque(const SDL_Surface *s)
{
    for (int y = 0; y < s->h; y++) {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(static_cast<const char *>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; x++) {
            if ((row[x] & 0xFF000000u) != 0xFF000000u)
                return false;
        }
    }
    return true;
}

// The padding of an opaque image's texture repeats its last column and row,
// so that nearest sampling past the image (a frame reaching beyond it, a
// pixel centre exactly on a tile's far edge) finds an opaque texel too.
// Returns the padded pixels (pw x ph), to be freed with mem_free.
static uint32_t *pad_by_edges(const SDL_Surface *s, uint32_t pw, uint32_t ph)
{
    const uint32_t w = static_cast<uint32_t>(s->w), h = static_cast<uint32_t>(s->h);
    uint32_t *px = nullptr;
    mem_realloc(reinterpret_cast<void **>(&px), pw * ph * 4, "Texture padding");
    for (uint32_t y = 0; y < ph; y++) {
        const uint32_t *src = reinterpret_cast<const uint32_t *>(
            static_cast<const char *>(s->pixels) + (y < h ? y : h - 1) * s->pitch);
        uint32_t *dst = px + size_t{y} * pw;
        memcpy(dst, src, w * 4);
        for (uint32_t x = w; x < pw; x++)
            dst[x] = src[w - 1];
    }
    return px;
}

// Uploads img into the bound texture as RGBA bytes (R, G, B, A in memory),
// padded to powers of two; the image's top row lands in texel row 0. Returns
// whether every texel GL can sample is opaque: an RGBA image without a
// transparent pixel whose padding is never sampled by filtering (the image
// fills the texture, or sampling is nearest and the padding repeats its edges).
static bool surface_to_texture(SDL_Surface *img, uint32_t flags, uint32_t *w, uint32_t *h)
{
    ENGINE_CHECK(!SDL_MUSTLOCK(img));
    ENGINE_CHECK(w && h);
    SDL_Surface *rgba = SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, img->w, img->h, 32,
                                             0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    ENGINE_CHECK(rgba != nullptr);
    // Without the per-surface alpha flag the blit copies alpha instead of blending.
    SDL_SetAlpha(img, 0, SDL_ALPHA_OPAQUE);
    SDL_BlitSurface(img, nullptr, rgba, nullptr);
    *w = static_cast<uint32_t>(img->w);
    *h = static_cast<uint32_t>(img->h);
    const uint32_t pw = nearest_pow2(*w), ph = nearest_pow2(*h);
    const bool filled = pw == *w && ph == *h;
    // The padded copy of a huge image would not fit a 32-bit size: such an
    // image is drawn blended, as any other.
    const bool opaque = !(flags & TEXFLAG_INTENSITY) && (filled || !(flags & TEXFLAG_FILTER)) &&
                        uint64_t{pw} * ph * 4 <= UINT32_MAX && surface_opaque(rgba);

    GLint internal = (flags & TEXFLAG_INTENSITY) ? GL_INTENSITY : GL_RGBA;
    if (opaque && !filled) {
        uint32_t *px = pad_by_edges(rgba, pw, ph);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, pw, ph, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        mem_free(px);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, internal, pw, ph, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Rows of a 32-bit surface are exactly w * 4 bytes: no padding to skip.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, *w, *h, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    }
    if ((flags & TEXFLAG_FILTER) && glGenerateMipmap != nullptr)
        glGenerateMipmap(GL_TEXTURE_2D);
    SDL_FreeSurface(rgba);
    check_gl_errors__();
    return opaque;
}

// ---- Image sizes --------------------------------------------------------------

// Whether the texture of a w x h image stays within `limit` bytes.
static bool within_limit(uint32_t w, uint32_t h, uint32_t limit, char *why, size_t n)
{
    const uint64_t pw = w > 0x80000000u ? UINT64_C(1) << 32 : nearest_pow2(w);
    const uint64_t ph = h > 0x80000000u ? UINT64_C(1) << 32 : nearest_pow2(h);
    const uint64_t bytes = pw * ph * 4;
    if (bytes <= limit)
        return true;
    snprintf(why, n,
             "%ux%u pixels need a texture of %llux%llu (%.2f MB), above the texture memory limit "
             "of %u MB",
             w, h, static_cast<unsigned long long>(pw), static_cast<unsigned long long>(ph),
             static_cast<double>(bytes) / 1024.0 / 1024.0, limit >> 20);
    return false;
}

// The size check of images decoded on the main thread: the memory limit and
// the driver's largest texture.
static bool image_fits(uint32_t w, uint32_t h, char *why, size_t n)
{
    const uint32_t limit = loaded_max_size > DEFAULT_LIMIT ? loaded_max_size : DEFAULT_LIMIT;
    if (!within_limit(w, h, limit, why, n))
        return false;
    if (!texture_fits(w, h)) {
        GLint max = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        snprintf(why, n,
                 "%ux%u pixels are more than the OpenGL driver holds in one texture (at most "
                 "%dx%d)",
                 w, h, static_cast<int>(max), static_cast<int>(max));
        return false;
    }
    return true;
}

bool texture_image_within_default_limit(uint32_t w, uint32_t h, char *why, size_t n)
{
    return within_limit(w, h, DEFAULT_LIMIT, why, n);
}

// Decodes an image file for a request or a reload; a file that was read and
// refused is reported on a line naming it.
static SDL_Surface *decode_file(const char *file, char *why, size_t n)
{
    ImageFailure failure;
    SDL_Surface *img = image_load(file, image_fits, why, n, &failure);
    if (failure == IMAGE_REFUSED)
        log_err("Image `%s` cannot be used: %s.", file, why);
    return img;
}

static void texture_unload(Texture *tex)
{
    check_valid(tex);
    ENGINE_CHECK(tex->id != 0);
    // Deleting the bound texture leaves GL with no texture: keep the
    // bookkeeping in step so that the next bind really binds.
    if (bound_texture == tex->id)
        disable_texturing();
    glDeleteTextures(1, &tex->id);
    tex->id = 0;
    tex->opaque = 0;
    loaded_size -= texture_bytes(tex);
    tex->w = tex->h = tex->pow_w = tex->pow_h = 0;
}

// Unloads least recently requested textures until the total is within the limit.
static void texture_cleanup(void)
{
    if (loaded_size <= loaded_max_size)
        return;
    Texture *tex, *tmp;
    HASH_ITER(hh, texture_hash, tex, tmp)
    {
        if (tex->id == 0 || tex == cleanup_keep)
            continue;
        texture_unload(tex);
        if (loaded_size <= loaded_max_size)
            return;
    }
}

static void texture_free(Texture *tex)
{
    check_valid(tex);
    if (tex->id != 0)
        texture_unload(tex);
    HASH_DEL(texture_hash, tex);
    while (tex->sprites != nullptr) {
        SpriteList *s = tex->sprites;
        HASH_DEL(tex->sprites, s);
        spritelist_free(s);
    }
    mp_free(&mp_texture, tex);
}

// Uploads a decoded image into a non-resident entry; the caller frees img.
static void upload_surface(Texture *tex, SDL_Surface *img)
{
    uint32_t w, h;
    gen_and_bind(&tex->id, (tex->flags & TEXFLAG_FILTER) != 0);
    tex->opaque = surface_to_texture(img, tex->flags, &w, &h);
    texture_set_size(tex, w, h);
}

// Decodes img (null when the source could not be read) into the entry from a
// request. A new entry that cannot be filled is freed; an existing one (its
// sprite lists may be in use by tiles) is kept, not resident.
static Texture *finish_request(Texture *tex, bool created, SDL_Surface *img)
{
    if (img == nullptr) {
        if (created)
            texture_free(tex);
        return nullptr;
    }
    upload_surface(tex, img);
    return tex;
}

// ---- Requests ---------------------------------------------------------------

Texture *texture_load(const char *img_name, uint32_t flags)
{
    bool created;
    Texture *tex = lookup_or_create(img_name, flags, &created);
    if (tex->id != 0)
        return tex;
    char why[WHY_MAX];
    SDL_Surface *img = decode_file(img_name, why, sizeof why);
    Texture *result = finish_request(tex, created, img);
    if (img != nullptr)
        SDL_FreeSurface(img);
    return result;
}

Texture *texture_preload_surface(const char *img_name, uint32_t flags, SDL_Surface *img)
{
    ENGINE_CHECK(img != nullptr);
    bool created;
    Texture *tex = lookup_or_create(img_name, flags, &created);
    if (tex->id != 0)
        return tex;
    char why[WHY_MAX];
    if (img->w <= 0 || img->h <= 0 ||
        !image_fits(static_cast<uint32_t>(img->w), static_cast<uint32_t>(img->h), why,
                    sizeof why)) {
        if (img->w <= 0 || img->h <= 0)
            snprintf(why, sizeof why, "the image is empty");
        log_err("Image `%s` cannot be used: %s.", img_name, why);
        return finish_request(tex, created, nullptr);
    }
    return finish_request(tex, created, img);
}

Texture *texture_preload(const char *img_name, uint32_t flags, const void *buf, int bufsize)
{
    bool created;
    Texture *tex = lookup_or_create(img_name, flags, &created);
    if (tex->id != 0)
        return tex;
    ENGINE_CHECK(buf != nullptr && bufsize > 0);
    char why[WHY_MAX];
    SDL_Surface *img = image_decode(buf, static_cast<size_t>(bufsize), image_fits, why, sizeof why);
    if (img == nullptr)
        log_err("Image `%s` cannot be used: %s.", img_name, why);
    ENGINE_CHECK(img != nullptr);
    finish_request(tex, created, img);
    SDL_FreeSurface(img);
    return tex;
}

Texture *texture_load_blank(const char *img_name, uint32_t flags)
{
    bool created;
    Texture *tex = lookup_or_create(img_name, flags, &created);
    if (tex->id != 0)
        texture_unload(tex);
    gen_and_bind(&tex->id, (flags & TEXFLAG_FILTER) != 0);
    tex->opaque = 0; // its texels are whatever is drawn into it
    return tex;
}

Texture *texture_load_target(const char *img_name, uint32_t flags, uint32_t w, uint32_t h)
{
    Texture *tex = texture_load_blank(img_name, flags);
    cleanup_keep = tex; // a limit below one texture must not take the target away
    texture_set_size(tex, w, h);
    cleanup_keep = nullptr;
    ENGINE_CHECK(tex->id != 0 && tex->id == bound_texture);
    // Without an alpha channel every texel, padding included, samples with
    // alpha 1, whatever is drawn into it.
    tex->opaque = 1;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(tex->pow_w),
                 static_cast<GLsizei>(tex->pow_h), 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    check_gl_errors__();
    return tex;
}

// ---- Queries and management -------------------------------------------------

bool texture_fits(uint32_t w, uint32_t h)
{
    ENGINE_CHECK(w > 0 && h > 0);
    if (w > 0x80000000u || h > 0x80000000u) // no power of two above them in 32 bits
        return false;
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    const uint32_t pw = nearest_pow2(w), ph = nearest_pow2(h);
    if (max <= 0 || pw > static_cast<uint32_t>(max) || ph > static_cast<uint32_t>(max))
        return false;
    // The proxy answers without allocating: width 0 means refused.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(pw), static_cast<GLsizei>(ph),
                 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    GLint got = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &got);
    return got != 0;
}

void texture_update_mipmaps(Texture *tex)
{
    if (!(tex->flags & TEXFLAG_FILTER) || glGenerateMipmap == nullptr)
        return;
    texture_bind(tex);
    glGenerateMipmap(GL_TEXTURE_2D);
    check_gl_errors__();
}

int texture_is_loaded(const char *name, uint32_t flags)
{
    char key[sizeof(Texture::name)];
    texture_fullname(name, flags, key, sizeof(key));
    Texture *tex = nullptr;
    HASH_FIND_STR(texture_hash, key, tex);
    return tex != nullptr && tex->id != 0;
}

void texture_set_size(Texture *tex, uint32_t width, uint32_t height)
{
    ENGINE_CHECK(tex->w == 0 && tex->h == 0 && width > 0 && height > 0);
    ENGINE_CHECK(tex->pow_w == 0 && tex->pow_h == 0);
    tex->w = width;
    tex->h = height;
    tex->pow_w = nearest_pow2(width);
    tex->pow_h = nearest_pow2(height);
    check_valid(tex);
    ENGINE_CHECK(tex->id != 0);
    loaded_size += texture_bytes(tex);
    texture_cleanup();
    // Uploading binds the texture: its matrix must be in force too, since a
    // later bind of the same texture changes nothing.
    if (tex->id != 0 && tex->id == bound_texture)
        update_matrix(tex);
    log_msg("Load `%s`   total: %.2f MB", tex->name, loaded_size / 1024.0 / 1024.0);
}

void texture_limit(uint32_t MB)
{
    // 4096 MB and more do not fit the 32-bit byte count: they mean no limit.
    loaded_max_size = MB >= 4096 ? UINT32_MAX : MB << 20;
    texture_cleanup();
}

void texture_free_unused(void)
{
    Texture *tex, *tmp;
    HASH_ITER(hh, texture_hash, tex, tmp)
    {
        if (--tex->usage <= 0)
            texture_free(tex);
    }
}

void texture_free_all(void)
{
    while (texture_hash != nullptr)
        texture_free(texture_hash);
}

uint32_t texture_loaded_bytes(void)
{
    return loaded_size;
}

// ---- Binding ----------------------------------------------------------------

void texture_bind_id(GLuint id)
{
    if (id == 0) {
        if (bound_texture != 0)
            disable_texturing();
    } else if (id != bound_texture) {
        bind_texture_id(id);
    }
}

// Reloads a non-resident entry from its image file and binds it. A failure
// is logged once and leaves everything as it was.
static void texture_reload(Texture *tex)
{
    if (tex->reload_failed)
        return;
    const char *file = tex->name;
    if (tex->flags & TEXFLAG_FILTER)
        file += FILTER_PREFIX_LEN;
    char why[WHY_MAX];
    ImageFailure failure;
    SDL_Surface *img = image_load(file, image_fits, why, sizeof why, &failure);
    if (img == nullptr) {
        tex->reload_failed = 1;
        log_err("Texture `%s` cannot be reloaded: %s; tiles using it are not drawn.", tex->name,
                why);
        return;
    }
    make_recent(tex);
    cleanup_keep = tex;
    upload_surface(tex, img);
    cleanup_keep = nullptr;
    SDL_FreeSurface(img);
    update_matrix(tex);
}

void texture_bind(Texture *tex)
{
    if (tex == nullptr) {
        if (bound_texture != 0)
            disable_texturing();
        return;
    }
    check_valid(tex);
    if (bound_texture != 0 && tex->id == bound_texture)
        return;
    if (tex->id != 0) {
        bind_texture_id(tex->id);
        update_matrix(tex);
        return;
    }
    texture_reload(tex);
}

int texture_would_change(Texture *tex)
{
    if (tex == nullptr)
        return bound_texture != 0;
    check_valid(tex);
    return bound_texture == 0 || tex->id != bound_texture;
}
