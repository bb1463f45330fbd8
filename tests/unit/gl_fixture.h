// A window with an OpenGL context in the drawing state the engine sets at
// start-up, the texture and sprite list pools, a scratch folder for image
// files, and pixel read-back. Builds on the simulation fixture.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render.h"
#include "sim_fixture.h"
#include "spritelist.h"
#include "texture.h"
#include "window.h"

// Keeps a loaded shared object loaded until the process ends.
inline int pin_shared_object(struct dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// Mesa unloads its driver when the window closes while the driver still
// holds memory; the leak check at exit then cannot tell whose allocation it
// sees. Pinned, the driver's allocations are named and the suppressions in
// tests/lsan.supp recognise them; the engine's own stay checked.
inline void pin_gl_driver()
{
    dl_iterate_phdr(pin_shared_object, nullptr);
}

// Packs bytes the way the engine packs colours (red in the low byte).
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

class GLFixture : public SimFixture
{
  protected:
    static constexpr int W = 64, H = 64;
    // The window's size; a fixture that needs a larger picture says so.
    virtual int window_w() const { return W; }
    virtual int window_h() const { return H; }

    void SetUp() override
    {
        SimFixture::SetUp();
        config.screen_width = static_cast<unsigned>(window_w());
        config.screen_height = static_cast<unsigned>(window_h());
        config.grid_many = 4;
        height_offset = 0;
        drawBodies = drawShapeBBs = drawGrid = outsideView = drawShapes = drawTileBBs = 0;

        unsetenv("SDL_VIDEODRIVER"); // the X driver, not a dummy left by an input test
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        ASSERT_NE(SDL_SetVideoMode(window_w(), window_h(), 0, SDL_OPENGL), nullptr)
            << SDL_GetError();
        pin_gl_driver();
        int alpha = 0;
        SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha);
        ASSERT_GE(alpha, 8) << "the tests need a framebuffer with alpha";

        // The fixed drawing state of start-up, and the mipmap entry point the
        // window code fetches.
        glGenerateMipmap = reinterpret_cast<PFNGLGENERATEMIPMAPEXTPROC>(
            SDL_GL_GetProcAddress("glGenerateMipmapEXT"));
        init_drawing_state();
        blend_mode_current = TILE_BLEND_SOURCE;
        blend_mode_default = TILE_BLEND_SOURCE;
        render_clear();

        char tmpl[] = "/tmp/pomyl_gfx_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override
    {
        engine_reset(); // textures go while the context is open
        texture_limit(512);
        SDL_Quit();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        SimFixture::TearDown();
    }

    std::string path(const std::string &file) const { return dir + "/" + file; }

    // A 32-bit RGBA surface (bytes R, G, B, A) filled from px, rows top first.
    static SDL_Surface *rgba_surface(int w, int h, const std::vector<uint32_t> &px)
    {
        SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x000000FF, 0x0000FF00,
                                              0x00FF0000, 0xFF000000);
        for (int y = 0; y < h; y++)
            memcpy(static_cast<char *>(s->pixels) + y * s->pitch, &px[y * w], w * 4);
        return s;
    }

    // Writes a 24-bit BMP (alpha is dropped) and returns its path.
    std::string write_bmp(const std::string &file, int w, int h, const std::vector<uint32_t> &px)
    {
        SDL_Surface *s = rgba_surface(w, h, px);
        SDL_Surface *rgb =
            SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
        SDL_BlitSurface(s, nullptr, rgb, nullptr);
        std::string p = path(file);
        EXPECT_EQ(SDL_SaveBMP(rgb, p.c_str()), 0);
        SDL_FreeSurface(rgb);
        SDL_FreeSurface(s);
        return p;
    }

    // A one-colour BMP of w x h.
    std::string write_plain_bmp(const std::string &file, int w, int h, uint32_t colour)
    {
        return write_bmp(file, w, h, std::vector<uint32_t>(w * h, colour));
    }

    // The window pixel at (x, y), GL's bottom-left origin, packed like a colour.
    static uint32_t pixel(int x, int y)
    {
        uint8_t b[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, b);
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    static uint32_t rgb_of(uint32_t c) { return c & 0xFFFFFFu; }

    // A camera over the whole window at (0, 0), in the camera list.
    Camera *new_camera(World *w, vect_i size = {W, H}, BB viewport = {0, W, H, 0})
    {
        Camera *cam = cam_new(w, size, viewport);
        cam_insert(cam);
        return cam;
    }

    // A coloured, untextured tile.
    static Tile *solid_tile(Body *b, vect_f pos, vect_f size, uint32_t colour, float depth = 0)
    {
        Tile *t = tile_new(b, pos, size, depth, 0);
        tile_set_color(t, colour);
        return t;
    }

    std::string dir;
};

// Every byte of two colours within tol of each other.
inline ::testing::AssertionResult colour_near(uint32_t got, uint32_t want, int tol = 1,
                                              uint32_t mask = 0xFFFFFFFFu)
{
    for (int i = 0; i < 32; i += 8) {
        if (((mask >> i) & 0xFF) == 0)
            continue;
        int g = (got >> i) & 0xFF, w = (want >> i) & 0xFF;
        if (abs(g - w) > tol) {
            char buf[80];
            snprintf(buf, sizeof(buf), "got 0x%08x, want 0x%08x (mask 0x%08x)", got, want, mask);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}
