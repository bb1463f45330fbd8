// The error screen shown after a script error when it is switched on.
#include "errscreen.h"

#include <SDL.h>
#include <SDL_thread.h>
#include <SDL_opengl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "config_Lua.h"
#include "font.h"
#include "gameloop.h"
#include "log.h"
#include "render.h"
#include "replay.h"
#include "restart.h"
#include "window.h"

// ---- Constants -------------------------------------------------------------

constexpr uint32_t BACKGROUND_R = 24, BACKGROUND_G = 32, BACKGROUND_B = 96;
constexpr uint32_t COLOR_HEADING = 0xFF40DCFFu; // yellow (packed, red in the low byte)
constexpr uint32_t COLOR_TEXT = 0xFFFFFFFFu;    // white
constexpr uint32_t COLOR_TRACE = 0xFFC8C8C8u;   // light grey
constexpr int TEXT_CELLS_MAX = 255;             // longest line drawn, in cells
constexpr uint32_t REDRAW_MS = 50;              // pause between two pictures

// ---- Module state ----------------------------------------------------------

static int enabled;                 // errorScreen / POMYL_ERROR_SCREEN
static uint32_t main_thread;        // the thread that may draw: the one that read the switch
static ErrScreenAnswer answer_hook; // answers in place of the player, or null

// The text cursor of one picture being drawn.
struct Page {
    int scale, margin;
    int cols, rows; // text area in cells
    int row;        // next row to write
    int last_row;   // rows from here on are kept for the key line
};

// ---- Helpers ---------------------------------------------------------------

// Writes `text` from the page's next row on, wrapped at its width and at
// newlines, tabs expanded; stops silently at the last free row, which then
// shows "..." when text was left out.
static void page_text(Page *pg, const char *text, uint32_t color)
{
    char line[TEXT_CELLS_MAX + 1];
    const int width = pg->cols < TEXT_CELLS_MAX ? pg->cols : TEXT_CELLS_MAX;
    const char *p = text;
    while (*p != '\0' || p == text) {
        int n = 0;
        while (*p != '\0' && *p != '\n' && n < width) {
            if (*p == '\t') {
                int to = (n / FONT_TAB_CELLS + 1) * FONT_TAB_CELLS;
                while (n < to && n < width)
                    line[n++] = ' ';
            } else {
                line[n++] = *p;
            }
            p++;
        }
        line[n] = '\0';
        if (pg->row >= pg->last_row)
            return;
        const bool more = *p != '\0' && !(*p == '\n' && p[1] == '\0');
        if (pg->row == pg->last_row - 1 && more)
            strcpy(line, "...");
        font_draw_text(static_cast<float>(pg->margin),
                       static_cast<float>(pg->margin + pg->row * FONT_CELL_H * pg->scale), line,
                       pg->scale, color);
        pg->row++;
        if (*p == '\n')
            p++;
        if (*p == '\0')
            break;
    }
}

// The trace as logged starts with the handler's own heading line; the screen
// shows it from "stack traceback:" on.
static const char *trace_body(const char *trace)
{
    const char *nl = strchr(trace, '\n');
    return strncmp(trace, "error_handler():", 16) == 0 && nl != nullptr ? nl + 1 : trace;
}

// "file:line" when `message` starts with it (as Lua's messages do), else null.
static const char *message_position(const char *message, char *buf, size_t size)
{
    const char *colon = strchr(message, ':');
    if (colon == nullptr || colon == message || colon[1] < '0' || colon[1] > '9')
        return nullptr;
    const char *end = colon + 1;
    while (*end >= '0' && *end <= '9')
        end++;
    const size_t n = static_cast<size_t>(end - message);
    if (*end != ':' || n >= size || memchr(message, '\n', n) != nullptr)
        return nullptr;
    memcpy(buf, message, n);
    buf[n] = '\0';
    return buf;
}

// ---- Switch ----------------------------------------------------------------

static void show_fatal(const char *text);

void errscreen_init(void)
{
    main_thread = SDL_ThreadID();
    log_set_fatal_display(show_fatal);
    if (cfg_has_key("errorScreen"))
        enabled = cfg_get_bool("errorScreen");
    const char *env = getenv("POMYL_ERROR_SCREEN");
    if (env == nullptr)
        return;
    if (strcmp(env, "1") == 0 || strcmp(env, "0") == 0) {
        enabled = env[0] == '1';
        return;
    }
    log_err("POMYL_ERROR_SCREEN must be 1 (on) or 0 (off), got `%s`.", env);
    exit(1);
}

void errscreen_enable(int on)
{
    enabled = on != 0;
}

int errscreen_enabled(void)
{
    return enabled;
}

