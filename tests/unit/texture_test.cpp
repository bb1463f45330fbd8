// Texture cache: keys, uploads, the memory limit, unloading, reloads on bind,
// freeing, and the texturing bookkeeping.
#include <unistd.h>

#include "gl_fixture.h"

namespace
{

class TextureTest : public GLFixture
{
  protected:
    // Texels of the bound texture (pow_w x pow_h), packed like colours.
    static std::vector<uint32_t> texels(const Texture *tex)
    {
        std::vector<uint32_t> out(tex->pow_w * tex->pow_h);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    static unsigned textures_in_use() { return in_use(&mp_texture); }
};

TEST_F(TextureTest, KeysSeparateFilteringButNotIntensity)
{
    std::string a = write_plain_bmp("a.bmp", 2, 2, rgba(1, 2, 3));
    Texture *plain = texture_load(a.c_str(), 0);
    Texture *filtered = texture_load(a.c_str(), TEXFLAG_FILTER);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(filtered, nullptr);
    EXPECT_NE(plain, filtered);
    EXPECT_EQ(std::string(plain->name), a);
    EXPECT_EQ(std::string(filtered->name), "f=1;" + a);
    EXPECT_NE(plain->id, 0u);
    EXPECT_NE(filtered->id, 0u);
    EXPECT_NE(plain->id, filtered->id);
    EXPECT_EQ(texture_is_loaded(a.c_str(), 0), 1);
    EXPECT_EQ(texture_is_loaded(a.c_str(), TEXFLAG_FILTER), 1);
    EXPECT_EQ(texture_is_loaded("other.bmp", 0), 0);

    // Filtering parameters follow the key's flag.
    GLint mag = 0;
    texture_bind(filtered);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(mag, GL_LINEAR);
    texture_bind(plain);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(mag, GL_NEAREST);

    // Intensity is not part of the key: the entry keeps the flags it was made with.
    std::string b = write_plain_bmp("b.bmp", 2, 2, rgba(1, 2, 3));
    Texture *intensity = texture_load(b.c_str(), TEXFLAG_INTENSITY);
    EXPECT_EQ(texture_load(b.c_str(), 0), intensity);
    EXPECT_EQ(intensity->flags, static_cast<uint32_t>(TEXFLAG_INTENSITY));
    texture_bind(intensity);
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_INTENSITY);
    EXPECT_EQ(textures_in_use(), 3u);
}

TEST_F(TextureTest, LongNamesShareTheEntryOfTheirFirst127Characters)
{
    std::string stem(130 - dir.size(), 'n');
    std::string first = write_plain_bmp(stem + "1.bmp", 1, 1, rgba(9, 9, 9));
    std::string second = path(stem + "2.bmp"); // no such file: the entry is found first
    ASSERT_GE(first.size(), 128u);
    Texture *tex = texture_load(first.c_str(), 0);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(strlen(tex->name), 127u);
    EXPECT_EQ(texture_load(second.c_str(), 0), tex);
}

TEST_F(TextureTest, UploadPadsToPowersOfTwoAndKeepsExactBytes)
{
    // 3 x 5 opaque image from a file: top row lands in texel row 0.
    std::vector<uint32_t> px(15);
    for (int i = 0; i < 15; i++)
        px[i] = rgba(10 * i, 255 - i, i * 3);
    std::string file = write_bmp("img.bmp", 3, 5, px);
    uint32_t before = texture_loaded_bytes();
    testing::internal::CaptureStderr();
    Texture *tex = texture_load(file.c_str(), 0);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(log, "Load `" + file + "`   total: 0.00 MB\n");
    EXPECT_EQ(tex->w, 3u);
    EXPECT_EQ(tex->h, 5u);
    EXPECT_EQ(tex->pow_w, 4u);
    EXPECT_EQ(tex->pow_h, 8u);
    EXPECT_EQ(texture_loaded_bytes() - before, 128u);

    texture_bind(tex);
    GLfloat m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 0.25f);
    EXPECT_FLOAT_EQ(m[5], 0.125f);
    std::vector<uint32_t> tx = texels(tex);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(tx[y * 4 + x], px[y * 3 + x]) << x << "," << y;

