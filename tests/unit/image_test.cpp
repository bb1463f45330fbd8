// Image files: formats told apart by content, headers checked against what the
// format allows and against the file's length before a decoder sees them, and
// the texture cache refusing images too large for the limit or the driver
// with a line naming the file and its size.
#include <fstream>

#include "gl_fixture.h"
#include "image.h"
#include "png.h"

namespace
{

using Bytes = std::string;

Bytes le(uint64_t v, int n)
{
    Bytes s;
    for (int i = 0; i < n; i++, v >>= 8)
        s += static_cast<char>(v & 0xFF);
    return s;
}

Bytes be(uint64_t v, int n)
{
    Bytes s = le(v, n);
    return Bytes(s.rbegin(), s.rend());
}

// A BMP header (40-byte info header) and `pixels` bytes of pixel data.
Bytes bmp(int32_t w, int32_t h, int bpp, size_t pixels, uint32_t compression = 0)
{
    return "BM" + le(54 + pixels, 4) + le(0, 4) + le(54, 4) + le(40, 4) +
           le(static_cast<uint32_t>(w), 4) + le(static_cast<uint32_t>(h), 4) + le(1, 2) +
           le(bpp, 2) + le(compression, 4) + le(pixels, 4) + le(0, 16) + Bytes(pixels, '\x7f');
}

// A PNG signature and header chunk (the checksum is not checked before decoding).
Bytes png_head(uint32_t w, uint32_t h, int depth = 8, int type = 6)
{
    return Bytes("\x89PNG\r\n\x1a\n", 8) + be(13, 4) + "IHDR" + be(w, 4) + be(h, 4) +
           static_cast<char>(depth) + static_cast<char>(type) + Bytes(3, '\0') + be(0, 4);
}

// A whole PNG: the header, `data` bytes of image data, the end chunk.
Bytes png(uint32_t w, uint32_t h, size_t data, int depth = 8, int type = 6)
{
    return png_head(w, h, depth, type) + be(data, 4) + "IDAT" + Bytes(data, '\0') + be(0, 4) +
           be(0, 4) + "IEND" + be(0, 4);
}

// An uncompressed 32-bit TGA of w x h.
Bytes tga(uint32_t w, uint32_t h, size_t pixels, int type = 2, int depth = 32)
{
    return Bytes{0, 0, static_cast<char>(type)} + le(0, 5) + le(0, 4) + le(w, 2) + le(h, 2) +
           static_cast<char>(depth) + '\x28' + Bytes(pixels, '\x40');
}

Bytes jpeg_sof(uint32_t w, uint32_t h, int comps = 3)
{
    Bytes sof = "\xFF\xC0" + be(8 + 3 * comps, 2) + '\x08' + be(h, 2) + be(w, 2) +
                static_cast<char>(comps) + Bytes(3 * comps, '\x11');
    return Bytes("\xFF\xD8\xFF\xE0", 4) + be(16, 2) + Bytes("JFIF\0", 5) + Bytes(9, '\0') + sof;
}

Bytes gif(uint32_t w, uint32_t h, int code_size = 2)
{
    return "GIF89a" + le(w, 2) + le(h, 2) + Bytes{0, 0, 0} + ',' + le(0, 4) + le(w, 2) +
           le(h, 2) + '\0' + static_cast<char>(code_size) + Bytes{2, 0x44, 0x01, 0} + ';';
}

struct Case {
    const char *what;
    Bytes file;
    const char *reason; // empty: accepted
};

TEST(ImageCheck, HeadersAreCheckedAgainstTheFormatAndTheFilesLength)
{
    const Case cases[] = {
        {"PNG", png(5, 3, 40), ""},
        {"PNG width 0", png(0, 3, 40), "its PNG header gives an empty image"},
        {"PNG width 2^31", png(0x80000000u, 3, 40), "beyond any texture"},
        {"PNG 16-bit palette", png(5, 3, 40, 16, 3),
         "colour type 3 cannot have 16 bits"},
        {"PNG colour type 5", png(5, 3, 40, 8, 5), "colour type 5 does not"},
        {"PNG cut in its header", png_head(5, 3).substr(0, 20), "cut short (20 bytes)"},
        {"PNG of 8000x8000 in 100 bytes", png(8000, 8000, 43),
         "more than a file of 100 bytes can hold"},
        {"PNG cut before its end chunk", png(5, 3, 40).substr(0, 90), "it has no end chunk"},
        {"PNG data past the end", png(5, 3, 40).substr(0, 70), "`IDAT` at byte 33 runs past"},
        {"BMP 5x3", bmp(5, 3, 24, 48), ""},
        {"BMP top-down", bmp(5, -3, 24, 48), ""},
        {"BMP 4 x -2^31", bmp(4, INT32_MIN, 24, 64), "its BMP header gives 4x-2147483648 pixels"},
        {"BMP cut in its pixels", bmp(5, 3, 24, 47), "the BMP file is cut short: 5x3 pixels need "
                                                     "48 bytes of pixels, the file has 47"},
        {"BMP of 2^20 rows", bmp(5, 1 << 20, 24, 48), "cut short"},
        {"BMP 0 bits", bmp(5, 3, 0, 48), "gives 0 bits per pixel"},
        {"BMP run-length", bmp(5, 3, 8, 48, 1), "compressed BMP (method 1)"},
        {"BMP 8-bit without room for its palette", bmp(5, 3, 8, 24), "puts the pixels at byte 54"},
        {"TGA", tga(5, 3, 60), ""},
        {"TGA cut", tga(5, 3, 59), "the TGA file is cut short: 5x3 pixels need 78 bytes"},
        {"TGA 0 wide", tga(0, 3, 60), "its TGA header gives an empty image"},
        {"TGA 7 bits", tga(5, 3, 60, 2, 7), "gives 7 bits per pixel"},
        {"TGA indexed without a colour map", tga(5, 3, 60, 1, 8), "colour map does not suit"},
        // Run-length packets: one run of 15 pixels covers the image; 14 do not.
        {"TGA run-length", tga(5, 3, 0, 10) + '\x8e' + Bytes(4, 'p'), ""},
        {"TGA run-length short", tga(5, 3, 0, 10) + '\x8d' + Bytes(4, 'p'),
         "its packets end after 14 of 15 pixels"},
        {"JPEG", jpeg_sof(5, 3) + Bytes(10, 'x'), ""},
        {"JPEG height 0", jpeg_sof(5, 0), "its JPEG header gives an empty image"},
        {"JPEG two components", jpeg_sof(5, 3, 2), "has 2 colour components"},
        {"JPEG segment past the end", jpeg_sof(5, 3).substr(0, 30), "segment running past its end at byte 20"},
        {"GIF", gif(5, 3), ""},
        {"GIF 0 high", gif(5, 0), "its GIF header gives an empty image"},
        {"GIF code size 12", gif(5, 3, 12), "code size of 12 bits"},
        {"GIF cut in its data", gif(5, 3).substr(0, 26), "ends inside its image data"},
        {"empty", "", "the file is empty"},
        // Formats the engine does not read, whatever the library would do.
        {"XCF", "gimp xcf file\0" + Bytes(200, '\x01'), "no image of a format the engine reads"},
        {"XPM", "/* XPM */\nstatic char *x[] = {\"100000 100000 1 1\"};\n",
         "no image of a format the engine reads"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImageHeader hdr{};
        char why[256] = "";
        const int ok = image_check(c.file.data(), c.file.size(), &hdr, why, sizeof why);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(ok, 1) << why;
            EXPECT_EQ(hdr.w, 5u);
            EXPECT_EQ(hdr.h, 3u);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
        }
    }
}

// Good files of each format the engine writes or builds decode to their pixels.
TEST(ImageCheck, GoodFilesDecodeThroughTheirFormatsDecoder)
{
    const uint8_t rgb[3 * 5 * 3] = {200, 10, 20};
    char path[] = "/tmp/pomyl-image-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    const std::string png = std::string(path) + "/a.png";
    ASSERT_EQ(png_write_rgb(png.c_str(), 5, 3, rgb), 0);
    std::ofstream(std::string(path) + "/a.tga", std::ios::binary)
        << tga(5, 3, 0) + Bytes("\x01\x02\x03\xff", 4) + Bytes(56, '\x10');
    for (const char *name : {"a.png", "a.tga"}) {
        SCOPED_TRACE(name);
        char why[256] = "";
        ImageFailure failure;
        SDL_Surface *s =
            image_load((std::string(path) + "/" + name).c_str(), nullptr, why, sizeof why, &failure);
        ASSERT_NE(s, nullptr) << why;
        EXPECT_EQ(failure, IMAGE_LOADED);
        EXPECT_EQ(s->w, 5);
        EXPECT_EQ(s->h, 3);
        Uint8 r, g, b;
        SDL_GetRGB(*static_cast<Uint32 *>(s->pixels) & (s->format->BytesPerPixel == 3 ? 0xFFFFFF : ~0u),
                   s->format, &r, &g, &b);
        if (std::string(name) == "a.png")
            EXPECT_EQ(r * 65536 + g * 256 + b, 200 * 65536 + 10 * 256 + 20);
        else
            EXPECT_EQ(r * 65536 + g * 256 + b, 3 * 65536 + 2 * 256 + 1);
        SDL_FreeSurface(s);
        std::remove((std::string(path) + "/" + name).c_str());
    }
    char why[256];
    ImageFailure failure;
    EXPECT_EQ(image_load((std::string(path) + "/none.png").c_str(), nullptr, why, sizeof why,
                         &failure),
              nullptr);
    EXPECT_EQ(failure, IMAGE_UNREADABLE);
    rmdir(path);
}

class ImageTexture : public GLFixture
{
  protected:
    std::string write(const std::string &file, const Bytes &bytes)
    {
        const std::string p = dir + "/" + file;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

// A refused file gives no texture and one line naming it and the reason; a
// missing one gives no line (the caller's "not found" message says it).
TEST_F(ImageTexture, RefusedImagesAreNamedWithTheirReason)
{
    // 8193 x 8193 RGBA: a 1 GB texture. Long enough for its rows, so that
    // the size is what refuses it, before any decoding.
    const std::string big = write("big.png", png(8193, 8193, 250000));
    const std::string junk = write("junk.png", "gimp xcf v011" + Bytes(201, '\x01'));
    const std::string cut = write("cut.bmp", bmp(5, 3, 24, 40));
    const struct {
        std::string file, line;
    } cases[] = {
        {big, "[ERROR] Image `" + big +
                  "` cannot be used: 8193x8193 pixels need a texture of 16384x16384 (1024.00 MB), "
                  "above the texture memory limit of 512 MB.\n"},
        {junk, "[ERROR] Image `" + junk +
                   "` cannot be used: it is no image of a format the engine reads (PNG, JPEG, BMP, "
                   "TGA or GIF).\n"},
        {cut, "[ERROR] Image `" + cut +
                  "` cannot be used: the BMP file is cut short: 5x3 pixels need 48 bytes of "
                  "pixels, the file has 40 after its header.\n"},
        {dir + "/missing.png", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(texture_load(c.file.c_str(), 0), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    EXPECT_EQ(in_use(&mp_texture), 0u);
    EXPECT_EQ(texture_loaded_bytes(), 0u);
}

} // namespace
