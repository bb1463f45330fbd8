/* PNG and BMP decoding behind SDL_image 1.2's interface (see SDL_image.h). */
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
