// Pictures of the virtual screen saved as PNG files.
#include "capture.h"

#include <SDL_opengl.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include "config_Lua.h"
#include "gameloop.h"
#include "log.h"
#include "os.h"
#include "png.h"
#include "render.h"
#include "window.h"

// ---- Constants -------------------------------------------------------------

constexpr int SCREENSHOT_MAX = 9999; // screenshot-0001.png .. screenshot-9999.png
// Screenshots go into this folder of the game folder, kept out of the game's
// own files (a template's .gitignore lists it); made when first needed.
#define SCREENSHOT_DIR "screenshots"

// ---- Module state ----------------------------------------------------------

static char *capture_dir;      // absolute directory of captured frames, or null
// Heap array made by parse_frames and released by capture_reset. capture_wanted searches it by
// halving, so the order must hold; only the first capture_count entries count, since dropping
// repeats can leave unused slots at the end.
static uint32_t *capture_list; // frames to capture, ascending, no repeats
static size_t capture_count;
// A flag, not a counter: several requests before the next finished frame give one picture.
static bool screenshot_pending; // a debug key asked for a screenshot

// ---- Helpers ---------------------------------------------------------------

static void refuse(const char *what, const char *value)
{
    // Does not return, so parse_frames carries on after each check as if the item were good.
    log_err("POMYL_CAPTURE_FRAMES must be a comma-separated list of frame numbers from 1 to %u "
            "(%s), got `%s`.",
            UINT32_MAX, what, value);
    exit(1);
}

static int compare_frames(const void *a, const void *b)
{
    uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    // Compared rather than subtracted: an unsigned difference wraps, so 1 minus 4294967295 would
    // come out as 2 and sort the pair the wrong way round.
    return x < y ? -1 : x > y;
}

// Parses "a,b,c" into capture_list; refuses empty items and numbers out of range.
static void parse_frames(const char *text)
{
    // One item more than there are commas, so "5,3,5" gives 3. An empty text still counts as one
    // item, which the digit check below then refuses.
    size_t items = 1;
    for (const char *p = text; *p != '\0'; p++)
        items += *p == ',';
    capture_list = static_cast<uint32_t *>(malloc(items * sizeof *capture_list));
    ENGINE_CHECK(capture_list != nullptr);
    const char *p = text;
    for (size_t i = 0; i < items; i++) {
        // strtoull itself would skip leading blanks and accept a sign, turning "-1" into a huge
        // number, so the first character must be a digit. This also catches empty items, as in
        // "3,,4" or after the comma ending "3,".
        if (*p < '0' || *p > '9')
            refuse("an item is not a number", text);
        char *end = nullptr;
        errno = 0;
        unsigned long long n = strtoull(p, &end, 10);
        if (errno != 0 || n < 1 || n > UINT32_MAX)
            refuse("a number is out of range", text);
        if (*end != ',' && *end != '\0')
            refuse("an item is not a number", text);
        capture_list[i] = static_cast<uint32_t>(n);
        // Steps over a comma but stays on the terminator, so p never moves past the end of the
        // text.
        p = *end == ',' ? end + 1 : end;
    }
    qsort(capture_list, items, sizeof *capture_list, compare_frames);
    capture_count = 0;
    for (size_t i = 0; i < items; i++) {
        // Sorting has put repeats side by side, so comparing with the last kept entry is enough:
        // 3,5,5 becomes 3,5 with a count of 2. The write position never overtakes i.
        if (capture_count == 0 || capture_list[capture_count - 1] != capture_list[i])
            capture_list[capture_count++] = capture_list[i];
    }
}

static int save_logged(const char *path)
{
    if (capture_save(path) == 0)
        return 0;
    log_warn("Could not write picture %s: %s", path, strerror(errno));
    return -1;
}

static int make_dir(const char *path)
{
#ifdef _WIN32
    return _mkdir(path);
#else
    return mkdir(path, 0777);
#endif
}

static void take_screenshot(void)
{
    // The folder is relative to the current directory, and one that already exists is the normal
    // case after the first screenshot.
    if (make_dir(SCREENSHOT_DIR) != 0 && errno != EEXIST) {
        log_warn("No screenshot saved: could not create folder %s: %s", SCREENSHOT_DIR,
                 strerror(errno));
        return;
    }
    char path[48];
    for (int i = 1; i <= SCREENSHOT_MAX; i++) {
        snprintf(path, sizeof path, SCREENSHOT_DIR "/screenshot-%04d.png", i);
        struct stat st;
        // The lowest unused number wins, so with 0001 and 0003 present the next picture is 0002.
        if (stat(path, &st) == 0)
            continue;
        if (save_logged(path) == 0) {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof cwd) != nullptr)
                log_msg("Screenshot saved: %s/%s", cwd, path);
            else
                log_msg("Screenshot saved: %s", path);
        }
        // Ends after the first free number even when saving failed; later numbers are not tried.
        return;
    }
    log_warn("No screenshot saved: " SCREENSHOT_DIR "/screenshot-0001.png to screenshot-%04d.png "
             "all exist.",
             SCREENSHOT_MAX);
}

// ---- Settings --------------------------------------------------------------

