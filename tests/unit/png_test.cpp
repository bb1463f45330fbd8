// PNG writing: the checksums against their published check values, and
// pictures read back through SDL_image, including ones whose image data spans
// several stored blocks with rows cut across block borders.
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "png.h"

TEST(Png, ChecksumsGiveTheirCheckValues)
{
    const char *digits = "123456789";
    const uint8_t *d = reinterpret_cast<const uint8_t *>(digits);
    EXPECT_EQ(png_crc32(0, d, 9), 0xCBF43926u);
    EXPECT_EQ(png_crc32(png_crc32(0, d, 4), d + 4, 5), 0xCBF43926u); // in pieces
    const char *wiki = "Wikipedia";
    EXPECT_EQ(png_adler32(1, reinterpret_cast<const uint8_t *>(wiki), 9), 0x11E60398u);
    // Long input crosses the reduction interval: 100000 bytes of 0xFF.
    std::vector<uint8_t> ff(100000, 0xFF);
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < ff.size(); i++) {
        a = (a + 0xFF) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(png_adler32(1, ff.data(), ff.size()), (b << 16) | a);
}

// A picture with a different colour in every pixel, read back pixel by pixel.
static void round_trip(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(w) * h);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<uint8_t>(i * 7 + i / 251);
    char path[] = "/tmp/pomyl_png_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(png_write_rgb(path, w, h, rgb.data()), 0);
    SDL_Surface *s = IMG_Load(path);
    unlink(path);
    ASSERT_NE(s, nullptr) << w << "x" << h << ": " << IMG_GetError();
    ASSERT_EQ(static_cast<uint32_t>(s->w), w);
    ASSERT_EQ(static_cast<uint32_t>(s->h), h);
    ASSERT_EQ(s->format->BytesPerPixel, 3);
    SDL_LockSurface(s);
    size_t mismatches = 0;
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t *row = static_cast<const uint8_t *>(s->pixels) + y * s->pitch;
        for (uint32_t x = 0; x < w; x++) {
            Uint8 r, g, b;
            Uint32 px = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
            SDL_GetRGB(px, s->format, &r, &g, &b);
            const uint8_t *want = &rgb[3 * (static_cast<size_t>(y) * w + x)];
            mismatches += r != want[0] || g != want[1] || b != want[2];
        }
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    EXPECT_EQ(mismatches, 0u) << w << "x" << h;
}

TEST(Png, PicturesReadBackExactly)
{
    round_trip(1, 1);
    round_trip(3, 2);
    round_trip(640, 480); // 14 stored blocks, rows cut at their borders
    round_trip(10000, 3); // rows longer than half a block
    round_trip(2, 20000); // thousands of rows per block
}

TEST(Png, RefusesEmptyPicturesAndUnwritablePaths)
{
    uint8_t px[3] = {1, 2, 3};
    EXPECT_EQ(png_write_rgb("/tmp/pomyl_png_empty.png", 0, 1, px), -1);
    EXPECT_EQ(png_write_rgb("/tmp/pomyl_png_empty.png", 1, 0, px), -1);
    EXPECT_EQ(access("/tmp/pomyl_png_empty.png", F_OK), -1); // nothing written
    EXPECT_EQ(png_write_rgb("/nonexistent-dir/x.png", 1, 1, px), -1);
    EXPECT_EQ(errno, ENOENT);
}
