// Writes the engine's built-in font as a sprite sheet that games cut into
// frames: font_sheet OUT.png (scripts/make-font-sheet makes support/font.png).
// The glyphs come from the engine's own table, so the sheet and the error
// screen always show the same letters.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "font.h"
#include "png.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(FONT_SHEET_W) * FONT_SHEET_H * 4);
    font_sheet_rgba(rgba.data());
    if (png_write_rgba(argv[1], FONT_SHEET_W, FONT_SHEET_H, rgba.data()) != 0) {
        fprintf(stderr, "font_sheet: cannot write %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    return 0;
}