void capture_from_env(void)
{
    const char *dir = getenv("POMYL_CAPTURE");
    const char *frames = getenv("POMYL_CAPTURE_FRAMES");
    if (dir == nullptr && frames == nullptr)
        return;
    if (dir == nullptr || dir[0] == '\0') {
        log_err("POMYL_CAPTURE_FRAMES needs POMYL_CAPTURE, the directory for the pictures.");
        exit(1);
    }
    if (frames == nullptr) {
        log_err("POMYL_CAPTURE needs POMYL_CAPTURE_FRAMES, the frame numbers to capture.");
        exit(1);
    }
    // EEXIST is let through for any existing path; the S_ISDIR test below refuses one that is not
    // a directory.
    if (make_dir(dir) != 0 && errno != EEXIST) {
        log_err("POMYL_CAPTURE: could not create directory %s: %s", dir, strerror(errno));
        exit(1);
    }
    // The absolute path keeps frames going to the same place after a later change of directory.
    // realpath allocates it, and capture_reset frees it.
    capture_dir = realpath(dir, nullptr);
    struct stat st;
    if (capture_dir == nullptr || stat(capture_dir, &st) != 0 || !S_ISDIR(st.st_mode) ||
        access(capture_dir, W_OK) != 0) {
        log_err("POMYL_CAPTURE: %s is not a writable directory.", dir);
        exit(1);
    }
    // Permissions do not tell everything (a read-only file system, or an
    // administrator, whom they do not stop): a file is made and removed.
    const size_t n = strlen(capture_dir) + 32;
    char *probe = static_cast<char *>(malloc(n));
    ENGINE_CHECK(probe != nullptr);
    snprintf(probe, n, "%s/.pomyl-capture-probe", capture_dir);
    // Cleared so that a nonzero errno afterwards comes from the probe; EIO stands in when a failed
    // step set none.
    errno = 0;
    FILE *f = fopen(probe, "wb");
    // fputc may only fill the stream's buffer; fflush forces the write, so a full disk shows up
    // here.
    const bool written = f != nullptr && fputc('\n', f) != EOF && fflush(f) == 0;
    // Kept now because fclose, remove and free may change errno before the message is written.
    const int err = errno != 0 ? errno : EIO;
    if (f != nullptr)
        fclose(f);
    remove(probe);
    free(probe);
    if (!written) {
        log_err("POMYL_CAPTURE: %s is not a writable directory: %s.", dir, strerror(err));
        exit(1);
    }
    parse_frames(frames);
}

// Binary search over the half-open range [lo, hi). With 3,5,9 and frame 9, mid is 1 (5 is too
// small), then lo is 2 and the entry matches. An empty list gives 0 at once.
int capture_wanted(uint32_t frame)
{
    size_t lo = 0, hi = capture_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (capture_list[mid] == frame)
            return 1;
        if (capture_list[mid] < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

void capture_request_screenshot(void)
{
    screenshot_pending = true;
}

void capture_reset(void)
{
    free(capture_dir);
    free(capture_list);
    capture_dir = nullptr;
    capture_list = nullptr;
    capture_count = 0;
    screenshot_pending = false;
}

// ---- Pictures --------------------------------------------------------------

void capture_read_picture(uint8_t *rgb)
{
    const GLsizei w = static_cast<GLsizei>(config.screen_width);
    const GLsizei h = static_cast<GLsizei>(config.screen_height);
    // The picture is in the main framebuffer, or (without framebuffer objects)
    // in the window's back buffer, raised by height_offset.
    bind_main_framebuffer();
    const GLint y0 = main_framebuffer != 0 ? 0 : height_offset;
    // By default OpenGL pads each row to a multiple of 4 bytes. A width of 427 takes 1281 bytes
    // but would be stored as 1284, skewing the picture and overrunning a tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, y0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // OpenGL's rows start at the bottom; PNG rows at the top.
    const size_t row = 3 * static_cast<size_t>(w);
    // Rows are swapped in pieces of at most 768 bytes, so no row-sized buffer is needed: a
    // 1200-byte row goes as 768 and then 432.
    uint8_t tmp[3 * 256];
    // Stops at the middle; with an odd height the centre row stays where it is.
    for (GLsizei y = 0; y < h / 2; y++) {
        uint8_t *a = rgb + row * static_cast<size_t>(y);
        uint8_t *b = rgb + row * static_cast<size_t>(h - 1 - y);
        for (size_t at = 0; at < row; at += sizeof tmp) {
            size_t n = row - at < sizeof tmp ? row - at : sizeof tmp;
            memcpy(tmp, a + at, n);
            memcpy(a + at, b + at, n);
            memcpy(b + at, tmp, n);
        }
    }
}

int capture_save(const char *path)
{
    const size_t size = 3 * static_cast<size_t>(config.screen_width) * config.screen_height;
    uint8_t *rgb = static_cast<uint8_t *>(malloc(size));
    if (rgb == nullptr) {
        // Set by hand because standard C does not promise that malloc sets errno, and callers
        // print it.
        errno = ENOMEM;
        return -1;
    }
    capture_read_picture(rgb);
    int r = png_write_rgb(path, config.screen_width, config.screen_height, rgb);
    // free may change errno, which callers read when the write failed.
    int saved = errno;
    free(rgb);
    errno = saved;
    return r;
}

void capture_frame_done(void)
{
    if (capture_dir != nullptr && capture_wanted(frame_count)) {
        // The 32 extra bytes cover the longest name: "/frame-4294967295.png" and its terminator
        // need 22. %06u pads short numbers but never cuts long ones.
        size_t n = strlen(capture_dir) + 32;
        char *path = static_cast<char *>(malloc(n));
        ENGINE_CHECK(path != nullptr);
        snprintf(path, n, "%s/frame-%06u.png", capture_dir, static_cast<unsigned>(frame_count));
        // A run asked for these pictures: one that cannot be written ends it.
        if (capture_save(path) != 0) {
            log_err("Could not write picture %s: %s.", path, strerror(errno));
            free(path);
            exit(1);
        }
        free(path);
    }
    if (screenshot_pending) {
        // Cleared before the attempt, so a failed screenshot is not tried again on every following
        // frame.
        screenshot_pending = false;
        take_screenshot();
    }
}
