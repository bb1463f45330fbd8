// PNG writing: 8-bit RGB and RGBA pictures in the simplest valid form (stored deflate
// blocks, no filtering), so that the engine needs no compression library and
// the same pixels always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 (as in PNG chunks and zip) of `n` bytes, continuing from `crc` (0 to start).
uint32_t png_crc32(uint32_t crc, const uint8_t *data, size_t n);
// Adler-32 (as in zlib streams) of `n` bytes, continuing from `adler` (1 to start).
uint32_t png_adler32(uint32_t adler, const uint8_t *data, size_t n);
// Writes a w x h picture of RGB bytes, top row first, to `path`. Returns 0 on
// success, -1 when the file cannot be written (errno tells why) or the size is
// empty or too large for one PNG.
int png_write_rgb(const char *path, uint32_t w, uint32_t h, const uint8_t *rgb);
// The same for RGBA bytes (straight, not premultiplied alpha).
int png_write_rgba(const char *path, uint32_t w, uint32_t h, const uint8_t *rgba);
