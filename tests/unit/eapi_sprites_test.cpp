// The script API's sprite lists, frames, flips and drawing into textures,
// driven from Lua against a real OpenGL context: the arguments and messages of
// every function, their native twins, and pictures read back from the window
// and from the textures drawn into.
#include "eapi_fixture.h"
#include "gl_fixture.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "eapi_C.h"
#include "eapi_check.h"
#include "font.h"
#include "mem.h"
#include "render.h"
#include "spritelist.h"
#include "texture.h"
#include "window.h"
#include "fatal_trap.h"

namespace
{

// The sprite sheet: 32 x 16 texels, 4 x 2 cells of 8 x 8 numbered row by row
// from the top left. Each cell has four 4 x 4 quadrants of their own colour,
// so that a cell, and which way round it is shown, can be read from a picture.
constexpr int SHEET_W = 32, SHEET_H = 16, CELL = 8;
enum Quadrant { TL, TR, BL, BR };

constexpr uint32_t cell_colour(int cell, int quadrant)
{
    return rgba(16 + 28 * cell, 32 + 64 * quadrant, 240 - 28 * cell);
}

std::vector<uint32_t> sheet_pixels()
{
    std::vector<uint32_t> px(SHEET_W * SHEET_H);
    for (int y = 0; y < SHEET_H; y++) {
        for (int x = 0; x < SHEET_W; x++) {
            int cell = (y / CELL) * 4 + x / CELL;
            int quadrant = ((y % CELL) / 4) * 2 + (x % CELL) / 4;
            px[y * SHEET_W + x] = cell_colour(cell, quadrant);
        }
    }
    return px;
}

template <typename Proc> void get_proc(Proc *proc, const char *name)
{
    *proc = reinterpret_cast<Proc>(SDL_GL_GetProcAddress(name));
}

class EapiSprites : public EapiFixture
{
  protected:
    static constexpr int W = 64, H = 64; // window and virtual screen

    void SetUp() override
    {
        EapiFixture::SetUp();
        test_pool_resize(&mp_texture, 32);
        test_pool_resize(&mp_sprite, 64);
        config.screen_width = W;
        config.screen_height = H;
        height_offset = 0;
        outsideView = 0;

        unsetenv("SDL_VIDEODRIVER"); // the X driver, not a dummy left by an input test
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        ASSERT_NE(SDL_SetVideoMode(W, H, 0, SDL_OPENGL), nullptr) << SDL_GetError();
        pin_gl_driver();
        // The entry points the window code fetches, and the start-up drawing state.
        get_proc(&glGenerateMipmap, "glGenerateMipmapEXT");
        get_proc(&glGenFramebuffers, "glGenFramebuffersEXT");
        get_proc(&glBindFramebuffer, "glBindFramebufferEXT");
        get_proc(&glFramebufferTexture2D, "glFramebufferTexture2DEXT");
        get_proc(&glDeleteFramebuffers, "glDeleteFramebuffersEXT");
        ASSERT_NE(glGenFramebuffers, nullptr) << "Mesa offers framebuffer objects";
        main_framebuffer = 0; // drawing into a texture returns to the window
        init_drawing_state();
        blend_mode_current = TILE_BLEND_SOURCE;
        blend_mode_default = TILE_BLEND_SOURCE;

        char tmpl[] = "/tmp/pomyl_sprites_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        sheet = write_bmp("sheet.bmp", SHEET_W, SHEET_H, sheet_pixels());
        lua_pushstring(L, sheet.c_str());
        lua_setglobal(L, "sheet");
        lua_pushstring(L, dir.c_str());
        lua_setglobal(L, "dir");
        ok(WORLD_AND_BODY);
        ok("cam = eapi.NewCamera(w, {0, 0}, {64, 64})");
    }

