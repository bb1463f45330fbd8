// Sprite lists: interning per texture by frame bytes, and frame sizes.
#include <gtest/gtest.h>

#include "mem.h"
#include "misc.h"
#include "spritelist.h"
#include "texture.h"

namespace
{

class SpriteListTest : public ::testing::Test
{
  protected:
    void SetUp() override { mem_pool_init(&mp_sprite, sizeof(SpriteList), 16, "SpriteList"); }
    void TearDown() override
    {
        // Textures free their lists; these textures are plain records, so do it here.
        for (Texture *tex : {&a, &b}) {
            while (tex->sprites != nullptr) {
                SpriteList *s = tex->sprites;
                HASH_DEL(tex->sprites, s);
                spritelist_free(s);
            }
        }
        EXPECT_EQ(mp_first(&mp_sprite), nullptr);
        mem_free(mp_sprite.block);
        mp_sprite = mem_pool{};
    }
    Texture a{}, b{};
};

TEST_F(SpriteListTest, EqualFramesOfOneTextureShareOneList)
{
    TexFrag frames[2] = {{0, 16, 16, 0}, {16, 32, 16, 0}};
    SpriteList *s = spritelist_new(&a, frames, 2);
    EXPECT_EQ(s->objtype, OBJTYPE_SPRITELIST);
    EXPECT_EQ(s->tex, &a);
    EXPECT_EQ(s->num_frames, 2u);
    EXPECT_NE(s->frames, frames); // its own copy

    // A second caller with an equal array gets the same record, uncopied.
    TexFrag again[2] = {{0, 16, 16, 0}, {16, 32, 16, 0}};
    EXPECT_EQ(spritelist_new(&a, again, 2), s);
    // The list does not follow later changes to the caller's array.
    frames[0].r = 99;
    EXPECT_EQ(s->frames[0].r, 16);

    // Another texture, another order, a prefix, or a mirror make other lists.
    EXPECT_NE(spritelist_new(&b, again, 2), s);
    TexFrag swapped[2] = {again[1], again[0]};
    EXPECT_NE(spritelist_new(&a, swapped, 2), s);
    EXPECT_NE(spritelist_new(&a, again, 1), s);
    TexFrag mirror[2] = {{16, 0, 16, 0}, {32, 16, 16, 0}};
    SpriteList *m = spritelist_new(&a, mirror, 2);
    EXPECT_NE(m, s);
    // Mirroring the mirror gives the first list back.
    TexFrag back[2];
    for (int i = 0; i < 2; i++)
        back[i] = {mirror[i].r, mirror[i].l, mirror[i].b, mirror[i].t};
    EXPECT_EQ(spritelist_new(&a, back, 2), s);

    unsigned lists = 0;
    for (void *r = mp_first(&mp_sprite); r != nullptr; r = mp_next(r))
        lists++;
    EXPECT_EQ(lists, 5u); // s, b's, swapped, prefix, mirror
}

TEST(SpriteListSizes, FrameSizesIgnoreMirroring)
{
    TexFrag mirrored = {32, 0, 16, 0};
    EXPECT_EQ(texfrag_size(&mirrored).x, 32);
    EXPECT_EQ(texfrag_size(&mirrored).y, 16);
    EXPECT_EQ(texfrag_sizef(&mirrored).x, 32.0f);
    EXPECT_EQ(texfrag_sizef(&mirrored).y, 16.0f);

    TexFrag frames[2] = {{0, 16, 0, 32}, {8, 32, 8, 0}}; // 16 x 32 and 24 x 8
    vect_i max = texfrag_maxsize(frames, 2);
    EXPECT_EQ(max.x, 24);
    EXPECT_EQ(max.y, 32);
    vect_i none = texfrag_maxsize(frames, 0);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
}

} // namespace
