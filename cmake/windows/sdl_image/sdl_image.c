/* PNG, BMP and TGA decoding behind SDL_image 1.2's interface (see SDL_image.h). */
#include "SDL_image.h"

#include <png.h>
#include <setjmp.h>
#include <string.h>

static const SDL_version linked = {SDL_IMAGE_MAJOR_VERSION, SDL_IMAGE_MINOR_VERSION,
                                   SDL_IMAGE_PATCHLEVEL};

const SDL_version *IMG_Linked_Version(void)
{
    return &linked;
}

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
    if (SDL_RWread(src, data, 1, (int)size) != (int)size)
        png_error(png, "Read error");
}

static void png_fail(png_structp png, png_const_charp msg)
{
    IMG_SetError("Error reading the PNG file: %s", msg);
    longjmp(png_jmpbuf(png), 1);
}

static SDL_Surface *load_png(SDL_RWops *src)
{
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
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    surface = SDL_CreateRGBSurface(SDL_SWSURFACE, (int)w, (int)h, 32, 0x000000ff, 0x0000ff00,
                                   0x00ff0000, 0xff000000);
    if (surface == NULL)
        png_error(png, "Out of memory");
    rows = (png_bytep *)malloc(sizeof(png_bytep) * (h > 0 ? h : 1));
    if (rows == NULL)
        png_error(png, "Out of memory");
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

/* One TGA pixel of `bytes` bytes (little-endian BGR(A), 15/16-bit 5-5-5 with
   bit 15 as alpha when the header gives one alpha bit, or an index/grey
   byte) as RGBA bytes. */
static void tga_pixel(const Uint8 *p, int bytes, int type, int alpha_bits, const Uint8 *palette,
                      Uint8 out[4])
{
    if (type == 1 || type == 9) {
        memcpy(out, palette + 4 * p[0], 4);
    } else if (type == 3 || type == 11) {
        out[0] = out[1] = out[2] = p[0];
        out[3] = 0xff;
    } else if (bytes == 2) {
        unsigned v = p[0] | (p[1] << 8);
        out[0] = (Uint8)(((v >> 10) & 31) * 255 / 31);
        out[1] = (Uint8)(((v >> 5) & 31) * 255 / 31);
        out[2] = (Uint8)((v & 31) * 255 / 31);
        out[3] = (alpha_bits == 1 && !(v & 0x8000)) ? 0 : 0xff;
    } else {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = bytes == 4 ? p[3] : 0xff;
    }
}

SDL_Surface *IMG_LoadTGA_RW(SDL_RWops *src)
{
    Uint8 h[18];
    if (src == NULL || SDL_RWread(src, h, 1, 18) != 18) {
        IMG_SetError("Error reading the TGA header");
        return NULL;
    }
    int type = h[2], cmap_type = h[1];
    int cmap_first = h[3] | (h[4] << 8), cmap_len = h[5] | (h[6] << 8), cmap_bits = h[7];
    int w = h[12] | (h[13] << 8), ht = h[14] | (h[15] << 8), depth = h[16];
    int top_down = (h[17] & 0x20) != 0, right_left = (h[17] & 0x10) != 0;
    int alpha_bits = h[17] & 0x0f, rle = type >= 9, bytes = (depth + 7) / 8;
    int known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    if (!known || bytes < 1 || bytes > 4 || cmap_type > 1 || w == 0 || ht == 0) {
        IMG_SetError("Unsupported TGA file");
        return NULL;
    }
    if (h[0] > 0)
        SDL_RWseek(src, h[0], RW_SEEK_CUR);
    /* The colour map, as RGBA entries at their indices. */
    Uint8 palette[256 * 4];
    memset(palette, 0, sizeof palette);
    if (cmap_type == 1) {
        int eb = (cmap_bits + 7) / 8;
        for (int i = 0; i < cmap_len; i++) {
            Uint8 e[4] = {0, 0, 0, 0}, rgba[4];
            if (eb < 2 || eb > 4 || SDL_RWread(src, e, 1, eb) != eb) {
                IMG_SetError("Error reading the TGA colour map");
                return NULL;
            }
            tga_pixel(e, eb, 2, cmap_bits == 16 ? 1 : 0, NULL, rgba);
            if (cmap_first + i < 256)
                memcpy(palette + 4 * (cmap_first + i), rgba, 4);
        }
    }
    SDL_Surface *surface = SDL_CreateRGBSurface(SDL_SWSURFACE, w, ht, 32, 0x000000ff, 0x0000ff00,
                                                0x00ff0000, 0xff000000);
    if (surface == NULL)
        return NULL;
    Uint8 px[4] = {0, 0, 0, 0};
    int run = 0, raw = 0;
    for (int n = 0; n < w * ht; n++) {
        if (!rle || (run == 0 && raw == 0)) {
            if (rle) {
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
        }
        if (!rle || raw > 0) {
            if (SDL_RWread(src, px, 1, bytes) != bytes)
                goto cut;
            if (raw > 0)
                raw--;
        } else {
            run--;
        }
        int x = n % w, y = n / w;
        if (right_left)
            x = w - 1 - x;
        if (!top_down)
            y = ht - 1 - y;
        tga_pixel(px, bytes, type, alpha_bits, palette,
                  (Uint8 *)surface->pixels + y * surface->pitch + 4 * x);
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
    if (freesrc)
        SDL_RWclose(src);
    return surface;
}

SDL_Surface *IMG_Load(const char *file)
{
    SDL_RWops *src = SDL_RWFromFile(file, "rb");
    if (src == NULL)
        return NULL;
    return IMG_Load_RW(src, 1);
}
