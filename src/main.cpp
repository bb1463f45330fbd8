// Program entry: brings the subsystems up in their fixed order, runs the
// game's first script, then drives one frame per pass of an endless loop.
// Built a second time with POMYL_NATIVE_MAIN as the start-up of native games
// (library pomyl_main), which call the game's GameStart instead of the script.
#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "audio.h"
#include "capture.h"
#include "config_Lua.h"
#include "eapi_C.h"
#include "eapi_Lua.h"
#include "errscreen.h"
#include "gameloop.h"
#include "init.h"
#include "log.h"
#include "os.h"
#include "pooldebug.h"
#include "profiler.h"
#include "replay.h"
#include "restart.h"
#include "util_lua.h"
#include "window.h"

// ---- Video driver ------------------------------------------------------------

// Without an X display SDL would fall back to a terminal driver (aalib, caca),
// which takes the terminal over and cannot give an OpenGL context anyway. Unless
// the user chose a driver, the X11 driver is asked for, so that start-up fails
// cleanly at SDL_Init and the terminal is left as it was.
static void avoid_terminal_video(const char *program)
{
#ifdef _WIN32
    (void)program; // Windows has one video driver, and no terminal to take over
    return;
#endif
    const char *display = getenv("DISPLAY");
    if ((display != nullptr && display[0] != '\0') || getenv("SDL_VIDEODRIVER") != nullptr)
        return;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    log_msg("No display: DISPLAY is not set. To run without a screen, use a virtual display: "
            "xvfb-run -a %s -L <game folder>",
            program);
}

// ---- Entry -------------------------------------------------------------------

// The main script state; a restart replaces it (file scope, so that it keeps
// its value across the jump back to the restart point).
static lua_State *L;

int main(int argc, char **argv)
{
    os_startup();
    // A game's print lines go out line by line even into a pipe or a file, so
    // that a CI log keeps them; a fatal error flushes the rest before aborting.
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    log_open(nullptr);
    srandom(0);

    L = script_state_new();
    replay_from_env(); // before the change of directory: file names are the caller's

    scan_app_location(argc, argv);
    warn_unused_game_folder(argc, argv);
    capture_from_env(); // before the change of directory: DIR is the caller's
    prof_from_env();    // likewise FILE
    if (config.location[0] != '\0' && chdir(config.location) != 0)
        fatal_error("Could not change working directory to %s: %s", config.location,
                    strerror(errno));

    cfg_read("config.lua");
    parse_cmd_opt(argc, argv);
    gameloop_ticks_from_env();
    replay_start();
    errscreen_init();

    cfg_get_cstr("version", config.version, sizeof config.version);
    log_msg("Game version: %s", config.version);
    log_msg("SDL version: %u.%u.%u", SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);

    avoid_terminal_video(argv[0]);
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
        fatal_error("[SDL_Init] %s.", SDL_GetError());

    setup_memory();
    atexit(cleanup);
    if (pooldebug_on())
        atexit(pooldebug_report); // runs before cleanup closes the audio pools

    audio_init(); // without audio the game runs silently
    create_window();
    if (cfg_get_bool("printExtensions")) {
        const GLubyte *ext = glGetString(GL_EXTENSIONS);
        log_msg("OpenGL extensions: %s", ext != nullptr ? reinterpret_cast<const char *>(ext) : "");
    }
    init_drawing_state();
    init_main_framebuffer();

    script_state_open(L, eapi_register);

#ifdef POMYL_NATIVE_MAIN
    GameStart(); // a native game builds its scene itself
#else
    // A restart (error screen or debug key) comes back here with everything
    // the game made released, and runs the scripts again.
    if (setjmp(*restart_point()) != 0)
        restart_game(&L);
    restart_arm();
    restart_run_first_script(L);
#endif

    // Ends only through exit: Quit, a closed window, or a fatal error.
    for (;;) {
        bind_main_framebuffer();
        run_game(L);
        capture_frame_done();
        if (prof_on)
            prof_enter(PROF_SWAP);
        draw_main_framebuffer();
        SDL_GL_SwapBuffers();
        if (prof_on)
            prof_enter(PROF_OTHER);
        if (restart_take_request())
            restart_jump();
    }
}
