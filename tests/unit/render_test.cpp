// Scene renderer and debug overlay, checked by reading pixels back from a
// 64 x 64 window. A camera of size 64 x 64 at (0, 0) maps world (0, 0) to
// pixel (32, 32) (GL's bottom-left origin), one unit per pixel.
#include <unistd.h>

#include <cmath>

#include "gl_fixture.h"

namespace
{

const uint32_t RED = rgba(255, 0, 0), GREEN = rgba(0, 255, 0), BLUE = rgba(0, 0, 255);
const uint32_t BLACK = rgba(0, 0, 0), WHITE = rgba(255, 255, 255);

class RenderTest : public GLFixture
{
  protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        world = new_world();
        cam = new_camera(world);
    }
    void frame()
    {
        render_clear();
        render(cam);
    }
    // A texture from pixels (rows top first) with one frame per given rectangle.
    SpriteList *sprites(const char *name, int w, int h, const std::vector<uint32_t> &px,
                        std::vector<TexFrag> frames)
    {
        SDL_Surface *s = rgba_surface(w, h, px);
        Texture *tex = texture_preload_surface(name, 0, s);
        SDL_FreeSurface(s);
        return spritelist_new(tex, frames.data(), static_cast<uint32_t>(frames.size()));
    }
    World *world = nullptr;
    Camera *cam = nullptr;
};

TEST_F(RenderTest, TileLandsWhereTheCameraLooks)
{
    // The camera is translated by its rounded position: (10.4, -3.5) -> (10, -3).
    body_set_pos(&cam->body, {10.4f, -3.5f});
    solid_tile(&world->static_body, {10, -3}, {4, 4}, RED);
    // Bodies translate by their summed position, rounded once: 0.4 + 0.4 -> 1.
    Body *parent = body_new(&world->static_body, {20.4f, 0}, 0);
    Body *child = body_new(parent, {0.4f, 0}, 0);
    solid_tile(child, {0, -3}, {2, 2}, GREEN);
    // The camera's own tiles move with it.
    solid_tile(&cam->body, {-20, -20}, {2, 2}, WHITE);
    frame();
    EXPECT_EQ(pixel(12, 12), WHITE);
    EXPECT_EQ(pixel(14, 12), BLACK);
    EXPECT_EQ(pixel(32, 32), RED);
    EXPECT_EQ(pixel(35, 35), RED);
    EXPECT_EQ(pixel(31, 32), BLACK);
    EXPECT_EQ(pixel(36, 32), BLACK);
    EXPECT_EQ(pixel(32, 36), BLACK);
    EXPECT_EQ(pixel(43, 32), GREEN);
    EXPECT_EQ(pixel(42, 32), BLACK);
    // Sizes round halves away from zero and positions floor(x + 0.5).
    Tile *t = solid_tile(&world->static_body, {-0.5f, -10.5f}, {2.5f, 1.4f}, BLUE);
    frame();
    EXPECT_EQ(pixel(32 - 10, 32 + 3 - 10), BLUE);
    EXPECT_EQ(pixel(32 - 10 + 2, 32 + 3 - 10), BLUE);
    EXPECT_EQ(pixel(32 - 10 + 3, 32 + 3 - 10), BLACK);
    EXPECT_EQ(pixel(32 - 10, 32 + 3 - 10 + 1), BLACK);
    (void)t;
}

TEST_F(RenderTest, ZoomOutsideViewAndViewport)
{
    solid_tile(&world->static_body, {0, 0}, {4, 4}, RED);
    struct Case {
        float zoom;
        int outside;
        int extent; // pixels covered by the 4 x 4 tile
    } cases[] = {{1, 0, 4}, {2, 0, 8}, {1, 1, 2}, {2, 1, 4}};
    for (const Case &c : cases) {
        cam->zoom = c.zoom;
        outsideView = c.outside;
        frame();
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " outside " << c.outside);
        EXPECT_EQ(pixel(32, 32), RED);
        EXPECT_EQ(pixel(32 + c.extent - 1, 32 + c.extent - 1), RED);
        EXPECT_EQ(pixel(32 + c.extent, 32), BLACK);
        EXPECT_EQ(pixel(32, 32 + c.extent), BLACK);
    }
    // A camera drawn into the lower-left quarter (viewport y grows downwards).
    outsideView = 0;
    cam->zoom = 1;
    cam->viewport = BB{0, 32, 64, 32};
    cam->size = vect_i{32, 32};
    frame();
    EXPECT_EQ(pixel(16, 16), RED);
    EXPECT_EQ(pixel(19, 19), RED);
    EXPECT_EQ(pixel(20, 16), BLACK);
    EXPECT_EQ(pixel(32, 32), BLACK);
}

