/* The part of SDL_image 1.2's interface the engine uses, for Windows builds
   made where the SDL_image source cannot be fetched: PNG, BMP and TGA files. */
#ifndef SDL_IMAGE_H
#define SDL_IMAGE_H

#include "SDL.h"
#include "SDL_version.h"
#include "begin_code.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SDL_IMAGE_MAJOR_VERSION 1
#define SDL_IMAGE_MINOR_VERSION 2
#define SDL_IMAGE_PATCHLEVEL 12

typedef enum {
    IMG_INIT_JPG = 0x00000001,
    IMG_INIT_PNG = 0x00000002,
    IMG_INIT_TIF = 0x00000004,
    IMG_INIT_WEBP = 0x00000008
} IMG_InitFlags;

/* Returns the flags of the formats that are available: PNG only here. */
extern DECLSPEC int SDLCALL IMG_Init(int flags);
extern DECLSPEC void SDLCALL IMG_Quit(void);
extern DECLSPEC const SDL_version *SDLCALL IMG_Linked_Version(void);
/* Decodes a PNG, BMP or TGA stream into a surface (32-bit RGBA for PNG); closes
   the stream when freesrc is non-zero. NULL with IMG_GetError() set on failure. */
extern DECLSPEC SDL_Surface *SDLCALL IMG_Load_RW(SDL_RWops *src, int freesrc);
extern DECLSPEC SDL_Surface *SDLCALL IMG_Load(const char *file);
/* The decoder of one format, whatever the stream holds; the stream stays open.
   JPEG and GIF are not decoded here: they fail with IMG_GetError() saying so. */
extern DECLSPEC SDL_Surface *SDLCALL IMG_LoadPNG_RW(SDL_RWops *src);
extern DECLSPEC SDL_Surface *SDLCALL IMG_LoadBMP_RW(SDL_RWops *src);
extern DECLSPEC SDL_Surface *SDLCALL IMG_LoadTGA_RW(SDL_RWops *src);
extern DECLSPEC SDL_Surface *SDLCALL IMG_LoadJPG_RW(SDL_RWops *src);
extern DECLSPEC SDL_Surface *SDLCALL IMG_LoadGIF_RW(SDL_RWops *src);

#define IMG_SetError SDL_SetError
#define IMG_GetError SDL_GetError

#ifdef __cplusplus
}
#endif
#include "close_code.h"

#endif
