// The script API on tiles with real textures and sprite lists (loaded from an
// image file into a GL context), and what __Clear does to the texture cache.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdio>
#include <string>

#include "eapi_C.h"
#include "eapi_fixture.h"
#include "spritelist.h"
#include "texture.h"

namespace
{

class EapiTextures : public EapiFixture
{
  protected:
    void SetUp() override
    {
        EapiFixture::SetUp();
        test_pool_resize(&mp_texture, 16);
        test_pool_resize(&mp_sprite, 16);
        unsetenv("SDL_VIDEODRIVER"); // the X driver, not a dummy left by an input test
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_OPENGL), nullptr) << SDL_GetError();

        // A 32 x 16 image holding two 16 x 16 cells.
        char tmpl[] = "/tmp/pomyl_eapitex_XXXXXX.bmp";
        int fd = mkstemps(tmpl, 4);
        ASSERT_GE(fd, 0);
        close(fd);
        image = tmpl;
        SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 16, 24, 0xFF, 0xFF00, 0xFF0000, 0);
        ASSERT_EQ(SDL_SaveBMP(s, image.c_str()), 0);
        SDL_FreeSurface(s);
        tex = texture_load(image.c_str(), 0);
        ASSERT_NE(tex, nullptr);
        ASSERT_NE(tex->id, 0u);
    }
    void TearDown() override
    {
        EapiFixture::TearDown();
        engine_reset(); // textures go while the context is open
        SDL_Quit();
        remove(image.c_str());
    }
    // A sprite list of tex made natively, held in the Lua global `name`.
    SpriteList *list(const char *name, const std::vector<TexFrag> &frames)
    {
        SpriteList *s = spritelist_new(tex, frames.data(), static_cast<uint32_t>(frames.size()));
        lua_pushlightuserdata(L, s);
        lua_setglobal(L, name);
        return s;
    }

    std::string image;
    Texture *tex = nullptr;
};

TEST_F(EapiTextures, TilesTakeTheirSizeFromRealSpriteLists)
{
    ok(WORLD_AND_BODY);
    // Frames of 16 x 16 and 8 x 12 (one of them mirrored): the largest frame is 16 x 16
    // only when each side is taken on its own from every frame.
    SpriteList *two = list("two", {{0, 16, 16, 0}, {24, 16, 12, 0}});
    list("wide", {{0, 32, 4, 0}});
    ok("t1 = eapi.NewTile(b, {1, 2}, nil, two)\n"
       "t2 = eapi.NewTileCentered(b, {0, 0}, nil, wide)\n"
       "t3 = eapi.NewTile(b, nil, {5, 6}, two)");
    Tile *t1 = global<Tile>("t1"), *t3 = global<Tile>("t3");
    EXPECT_EQ(t1->sprite_list, two);
    EXPECT_FLOAT_EQ(tile_size(t1).x, -16);
    EXPECT_FLOAT_EQ(tile_size(t1).y, -16);
    // A given size is kept.
    EXPECT_FLOAT_EQ(tile_size(t3).x, 5);
    EXPECT_FLOAT_EQ(tile_size(t3).y, 6);
    EXPECT_EQ(ok("local p = eapi.GetPos(t2) return p.x, p.y"), "-16 -2");
    ok("eapi.SetPosCentered(t1, {10, 10})");
    EXPECT_EQ(ok("local p = eapi.GetPos(t1) return p.x, p.y"), "2 2");
    // A clone keeps the list and its sizing.
    ok("c = eapi.Clone(t1)");
    EXPECT_EQ(global<Tile>("c")->sprite_list, two);
    EXPECT_FLOAT_EQ(tile_size(global<Tile>("c")).x, -16);
    EXPECT_EQ(ok("local b2 = eapi.Clone(b) local ts = eapi.GetTiles(b2) eapi.Destroy(c)\n"
                 "return #ts, eapi.What(c), #eapi.GetTiles(b)"),
              "4 (destroyed?) 3");

    // The native operations size from the same frames.
    vect_f size = GetSize(two);
    EXPECT_FLOAT_EQ(size.x, 16);
    EXPECT_FLOAT_EQ(size.y, 16);
    SpriteList *wide = global<SpriteList>("wide");
    SetSpriteList(t1, wide);
    // A tile created without a size follows the new list's frames.
    EXPECT_FLOAT_EQ(tile_size(t1).x, -32);
    EXPECT_FLOAT_EQ(tile_size(t1).y, -4);
    EXPECT_EQ(t1->sprite_list, wide);
    SetSpriteList(t3, nullptr);
    EXPECT_EQ(t3->sprite_list, nullptr);
    EXPECT_FLOAT_EQ(tile_size(t3).x, 5);
}

TEST_F(EapiTextures, TilesFailTheirCheckOnceTheirTextureIsFreed)
{
    ok(WORLD_AND_BODY);
    list("sl", {{0, 16, 16, 0}});
    ok("t = eapi.NewTile(b, nil, nil, sl)");
    // The texture goes unrequested long enough to be freed, and its lists with it.
    for (int i = 0; i < 5; i++)
        texture_free_unused();
    EXPECT_EQ(
        err("eapi.GetPos(t)"),
        "t:1: Assertion `((((Tile *)(obj))->sprite_list) && ((SpriteList *)(((Tile "
        "*)(obj))->sprite_list))->objtype == OBJTYPE_SPRITELIST && ((SpriteList *)(((Tile "
        "*)(obj))->sprite_list))->tex && ((SpriteList *)(((Tile *)(obj))->sprite_list))->frames "
        "&& ((SpriteList *)(((Tile *)(obj))->sprite_list))->num_frames > 0)` failed: Invalid "
        "SpriteList object; looks more like `(destroyed?)`");
    EXPECT_NE(err("eapi.NewTile(b, nil, nil, sl)")
                  .find("failed: Invalid SpriteList object; looks more like `(destroyed?)`"),
              std::string::npos);
}

TEST_F(EapiTextures, ClearFreesTexturesNoRequestHasUsedLately)
{
    std::string kept = image;
    // Every request restarts a texture's countdown; every reset counts it down,
    // and the fifth reset without a request frees it.
    for (int i = 0; i < 4; i++)
        ok("eapi.Clear()");
    EXPECT_TRUE(texture_is_loaded(kept.c_str(), 0));
    ASSERT_EQ(texture_load(kept.c_str(), 0), tex);
    for (int i = 0; i < 4; i++)
        ok("eapi.Clear()");
    EXPECT_TRUE(texture_is_loaded(kept.c_str(), 0));
    ok("eapi.Clear()");
    EXPECT_FALSE(texture_is_loaded(kept.c_str(), 0));
}

} // namespace
