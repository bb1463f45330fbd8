// Capture settings from the environment: the frame list, and the one-line
// refusals of settings that cannot work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL_image.h>
#include <climits>

#include "capture.h"
#include "config_Lua.h"
#include "event.h"
#include "gl_fixture.h"
#include "log.h"
#include "sdl_events.h"

// Checks frame capture by two routes: settings read from environment variables, and a screenshot
// key handled as an input event. The environment tests set the two variables, call
// capture_from_env and then ask capture_wanted about single frame numbers, or expect the process
// to exit. The screenshot tests push a key event, draw a one-colour frame and look at the log text
// and the saved file. Environment variables, the current folder and the debug setting belong to
// the whole process, so the fixtures put them back around each test.
class CaptureEnv : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        log_open(nullptr);
        unsetenv("POMYL_CAPTURE");
        unsetenv("POMYL_CAPTURE_FRAMES");
        capture_reset();
    }
    void TearDown() override
    {
        unsetenv("POMYL_CAPTURE");
        unsetenv("POMYL_CAPTURE_FRAMES");
        capture_reset();
    }
};

TEST_F(CaptureEnv, FrameListIsReadInAnyOrderWithRepeats)
{
    char tmpl[] = "/tmp/pomyl_capture_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = std::string(tmpl) + "/new"; // made when missing
    setenv("POMYL_CAPTURE", dir.c_str(), 1);
    // 4294967295 is the largest uint32_t, so the top of the range is covered along with a repeated
    // 30 and unsorted items.
    setenv("POMYL_CAPTURE_FRAMES", "30,1,4294967295,30,7", 1);
    capture_from_env();
    struct stat st;
    EXPECT_EQ(stat(dir.c_str(), &st), 0);
    for (uint32_t f : {1u, 7u, 30u, 4294967295u})
        EXPECT_TRUE(capture_wanted(f)) << f;
    // Mostly direct neighbours of listed numbers, such as 29 and 31 around 30, so a list read as a
    // range or off by one would fail.
    for (uint32_t f : {0u, 2u, 8u, 29u, 31u, 4294967294u})
        EXPECT_FALSE(capture_wanted(f)) << f;
    // The inner folder goes first, because rmdir refuses a folder that is not empty.
    rmdir(dir.c_str());
    rmdir(tmpl);
}

TEST_F(CaptureEnv, NothingIsCapturedWithoutSettings)
{
    capture_from_env();
    EXPECT_FALSE(capture_wanted(1));
}

TEST_F(CaptureEnv, BadSettingsEndTheProgramWithOneLine)
{
    struct Case {
        const char *dir, *frames, *message;
    };
    // A null pointer means the variable is unset, which differs from an empty string: empty frames
    // are a bad item, while an empty folder gets the same message as none. Messages are regular
    // expressions, hence the escaped brackets.
    const Case cases[] = {
        {"/tmp", nullptr, "needs POMYL_CAPTURE_FRAMES"},
        {nullptr, "1", "POMYL_CAPTURE_FRAMES needs POMYL_CAPTURE"},
        {"", "1", "POMYL_CAPTURE_FRAMES needs POMYL_CAPTURE"},
        {"/tmp", "", "from 1 to 4294967295 \\(an item is not a number\\), got ``"},
        {"/tmp", "1,,2", "\\(an item is not a number\\), got `1,,2`"},
        {"/tmp", "1,", "\\(an item is not a number\\)"},
        {"/tmp", "0", "\\(a number is out of range\\), got `0`"},
        {"/tmp", "4294967296", "\\(a number is out of range\\)"},
        {"/tmp", "-1", "\\(an item is not a number\\)"},
        {"/tmp", " 1", "\\(an item is not a number\\)"},
        {"/tmp", "1x", "\\(an item is not a number\\)"},
        {"/nonexistent-dir/x", "1", "POMYL_CAPTURE: could not create directory /nonexistent-dir/x"},
        {"/etc/passwd", "1", "POMYL_CAPTURE: /etc/passwd is not a writable directory\\."},
        // Writable by its permissions for an administrator, yet no file can be made there.
        {"/proc", "1", "POMYL_CAPTURE: /proc is not a writable directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dir ? c.dir : "(unset)") + " / " +
                     (c.frames ? c.frames : "(unset)"));
        // Both variables are set or unset in every round, so nothing carries over from the
        // previous case.
        if (c.dir != nullptr)
            setenv("POMYL_CAPTURE", c.dir, 1);
        else
            unsetenv("POMYL_CAPTURE");
        if (c.frames != nullptr)
            setenv("POMYL_CAPTURE_FRAMES", c.frames, 1);
        else
            unsetenv("POMYL_CAPTURE_FRAMES");
        // The call runs in a child process, so its exit doesn't end the test run. The pattern
        // spans the whole of stderr and allows one newline, at the end, so a second line of output
        // would fail.
        EXPECT_EXIT(capture_from_env(), ::testing::ExitedWithCode(1),
                    std::string("^\\[ERROR\\] [^\n]*") + c.message + "[^\n]*\n$");
    }
}