    void TearDown() override
    {
        EapiFixture::TearDown();
        engine_reset(); // textures go while the context is open
        glGenerateMipmap = nullptr;
        glGenFramebuffers = nullptr;
        glBindFramebuffer = nullptr;
        glFramebufferTexture2D = nullptr;
        glDeleteFramebuffers = nullptr;
        SDL_Quit();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // Writes a 24-bit BMP of w x h from px (rows top first) into the scratch
    // folder and returns its path.
    std::string write_bmp(const std::string &file, int w, int h, const std::vector<uint32_t> &px)
    {
        SDL_Surface *s =
            SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
        for (int y = 0; y < h; y++) {
            auto *row = static_cast<uint8_t *>(s->pixels) + y * s->pitch;
            for (int x = 0; x < w; x++) {
                uint32_t c = px[y * w + x];
                row[3 * x] = c & 0xFF;
                row[3 * x + 1] = (c >> 8) & 0xFF;
                row[3 * x + 2] = (c >> 16) & 0xFF;
            }
        }
        std::string p = dir + "/" + file;
        EXPECT_EQ(SDL_SaveBMP(s, p.c_str()), 0);
        SDL_FreeSurface(s);
        return p;
    }

    // One frame of the engine: clear, then every enabled camera, into the window.
    static void draw()
    {
        render_clear();
        for (Camera *c = cam_list; c != nullptr; c = c->next) {
            if (!c->disabled)
                render(c);
        }
    }

    static uint32_t pixel(int x, int y)
    {
        uint8_t b[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, b);
        return b[0] | (b[1] << 8) | (b[2] << 16) | 0xFF000000u;
    }

    // The tile drawn 16 x 16 with its lower-left corner at world (x, y) shows
    // `cell` of the sheet, mirrored left to right (fx) and top to bottom (fy)
    // as asked. The camera (64 x 64 at the origin) puts world (0, 0) at window
    // pixel (32, 32); each texel covers 2 x 2 pixels.
    static ::testing::AssertionResult shows_cell(int cell, int x, int y, bool fx = false,
                                                 bool fy = false)
    {
        static const int probe[4][2] = {{4, 12}, {12, 12}, {4, 4}, {12, 4}}; // TL, TR, BL, BR
        for (int q = 0; q < 4; q++) {
            int source = q ^ (fx ? 1 : 0) ^ (fy ? 2 : 0);
            uint32_t got = pixel(32 + x + probe[q][0], 32 + y + probe[q][1]);
            uint32_t want = cell_colour(cell, source);
            if (got != want) {
                char buf[120];
                snprintf(buf, sizeof buf, "quadrant %d: got 0x%08x, want 0x%08x (cell %d)", q, got,
                         want, cell);
                return ::testing::AssertionFailure() << buf;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // A coloured, untextured tile.
    static Tile *solid_tile(Body *b, vect_f pos, vect_f size, uint32_t colour, float depth = 0)
    {
        Tile *t = tile_new(b, pos, size, depth, 0);
        tile_set_color(t, colour);
        return t;
    }

    // The RGB texels of a texture's level (rows top first, as stored).
    static std::vector<uint8_t> texels(Texture *tex, int level = 0)
    {
        texture_bind(tex);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    static uint32_t texel(const std::vector<uint8_t> &t, int pitch, int x, int y)
    {
        const uint8_t *p = &t[(y * pitch + x) * 3];
        return p[0] | (p[1] << 8) | (p[2] << 16) | 0xFF000000u;
    }

    std::string dir, sheet;
};

// ---- Arguments, checks and messages ----------------------------------------------

TEST_F(EapiSprites, RefusalsNameTheConditionAndWhatWasWrong)
{
    ok("sl3 = eapi.ChopImage(sheet, {8, 8}, 0, 3)\n"
       "one = eapi.NewSpriteList(sheet)\n"
       "t = eapi.NewTile(b, nil, {16, 16}, sl3)\n"
       "plain = eapi.NewTile(b, nil, {16, 16})");
    // A sheet with more cells than one list holds.
    std::string big = write_bmp("big.bmp", 64, 32, std::vector<uint32_t>(64 * 32, rgba(1, 2, 3)));
    ok("big = '" + big + "'");
    const std::string missing = dir + "/missing.png";
    struct Case {
        std::string code, message;
    } cases[] = {
        // Texture specifications.
        {"eapi.NewSpriteList(42)",
         "Texture name should either be a filename string (e.g., \"path/to/file.png\") or a "
         "table with both filename and filter setting (e.g., {\"path/to/file.png\", "
         "filter=true}."},
        {"eapi.DrawToTexture(true)", "Texture name should either be a filename string (e.g., "
                                     "\"path/to/file.png\") or a table with both filename and "
                                     "filter setting (e.g., {\"path/to/file.png\", filter=true}."},
        {"eapi.NewSpriteList({filter = true})",
         "Assertion `filename` failed: Missing image filename. Make sure it's given correctly "
         "like this: {\"path/to/image\", filter=true/false}."},
        {"eapi.ChopImage({sheet, filter = 1}, {8, 8})",
         "Assertion `lua_isnil(L, -1) || lua_isboolean(L, -1)` failed: `filter` flag should be "
         "a boolean value."},
        {"eapi.NewSpriteList({sheet, intensity = 'yes'})",
         "Assertion `lua_isnil(L, -1) || lua_isboolean(L, -1)` failed: `intensity` flag should "
         "be a boolean value."},
        {"eapi.NewSpriteList('')",
         "Assertion `name[0] != '\\0'` failed: Texture name must not be empty."},
        {"eapi.DrawToTexture({string.rep('a', 128)})",
         "Assertion `strlen(name) < sizeof(tex->name)` failed: Texture name "
         "`aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...` has 128 characters; at most 127 fit."},
        {"eapi.NewSpriteList(dir .. '/missing.png', {l = 0, r = 1, b = 1, t = 0})",
         "Assertion `tex != NULL` failed: Unable to load texture image `" + missing +
             "` (not found)."},
        // NewSpriteList's frames.
        {"eapi.NewSpriteList(sheet, {1, 2, 3})",
         "Assertion `lua_objlen(L, i) == 2` failed: Expected {{s, t}, {w, h}}."},
        {"eapi.NewSpriteList(sheet, {{0, 0}, {'a', 8}})",
         "Assertion `lua_isnumber(L, -2) && lua_isnumber(L, -1)` failed: Expected two integer "
         "values."},
        {"eapi.NewSpriteList(sheet, {l = 8, r = 8, b = 8, t = 0})",
         "Assertion `frame.r > frame.l && frame.b > frame.t` failed: Frame 1 {l=8, r=8, b=8, "
         "t=0} is empty or inverted: it needs r > l and b > t (t is the top row)."},
        {"eapi.NewSpriteList(sheet, {{0, 0}, {8, 8}}, {{0, 8}, {8, -8}})",
         "Assertion `frame.r > frame.l && frame.b > frame.t` failed: Frame 2 {l=0, r=8, b=0, "
         "t=8} is empty or inverted: it needs r > l and b > t (t is the top row)."},
        {"eapi.NewSpriteList(sheet, {{32760, 0}, {16, 8}})",
         "Assertion `frame edges within INT16_MIN..INT16_MAX` failed: Frame 1 {l=32760, "
         "r=32776, b=8, t=0} reaches beyond the texel range -32768..32767."},
        {"local f = {} for i = 1, 101 do f[i] = {{0, 0}, {8, 8}} end\n"
         "eapi.NewSpriteList(sheet, unpack(f))",
         "Assertion `num_frames <= max_frames` failed: Too many frames (101); a sprite list "
         "made this way holds at most 100."},
        // ChopImage's cells.
        {"eapi.ChopImage(sheet, {0, 8})",
         "Assertion `size.x > 0 && size.y > 0` failed: Cell size must be positive, got {0, 8}."},
        {"eapi.ChopImage(sheet, {8, -8})", "Assertion `size.x > 0 && size.y > 0` failed: Cell "
                                           "size must be positive, got {8, -8}."},
        {"eapi.ChopImage(sheet, {8, 8}, 0, 0, 0, {-1, 0})",
         "Assertion `gap.x >= 0 && gap.y >= 0` failed: Gap between cells must not be negative, "
         "got {-1, 0}."},
        {"eapi.ChopImage(sheet, {8, 8}, 8)",
         "Assertion `sentinel <= num_rows * num_cols && first < sentinel` failed: Image is "
         "missing frames."},
        {"eapi.ChopImage(sheet, {40, 8})", // wider than the sheet: no cell at all
         "Assertion `sentinel <= num_rows * num_cols && first < sentinel` failed: Image is "
         "missing frames."},
        {"eapi.ChopImage(sheet, {8, 8}, 0, 5, 1)", // cells 0, 2, 4, 6, 8: the last is missing
         "Assertion `sentinel <= num_rows * num_cols && first < sentinel` failed: Image is "
         "missing frames."},
        {"eapi.ChopImage(sheet, {8, 8}, 4294967295, 4294967295, 4294967295)", // no wrapping
         "Assertion `sentinel <= num_rows * num_cols && first < sentinel` failed: Image is "
         "missing frames."},
        {"eapi.ChopImage(big, {1, 1})", "Assertion `num_frames <= max_frames` failed: Too many "
                                        "frames (2048); a sprite list made this way holds at "
                                        "most 1024."},
        // Frames of tiles.
        {"eapi.SetFrame(plain, 0)",
         "Assertion `t->sprite_list` failed: Cannot set frame because tile has no sprite-list."},
        {"eapi.SetFrame(t, 3)", "Assertion `frame_index < t->sprite_list->num_frames` failed: "
                                "Frame index (3) out of range [0..3]"},
        {"eapi.GetFrame(b)", "Assertion `((t) && ((Tile *)(t))->objtype == OBJTYPE_TILE)` "
                             "failed: Invalid Tile object; looks more like `Body`."},
        {"eapi.Animate(plain, eapi.ANIM_LOOP, 10)",
         "Assertion `((t->sprite_list) && ((SpriteList *)(t->sprite_list))->objtype == "
         "OBJTYPE_SPRITELIST && ((SpriteList *)(t->sprite_list))->tex && ((SpriteList "
         "*)(t->sprite_list))->frames && ((SpriteList *)(t->sprite_list))->num_frames > 0)` "
         "failed: Invalid SpriteList object; looks more like `(unknown: NULL)`"},
        {"eapi.Animate(t, eapi.ANIM_LOOP, 0)",
         "Assertion `FPS != 0.0` failed: Zero frames per second."},
        {"eapi.Animate(t, eapi.ANIM_CLAMP_EASEIN, 10)",
         "Assertion `type <= ANIM_REVERSE_CLAMP && ((PROP_MODES_TILE_FRAME >> type) & 1)` "
         "failed: Invalid animation type: (2)."},
        {"eapi.AnimateFrame(t, 9, nil, nil, nil, 1)",
         "Assertion `type <= ANIM_REVERSE_CLAMP && ((PROP_MODES_TILE_FRAME >> type) & 1)` "
         "failed: Invalid animation type: (9)."},
        {"eapi.AnimateFrame(t, eapi.ANIM_CLAMP, 0, 3, nil, 1)",
         "Assertion `end < num_frames` failed: End frame number (3) out of range. SpriteList "
         "has 3 frames."},
        {"eapi.AnimateFrame(t, eapi.ANIM_CLAMP, 0, -1, nil, 1)",
         "Assertion `end < num_frames` failed: End frame number (-1) out of range. SpriteList "
         "has 3 frames."},
        {"eapi.AnimateFrame(t, eapi.ANIM_CLAMP, 5, nil, nil, 1)",
         "Assertion `start >= 0 && start < num_frames` failed: Start frame number (5) out of "
         "range. SpriteList has 3 frames."},
        {"eapi.AnimateFrame(t, eapi.ANIM_LOOP, nil, nil, nil, 0)",
         "Assertion `duration > 0 || (type != ANIM_LOOP && type != ANIM_REVERSE_LOOP)` failed: "
         "A looping animation needs a positive duration, got 0.00."},
        {"eapi.AnimateFrame(t, eapi.ANIM_LOOP)", "Received 2 arguments, expected 6."},
        {"eapi.SetAnimPos(plain, 0.5)",
         "Assertion `t->sprite_list` failed: Cannot set frame because tile has no sprite-list."},
        // Sprite lists and flips of tiles.
        {"eapi.SetSpriteList(t, b)",
         "Assertion `((sz_sprite_list) && ((SpriteList *)(sz_sprite_list))->objtype == "
         "OBJTYPE_SPRITELIST && ((SpriteList *)(sz_sprite_list))->tex && ((SpriteList "
         "*)(sz_sprite_list))->frames && ((SpriteList *)(sz_sprite_list))->num_frames > 0)` "
         "failed: Invalid SpriteList object; looks more like `Body`"},
        {"eapi.SetSpriteList(t, nil)", "Assertion `lua_islightuserdata(L, index)` failed: "
                                       "Argument 2: expected userdata, got `nil`."},
        {"eapi.FlipX(t, 1)", "Assertion `lua_isboolean(L, index)` failed: Argument 2: expected "
                             "boolean, got `number`."},
        {"eapi.FlipY(sl3)", "Assertion `((t) && ((Tile *)(t))->objtype == OBJTYPE_TILE)` failed: "
                            "Invalid Tile object; looks more like `SpriteList`."},
        {"eapi.GetSpriteList()", "Received 0 arguments, expected 1."},
        {"eapi.NewSpriteList()", "Received 0 arguments, excpected at least 1 and at most 999."},
        {"eapi.ChopImage(sheet, {8, 8}, 0, 0, 0, nil, 1)",
         "Received 7 arguments, excpected at least 2 and at most 6."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(err(c.code),
                  "t:" + std::to_string(std::count(c.code.begin(), c.code.end(), '\n') + 1) + ": " +
                      c.message)
            << c.code;

    // The texture specification's plain error comes without the log line;
    // assertions have theirs.
    err("eapi.NewSpriteList(42)");
    EXPECT_EQ(log.find("Assertion failed in"), std::string::npos) << log;
    err("eapi.NewSpriteList('')");
    EXPECT_NE(log.find("Assertion failed in src/eapi_Lua:"), std::string::npos) << log;
    // Frames that are not tables fail the script language's own type test.
    std::string msg = err("eapi.NewSpriteList(sheet, {{0, 0}, {8, 8}}, 5)");
    EXPECT_NE(msg.find("bad argument #3"), std::string::npos) << msg;
    EXPECT_NE(msg.find("table expected, got number"), std::string::npos) << msg;
    // Nothing refused left a tile changed.
    EXPECT_EQ(ok("return eapi.GetFrame(t), eapi.GetSpriteList(t) == sl3, eapi.FlipX(t), "
                 "eapi.AnimatingFrame(t), eapi.GetSpriteList(plain)"),
              "0 true false false nil");
}

TEST_F(EapiSprites, DrawingIntoATextureNeedsASizeTheDriverCanHold)
{
    config.screen_width = 0;
    EXPECT_EQ(err("eapi.DrawToTexture('canvas')"),
              "t:1: Assertion `w > 0 && h > 0` failed: Cannot draw into a texture of 0x64 pixels.");
    config.screen_width = 100000;
    EXPECT_EQ(err("eapi.DrawToTexture('canvas')"),
              "t:1: Assertion `texture_fits(w, h)` failed: A texture of 100000x64 pixels (the "
              "screen's size) is larger than the OpenGL driver can hold.");
    // Refused before anything was made.
    EXPECT_FALSE(texture_is_loaded("canvas", 0));
    config.screen_width = W;
    ok("eapi.DrawToTexture('canvas')");
    EXPECT_TRUE(texture_is_loaded("canvas", 0));
}

TEST_F(EapiSprites, ShortAnimationsWarnAndGoOn)
{
    ok("one = eapi.NewSpriteList(sheet)\n"
       "t = eapi.NewTile(b, nil, nil, one)\n"
       "eapi.Animate(t, eapi.ANIM_LOOP, 10)");
    EXPECT_NE(log.find("[WARNING] Animating sprite-list with less than 2 frames!"),
              std::string::npos)
        << log;
    EXPECT_EQ(ok("return eapi.AnimatingFrame(t), eapi.GetFrame(t)"), "true 0");
    ok("eapi.AnimateFrame(t, eapi.ANIM_CLAMP, nil, nil, nil, 1)");
    EXPECT_NE(log.find("[WARNING] Animating sprite-list with less than 2 frames!"),
              std::string::npos)
        << log;
    step("w", 5);
    EXPECT_EQ(ok("return eapi.GetFrame(t)"), "0");
}

// ---- Sprite lists ----------------------------------------------------------------------

TEST_F(EapiSprites, NewSpriteListFramesLandAtTheirTexels)
{
    // An edge table and a cell table: cell 5 (column 1, row 1) and cell 2.
    ok("sl = eapi.NewSpriteList(sheet, {l = 8, r = 16, b = 16, t = 8}, {{16, 0}, {8, 8}})\n"
       "t = eapi.NewTile(b, {0, 0}, {16, 16}, sl)");
    SpriteList *sl = global<SpriteList>("sl");
    ASSERT_EQ(sl->num_frames, 2u);
    EXPECT_EQ(ok("return eapi.What(sl)"), "SpriteList");
    draw();
    EXPECT_TRUE(shows_cell(5, 0, 0));
    ok("eapi.SetFrame(t, 1)");
    draw();
    EXPECT_TRUE(shows_cell(2, 0, 0));
    // The same frames of the same image are the same list; a filtered request
    // is another texture, so another list.
    EXPECT_EQ(ok("return sl == eapi.NewSpriteList(sheet, {l = 8, r = 16, b = 16, t = 8}, "
                 "{{16, 0}, {8, 8}}), sl == eapi.NewSpriteList({sheet, filter = true}, "
                 "{l = 8, r = 16, b = 16, t = 8}, {{16, 0}, {8, 8}})"),
              "true false");

    // The image alone is one frame over all of it; a tile without a size is
    // drawn at the frame's size.
    ok("whole = eapi.NewSpriteList({sheet})\n"
       "eapi.SetSpriteList(t, whole)");
    SpriteList *whole = global<SpriteList>("whole");
    ASSERT_EQ(whole->num_frames, 1u);
    EXPECT_EQ(whole->frames[0].l, 0);
    EXPECT_EQ(whole->frames[0].r, SHEET_W);
    EXPECT_EQ(whole->frames[0].b, SHEET_H);
    EXPECT_EQ(whole->frames[0].t, 0);
    ok("eapi.Destroy(t) u = eapi.NewTile(b, {-16, -8}, nil, whole)");
    EXPECT_EQ(ok("local s = eapi.GetSpriteList(u) return s == whole, eapi.GetFrame(u)"), "true 0");
    draw();
    // Texel (x, y) of the sheet is window pixel (16 + x, 39 - y).
    for (int cell : {0, 3, 4, 7}) {
        int x = (cell % 4) * CELL, y = (cell / 4) * CELL;
        EXPECT_EQ(pixel(16 + x + 1, 39 - (y + 1)), cell_colour(cell, TL)) << cell;
        EXPECT_EQ(pixel(16 + x + 6, 39 - (y + 6)), cell_colour(cell, BR)) << cell;
    }
    EXPECT_EQ(pixel(15, 32), rgba(0, 0, 0)); // nothing beyond the frame's size
    EXPECT_EQ(pixel(48, 32), rgba(0, 0, 0));
}

TEST_F(EapiSprites, ChopImageCutsCellsRowByRow)
{
    struct Case {
        const char *args;              // after the image
        std::vector<TexFrag> expected; // {l, r, b, t}
    } cases[] = {
        {"{8, 8}",
         {{0, 8, 8, 0},
          {8, 16, 8, 0},
          {16, 24, 8, 0},
          {24, 32, 8, 0},
          {0, 8, 16, 8},
          {8, 16, 16, 8},
          {16, 24, 16, 8},
          {24, 32, 16, 8}}},
        {"{8, 8}, 2, 3, 1", {{16, 24, 8, 0}, {0, 8, 16, 8}, {16, 24, 16, 8}}}, // cells 2, 4, 6
        {"{8, 8}, 5", {{8, 16, 16, 8}, {16, 24, 16, 8}, {24, 32, 16, 8}}},     // 5 to the end
        {"{8, 8}, 1, 0, 2", {{8, 16, 8, 0}, {0, 8, 16, 8}, {24, 32, 16, 8}}},  // 1, 4, 7
        {"{16, 16}, 0, 2", {{0, 16, 16, 0}, {16, 32, 16, 0}}},
        {"{32, 16}", {{0, 32, 16, 0}}},
        // Cells 6 x 6 with a gap of 2 after each: 4 x 2 of them, the last
        // column's gap running past the image's edge.
        {"{6, 6}, 5, 2, 0, {2, 2}", {{8, 14, 14, 8}, {16, 22, 14, 8}}},
        {"{6, 7}, 0, 0, 0, {x = 4, y = 1}",
         {{0, 6, 7, 0},
          {10, 16, 7, 0},
          {20, 26, 7, 0},
          {0, 6, 15, 8},
          {10, 16, 15, 8},
          {20, 26, 15, 8}}},
    };
    for (const Case &c : cases) {
        ok(std::string("sl = eapi.ChopImage(sheet, ") + c.args + ")");
        SpriteList *sl = global<SpriteList>("sl");
        ASSERT_EQ(sl->num_frames, c.expected.size()) << c.args;
        for (size_t i = 0; i < c.expected.size(); i++) {
            const TexFrag &f = sl->frames[i], &e = c.expected[i];
            EXPECT_TRUE(f.l == e.l && f.r == e.r && f.b == e.b && f.t == e.t)
                << c.args << " frame " << i << ": {" << f.l << ", " << f.r << ", " << f.b << ", "
                << f.t << "}";
        }
    }
    // The cut cells land in the picture: cells 2, 4 and 6.
    ok("sl = eapi.ChopImage(sheet, {8, 8}, 2, 3, 1)\n"
       "t = eapi.NewTile(b, {-20, 0}, {16, 16}, sl)\n"
       "eapi.SetFrame(t, 1)\n"
       "u = eapi.NewTile(b, {0, -20}, {16, 16}, sl)\n"
       "eapi.SetFrame(u, 2)");
    draw();
    EXPECT_TRUE(shows_cell(4, -20, 0));
    EXPECT_TRUE(shows_cell(6, 0, -20));
    // Chopping the same way again gives the same list.
    EXPECT_EQ(ok("return sl == eapi.ChopImage(sheet, {8, 8}, 2, 3, 1)"), "true");
}

// ---- Flips -------------------------------------------------------------------------------

TEST_F(EapiSprites, FlipsMirrorTheFramesAndComeBack)
{
    ok("sl = eapi.ChopImage(sheet, {8, 8}, 5, 2)\n" // cells 5 and 6
       "t = eapi.NewTile(b, {0, 0}, {16, 16}, sl)");
    struct Step {
        const char *code;
        const char *result;
        bool fx, fy;
    } steps[] = {
        {"return eapi.FlipX(t), eapi.FlipY(t)", "false false", false, false},
        {"return eapi.FlipX(t, true), eapi.GetSpriteList(t) ~= sl", "true true", true, false},
        // Setting the flag again flips nothing more.
        {"return eapi.FlipX(t, true), eapi.FlipX(t)", "true true", true, false},
        {"return eapi.FlipY(t, true)", "true", true, true},
        {"return eapi.FlipX(t, false), eapi.FlipY(t)", "false true", false, true},
        // Both flags cleared: the unflipped list itself again.
        {"return eapi.FlipY(t, nil), eapi.FlipY(t, false), eapi.GetSpriteList(t) == sl",
         "true false true", false, false},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(ok(s.code), s.result) << s.code;
        draw();
        EXPECT_TRUE(shows_cell(5, 0, 0, s.fx, s.fy)) << s.code;
    }

    // The frame shown stays while the list is mirrored.
    ok("eapi.SetFrame(t, 1) eapi.FlipY(t, true)");
    draw();
    EXPECT_TRUE(shows_cell(6, 0, 0, false, true));
    EXPECT_EQ(ok("return eapi.GetFrame(t)"), "1");
    // A list given to a flipped tile is mirrored as its flags say, and shows frame 0.
    ok("eapi.FlipX(t, true)\n"
       "other = eapi.ChopImage(sheet, {8, 8}, 3, 1)\n"
       "eapi.SetSpriteList(t, other)");
    draw();
    EXPECT_TRUE(shows_cell(3, 0, 0, true, true));
    EXPECT_EQ(ok("return eapi.GetSpriteList(t) ~= other, eapi.GetFrame(t)"), "true 0");
    // Mirrored lists are interned like any other: once a list's four ways
    // round exist, flipping back and forth makes no new list.
    const char *flipping =
        "for i = 1, 12 do eapi.FlipX(t, i % 2 == 0) eapi.FlipY(t, i % 3 == 0) end";
    ok(flipping);
    unsigned lists = in_use(&mp_sprite);
    ok(flipping);
    EXPECT_EQ(in_use(&mp_sprite), lists);
}

TEST_F(EapiSprites, SetSpriteListSizesTilesWithoutASize)
{
    // Cells of 8 x 8 and a 16 x 8 frame: the largest frame is 16 x 8.
    ok("sl = eapi.NewSpriteList(sheet, {{0, 0}, {8, 8}}, {{0, 8}, {16, 8}})\n"
       "small = eapi.ChopImage(sheet, {8, 8}, 0, 1)\n"
       "sized = eapi.NewTile(b, nil, {5, 6})\n"
       "free = eapi.NewTile(b, nil, nil, small)\n"
       "eapi.SetSpriteList(sized, sl)\n"
       "eapi.SetSpriteList(free, sl)");
    vect_f sized = tile_size(global<Tile>("sized")), free = tile_size(global<Tile>("free"));
    EXPECT_EQ(sized.x, 5);
    EXPECT_EQ(sized.y, 6);
    EXPECT_EQ(free.x, -16); // drawn at each frame's own size
    EXPECT_EQ(free.y, -8);
    EXPECT_EQ(ok("return eapi.GetSpriteList(free) == sl"), "true");
}

// ---- Frames and their animation ------------------------------------------------------

TEST_F(EapiSprites, FrameAnimationsRunOnTheBodysClock)
{
    // Five frames: cells 0 to 4. The world steps 20 ms at a time.
    ok("sl = eapi.ChopImage(sheet, {8, 8}, 0, 5)\n"
       "t = eapi.NewTile(b, {0, 0}, {16, 16}, sl)");
    struct Case {
        const char *start; // run at body time 0
        int steps;         // then this many steps
        int frame;         // shown then
        bool animating;
    } cases[] = {
        // 10 frames per second over 5 frames: a pass of 0.5 s from frame 0 to
        // 4, frame = round(8 * seconds into the pass).
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10)", 0, 0, true},
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10)", 10, 2, true},      // 1.6
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10)", 27, 0, true},      // 0.04 s into the second pass
        {"eapi.Animate(t, eapi.ANIM_LOOP, -10)", 0, 4, true},      // backwards from the last
        {"eapi.Animate(t, eapi.ANIM_LOOP, -10)", 5, 3, true},      // 4 - 0.8
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10, 0.7)", 0, 2, true},  // 0.3 s into a pass: 2.4
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10, 0.7)", 9, 4, true},  // 0.48 s: 3.84
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10, 0.7)", 11, 0, true}, // a pass began 0.2 s later
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10, -0.1)", 0, 1, true}, // 0.8
        {"eapi.Animate(t, eapi.ANIM_CLAMP, 10)", 30, 4, false},    // ended and collapsed
        // From frame 2 now towards 4, 0.6 s to go.
        {"eapi.AnimateFrame(t, eapi.ANIM_CLAMP, 0, 4, 2, 1.0)", 0, 2, true},
        {"eapi.AnimateFrame(t, eapi.ANIM_CLAMP, 0, 4, 2, 1.0)", 15, 3, true}, // 0.7 s: 2.8
        {"eapi.AnimateFrame(t, eapi.ANIM_CLAMP, 0, 4, 2, 1.0)", 29, 4, true}, // 0.98 s
        {"eapi.AnimateFrame(t, eapi.ANIM_CLAMP, 0, 4, 2, 1.0)", 31, 4, false},
        // Defaults: the whole list, from the frame shown now.
        {"eapi.SetFrame(t, 2) eapi.AnimateFrame(t, eapi.ANIM_CLAMP, nil, nil, nil, 1.0)", 0, 2,
         true},
        // From frame 0, |0 - 4| shares of 0.8 / 4 s into a run from 4 to 1 and
        // back: 1.0 s in, 0.6 s into the first half again, 4 - 3 * 0.75.
        {"eapi.AnimateFrame(t, eapi.ANIM_REVERSE_CLAMP, 4, 1, nil, 0.8)", 10, 2, true},
        {"eapi.AnimateFrame(t, eapi.ANIM_REVERSE_CLAMP, 4, 1, nil, 0.8)", 80, 4, false},
        // Stopping keeps the frame shown; SetAnimPos picks a frame by position.
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10) eapi.Pause(b)", 10, 0, true}, // paused clock
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10) eapi.AddTimer(b, 0.2, function() "
         "eapi.StopAnimation(t) end)",
         20, 2, false},
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10) eapi.SetAnimPos(t, 0.5)", 10, 2, false},
        {"eapi.SetAnimPos(t, 1.5)", 0, 2, false},
        {"eapi.SetAnimPos(t, 0.99)", 0, 3, false},
        {"eapi.SetAnimPos(t, -0.25)", 0, 3, false},
        {"eapi.SetAnimPos(t, 7)", 0, 0, false},
        {"eapi.Animate(t, eapi.ANIM_LOOP, 10) eapi.SetFrame(t, 1)", 10, 1, false},
    };
    for (const Case &c : cases) {
        // A fresh body with the clock at 0 for every case.
        ok("eapi.Destroy(b) b = eapi.NewBody(w, {0, 0})\n"
           "t = eapi.NewTile(b, {0, 0}, {16, 16}, sl)");
        ok(c.start);
        step("w", c.steps);
        std::string want = std::to_string(c.frame) + (c.animating ? " true" : " false");
        EXPECT_EQ(ok("return eapi.GetFrame(t), eapi.AnimatingFrame(t)"), want) << c.start;
        draw();
        EXPECT_TRUE(shows_cell(c.frame, 0, 0)) << c.start << " after " << c.steps;
    }
}

