// Image files a game ships, read with their headers checked before a decoder
// sees them. The engine reads PNG, JPEG, BMP (uncompressed or with bit
// fields), TGA and GIF, told apart by their content, never by the file's
// name; anything else is refused with a reason. Header fields (dimensions,
// depth, palette and data sizes) are checked against what the format allows
// and against the file's length, so that a damaged or hostile file gets a
// message instead of reaching the decoder.
#pragma once

#include <SDL.h>
#include <cstddef>
#include <cstdint>

// ---- Constants -------------------------------------------------------------

// Largest image file read (a bound on the memory a damaged name can take).
constexpr size_t IMAGE_FILE_MAX = size_t{256} << 20;

// ---- Types -----------------------------------------------------------------

// What a header says; `format` is "PNG", "JPEG", "BMP", "TGA" or "GIF".
struct ImageHeader {
    const char *format;
    uint32_t w, h;
};

// Answers whether an image of w x h pixels may be decoded; on refusal it
// writes the reason (no full stop) into why[n]. Decided before decoding.
typedef bool (*ImageFitFunc)(uint32_t w, uint32_t h, char *why, size_t n);

// Why a file gave no image.
enum ImageFailure {
    IMAGE_LOADED,     // not a failure
    IMAGE_UNREADABLE, // the file cannot be opened or read (missing, a folder)
    IMAGE_REFUSED,    // read, but refused: the reason is written
};

// ---- Operations ------------------------------------------------------------

// Checks the header of an image held in memory: 1 with *hdr filled, or 0
// with the reason written into why[n] (no full stop).
int image_check(const void *buf, size_t len, ImageHeader *hdr, char *why, size_t n);
// Decodes an image held in memory after image_check and `fits` (null: any
// size image_check accepts). Null with the reason in why[n] on refusal.
// Thread-safe as long as `fits` is.
SDL_Surface *image_decode(const void *buf, size_t len, ImageFitFunc fits, char *why, size_t n);
// Reads and decodes the file `path`. Null on failure, with *failure telling
// which kind and why[n] the reason (for IMAGE_UNREADABLE the system's text).
SDL_Surface *image_load(const char *path, ImageFitFunc fits, char *why, size_t n,
                        ImageFailure *failure);