TEST_F(RenderTest, RenderToFramebufferIsUpsideDownAndIgnoresOutsideView)
{
    // Drawn into the window here: the picture's top lands in the lowest rows,
    // as texel row 0 of a target texture.
    solid_tile(&world->static_body, {0, 10}, {4, 4}, RED);
    outsideView = 1;
    cam->viewport = BB{0, 64, 48, 16}; // rows 16..47 from the bottom
    cam->size = vect_i{64, 32};
    render_clear();
    render_to_framebuffer(cam);
    // The projection is flipped: world y lands in window row 16 + (16 - y),
    // so the tile's y 10..14 covers rows 18..21.
    EXPECT_EQ(pixel(32, 16 + 16 - 14), RED);
    EXPECT_EQ(pixel(35, 16 + 16 - 11), RED);
    EXPECT_EQ(pixel(32, 16 + 16 - 15), BLACK);
    EXPECT_EQ(pixel(32, 16 + 16 - 10), BLACK);
}

TEST_F(RenderTest, DepthOrderIsTotal)
{
    solid_tile(&world->static_body, {0, 0}, {8, 8}, RED, 2);
    solid_tile(&world->static_body, {0, 0}, {8, 8}, GREEN, 3);
    solid_tile(&world->static_body, {0, 0}, {8, 8}, BLUE, 1);
    // Equal depths: the record earlier in the pool is drawn first (below),
    // whatever the order of collection. The child's tile is made first but
    // collected after the static body's.
    Body *b = body_new(&world->static_body, {0, 0}, 0);
    Tile *low = solid_tile(b, {-10, 0}, {4, 4}, RED, 5);
    Tile *high = solid_tile(&world->static_body, {-10, 0}, {4, 4}, BLUE, 5);
    ASSERT_LT(low, high);
    for (int i = 0; i < 2; i++) {
        frame();
        EXPECT_EQ(pixel(33, 33), GREEN);
        EXPECT_EQ(pixel(23, 33), BLUE);
    }
}

TEST_F(RenderTest, FramesAreDrawnUprightMirroredAndAtNaturalSize)
{
    // 4 x 2 image: top row a b c d, bottom row e f g h.
    const uint32_t a = rgba(10, 0, 0), b = rgba(20, 0, 0), c = rgba(30, 0, 0), d = rgba(40, 0, 0);
    const uint32_t e = rgba(0, 10, 0), f = rgba(0, 20, 0), g = rgba(0, 30, 0), h = rgba(0, 40, 0);
    std::vector<uint32_t> px = {a, b, c, d, e, f, g, h};
    struct Case {
        const char *what;
        TexFrag frame;
        uint32_t top[4], bottom[4];
    } cases[] = {
        {"upright", {0, 4, 2, 0}, {a, b, c, d}, {e, f, g, h}},
        {"mirrored x", {4, 0, 2, 0}, {d, c, b, a}, {h, g, f, e}},
        {"mirrored y", {0, 4, 0, 2}, {e, f, g, h}, {a, b, c, d}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SpriteList *sl = sprites("img", 4, 2, px, {k.frame});
        Tile *t = tile_new(&world->static_body, {0, 0}, {-1, -1}, 0, 0);
        t->sprite_list = sl;
        frame();
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(pixel(32 + x, 33), k.top[x]) << x;
            EXPECT_EQ(pixel(32 + x, 32), k.bottom[x]) << x;
        }
        EXPECT_EQ(pixel(36, 32), BLACK);
        EXPECT_EQ(pixel(32, 34), BLACK);
        tile_free(t);
    }
    // Each frame at its own size: frame 1 is 2 x 1.
    SpriteList *sl = sprites("img", 4, 2, px, {{0, 4, 2, 0}, {2, 4, 1, 0}});
    Tile *t = tile_new(&world->static_body, {0, 0}, {-4, -2}, 0, 0);
    t->sprite_list = sl;
    tile_set_frame(t, 1);
    frame();
    EXPECT_EQ(pixel(32, 32), c);
    EXPECT_EQ(pixel(33, 32), d);
    EXPECT_EQ(pixel(34, 32), BLACK);
    EXPECT_EQ(pixel(32, 33), BLACK);
    // An explicit size stretches the frame.
    tile_set_size(t, {4, 2});
    frame();
    EXPECT_EQ(pixel(32, 33), c);
    EXPECT_EQ(pixel(35, 32), d);
}