// ---- Drawing into textures ---------------------------------------------------------------

TEST_F(EapiSprites, DrawToTextureHoldsTheSceneUpright)
{
    Camera *cam = global<Camera>("cam");
    cam_set_color(cam, rgba(0, 0, 90));
    ok("sl = eapi.ChopImage(sheet, {8, 8})\n"
       "t = eapi.NewTile(b, {-24, 4}, {16, 16}, sl)\n"
       "eapi.SetFrame(t, 5)\n"
       "eapi.Destroy(eapi.NewTile(b, {0, 0}, {2, 2}))");
    solid_tile(global<Body>("b"), {4, -20}, {12, 6}, rgba(255, 0, 0));
    solid_tile(global<Body>("b"), {10, -18}, {12, 20}, rgba(0, 255, 0), 1);
    // A second camera drawn after the first, into the lower-right quarter.
    ok("cam2 = eapi.NewCamera(w, {100, 100}, {32, 32}, {l = 32, r = 64, b = 64, t = 32}, 1)");
    solid_tile(global<Body>("b"), {96, 96}, {8, 8}, rgba(255, 255, 0));

    ok("eapi.DrawToTexture('canvas')");
    Texture *canvas = texture_load("canvas", 0);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->w, static_cast<uint32_t>(W));
    EXPECT_EQ(canvas->h, static_cast<uint32_t>(H));
    std::vector<uint8_t> tex = texels(canvas);
    ASSERT_EQ(tex.size(), static_cast<size_t>(W * H * 3)); // 64 is a power of two

    // The same frame drawn into the window, pixel by pixel: texel row 0 is
    // the picture's top row.
    draw();
    std::vector<uint8_t> win(W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, win.data());
    int differ = 0;
    for (int y = 0; y < H; y++)
        differ += memcmp(&tex[y * W * 3], &win[(H - 1 - y) * W * 3], W * 3) != 0;
    EXPECT_EQ(differ, 0);
    // And it is the scene: the cell, the tiles in depth order, both cameras.
    EXPECT_TRUE(shows_cell(5, -24, 4));
    // Window pixel (x, y) is texel (x, 63 - y).
    EXPECT_EQ(texel(tex, W, 36, 63 - 15), rgba(255, 0, 0));
    EXPECT_EQ(texel(tex, W, 43, 63 - 16), rgba(0, 255, 0));   // over the red, by depth
    EXPECT_EQ(texel(tex, W, 48, 63 - 15), rgba(255, 255, 0)); // the second camera's tile
    EXPECT_EQ(texel(tex, W, 2, 2), rgba(0, 0, 90));

    // The texture is there by its name: a sprite list of its top-left quarter
    // shows the cell upright.
    ok("view = eapi.NewSpriteList('canvas', {l = 0, r = 32, b = 32, t = 0})\n"
       "eapi.Destroy(b)\n"
       "b = eapi.NewBody(w, {0, 0})\n"
       "eapi.NewTile(b, {-32, 0}, {32, 32}, view)");
    cam_set_color(cam, 0);
    draw();
    EXPECT_TRUE(shows_cell(5, -24, 4));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EapiSprites, TilesShowingTheTargetAreLeftOutOfItsPicture)
{
    cam_set_color(global<Camera>("cam"), rgba(0, 0, 200));
    solid_tile(global<Body>("b"), {-32, -32}, {8, 8}, rgba(200, 0, 0));
    ok("eapi.DrawToTexture('canvas')\n"
       "view = eapi.NewSpriteList('canvas')\n"
       "eapi.NewTile(b, {0, 0}, {32, 32}, view)\n"
       "eapi.DrawToTexture('canvas')");
    std::vector<uint8_t> tex = texels(texture_load("canvas", 0));
    // Where the tile showing the canvas lies, the canvas holds the background
    // (drawn, that tile would show the red corner at its own lower left).
    EXPECT_EQ(texel(tex, W, 33, 63 - 33), rgba(0, 0, 200));
    EXPECT_EQ(texel(tex, W, 40, 20), rgba(0, 0, 200));
    EXPECT_EQ(texel(tex, W, 2, 61), rgba(200, 0, 0));
    // In the window the tile shows the canvas: the red corner at its lower left.
    draw();
    EXPECT_EQ(pixel(33, 33), rgba(200, 0, 0));
    EXPECT_EQ(pixel(50, 50), rgba(0, 0, 200));
}