// The screenshot key (left Alt + P in debug mode) saves the next drawn frame
// under the first free number in the folder screenshots/ of the current (game)
// folder, made when missing.
class ScreenshotKey : public GLFixture
{
  protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        capture_reset();
    }
    void TearDown() override
    {
        // EXPECT rather than ASSERT, so the rest of the cleanup still runs if this fails.
        EXPECT_EQ(chdir(old_cwd), 0);
        config.debug = 0;
        GLFixture::TearDown();
    }
    // One frame: events, a picture in one colour, then the end-of-frame capture.
    std::string frame(float r, float g, float b)
    {
        // Paired with GetCapturedStderr below; gtest allows only one stderr capture at a time.
        testing::internal::CaptureStderr();
        process_events(L);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        capture_frame_done();
        glClearColor(0, 0, 0, 1);
        return testing::internal::GetCapturedStderr();
    }
    char old_cwd[PATH_MAX];
};

TEST_F(ScreenshotKey, SavesNumberedPicturesOfTheFrameAndLogsTheirPaths)
{
    config.debug = 1;
    push_key(true, SDLK_p, KMOD_LALT);
    EXPECT_EQ(frame(0, 1, 0), "Screenshot saved: " + dir + "/screenshots/screenshot-0001.png\n");
    EXPECT_EQ(frame(1, 0, 0), "") << "one key press, one picture";
    // The first file now exists, so this press must move on to 0002.
    push_key(true, SDLK_p, KMOD_LALT);
    EXPECT_EQ(frame(0, 0, 1), "Screenshot saved: " + dir + "/screenshots/screenshot-0002.png\n");

    const std::pair<const char *, uint32_t> shots[] = {
        {"screenshots/screenshot-0001.png", 0x00FF00},
        {"screenshots/screenshot-0002.png", 0x0000FF}};
    for (const auto &shot : shots) {
        SDL_Surface *s = IMG_Load(path(shot.first).c_str());
        ASSERT_NE(s, nullptr) << IMG_GetError();
        EXPECT_EQ(s->w, W);
        EXPECT_EQ(s->h, H);
        SDL_LockSurface(s);
        // First pixel of the bottom row; the frame has one colour, so any pixel would serve.
        const uint8_t *p = static_cast<const uint8_t *>(s->pixels) + (H - 1) * s->pitch;
        Uint8 r, g, b;
        // Joins three bytes, lowest first, into the pixel value that SDL_GetRGB splits by the
        // surface's own format.
        SDL_GetRGB(p[0] | (p[1] << 8) | (p[2] << 16), s->format, &r, &g, &b);
        EXPECT_EQ(static_cast<uint32_t>(r << 16 | g << 8 | b), shot.second) << shot.first;
        SDL_UnlockSurface(s);
        SDL_FreeSurface(s);
    }
}

TEST_F(ScreenshotKey, TheKeyDoesNothingOutsideDebugMode)
{
    config.debug = 0;
    push_key(true, SDLK_p, KMOD_LALT);
    EXPECT_EQ(frame(0, 1, 0), "");
    // A nonzero result means the file is absent; the empty log alone would not prove that. The
    // relative path works because SetUp changed the current folder.
    EXPECT_NE(access("screenshots/screenshot-0001.png", F_OK), 0);
}