TEST_F(RenderTest, BlendModesOnAKnownBackground)
{
    // Background: an opaque tile, then a "mask" tile sets the framebuffer's
    // alpha to 64 where later tiles are drawn, without changing its colour.
    const uint32_t bg = rgba(200, 100, 50);
    solid_tile(&world->static_body, {-32, -32}, {64, 64}, bg, 0);
    Tile *mask = solid_tile(&world->static_body, {-32, -32}, {64, 64}, rgba(9, 9, 9, 64), 1);
    mask->flags |= TILE_BLEND_MASK;
    frame();
    EXPECT_TRUE(colour_near(pixel(10, 10), rgba(200, 100, 50, 64), 0));

    // Texture of two texels: opaque (10, 20, 30) and fully transparent.
    SpriteList *sl = sprites("tex", 2, 1, {rgba(10, 20, 30), rgba(10, 20, 30, 0)}, {{0, 2, 1, 0}});
    struct Case {
        const char *what;
        unsigned mode;
        uint32_t colour;
        bool textured;
        uint32_t want;    // at the opaque texel (or anywhere untextured)
        uint32_t want_bg; // at the transparent texel
        uint32_t mask;    // bytes compared
    } cases[] = {
        {"source", TILE_BLEND_SOURCE, rgba(255, 0, 0, 128), false, rgba(228, 50, 25), 0, 0xFFFFFF},
        {"multiply", TILE_BLEND_MULTIPLY, rgba(128, 255, 0), false, rgba(100, 100, 0), 0, 0xFFFFFF},
        {"add", TILE_BLEND_ADD, rgba(100, 0, 0, 128), false, rgba(250, 100, 50), 0, 0xFFFFFF},
        {"mask", TILE_BLEND_MASK, rgba(0, 255, 0, 128), false, rgba(200, 100, 50, 128), 0,
         0xFFFFFFFF},
        // Alpha 64/255 of green over the background, alpha untouched.
        {"destination", TILE_BLEND_DESTINATION, rgba(0, 255, 0), false, rgba(150, 139, 37, 64), 0,
         0xFFFFFFFF},
        // Texture colour times vertex colour.
        {"source textured", TILE_BLEND_SOURCE, rgba(0, 255, 0), true, rgba(0, 20, 0), bg, 0xFFFFFF},
        // Vertex colour shaped by the texture's alpha.
        {"alpha", TILE_BLEND_ALPHA, rgba(0, 255, 0), true, rgba(0, 255, 0), bg, 0xFFFFFF},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Tile *t = solid_tile(&world->static_body, {0, 0}, {2, 1}, k.colour, 2);
        t->flags |= k.mode;
        if (k.textured)
            t->sprite_list = sl;
        frame();
        EXPECT_TRUE(colour_near(pixel(32, 32), k.want, 1, k.mask));
        if (k.textured) {
            EXPECT_TRUE(colour_near(pixel(33, 32), k.want_bg, 1, k.mask));
        }
        tile_free(t);
    }
    // A tile without its own mode takes the default one.
    blend_mode_default = TILE_BLEND_ADD;
    solid_tile(&world->static_body, {0, 0}, {2, 1}, rgba(100, 0, 0, 128), 2);
    frame();
    EXPECT_TRUE(colour_near(pixel(32, 32), rgba(250, 100, 50), 1, 0xFFFFFF));
}

TEST_F(RenderTest, EachDestinationTileDrawsBothPasses)
{
    solid_tile(&world->static_body, {-32, -32}, {64, 64}, rgba(0, 0, 0), 0);
    Tile *mask = solid_tile(&world->static_body, {-32, -32}, {64, 64}, rgba(0, 0, 0, 128), 1);
    mask->flags |= TILE_BLEND_MASK;
    // Each first pass multiplies the framebuffer alpha by the tile's alpha,
    // each second pass paints weighted by the result:
    // d1: alpha 128 -> 64, red 255 * 64/255 = 64;
    // d2: alpha 64 -> 32, blue 255 * 32/255 = 32, red 64 * (1 - 32/255) = 56.
    Tile *d1 = solid_tile(&world->static_body, {0, 0}, {4, 4}, rgba(255, 0, 0, 128), 2);
    Tile *d2 = solid_tile(&world->static_body, {0, 0}, {4, 4}, rgba(0, 0, 255, 128), 3);
    d1->flags |= TILE_BLEND_DESTINATION;
    d2->flags |= TILE_BLEND_DESTINATION;
    frame();
    EXPECT_TRUE(colour_near(pixel(33, 33), rgba(56, 0, 32, 32), 2));
}

TEST_F(RenderTest, RotationAboutThePivot)
{
    Tile *t = solid_tile(&world->static_body, {0, 0}, {10, 2}, RED, 0);
    solid_tile(&world->static_body, {-20, -20}, {2, 2}, GREEN, -1);
    solid_tile(&world->static_body, {20, -20}, {2, 2}, BLUE, 1);
    tile_set_angle(t, {0, 0}, static_cast<float>(M_PI / 2));
    frame();
    // A quarter turn counter-clockwise about (0, 0): x 0..10 becomes y 0..10.
    EXPECT_EQ(pixel(31, 40), RED);
    EXPECT_EQ(pixel(30, 33), RED);
    EXPECT_EQ(pixel(36, 32), BLACK);
    EXPECT_EQ(pixel(12, 12), GREEN); // unrotated neighbours in depth order
    EXPECT_EQ(pixel(52, 12), BLUE);
    // About the far end: the tile swings down from (10, 0).
    tile_set_angle(t, {10, 0}, static_cast<float>(M_PI / 2));
    frame();
    EXPECT_EQ(pixel(41, 24), RED);
    EXPECT_EQ(pixel(31, 40), BLACK);
}