TEST_F(EapiSprites, FilteredTargetsGetMipmapsOfThePicture)
{
    ASSERT_NE(glGenerateMipmap, nullptr);
    cam_set_color(global<Camera>("cam"), rgba(0, 120, 240));
    ok("eapi.DrawToTexture({'canvas', filter = true})");
    Texture *canvas = texture_load("canvas", TEXFLAG_FILTER);
    ASSERT_NE(canvas, nullptr);
    EXPECT_STREQ(canvas->name, "f=1;canvas");
    // Level 1 is made from the picture drawn, not from the storage before it.
    std::vector<uint8_t> level1 = texels(canvas, 1);
    ASSERT_EQ(level1.size(), static_cast<size_t>(32 * 32 * 3));
    EXPECT_EQ(texel(level1, 32, 0, 0), rgba(0, 120, 240));
    EXPECT_EQ(texel(level1, 32, 31, 31), rgba(0, 120, 240));
}

TEST_F(EapiSprites, WithoutFramebufferObjectsTheWindowIsCopied)
{
    auto gen = glGenFramebuffers;
    glGenFramebuffers = nullptr;
    // What the window holds now, not the cameras, goes into the texture.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 48, 16, 16); // the window's top-left corner
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    ok("eapi.DrawToTexture('copy')");
    // Twice: the kept buffers are reused.
    ok("eapi.DrawToTexture('copy')");
    glGenFramebuffers = gen;
    std::vector<uint8_t> tex = texels(texture_load("copy", 0));
    EXPECT_EQ(texel(tex, W, 0, 0), rgba(255, 0, 0));
    EXPECT_EQ(texel(tex, W, 15, 15), rgba(255, 0, 0));
    EXPECT_EQ(texel(tex, W, 16, 15), rgba(0, 255, 0));
    EXPECT_EQ(texel(tex, W, 63, 63), rgba(0, 255, 0));
}

