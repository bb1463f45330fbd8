// The error screen's picture: the position line first (from the handler's
// report, or else from the message's own "file:line:" prefix) in yellow, the
// message below it in white, on the screen's background.
#include <gtest/gtest.h>

#include "errscreen.h"
#include "gl_fixture.h"

class ErrScreenDraw : public GLFixture
{
  protected:
    // Colour at (x, y) counted from the top left of the 64 x 64 picture.
    static uint32_t at(int x, int y) { return rgb_of(pixel(x, H - 1 - y)); }
};

TEST_F(ErrScreenDraw, ThePositionComesFirstThenTheMessage)
{
    const uint32_t yellow = rgba(255, 220, 64) & 0xFFFFFF, white = 0xFFFFFF;
    const uint32_t background = rgba(24, 32, 96) & 0xFFFFFF;
    struct Case {
        const char *what;
        ErrScreenReport report;
        uint32_t line1, line2; // at a set pixel of an 's' in the first cell of each line
    };
    // Short texts: the 64-pixel screen holds 9 cells a line.
    const Case cases[] = {
        {"handler's position",
         {"boom", "s.lua:3", "error_handler():\nstack", nullptr},
         yellow,
         white},
        {"position from the message", {"s.lua:3: x", nullptr, nullptr, nullptr}, yellow, white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        errscreen_draw(&c.report, 1);
        EXPECT_EQ(at(0, 0), background);
        // Margin 4 at scale 1: row 2 of the first glyph of line 1 is y 6, of
        // line 2 y 16; 's' and 'b' set the pixel 2 right of the glyph's edge there.
        EXPECT_EQ(at(6, 6), c.line1);
        EXPECT_EQ(at(6, 16), c.line2);
    }
}