TEST_F(RenderTest, MoreTilesThanTheInitialBufferAreAllDrawn)
{
    // 4500 stacked tiles: the topmost is green, and one far in the sort
    // order sits on its own.
    for (int i = 0; i < 4498; i++)
        solid_tile(&world->static_body, {0, 0}, {4, 4}, RED, static_cast<float>(i));
    solid_tile(&world->static_body, {0, 0}, {4, 4}, GREEN, 5000);
    solid_tile(&world->static_body, {-20, 0}, {4, 4}, BLUE, 4999);
    for (int i = 0; i < 2; i++) {
        frame();
        EXPECT_EQ(pixel(33, 33), GREEN);
        EXPECT_EQ(pixel(13, 33), BLUE);
    }
}

TEST_F(RenderTest, UndrawableTilesAreSkippedWithOneLogLine)
{
    solid_tile(&world->static_body, {0, 0}, {4, 4}, RED, 1);
    Tile *mixed = solid_tile(&world->static_body, {-10, 0}, {4, 4}, GREEN, 2);
    tile_set_size(mixed, {4, -4});
    Tile *tiny = solid_tile(&world->static_body, {-20, 0}, {0.2f, 4}, GREEN, 2);
    SpriteList *sl = sprites("img", 2, 2, std::vector<uint32_t>(4, BLUE), {{0, 2, 2, 0}});
    Tile *frame3 = tile_new(&world->static_body, {10, 0}, {2, 2}, 3, 0);
    frame3->sprite_list = sl;
    tile_set_frame(frame3, 3);
    (void)tiny;
    testing::internal::CaptureStderr();
    frame();
    frame();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pixel(33, 33), RED);
    EXPECT_EQ(pixel(23, 33), BLACK);
    EXPECT_EQ(pixel(12, 33), BLACK);
    EXPECT_EQ(pixel(43, 33), BLACK);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    EXPECT_NE(log.find("[WARNING] Tile not drawn: frame 3 is not below its sprite list's 1 "
                       "frames."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[WARNING] Tile not drawn: its size (4, -4) must be positive"),
              std::string::npos)
        << log;
}

TEST_F(RenderTest, TilesOfATextureThatCannotReloadAreNotDrawn)
{
    std::string fa = write_plain_bmp("a.bmp", 2, 2, RED);
    std::string fb = write_plain_bmp("b.bmp", 2, 2, GREEN);
    TexFrag f = {0, 2, 2, 0};
    Tile *ta = tile_new(&world->static_body, {0, 0}, {4, 4}, 2, 0);
    Tile *tb = tile_new(&world->static_body, {-10, 0}, {4, 4}, 1, 0);
    Tile *tc = solid_tile(&world->static_body, {10, 0}, {4, 4}, BLUE, 3);
    ta->sprite_list = spritelist_new(texture_load(fa.c_str(), 0), &f, 1);
    tb->sprite_list = spritelist_new(texture_load(fb.c_str(), 0), &f, 1);
    frame();
    EXPECT_EQ(pixel(33, 33), RED);
    texture_limit(0);
    texture_limit(512);
    ASSERT_EQ(unlink(fa.c_str()), 0);
    testing::internal::CaptureStderr();
    frame();
    frame();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pixel(33, 33), BLACK); // not drawn with b's texture
    EXPECT_EQ(pixel(23, 33), GREEN); // b reloads from its file
    EXPECT_EQ(pixel(43, 33), BLUE);
    EXPECT_EQ(std::count(log.begin(), log.end(), '['), 1) << log; // one error line
    (void)tc;
}