// ---- Native twins ----------------------------------------------------------------------

TEST_F(EapiSprites, NativeTwinsCutFlipAndAnimateTheSameFrames)
{
    // No image: null, not an error.
    std::string missing = dir + "/missing.png";
    EXPECT_EQ(NewSpriteList(missing.c_str(), 0, nullptr), nullptr);
    SpriteList *whole = NewSpriteList(sheet.c_str(), 0, nullptr);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->frames[0].r, SHEET_W);
    BB c5 = {8, 16, 16, 8}, c2 = {16, 24, 8, 0};
    SpriteList *two = NewSpriteList(sheet.c_str(), 0, &c5, &c2, nullptr);
    ASSERT_EQ(two->num_frames, 2u);
    // Cells touch; the same cells as the script's ChopImage without a gap.
    SpriteList *cells = ChopImage(sheet.c_str(), 0, vect_i{8, 8}, 2, 3, 1);
    ok("cells = eapi.ChopImage(sheet, {8, 8}, 2, 3, 1)");
    EXPECT_EQ(cells, global<SpriteList>("cells"));
    SpriteList *five = ChopImage(sheet.c_str(), 0, vect_i{8, 8}, 0, 5, 0);
    ASSERT_EQ(five->num_frames, 5u);

    Body *b = global<Body>("b");
    Tile *t = tile_new(b, vect_f{0, 0}, vect_f{16, 16}, 0, 0);
    SetSpriteList(t, two);
    EXPECT_EQ(GetSpriteList(t), two);
    EXPECT_EQ(FlipX(t, -1), 0);
    EXPECT_EQ(FlipX(t, 1), static_cast<int>(TILE_FLIP_X));
    EXPECT_EQ(FlipY(t, 5), static_cast<int>(TILE_FLIP_Y));
    draw();
    EXPECT_TRUE(shows_cell(5, 0, 0, true, true));
    EXPECT_EQ(FlipX(t, 0), 0);
    EXPECT_EQ(FlipY(t, 0), 0);
    EXPECT_EQ(GetSpriteList(t), two);
    SetFrame(t, 1);
    EXPECT_EQ(GetFrame(t), 1u);
    draw();
    EXPECT_TRUE(shows_cell(2, 0, 0));

    // A pass of the native Animate lasts (frames - 1) / |FPS|: 0.4 s at 10
    // frames per second over 5 frames, so frame = round(10 * seconds).
    SetSpriteList(t, five);
    Animate(t, ANIM_LOOP, 10, 0);
    for (int i = 0; i < 7; i++)
        world_step(global<World>("w"), L);
    EXPECT_EQ(GetFrame(t), 1u); // 0.14 s: 1.4
    for (int i = 0; i < 7; i++)
        world_step(global<World>("w"), L);
    EXPECT_EQ(GetFrame(t), 3u); // 0.28 s: 2.8
    for (int i = 0; i < 7; i++)
        world_step(global<World>("w"), L);
    EXPECT_EQ(GetFrame(t), 0u); // 0.42 s: 0.02 s into a new pass
    // One frame: nothing to run through, so it just shows (and warns).
    SetSpriteList(t, whole);
    testing::internal::CaptureStderr();
    Animate(t, ANIM_LOOP, 10, 0);
    std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("[WARNING] Animating sprite-list with less than 2 frames!"),
              std::string::npos);
    EXPECT_EQ(t->frame, nullptr);
    EXPECT_EQ(GetFrame(t), 0u);

    ok("eapi.DrawToTexture('script')");
    DrawToTexture("native", 0);
    std::vector<uint8_t> a = texels(texture_load("script", 0)),
                         n = texels(texture_load("native", 0));
    EXPECT_EQ(a, n);
}

