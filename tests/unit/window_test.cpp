// The window and the main framebuffer: picture placement, the framebuffer's
// texture, and the picture as it lands in a real window (read back from the
// window's pixels). Needs an X display (the suite runs under Xvfb).
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "config_Lua.h"
#include "log.h"
#include "render.h"
#include "texture.h"
#include "window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Mesa's software driver keeps memory allocated for drawing until it is
// unloaded, after which the leak checker cannot name it for a suppression:
// allocations made while drawing are left out of the leak check.
#define DRIVER_ALLOCATIONS_BEGIN() __lsan_disable()
#define DRIVER_ALLOCATIONS_END() __lsan_enable()
#else
#define DRIVER_ALLOCATIONS_BEGIN() ((void)0)
#define DRIVER_ALLOCATIONS_END() ((void)0)
#endif

TEST(ScreenDimensions, PictureKeepsItsAspectInsideTheWindow)
{
    struct Case {
        unsigned sw, sh, ww, wh;
        float l, r, b, t;
    } cases[] = {
        {640, 480, 800, 480, 0.1f, 0.9f, 0, 1},         // pillarbox
        {800, 480, 640, 480, 0, 1, 0.1f, 0.9f},         // letterbox
        {640, 480, 1024, 768, 0, 1, 0, 1},              // same aspect: no bars
        {480, 640, 640, 480, 0.21875f, 0.78125f, 0, 1}, // portrait screen
        {1600, 400, 800, 800, 0, 1, 0.375f, 0.625f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " in " << c.ww << "x" << c.wh);
        config = Config{};
        config.screen_width = c.sw;
        config.screen_height = c.sh;
        config.window_width = c.ww;
        config.window_height = c.wh;
        calculate_screen_dimensions();
        EXPECT_FLOAT_EQ(config.w_l, c.l);
        EXPECT_FLOAT_EQ(config.w_r, c.r);
        EXPECT_FLOAT_EQ(config.w_b, c.b);
        EXPECT_FLOAT_EQ(config.w_t, c.t);
    }
}

// A window on the X display, with the log going to a file.
class WindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pomyl-window-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        log_path_ = tmpl;
        log_open(tmpl);
        unsetenv("SDL_VIDEODRIVER"); // the real X driver, not a dummy left by another test
    }
    void TearDown() override
    {
        close_window();
        log_open(nullptr);
        unlink(log_path_.c_str());
    }
    void open_window(unsigned sw, unsigned sh, unsigned ww, unsigned wh)
    {
        config = Config{};
        config.screen_width = sw;
        config.screen_height = sh;
        config.window_width = ww;
        config.window_height = wh;
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        sdl_up_ = true;
        create_window();
    }
    void close_window()
    {
        if (!sdl_up_)
            return;
        texture_bind_id(0); // the texture cache forgets this context's binding
        SDL_Quit();
        sdl_up_ = false;
    }
    std::string log_text()
    {
        std::ifstream f(log_path_);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string log_path_;
    bool sdl_up_ = false;
};

// A pixel of the window's back buffer as "r,g,b".
static std::string window_pixel(int x, int y)
{
    unsigned char px[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
}

static const std::string black = "0,0,0", red = "255,0,0", green = "0,255,0";

TEST_F(WindowTest, WindowedModeOpensAtTheConfiguredSizeWithFramebufferObjects)
{
    open_window(640, 480, 800, 480);
    EXPECT_EQ(config.window_width, 800u);
    EXPECT_EQ(config.window_height, 480u);
    EXPECT_EQ(config.fullscreen, 0);
    EXPECT_FLOAT_EQ(config.w_l, 0.1f);
    ASSERT_NE(glGenFramebuffers, nullptr) << "Mesa offers framebuffer objects";
    EXPECT_NE(glBindFramebuffer, nullptr);
    EXPECT_NE(glFramebufferTexture2D, nullptr);
    EXPECT_NE(glDeleteFramebuffers, nullptr);
    EXPECT_NE(glGenerateMipmap, nullptr);
    EXPECT_EQ(height_offset, 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    std::string log = log_text();
    std::istringstream in(log);
    std::string line;
    const char *starts[] = {"Attempting to set 800x480 fullscreen=0",
                            "OpenGL platform: ", "Frambuffer component sizes (RGBA): "};
    for (const char *start : starts) {
        ASSERT_TRUE(std::getline(in, line)) << log;
        EXPECT_EQ(line.compare(0, strlen(start), start), 0) << line;
    }
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

TEST_F(WindowTest, MainFramebufferTextureIsThePowerOfTwoAboveTheScreen)
{
    open_window(640, 480, 640, 480);
    init_drawing_state();
    init_main_framebuffer();
    EXPECT_NE(main_framebuffer, 0u);
    EXPECT_FLOAT_EQ(mainfb_texture_s, 0.625f);
    EXPECT_FLOAT_EQ(mainfb_texture_t, 0.9375f);
    texture_bind_id(mainfb_texture_id);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The virtual screen is painted red with a green lower-left quarter, the rest
// of the texture blue; presented, it fills the picture area exactly, bars black.
// One window per test: the software driver is loaded once per process.
struct Probe {
    int x, y;
    std::string colour;
};

static void check_presented_picture(unsigned sw, unsigned sh, const std::vector<Probe> &probes)
{
    init_drawing_state();
    init_main_framebuffer();

    DRIVER_ALLOCATIONS_BEGIN();
    bind_main_framebuffer();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, static_cast<GLsizei>(sw), static_cast<GLsizei>(sh));
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, static_cast<GLsizei>(sw / 2), static_cast<GLsizei>(sh / 2));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);

    draw_main_framebuffer();
    for (const Probe &p : probes)
        EXPECT_EQ(window_pixel(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
    // The drawing state is restored for the next frame.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    DRIVER_ALLOCATIONS_END();
}

TEST_F(WindowTest, PictureBetweenBarsLeftAndRight)
{
    open_window(640, 480, 800, 480); // picture at x 80..719
    check_presented_picture(640, 480,
                            {{40, 240, black},
                             {79, 400, black},
                             {80, 400, red},
                             {719, 400, red},
                             {720, 400, black},
                             {760, 240, black},
                             {100, 100, green},
                             {700, 100, red},
                             {100, 470, red},
                             {700, 470, red}});
}

TEST_F(WindowTest, PictureBetweenBarsAboveAndBelow)
{
    open_window(800, 480, 640, 480); // picture at y 48..431
    check_presented_picture(800, 480,
                            {{320, 20, black},
                             {320, 47, black},
                             {500, 48, red},
                             {500, 431, red},
                             {320, 432, black},
                             {320, 460, black},
                             {100, 100, green},
                             {630, 425, red},
                             {5, 425, red}});
}

TEST_F(WindowTest, PictureOfTheWindowsOwnSizeIsShownPixelForPixel)
{
    open_window(640, 480, 640, 480); // no bars: the picture covers every pixel
    check_presented_picture(640, 480,
                            {{0, 0, green},
                             {319, 239, green},
                             {320, 239, red},
                             {319, 240, red},
                             {320, 240, red},
                             {639, 479, red},
                             {0, 479, red},
                             {639, 0, red}});
}