TEST_F(RenderTest, GLStateAgreesWithTheCachesAcrossFrames)
{
    // A texture left bound in GL while the bookkeeping says texturing is off.
    std::string fa = write_plain_bmp("a.bmp", 2, 2, rgba(0, 0, 0));
    texture_load(fa.c_str(), 0);
    texture_bind(nullptr);
    // Background quad, then an untextured tile: it must not be tinted.
    cam_set_color(cam, rgba(0, 0, 80));
    solid_tile(&world->static_body, {0, 0}, {4, 4}, WHITE, 0);
    // The last tile of the frame masks alpha only.
    Tile *mask = solid_tile(&world->static_body, {-20, -20}, {4, 4}, rgba(0, 0, 0, 10), 1);
    mask->flags |= TILE_BLEND_MASK;
    frame();
    EXPECT_EQ(pixel(33, 33), WHITE);
    EXPECT_EQ(pixel(5, 5), rgba(0, 0, 80));
    EXPECT_EQ(texture_would_change(nullptr), glIsEnabled(GL_TEXTURE_2D) ? 1 : 0);
    // The next clear reaches every channel.
    glClearColor(0, 1, 0, 1);
    render_clear();
    EXPECT_EQ(pixel(33, 33), GREEN);
    // So does the overlay's aftermath.
    drawTileBBs = 1;
    render_debug(cam);
    EXPECT_EQ(texture_would_change(nullptr), glIsEnabled(GL_TEXTURE_2D) ? 1 : 0);
    render_clear();
    EXPECT_EQ(pixel(5, 5), GREEN);
}

// Opaque tiles are drawn with blending off. A scene of opaque and
// transparent tiles over a varied background must come out byte for byte the
// same as with every tile blended; and the textures that take the unblended
// path must be exactly the ones without a texel that blending could mix in.
TEST_F(RenderTest, OpaqueTilesUnblendedGiveTheSamePicture)
{
    std::vector<uint32_t> stripes(8 * 8);
    for (int i = 0; i < 64; i++)
        stripes[i] = rgba(40 * (i % 6), 255 - 30 * (i / 8), 17 * (i % 11));
    std::vector<uint32_t> holed = stripes;
    holed[63] = rgba(1, 2, 3, 0); // the last texel of the last row
    std::vector<uint32_t> odd(5 * 3);
    for (int i = 0; i < 15; i++)
        odd[i] = rgba(250 - 15 * i, 20 * i, 90);
    auto load = [](const char *name, uint32_t flags, int w, int h,
                   const std::vector<uint32_t> &px) {
        SDL_Surface *s = rgba_surface(w, h, px);
        Texture *tex = texture_preload_surface(name, flags, s);
        SDL_FreeSurface(s);
        return tex;
    };
    Texture *pow2 = load("pow2", 0, 8, 8, stripes);
    Texture *hole = load("hole", 0, 8, 8, holed);
    Texture *npot = load("npot", 0, 5, 3, odd);
    Texture *npot_f = load("npot", TEXFLAG_FILTER, 5, 3, odd);
    Texture *pow2_f = load("pow2", TEXFLAG_FILTER, 8, 8, stripes);
    Texture *bmp = texture_load(write_bmp("odd.bmp", 5, 3, odd).c_str(), 0);
    Texture *target = texture_load_target("target", TEXFLAG_FILTER, 40, 24);
    struct {
        Texture *tex;
        int opaque;
    } flags[] = {{pow2, 1}, {hole, 0}, {npot, 1}, {npot_f, 0}, {pow2_f, 1}, {bmp, 1}, {target, 1}};
    for (const auto &f : flags) {
        SCOPED_TRACE(f.tex->name);
        EXPECT_EQ(f.tex->opaque, f.opaque);
    }

    // Frames: whole, mirrored, one reaching the far edges of a padded
    // texture, and one reaching past them into the padding. A render target
    // (filtered, padded) is opaque too: its storage has no alpha channel.
    const TexFrag whole8 = {0, 8, 8, 0}, mirrored8 = {8, 0, 0, 8};
    const TexFrag whole5 = {0, 5, 3, 0}, mirrored5 = {5, 0, 0, 3}, past5 = {0, 8, 4, 0};
    SpriteList *lists[] = {
        spritelist_new(pow2, std::vector<TexFrag>{whole8, mirrored8}.data(), 2),
        spritelist_new(hole, std::vector<TexFrag>{whole8, mirrored8}.data(), 2),
        spritelist_new(npot, std::vector<TexFrag>{whole5, mirrored5, past5}.data(), 3),
        spritelist_new(npot_f, std::vector<TexFrag>{whole5, mirrored5}.data(), 2),
        spritelist_new(pow2_f, std::vector<TexFrag>{whole8, mirrored8}.data(), 2),
        spritelist_new(bmp, std::vector<TexFrag>{whole5, mirrored5, past5}.data(), 3),
    };
    // A background of many colours, then rows of tiles over it: every list in
    // every frame, under opaque and half-transparent colours, in the modes
    // that may skip blending and in one that may not, some smooth (half-texel
    // edges), some scaled, some rotated.
    for (int y = -32; y < 32; y += 4) {
        for (int x = -32; x < 32; x += 4)
            solid_tile(&world->static_body, {float(x), float(y)}, {4, 4},
                       rgba(uint32_t(x + 32) * 4, uint32_t(y + 32) * 4, 128), 0);
    }
    // The target holds a picture of that background; its storage has no alpha.
    render_to_texture(target);
    const TexFrag target_frame = {0, 40, 24, 0};
    Tile *picture = tile_new(&world->static_body, {-30, 8}, {-1, -1}, 2.5f, 0);
    picture->sprite_list = spritelist_new(target, &target_frame, 1);
    tile_set_color(picture, rgba(255, 255, 255));
    const uint32_t colours[] = {WHITE, rgba(255, 128, 64), rgba(255, 255, 255, 200)};
    const unsigned modes[] = {TILE_BLEND_DEFAULT, TILE_BLEND_SOURCE, TILE_BLEND_ALPHA,
                              TILE_BLEND_ADD};
    int k = 0;
    for (SpriteList *sl : lists) {
        for (uint32_t f = 0; f < sl->num_frames; f++) {
            for (uint32_t colour : colours) {
                const float x = float(-32 + (k * 7) % 60), y = float(-32 + (k * 5) % 58);
                const vect_f size = k % 3 == 0 ? vect_f{-1, -1} : vect_f{11, 6};
                Tile *t = tile_new(&world->static_body, {x, y}, size, float(1 + k % 5), 0);
                t->sprite_list = sl;
                tile_set_frame(t, f);
                tile_set_color(t, colour);
                t->flags |= modes[k % 4];
                if (k % 4 == 1)
                    t->flags |= TILE_SMOOTH;
                if (k % 5 == 2)
                    tile_set_angle(t, {x + 3, y + 2}, 0.3f * float(k));
                k++;
            }
        }
    }
    solid_tile(&world->static_body, {-10, -10}, {20, 7}, rgba(10, 200, 30), 3);
    solid_tile(&world->static_body, {-12, 5}, {20, 7}, rgba(10, 200, 30, 100), 3);
    Tile *turned = solid_tile(&world->static_body, {5, -20}, {9, 9}, rgba(250, 250, 0), 4);
    tile_set_angle(turned, {9, -16}, 0.7f);

    std::vector<uint8_t> pictures[2];
    for (int blend_always = 0; blend_always < 2; blend_always++) {
        render_unblended_opaque = blend_always == 0;
        frame();
        pictures[blend_always].resize(W * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pictures[blend_always].data());
        EXPECT_TRUE(glIsEnabled(GL_BLEND)); // on again for whatever draws next
    }
    render_unblended_opaque = true;
    EXPECT_TRUE(pictures[0] == pictures[1]);
    // The scene is not trivial: the background shows, and so do the tiles.
    EXPECT_NE(pixel(0, 0), BLACK);
    EXPECT_NE(pixel(32, 32), BLACK);
}