TEST_F(EapiSprites, NativeTwinsFailInTheNativeForm)
{
    ok("sl3 = eapi.ChopImage(sheet, {8, 8}, 0, 3)\n"
       "t = eapi.NewTile(b, nil, {16, 16}, sl3)\n"
       "plain = eapi.NewTile(b, nil, {16, 16})\n"
       "gone = eapi.NewTile(b, nil, {16, 16}) eapi.Destroy(gone)");
    Tile *t = global<Tile>("t"), *plain = global<Tile>("plain"), *gone = global<Tile>("gone");
    Body *b = global<Body>("b");
    const std::string missing = dir + "/missing.png";
    const char *img = sheet.c_str();
    BB empty = {4, 4, 8, 0};
    const char *head = "\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n\\[ERROR\\] ";
    struct Case {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { SetFrame(plain, 0); },
         "Assertion \\(t->sprite_list\\) failed: Cannot set frame because tile has no "
         "sprite-list\\."},
        {[&] { SetFrame(t, 3); },
         "Assertion \\(frame_index < t->sprite_list->num_frames\\) failed: Frame index \\(3\\) "
         "out of range \\[0\\.\\.3\\]"},
        {[&] { GetFrame(reinterpret_cast<Tile *>(b)); },
         "Assertion \\(\\(\\(t\\) && \\(\\(Tile \\*\\)\\(t\\)\\)->objtype == OBJTYPE_TILE\\)\\) "
         "failed: Invalid Tile object; looks more like `Body`\\."},
        {[&] { FlipX(gone, 1); },
         "failed: Invalid Tile object; looks more like `\\(destroyed\\?\\)`\\."},
        {[&] { Animate(t, ANIM_LOOP, 0, 0); },
         "Assertion \\(FPS != 0\\.0\\) failed: Zero frames per second\\."},
        {[&] { Animate(t, ANIM_CLAMP_EASEOUT, 10, 0); },
         "failed: Invalid animation type: \\(3\\)\\."},
        {[&] { Animate(plain, ANIM_LOOP, 10, 0); },
         "Assertion \\(\\(\\(t->sprite_list\\) && .*failed: Invalid SpriteList object; looks "
         "more like `\\(unknown: NULL\\)`"},
        {[&] {
             ChopImage(img, 0, vect_i{8, 8}, 8, 0, 0);
         },
         "Assertion \\(sentinel <= num_rows \\* num_cols && first < sentinel\\) failed: Image "
         "is missing frames\\."},
        {[&] {
             ChopImage(img, 0, vect_i{1, 1}, 0, 0, 0);
         },
         "failed: Too many frames \\(512\\); a sprite list made this way holds at most 200\\."},
        {[&] {
             ChopImage(missing.c_str(), 0, vect_i{8, 8}, 0, 0, 0);
         },
         "Assertion \\(tex != NULL\\) failed: Unable to load texture image `" + missing +
             "` \\(not found\\)\\."},
        {[&] { NewSpriteList(img, 0, &empty, nullptr); },
         "failed: Frame 1 \\{l=4, r=4, b=8, t=0\\} is empty or inverted"},
        {[&] { DrawToTexture("", 0); },
         "Assertion \\(name\\[0\\] != '\\\\0'\\) failed: Texture name must not be empty\\."},
        {[&] {
             glGenFramebuffers = nullptr;
             DrawToTexture("canvas", 0);
         },
         "Assertion \\(glGenFramebuffers\\) failed: Drawing into a texture needs framebuffer "
         "objects, which the OpenGL driver does not offer\\."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FATAL(c.call(), head + std::string(".*") + c.message);
    }
    get_proc(&glGenFramebuffers, "glGenFramebuffersEXT"); // the last case took it away
    // StopAnimation is built on the native GetFrame and SetFrame. The failure
    // comes inside a running script function, which leaves the script state
    // unusable: it ends a child process.
    EXPECT_DEATH(run("eapi.StopAnimation(plain)", false),
                 head + std::string(".*") +
                     "Assertion \\(t->sprite_list\\) failed: Cannot set frame because tile has "
                     "no sprite-list\\.");
}

