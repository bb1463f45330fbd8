/* PNG, BMP and TGA decoding behind SDL_image 1.2's interface (see SDL_image.h). */
#include "SDL_image.h"

#include <png.h>
#include <setjmp.h>
#include <string.h>

/* Decodes pictures from SDL streams into new surfaces that the caller frees: PNG through libpng,
   BMP through SDL, TGA by its own reader. IMG_Load opens a file and passes it to IMG_Load_RW,
   which tells PNG and BMP apart by their first bytes; TGA is not detected there and is reached
   only through IMG_LoadTGA_RW. Failures return NULL with the message in SDL's error string. Inside
   the PNG path errors travel by longjmp back to load_png, which releases what it holds. */
static const SDL_version linked = {SDL_IMAGE_MAJOR_VERSION, SDL_IMAGE_MINOR_VERSION,
                                   SDL_IMAGE_PATCHLEVEL};

const SDL_version *IMG_Linked_Version(void)
{
    return &linked;
}

/* Asking for PNG and JPG together (3) returns 2, and JPG alone returns 0, so callers must compare
   the result with what they asked for. */
int IMG_Init(int flags)
{
    return flags & IMG_INIT_PNG;
}

void IMG_Quit(void)
{
}

static void read_rw(png_structp png, png_bytep data, png_size_t size)
{
    SDL_RWops *src = (SDL_RWops *)png_get_io_ptr(png);
    /* png_error does not return: a short read ends up in png_fail and from there in load_png's
       cleanup. */
    if (SDL_RWread(src, data, 1, (int)size) != (int)size)
        png_error(png, "Read error");
}

/* libpng requires that an error handler never returns, hence the jump to the setjmp in load_png. */
static void png_fail(png_structp png, png_const_charp msg)
{
    IMG_SetError("Error reading the PNG file: %s", msg);
    longjmp(png_jmpbuf(png), 1);
}

static SDL_Surface *load_png(SDL_RWops *src)
{
    /* Both are assigned after setjmp, so without volatile their values would be indeterminate
       after the jump back. Starting as NULL lets the cleanup run at any point, since freeing NULL
       does nothing. */
    SDL_Surface *volatile surface = NULL;
    png_bytep *volatile rows = NULL;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, png_fail, NULL);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    if (info == NULL) {
        IMG_SetError("Out of memory reading a PNG file");
        png_destroy_read_struct(&png, NULL, NULL);
        return NULL;
    }
    if (setjmp(png_jmpbuf(png))) {
        free(rows);
        SDL_FreeSurface(surface);
        png_destroy_read_struct(&png, &info, NULL);
        return NULL;
    }
    png_set_read_fn(png, src, read_rw);
    png_read_info(png, info);
    /* Every colour type becomes 8-bit RGBA, opaque where the file has no alpha. */
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_packing(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    /* Must follow the transformations above, so that libpng's row layout becomes the 4 bytes per
       pixel the surface has. */
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    surface = SDL_CreateRGBSurface(SDL_SWSURFACE, (int)w, (int)h, 32, 0x000000ff, 0x0000ff00,
                                   0x00ff0000, 0xff000000);
    if (surface == NULL)
        png_error(png, "Out of memory");
    /* At least one entry is asked for, because malloc(0) may return NULL and would pass for lack
       of memory. */
    rows = (png_bytep *)malloc(sizeof(png_bytep) * (h > 0 ? h : 1));
    if (rows == NULL)
        png_error(png, "Out of memory");
    /* The rows point into the surface, so libpng decodes straight into it; stepping by pitch
       allows for padding at row ends. */
    for (png_uint_32 y = 0; y < h; y++)
        rows[y] = (png_bytep)surface->pixels + y * surface->pitch;
    png_read_image(png, rows);
    png_read_end(png, NULL);
    free(rows);
    png_destroy_read_struct(&png, &info, NULL);
    return surface;
}

SDL_Surface *IMG_LoadPNG_RW(SDL_RWops *src)
{
    if (src == NULL) {
        IMG_SetError("Passed a NULL data source");
        return NULL;
    }
    return load_png(src);
}

SDL_Surface *IMG_LoadBMP_RW(SDL_RWops *src)
{
    if (src == NULL) {
        IMG_SetError("Passed a NULL data source");
        return NULL;
    }
    /* The 0 keeps the stream open for the caller. */
    return SDL_LoadBMP_RW(src, 0);
}

SDL_Surface *IMG_LoadJPG_RW(SDL_RWops *src)
{
    (void)src;
    IMG_SetError("JPEG pictures are not decoded by this build (PNG, BMP and TGA are)");
    return NULL;
}

SDL_Surface *IMG_LoadGIF_RW(SDL_RWops *src)
{
    (void)src;
    IMG_SetError("GIF pictures are not decoded by this build (PNG, BMP and TGA are)");
    return NULL;
}

/* TGA: the surface keeps the file's own pixel layout, as SDL_image's does
   (8-bit with a palette for colour-mapped pictures, 5-5-5 for 15 and 16 bits,
   BGR and BGRA), so that the engine converts it as on Linux. */