// ---- Overlay ------------------------------------------------------------------

class OverlayTest : public RenderTest
{
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Half a unit off: lines and points along whole coordinates fall on
        // pixel centres. World (x, y) is then pixel (31 + x, 31 + y).
        cam->body.flags |= BODY_SMOOTH_POS;
        body_set_pos(&cam->body, {0.5f, 0.5f});
        group = group_get(world, "g");
    }
    void overlay()
    {
        render_clear();
        render(cam);
        render_debug(cam);
    }
    static uint32_t at(int x, int y) { return rgb_of(pixel(31 + x, 31 + y)); }
    Group *group = nullptr;
};

TEST_F(OverlayTest, ShapesAreOutlinedInTheirColourOrRedWhileTouching)
{
    Body *b = body_new(&world->static_body, {5, 5}, 0);
    ShapeDef def;
    def.rect = BB{0, 10, 0, 6};
    Shape *s = shape_new(b, group, SHAPE_RECTANGLE, def);
    s->color = BLUE;
    ShapeDef circle;
    circle.circle = Circle{6, {-15, -15}};
    Shape *c = shape_new(&world->static_body, group, SHAPE_CIRCLE, circle);
    c->color = GREEN;
    drawShapes = 1;
    overlay();
    EXPECT_EQ(at(5, 8), rgb_of(BLUE));          // left edge
    EXPECT_EQ(at(10, 11), rgb_of(BLUE));        // top edge
    EXPECT_EQ(at(10, 8), rgb_of(BLACK));        // inside
    EXPECT_EQ(at(-15 + 6, -15), rgb_of(GREEN)); // circle's rightmost point
    EXPECT_EQ(at(-15, -15), rgb_of(BLACK));
    s->flags |= SHAPE_INTERSECT;
    overlay();
    EXPECT_EQ(at(5, 8), rgb_of(RED));
}