// ---- Text (support/text.lua) -----------------------------------------------------

// text.lua with the shipped font sheet, both from the support folder.
class EapiText : public EapiSprites
{
  protected:
    void SetUp() override
    {
        EapiSprites::SetUp();
        ok(std::string("package.path = '") + POMYL_SUPPORT_DIR + "/?.lua;' .. package.path\n" +
           "Text = require('text')\nText.FONT = '" + POMYL_SUPPORT_DIR + "/font.png'");
    }

    // Pixels of the window that differ from `str` written in the built-in font
    // with its bottom-left corner at world (x0, y0), every font pixel a
    // scale x scale square of `ink`, black around the glyphs. The camera puts
    // world (0, 0) at window pixel (32, 32).
    static int text_mismatches(const char *str, int x0, int y0, int scale, uint32_t ink)
    {
        int wrong = 0;
        for (int k = 0; str[k] != '\0'; k++) {
            const unsigned char c = static_cast<unsigned char>(str[k]);
            for (int gy = 0; gy < FONT_CELL_H; gy++) {
                for (int gx = 0; gx < FONT_CELL_W; gx++) {
                    const int x = 32 + x0 + (k * FONT_CELL_W + gx) * scale + scale / 2;
                    const int y = 32 + y0 + (FONT_CELL_H - 1 - gy) * scale + scale / 2;
                    const uint32_t want = font_pixel(c, gx, gy) ? ink : 0xFF000000u;
                    if (pixel(x, y) != want)
                        wrong++;
                }
            }
        }
        return wrong;
    }

