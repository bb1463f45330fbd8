// PNG writing with stored (uncompressed) deflate blocks.
#include "png.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// ---- Constants -------------------------------------------------------------

static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t STORED_BLOCK_MAX = 65535;             // longest stored deflate block
constexpr uint32_t ROW_BYTES_MAX = (UINT32_MAX - 1) / 3; // keeps a row's size in 32 bits

// ---- Checksums -------------------------------------------------------------

uint32_t png_crc32(uint32_t crc, const uint8_t *data, size_t n)
{
    static uint32_t table[256];
    static bool ready;
    if (!ready) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < n; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t png_adler32(uint32_t adler, const uint8_t *data, size_t n)
{
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (n > 0) {
        // 5552 bytes is the most that cannot overflow b before the reduction.
        size_t chunk = n < 5552 ? n : 5552;
        n -= chunk;
        while (chunk-- > 0) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

// ---- Helpers ---------------------------------------------------------------

static void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A chunk whose data is written by the caller in pieces: begin, data, end.
struct Chunk {
    FILE *f;
    uint32_t crc;
};

static void chunk_begin(Chunk *c, uint32_t length, const char type[4])
{
    uint8_t head[8];
    put_be32(head, length);
    for (int i = 0; i < 4; i++)
        head[4 + i] = static_cast<uint8_t>(type[i]);
    fwrite(head, 1, 8, c->f);
    c->crc = png_crc32(0, head + 4, 4);
}

static void chunk_data(Chunk *c, const uint8_t *data, size_t n)
{
    fwrite(data, 1, n, c->f);
    c->crc = png_crc32(c->crc, data, n);
}

static void chunk_end(Chunk *c)
{
    uint8_t tail[4];
    put_be32(tail, c->crc);
    fwrite(tail, 1, 4, c->f);
}

// ---- Writing ---------------------------------------------------------------

// Writes 8-bit pixels of `channels` bytes: 3 (RGB) or 4 (RGBA).
static int write_png(const char *path, uint32_t w, uint32_t h, const uint8_t *rgb, int channels)
{
    if (w == 0 || h == 0 || w > ROW_BYTES_MAX / static_cast<uint32_t>(channels)) {
        errno = EINVAL;
        return -1;
    }
    // The image data: every row is a filter byte (0, none) and its pixels.
    const uint64_t row = 1 + static_cast<uint64_t>(channels) * w;
    const uint64_t raw = row * h;
    const uint64_t blocks = raw == 0 ? 1 : (raw + STORED_BLOCK_MAX - 1) / STORED_BLOCK_MAX;
    const uint64_t zlen = 2 + raw + 5 * blocks + 4; // header, blocks, Adler-32
    if (zlen > 0x7FFFFFFF) {                        // a chunk's length has 31 bits
        errno = EFBIG;
        return -1;
    }
    FILE *f = fopen(path, "wb");
    if (f == nullptr)
        return -1;
    fwrite(SIGNATURE, 1, sizeof SIGNATURE, f);

    Chunk c = {f, 0};
    uint8_t ihdr[13];
    put_be32(ihdr, w);
    put_be32(ihdr + 4, h);
    ihdr[8] = 8;                     // bits per channel
    ihdr[9] = channels == 4 ? 6 : 2; // colour type: RGBA or RGB
    ihdr[10] = 0;                    // deflate
    ihdr[11] = 0;                    // adaptive filtering (every row says "none")
    ihdr[12] = 0;                    // not interlaced
    chunk_begin(&c, 13, "IHDR");
    chunk_data(&c, ihdr, 13);
    chunk_end(&c);

    chunk_begin(&c, static_cast<uint32_t>(zlen), "IDAT");
    const uint8_t zhead[2] = {0x78, 0x01}; // deflate, 32 KB window, no dictionary
    chunk_data(&c, zhead, 2);
    uint32_t adler = 1;
    uint64_t left = raw;   // image bytes still to write
    uint32_t in_block = 0; // bytes still open in the current stored block
    uint32_t x = 0, y = 0; // next byte: position in row y (0 is the filter byte)
    const uint32_t row32 = static_cast<uint32_t>(row);
    while (left > 0) {
        if (in_block == 0) {
            in_block = left < STORED_BLOCK_MAX ? static_cast<uint32_t>(left) : STORED_BLOCK_MAX;
            const uint8_t last = left == in_block ? 1 : 0;
            const uint8_t head[5] = {
                last, static_cast<uint8_t>(in_block), static_cast<uint8_t>(in_block >> 8),
                static_cast<uint8_t>(~in_block), static_cast<uint8_t>(~in_block >> 8)};
            chunk_data(&c, head, 5);
        }
        uint32_t n;
        if (x == 0) {
            const uint8_t filter = 0;
            chunk_data(&c, &filter, 1);
            adler = png_adler32(adler, &filter, 1);
            n = 1;
        } else {
            n = row32 - x < in_block ? row32 - x : in_block;
            const uint8_t *p = rgb + static_cast<size_t>(y) * (row32 - 1) + (x - 1);
            chunk_data(&c, p, n);
            adler = png_adler32(adler, p, n);
        }
        x += n;
        if (x == row32) {
            x = 0;
            y++;
        }
        in_block -= n;
        left -= n;
    }
    uint8_t ztail[4];
    put_be32(ztail, adler);
    chunk_data(&c, ztail, 4);
    chunk_end(&c);

    chunk_begin(&c, 0, "IEND");
    chunk_end(&c);

    const bool failed = ferror(f) != 0;
    const int saved = errno;
    if (fclose(f) != 0 || failed) {
        errno = failed ? saved : errno;
        return -1;
    }
    return 0;
}

int png_write_rgb(const char *path, uint32_t w, uint32_t h, const uint8_t *rgb)
{
    return write_png(path, w, h, rgb, 3);
}

int png_write_rgba(const char *path, uint32_t w, uint32_t h, const uint8_t *rgba)
{
    return write_png(path, w, h, rgba, 4);
}