SDL_Surface *IMG_LoadTGA_RW(SDL_RWops *src)
{
    Uint8 h[18];
    if (src == NULL || SDL_RWread(src, h, 1, 18) != 18) {
        IMG_SetError("Error reading the TGA header");
        return NULL;
    }
    int type = h[2], cmap_type = h[1];
    /* Two-byte fields are little-endian: 0x80, 0x02 is 640. */
    int cmap_first = h[3] | (h[4] << 8), cmap_len = h[5] | (h[6] << 8), cmap_bits = h[7];
    int w = h[12] | (h[13] << 8), ht = h[14] | (h[15] << 8), depth = h[16];
    int top_down = (h[17] & 0x20) != 0, right_left = (h[17] & 0x10) != 0;
    /* Run-length types are the plain ones plus 8 (9 and 10 here). Depth is rounded up to whole
       bytes, so 15 bits take 2. */
    int rle = type >= 9, bytes = (depth + 7) / 8;
    /* Grey pictures (types 3 and 11) are refused, as SDL_image 1.2 does on
       Linux: a game must load the same pictures on both systems. */
    int known = type == 1 || type == 2 || type == 9 || type == 10;
    if (!known || bytes < 1 || bytes > 4 || cmap_type > 1 || w == 0 || ht == 0 ||
        (bytes == 1 && cmap_type != 1)) {
        IMG_SetError("Unsupported TGA format");
        return NULL;
    }
    /* Skips the optional identification field between the header and the colour map. */
    if (h[0] > 0)
        SDL_RWseek(src, h[0], RW_SEEK_CUR);
    Uint32 rmask = 0, gmask = 0, bmask = 0, amask = 0;
    if (bytes == 2) {
        /* The alpha bit of 16-bit pictures is not used (nor is it on Linux). */
        rmask = 0x7c00, gmask = 0x03e0, bmask = 0x001f;
    } else if (bytes >= 3) {
        rmask = 0xff0000, gmask = 0x00ff00, bmask = 0x0000ff, amask = bytes == 4 ? 0xff000000 : 0;
    }
    SDL_Surface *surface = SDL_CreateRGBSurface(SDL_SWSURFACE, w, ht, bytes * 8, rmask, gmask,
                                                bmask, amask);
    if (surface == NULL)
        return NULL;
    /* The colour map, its entries at their indices. */
    if (cmap_type == 1) {
        int eb = (cmap_bits + 7) / 8;
        for (int i = 0; i < cmap_len; i++) {
            Uint8 e[4] = {0, 0, 0, 0};
            if (eb < 2 || eb > 4 || SDL_RWread(src, e, 1, eb) != eb) {
                SDL_FreeSurface(surface);
                IMG_SetError("Error reading the TGA colour map");
                return NULL;
            }
            SDL_Color c;
            if (eb == 2) {
                /* 5-bit channels are shifted, not stretched: 31 becomes 248, so white comes out
                   slightly below 255. */
                unsigned v = e[0] | (e[1] << 8);
                c.r = (Uint8)(((v >> 10) & 31) << 3);
                c.g = (Uint8)(((v >> 5) & 31) << 3);
                c.b = (Uint8)((v & 31) << 3);
            } else {
                c.r = e[2], c.g = e[1], c.b = e[0];
            }
            c.unused = 0;
            /* Entries that do not fit the palette, or belong to a picture without one, are still
               read, so that the stream ends up at the first pixel. */
            if (bytes == 1 && cmap_first + i < 256)
                SDL_SetColors(surface, &c, cmap_first + i, 1);
        }
    }
    Uint8 px[4] = {0, 0, 0, 0};
    int run = 0, raw = 0;
    for (int n = 0; n < w * ht; n++) {
        /* A new packet starts once the last is used up, so run and raw are never both above zero.
           0x82 means one stored pixel repeated 3 times, 0x02 means 3 pixels stored one by one.
           Packets may cross row ends, as n counts through the whole picture. */
        if (rle && run == 0 && raw == 0) {
            Uint8 c;
            if (SDL_RWread(src, &c, 1, 1) != 1)
                goto cut;
            if (c & 0x80) {
                run = (c & 0x7f) + 1;
                if (SDL_RWread(src, px, 1, bytes) != bytes)
                    goto cut;
            } else {
                raw = (c & 0x7f) + 1;
            }
        }
        if (!rle || raw > 0) {
            if (SDL_RWread(src, px, 1, bytes) != bytes)
                goto cut;
            if (raw > 0)
                raw--;
        } else {
            run--;
        }
        /* File order becomes a place in the surface, whose first row is the top one: in a 4 x 3
           bottom-up picture pixel 0 goes to x = 0, y = 2. */
        int x = n % w, y = n / w;
        if (right_left)
            x = w - 1 - x;
        if (!top_down)
            y = ht - 1 - y;
        memcpy((Uint8 *)surface->pixels + y * surface->pitch + bytes * x, px, bytes);
    }
    return surface;
cut:
    SDL_FreeSurface(surface);
    IMG_SetError("The TGA file is cut short");
    return NULL;
}

SDL_Surface *IMG_Load_RW(SDL_RWops *src, int freesrc)
{
    if (src == NULL) {
        IMG_SetError("Passed a NULL data source");
        return NULL;
    }
    /* The picture may begin in the middle of a stream, so the rewinds below go back to this
       position and not to 0; the decoders read the signature again themselves. */
    int start = SDL_RWtell(src);
    unsigned char magic[8];
    SDL_Surface *surface = NULL;
    if (SDL_RWread(src, magic, 1, 8) == 8 && png_sig_cmp(magic, 0, 8) == 0) {
        SDL_RWseek(src, start, RW_SEEK_SET);
        surface = load_png(src);
    } else if (memcmp(magic, "BM", 2) == 0) {
        SDL_RWseek(src, start, RW_SEEK_SET);
        surface = SDL_LoadBMP_RW(src, 0);
    } else {
        IMG_SetError("Unsupported image format");
    }
    /* Also closes after a failed decode, so a caller passing non-zero must not touch the stream
       again. */
    if (freesrc)
        SDL_RWclose(src);
    return surface;
}

SDL_Surface *IMG_Load(const char *file)
{
    SDL_RWops *src = SDL_RWFromFile(file, "rb");
    /* SDL_RWFromFile has already set the error, which IMG_GetError reads as well. */
    if (src == NULL)
        return NULL;
    return IMG_Load_RW(src, 1);
}