    // For every engine pool: the records in use and the newest of them. A
    // record taken from a pool becomes its newest, so an unchanged list means
    // nothing was allocated (or given back).
    static std::vector<std::pair<unsigned, void *>> pools_in_use()
    {
        std::vector<std::pair<unsigned, void *>> n;
        for (mem_pool *mp : {&mp_body, &mp_tile, &mp_property, &mp_sprite, &mp_texture, &mp_timer,
                             &mp_shape, &mp_gridcell, &mp_collision, &mp_world, &mp_camera}) {
            unsigned count = 0;
            for (void *r = mp_first(mp); r != nullptr; r = mp_next(r))
                count++;
            n.push_back({count, mp_first(mp)});
        }
        return n;
    }
};

TEST_F(EapiText, WritesTheFontsGlyphsAlignedScaledAndColoured)
{
    constexpr uint32_t RED = 0xFF0000FFu, GREEN = 0xFF00FF00u, WHITE = 0xFFFFFFFFu;
    ok("left = Text.New(b, {-30, 8}, 'A~', {color = {r = 1, g = 0, b = 0}})\n"
       "right = Text.New(b, {x = 30, y = -20}, '0123', {scale = 2, align = 'right', "
       "color = {r = 0, g = 1, b = 0}, depth = 3})\n"
       "mid = Text.New(w, {0, -32}, 'q\\1z', {align = 'center'})");
    draw();
    EXPECT_EQ(text_mismatches("A~", -30, 8, 1, RED), 0);
    EXPECT_EQ(text_mismatches("0123", -18, -20, 2, GREEN), 0);
    // A byte outside ' ' to '~' shows the box.
    EXPECT_EQ(text_mismatches("q\x7Fz", -9, -32, 1, WHITE), 0);
    EXPECT_EQ(ok("return left:Width(), right:Width(), mid:Get()"), "12 48 q\1z");

    // Shorter strings: a right-aligned text moves to keep its right end, and
    // the tiles it no longer needs are not drawn.
    ok("right:Set(7)\nleft:Set('Hi')\nleft:SetColor({r = 1, g = 1, b = 1})");
    draw();
    EXPECT_EQ(text_mismatches("   7", -18, -20, 2, GREEN), 0);
    EXPECT_EQ(text_mismatches("Hi", -30, 8, 1, WHITE), 0);
    ok("right:Set('456')\nleft:SetPos({-30, 20})");
    draw();
    EXPECT_EQ(text_mismatches(" 456", -18, -20, 2, GREEN), 0);
    EXPECT_EQ(text_mismatches("Hi", -30, 20, 1, WHITE), 0);
    EXPECT_EQ(text_mismatches("  ", -30, 8, 1, WHITE), 0) << "the old place is empty";

    EXPECT_NE(err("Text.New(b, {0, 0}, 'x', {align = 'middle'})")
                  .find("Text.New: align must be \"left\", \"center\" or \"right\", got middle"),
              std::string::npos);
}

// A changing ten-digit score takes no record from any pool once made, frame
// after frame; a shorter string in between makes no new tiles, and Destroy
// gives back every record, also after the text's parent went first.
TEST_F(EapiText, AChangingScoreAllocatesNothingAndDestroyReleasesItsTiles)
{
    const auto before = pools_in_use();
    ok("score = Text.New(b, {30, 0}, string.format('%010d', 0), {align = 'right'})");
    const auto made = pools_in_use();
    EXPECT_EQ(made[1].first, before[1].first + 10) << "one tile per character";
    for (int i = 1; i <= 200; i++) {
        ok("score:Set(string.format('%010d', " + std::to_string(i) + " * 48271 % 2147483647))");
        step("w");
        draw();
        ASSERT_EQ(pools_in_use(), made) << "after score " << i;
    }
    EXPECT_EQ(ok("return score:Get()"), "0009654200");
    ok("score:Set('12')\nscore:Set(1234567890)");
    EXPECT_EQ(ok("return #eapi.GetTiles(b), score:Get()"), "10 1234567890") << "reused";
    EXPECT_EQ(pools_in_use()[1], made[1]) << "no tile made";
    ok("score:Destroy()");
    const auto after = pools_in_use();
    for (size_t p = 0; p < after.size(); p++) {
        if (p != 3 && p != 4) { // the sheet's sprite list and texture stay cached
            EXPECT_EQ(after[p].first, before[p].first) << "pool " << p;
        }
    }

    ok("parent = eapi.NewBody(w, {0, 0})\nt = Text.New(parent, {0, 0}, 'gone')\n"
       "eapi.Destroy(parent)\nt:Destroy()");
    EXPECT_EQ(pools_in_use()[1].first, before[1].first);
}

} // namespace