TEST_F(OverlayTest, GridBoxesBodiesAndOccupancy)
{
    Body *b = body_new(&world->static_body, {-20, 10}, 0);
    Body *child = body_new(b, {4, 0}, 0);
    ShapeDef def;
    def.rect = BB{0, 8, 0, 8};
    shape_new(b, group, SHAPE_RECTANGLE, def);

    drawShapeBBs = 1;
    overlay();
    EXPECT_EQ(at(-20, 14), rgb_of(rgba(255, 255, 0))); // left edge of the grid box
    EXPECT_EQ(at(-16, 14), rgb_of(BLACK));

    drawShapeBBs = 0;
    drawBodies = 1;
    overlay();
    EXPECT_EQ(at(-20, 10), rgb_of(RED));
    EXPECT_EQ(at(-16, 10), rgb_of(RED)); // the child, relative to its parent
    (void)child;

    // One object in a 64-unit cell with grid_many 4: (0.25, 0.75, 0, 0.4),
    // drawn opaque, inset by 2 units. The cell is x -64..0, y 0..64.
    drawBodies = 0;
    drawGrid = 1;
    overlay();
    const uint32_t cell = rgb_of(color_32bit(0.25f, 0.75f, 0, 0.4f));
    EXPECT_EQ(at(-10, 20), cell);
    EXPECT_EQ(at(-10, 1), rgb_of(BLACK)); // within the 2-unit inset
    EXPECT_EQ(at(10, 20), rgb_of(BLACK)); // an empty cell
}

TEST_F(OverlayTest, TileBoxesFlagDrawsJustTheAxes)
{
    Body *b = body_new(&world->static_body, {-20, 10}, 0);
    ShapeDef def;
    def.rect = BB{0, 8, 0, 8};
    shape_new(b, group, SHAPE_RECTANGLE, def)->color = BLUE;
    overlay();
    EXPECT_EQ(at(10, 0), rgb_of(BLACK)); // no layer, no axes
    drawTileBBs = 1;
    overlay();
    EXPECT_EQ(at(10, 0), rgb_of(RED));
    EXPECT_EQ(at(0, 10), rgb_of(GREEN));
    EXPECT_EQ(at(-20, 14), rgb_of(BLACK)); // no outline
    // With outsideView the overlay shows the doubled area like the scene:
    // the x axis ends at 100 units, i.e. 50 pixels right of the centre.
    outsideView = 1;
    overlay();
    EXPECT_EQ(rgb_of(pixel(32 + 20, 31)), rgb_of(RED));
}

} // namespace

// ---- Frame target: main framebuffer or the window itself ----------------------------

namespace
{

// The window, its 64 x 64 virtual screen and the main framebuffer, drawn
// into through whole frames as the program draws them.
class FrameTargetTest : public RenderTest
{
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        glGenFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSEXTPROC>(
            SDL_GL_GetProcAddress("glGenFramebuffersEXT"));
        glBindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFEREXTPROC>(
            SDL_GL_GetProcAddress("glBindFramebufferEXT"));
        glFramebufferTexture2D = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DEXTPROC>(
            SDL_GL_GetProcAddress("glFramebufferTexture2DEXT"));
        glDeleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSEXTPROC>(
            SDL_GL_GetProcAddress("glDeleteFramebuffersEXT"));
        ASSERT_NE(glGenFramebuffers, nullptr) << "Mesa offers framebuffer objects";
        config.window_width = W;
        config.window_height = H;
        calculate_screen_dimensions();
    }
    void TearDown() override
    {
        texture_bind_id(0);
        glBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
        glDeleteFramebuffers(1, &main_framebuffer);
        glDeleteTextures(1, &mainfb_texture_id);
        main_framebuffer = mainfb_texture_id = 0;
        mainfb_direct = 0;
        glGenFramebuffers = nullptr;
        glBindFramebuffer = nullptr;
        glFramebufferTexture2D = nullptr;
        glDeleteFramebuffers = nullptr;
        RenderTest::TearDown();
    }
    // One frame as the program draws it (target, clear, cameras, overlay,
    // presentation), read back from the window's back buffer: RGB, bottom row
    // first.
    std::vector<uint8_t> whole_frame()
    {
        bind_main_framebuffer();
        render_clear();
        render(cam);
        render_debug(cam);
        draw_main_framebuffer();
        std::vector<uint8_t> px(W * H * 3);
        glBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        bind_main_framebuffer();
        return px;
    }
    static uint32_t at(const std::vector<uint8_t> &px, int x, int y)
    {
        const uint8_t *p = &px[(y * W + x) * 3];
        return rgba(p[0], p[1], p[2]);
    }
};

} // namespace