    // The same image decoded from memory under another name.
    std::vector<char> bytes(4096);
    FILE *fp = fopen(file.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), fp));
    fclose(fp);
    Texture *mem = texture_preload("in-memory", 0, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(mem->w, 3u);
    EXPECT_EQ(mem->h, 5u);
    EXPECT_EQ(texels(mem)[4 * 4 + 2], px[4 * 3 + 2]);

    // Per-pixel alpha is copied, not blended away.
    SDL_Surface *s = rgba_surface(2, 1, {rgba(200, 100, 50, 0), rgba(1, 2, 3, 77)});
    Texture *alpha = texture_preload_surface("alpha", 0, s);
    SDL_FreeSurface(s);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->pow_w, 2u);
    EXPECT_EQ(alpha->pow_h, 2u); // a 1-pixel side still becomes 2
    texture_bind(alpha);
    tx = texels(alpha);
    EXPECT_EQ(tx[0], rgba(200, 100, 50, 0));
    EXPECT_EQ(tx[1], rgba(1, 2, 3, 77));

    // A palettized surface with a colour key: keyed pixels become transparent.
    SDL_Surface *pal = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 8, 0, 0, 0, 0);
    SDL_Color colours[2] = {{255, 0, 255, 0}, {10, 20, 30, 0}};
    SDL_SetColors(pal, colours, 0, 2);
    static_cast<uint8_t *>(pal->pixels)[0] = 0;
    static_cast<uint8_t *>(pal->pixels)[1] = 1;
    SDL_SetColorKey(pal, SDL_SRCCOLORKEY, 0);
    Texture *keyed = texture_preload_surface("keyed", 0, pal);
    SDL_FreeSurface(pal);
    texture_bind(keyed);
    tx = texels(keyed);
    EXPECT_EQ(tx[0] >> 24, 0u);
    EXPECT_EQ(tx[1], rgba(10, 20, 30));
}

TEST_F(TextureTest, LimitUnloadsLeastRecentlyRequestedAndBindReloads)
{
    // Each 256 x 512 texture takes half a megabyte.
    std::string fa = write_plain_bmp("a.bmp", 256, 512, rgba(255, 0, 0));
    std::string fb = write_plain_bmp("b.bmp", 256, 512, rgba(0, 255, 0));
    std::string fc = write_plain_bmp("c.bmp", 256, 512, rgba(0, 0, 255));
    texture_limit(1);
    Texture *a = texture_load(fa.c_str(), 0);
    Texture *b = texture_load(fb.c_str(), 0);
    EXPECT_EQ(texture_loaded_bytes(), 1u << 20);
    Texture *c = texture_load(fc.c_str(), 0);
    EXPECT_EQ(a->id, 0u); // least recent: unloaded, still cached
    EXPECT_EQ(a->w, 0u);
    EXPECT_NE(b->id, 0u);
    EXPECT_NE(c->id, 0u);
    EXPECT_EQ(texture_loaded_bytes(), 1u << 20);

    // A request reloads it; b is now the least recent.
    EXPECT_EQ(texture_load(fa.c_str(), 0), a);
    EXPECT_NE(a->id, 0u);
    EXPECT_EQ(b->id, 0u);

    // Binding reloads b from its file and makes it the most recent.
    texture_bind(b);
    ASSERT_NE(b->id, 0u);
    EXPECT_EQ(c->id, 0u);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), b->id);
    GLfloat m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f / 256);
    EXPECT_EQ(texels(b)[0], rgba(0, 255, 0));

    // A zero limit unloads everything not being drawn; unloading the bound
    // texture switches texturing off in GL and in the bookkeeping alike.
    texture_limit(0);
    EXPECT_EQ(texture_loaded_bytes(), 0u);
    EXPECT_EQ(a->id | b->id | c->id, 0u);
    EXPECT_EQ(texture_would_change(nullptr), 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    // An upload is unloaded again right after it...
    testing::internal::CaptureStderr();
    EXPECT_EQ(texture_load(fc.c_str(), 0), c);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load `" + fc + "`   total: 0.00 MB\n");
    EXPECT_EQ(c->id, 0u);
    // ...but a texture reloaded by a bind stays until something else is loaded.
    testing::internal::CaptureStderr();
    texture_bind(a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load `" + fa + "`   total: 0.50 MB\n");
    EXPECT_NE(a->id, 0u);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    texture_limit(4096); // no limit
    EXPECT_NE(texture_load(fb.c_str(), 0)->id, 0u);
    EXPECT_NE(a->id, 0u);
}

TEST_F(TextureTest, FailedReloadKeepsEntryAndBindingAndIsReportedOnce)
{
    std::string fa = write_plain_bmp("a.bmp", 2, 2, rgba(255, 0, 0));
    std::string fb = write_plain_bmp("b.bmp", 2, 2, rgba(0, 255, 0));
    Texture *a = texture_load(fa.c_str(), 0);
    Texture *b = texture_load(fb.c_str(), 0);
    TexFrag f = {0, 2, 2, 0};
    SpriteList *list = spritelist_new(a, &f, 1);
    texture_limit(0);
    texture_limit(512);
    ASSERT_EQ(a->id, 0u);
    ASSERT_EQ(unlink(fa.c_str()), 0);

    texture_load(fb.c_str(), 0);
    texture_bind(b);
    testing::internal::CaptureStderr();
    texture_bind(a);
    texture_bind(a);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(texture_would_change(b), 0); // b stays bound; callers see a->id == 0
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("[ERROR] Texture `" + fa + "` cannot be reloaded"), std::string::npos)
        << log;

    // A failed request of an existing entry keeps it and its sprite lists.
    EXPECT_EQ(texture_load(fa.c_str(), 0), nullptr);
    EXPECT_EQ(list->objtype, OBJTYPE_SPRITELIST);
    EXPECT_EQ(spritelist_new(a, &f, 1), list);
    EXPECT_EQ(textures_in_use(), 2u);
    // A failed request of a new name leaves no entry.
    EXPECT_EQ(texture_load(path("missing.bmp").c_str(), 0), nullptr);
    EXPECT_EQ(textures_in_use(), 2u);

    // Once the file is back, a request restores the entry.
    write_plain_bmp("a.bmp", 2, 2, rgba(255, 0, 0));
    EXPECT_EQ(texture_load(fa.c_str(), 0), a);
    EXPECT_NE(a->id, 0u);
}