// ---- Drawing ---------------------------------------------------------------

int errscreen_scale(unsigned screen_w, unsigned screen_h)
{
    unsigned by_w = screen_w / 960, by_h = screen_h / 800;
    return static_cast<int>((by_w < by_h ? by_w : by_h) + 1);
}

int errscreen_margin(int scale)
{
    return 4 * scale;
}

void errscreen_draw(const ErrScreenReport *report, int can_restart)
{
    const int w = static_cast<int>(config.screen_width);
    const int h = static_cast<int>(config.screen_height);
    bind_main_framebuffer();
    glViewport(0, main_framebuffer != 0 ? 0 : height_offset, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1); // one unit per pixel, y down
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(BACKGROUND_R / 255.0f, BACKGROUND_G / 255.0f, BACKGROUND_B / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);

    Page pg;
    pg.scale = errscreen_scale(config.screen_width, config.screen_height);
    pg.margin = errscreen_margin(pg.scale);
    pg.cols = (w - 2 * pg.margin) / (FONT_CELL_W * pg.scale);
    pg.rows = (h - 2 * pg.margin) / (FONT_CELL_H * pg.scale);
    pg.row = 0;
    pg.last_row = pg.rows - 2; // a blank row and the key line stay free
    if (pg.cols < 1 || pg.last_row < 1)
        return; // a screen too small for text stays plain

    // First line: the file and line, then what failed. Without a trace (a
    // script that could not be loaded) they are the message's own prefix.
    char head[TEXT_CELLS_MAX + 1];
    char prefix[TEXT_CELLS_MAX + 1];
    const char *where = report->where;
    if (where == nullptr && report->message != nullptr)
        where = message_position(report->message, prefix, sizeof prefix);
    if (where == nullptr)
        where = "Script error";
    if (report->kind != nullptr) {
        // Cut at the page's width like every other line of the page.
        const int n = snprintf(head, sizeof head, "%s (in a %s callback)", where, report->kind);
        if (n < 0)
            head[0] = '\0';
    } else
        snprintf(head, sizeof head, "%s", where);
    page_text(&pg, head, COLOR_HEADING);
    page_text(&pg, report->message != nullptr ? report->message : "(no message)", COLOR_TEXT);
    if (report->trace != nullptr) {
        page_text(&pg, "", COLOR_TEXT);
        page_text(&pg, trace_body(report->trace), COLOR_TRACE);
    }
    pg.row = pg.rows - 1;
    pg.last_row = pg.rows;
    page_text(&pg, can_restart ? "Escape: quit    R: restart" : "Escape: quit", COLOR_HEADING);
}

// ---- Showing ---------------------------------------------------------------

// Shows the report until the player answers, the window is closed or the
// run's frame limit (POMYL_FRAMES) is reached; a headless run then ends as
// it would without the screen.
static ErrScreenAction show(const ErrScreenReport *report, int can_restart)
{
    // Keys pressed before the error are not answers to the screen; a closed
    // window still counts.
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT)
            return ERRSCREEN_QUIT;
    }
    const uint32_t limit = replay_frames_limit();
    for (;;) {
        if (limit != 0 && frame_count >= limit)
            return ERRSCREEN_QUIT;
        frame_count++;
        errscreen_draw(report, can_restart);
        capture_frame_done();
        draw_main_framebuffer();
        SDL_GL_SwapBuffers();
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT)
                return ERRSCREEN_QUIT;
            if (e.type != SDL_KEYDOWN)
                continue;
            if (e.key.keysym.sym == SDLK_ESCAPE)
                return ERRSCREEN_QUIT;
            if (e.key.keysym.sym == SDLK_r && can_restart)
                return ERRSCREEN_RESTART;
        }
        SDL_Delay(REDRAW_MS);
    }
}

void errscreen_set_answer(ErrScreenAnswer answer)
{
    answer_hook = answer;
}

ErrScreenAction errscreen_show(const ErrScreenReport *report)
{
    if (answer_hook != nullptr)
        return answer_hook(report);
    if (!enabled || SDL_GetVideoSurface() == nullptr)
        return ERRSCREEN_QUIT;
    return show(report, restart_armed());
}

// The fatal display (see log_set_fatal_display): the fatal error's lines on
// the screen, from the main thread only and with the window open; only
// Escape, as the program ends however it is left.
static void show_fatal(const char *text)
{
    if (!enabled || SDL_ThreadID() != main_thread || SDL_GetVideoSurface() == nullptr)
        return;
    const ErrScreenReport report = {text, "Fatal error", nullptr, nullptr};
    show(&report, 0);
}

void errscreen_show_fatal(const char *text)
{
    show_fatal(text);
}
