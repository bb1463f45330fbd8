// The built-in font as a sprite sheet: support/font.png is the glyph table's
// own picture, in the documented character order, and reads back as RGBA.
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "font.h"
#include "png.h"

static std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(FontSheet, TheShippedSheetIsTheGlyphTableInCharacterOrder)
{
    const std::string shipped = std::string(POMYL_SUPPORT_DIR) + "/font.png";
    std::vector<uint8_t> rgba(static_cast<size_t>(FONT_SHEET_W) * FONT_SHEET_H * 4);
    font_sheet_rgba(rgba.data());
    char tmpl[] = "/tmp/pomyl_font_XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(png_write_rgba(tmpl, FONT_SHEET_W, FONT_SHEET_H, rgba.data()), 0);
    EXPECT_EQ(read_file(tmpl), read_file(shipped))
        << "support/font.png differs from the glyph table: run scripts/make-font-sheet";
    unlink(tmpl);

    // Decoded: 16 cells of 6 x 10 to a row, cell i showing character 32 + i
    // at its top-left corner in opaque white, the box in cell 95, and
    // nothing (alpha 0) anywhere else.
    SDL_Surface *s = IMG_Load(shipped.c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    ASSERT_EQ(s->w, 96);
    ASSERT_EQ(s->h, 60);
    ASSERT_EQ(s->format->BytesPerPixel, 4);
    SDL_LockSurface(s);
    int wrong = 0;
    for (int cell = 0; cell < 96; cell++) {
        const unsigned char c = static_cast<unsigned char>(32 + cell);
        for (int y = 0; y < 10; y++) {
            for (int x = 0; x < 6; x++) {
                const int px = (cell % 16) * 6 + x, py = (cell / 16) * 10 + y;
                Uint32 v = *reinterpret_cast<const Uint32 *>(
                    static_cast<const uint8_t *>(s->pixels) + py * s->pitch + px * 4);
                Uint8 r, g, b, a;
                SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
                const bool set = font_pixel(c, x, y) != 0;
                if (a != (set ? 255 : 0) || (set && (r & g & b) != 255))
                    wrong++;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
}