TEST_F(TextureTest, FreeUnusedCountsDownFromTheLastRequest)
{
    std::string fa = write_plain_bmp("a.bmp", 2, 2, rgba(255, 0, 0));
    std::string fb = write_plain_bmp("b.bmp", 2, 2, rgba(0, 255, 0));
    Texture *a = texture_load(fa.c_str(), 0);
    texture_load(fb.c_str(), 0);
    TexFrag f = {0, 1, 1, 0};
    spritelist_new(a, &f, 1);
    for (int i = 0; i < 4; i++)
        texture_free_unused();
    EXPECT_EQ(textures_in_use(), 2u);
    EXPECT_EQ(texture_load(fa.c_str(), 0), a); // restarts a's count
    texture_free_unused();
    EXPECT_EQ(textures_in_use(), 1u); // b went on its fifth call
    EXPECT_EQ(texture_is_loaded(fb.c_str(), 0), 0);
    for (int i = 0; i < 4; i++)
        texture_free_unused();
    EXPECT_EQ(textures_in_use(), 0u);
    EXPECT_EQ(in_use(&mp_sprite), 0u); // a's sprite list went with it
    EXPECT_EQ(texture_loaded_bytes(), 0u);
}

TEST_F(TextureTest, BindingBookkeepingAndBlankTargets)
{
    EXPECT_EQ(texture_would_change(nullptr), 0);
    std::string fa = write_plain_bmp("a.bmp", 2, 2, rgba(255, 0, 0));
    Texture *a = texture_load(fa.c_str(), 0); // uploading binds it
    EXPECT_EQ(texture_would_change(nullptr), 1);
    EXPECT_EQ(texture_would_change(a), 0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    texture_bind(nullptr);
    EXPECT_EQ(texture_would_change(a), 1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    Texture *blank = texture_load_blank("target", 0);
    EXPECT_NE(blank->id, 0u);
    EXPECT_EQ(blank->w, 0u);
    EXPECT_EQ(texture_would_change(blank), 0);
    uint32_t before = texture_loaded_bytes();
    texture_set_size(blank, 64, 48);
    EXPECT_EQ(blank->pow_h, 64u);
    EXPECT_EQ(texture_loaded_bytes() - before, 64u * 64 * 4);
    // Asking again replaces the GL texture and its accounting.
    GLuint old = blank->id;
    EXPECT_EQ(texture_load_blank("target", 0), blank);
    EXPECT_EQ(blank->w, 0u);
    EXPECT_EQ(texture_loaded_bytes(), before);
    EXPECT_FALSE(glIsTexture(old) && old != blank->id);
}

} // namespace