TEST_F(FrameTargetTest, FramesStraightIntoTheWindowMatchThePresentedMainFramebuffer)
{
    init_main_framebuffer();
    ASSERT_EQ(mainfb_direct, 1) << "a 64 x 64 window with alpha for a 64 x 64 screen";

    // Every blend mode, the framebuffer's alpha read and written, a texture
    // with soft alpha, a rotated tile, a half-transparent background, the
    // overlay's lines, and a picture drawn into a texture in the frame's midst.
    cam_set_color(cam, rgba(20, 40, 60, 128));
    std::vector<uint32_t> soft(16);
    for (unsigned i = 0; i < soft.size(); i++)
        soft[i] = rgba(255 - 15 * i, 16 * i, 90, 17 * i);
    SpriteList *sl = sprites("soft", 4, 4, soft, {{0, 4, 4, 0}});
    Body *b = &world->static_body;
    solid_tile(b, {-30, -30}, {40, 50}, rgba(200, 100, 50), 0);
    Tile *mask = solid_tile(b, {-20, -25}, {45, 30}, rgba(0, 0, 0, 90), 1);
    mask->flags |= TILE_BLEND_MASK;
    const unsigned modes[] = {TILE_BLEND_SOURCE, TILE_BLEND_MULTIPLY,    TILE_BLEND_ADD,
                              TILE_BLEND_ALPHA,  TILE_BLEND_DESTINATION, TILE_BLEND_DESTINATION};
    for (unsigned i = 0; i < 6; i++) {
        Tile *t = solid_tile(b, {-28.0f + 9.0f * static_cast<float>(i), -20.0f}, {12, 12},
                             rgba(40 * i, 255 - 30 * i, 128, 100 + 25 * i), 2.0f + i);
        t->flags |= modes[i];
        if (i % 2 == 1)
            t->sprite_list = sl;
    }
    Tile *turned = solid_tile(b, {5, 5}, {14, 6}, rgba(0, 200, 255, 180), 9);
    tile_set_angle(turned, vect_f{12, 8}, 0.6f);
    Texture *canvas = texture_load_target("canvas", 0, W, H);
    render_to_texture(canvas);
    TexFrag quarter = {0, 32, 32, 0};
    Tile *shown = solid_tile(b, {14, -30}, {16, 16}, WHITE, 10);
    shown->sprite_list = spritelist_new(canvas, &quarter, 1);
    drawBodies = drawShapes = 1;

    std::vector<uint8_t> direct = whole_frame();
    mainfb_direct = 0;
    std::vector<uint8_t> presented = whole_frame();
    // The window was cleared and drawn again: nothing is left from the first.
    int differ = 0;
    for (int i = 0; i < W * H * 3; i++)
        differ += direct[i] != presented[i];
    EXPECT_EQ(differ, 0);
    // And it is the scene, not two empty pictures.
    EXPECT_TRUE(colour_near(at(direct, 2, 62), rgba(10, 20, 30), 1)); // background over black
    EXPECT_EQ(at(direct, 5, 5), rgba(200, 100, 50));
    // The overlay's y axis, on one side or the other of world x = 0.
    EXPECT_TRUE(at(direct, 31, 10) == GREEN || at(direct, 32, 10) == GREEN);
}

TEST_F(FrameTargetTest, WindowsThatCannotTakeTheFrameKeepTheMainFramebuffer)
{
    struct Case {
        const char *what;
        unsigned window_w, alpha_bits;
        int direct;
    } cases[] = {
        {"same size, alpha", W, 8, 1},
        {"another size, alpha", 2 * W, 8, 0},
        {"same size, no alpha", W, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new window is a new context: the texture cache forgets its binding.
        texture_bind_id(0);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, static_cast<int>(c.alpha_bits));
        ASSERT_NE(SDL_SetVideoMode(W, H, 0, SDL_OPENGL), nullptr) << SDL_GetError();
        GLint bits = -1;
        glGetIntegerv(GL_ALPHA_BITS, &bits);
        ASSERT_EQ(bits, static_cast<GLint>(c.alpha_bits));
        init_drawing_state();
        config.window_width = c.window_w;
        calculate_screen_dimensions();
        init_main_framebuffer();
        EXPECT_EQ(mainfb_direct, c.direct);
    }
    // Without alpha in the window the "destination" mode still reads the
    // alpha a "mask" tile wrote: it is in the main framebuffer's texture.
    config.window_width = W;
    calculate_screen_dimensions();
    solid_tile(&world->static_body, {-32, -32}, {64, 64}, rgba(0, 0, 0), 0);
    Tile *mask = solid_tile(&world->static_body, {-32, -32}, {64, 64}, rgba(0, 0, 0, 128), 1);
    mask->flags |= TILE_BLEND_MASK;
    Tile *d = solid_tile(&world->static_body, {0, 0}, {4, 4}, rgba(255, 0, 0, 128), 2);
    d->flags |= TILE_BLEND_DESTINATION;
    // Alpha 128 * 128/255 = 64: red 255 * 64/255.
    EXPECT_TRUE(colour_near(at(whole_frame(), 33, 33), rgba(64, 0, 0), 1));
}
