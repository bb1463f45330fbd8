// Program entry: brings the subsystems up in their fixed order, runs the
// game's first script, then drives one frame per pass of an endless loop.
#include <SDL.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "config_Lua.h"
#include "eapi_Lua.h"
#include "init.h"
#include "log.h"
#include "util_lua.h"

int main(int argc, char **argv)
{
    log_open(nullptr);
    srandom(0);

    lua_State *L = luaL_newstate();
    ENGINE_CHECK(L != nullptr);
    luaL_openlibs(L);
    lua_pushcfunction(L, L_error_handler);
    errfunc_index = lua_gettop(L);

    scan_app_location(argc, argv);
    if (config.location[0] != '\0' && chdir(config.location) != 0)
        fatal_error("Could not change working directory to %s: %s", config.location,
                    strerror(errno));

    cfg_read("config.lua");
    parse_cmd_opt(argc, argv);

    cfg_get_cstr("version", config.version, sizeof config.version);
    log_msg("Game version: %s", config.version);
    log_msg("SDL version: %u.%u.%u", SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);

    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
        fatal_error("[SDL_Init] %s.", SDL_GetError());

    setup_memory();
    atexit(cleanup);

    // [audio] The mixer opens here (audio_init).
    // [window] The window and OpenGL context open here (create_window), then the
    //          OpenGL extension list is logged when Cfg.printExtensions is true.
    // [drawing state] The fixed OpenGL state is set here.
    // [framebuffer] The main framebuffer is created here (init_main_framebuffer).

    eapi_register(L);
    lua_getfield(L, eapi_index, "__CallFunc");
    callfunc_index = lua_gettop(L);
    // The three fixed slots sit at the very bottom of the stack, for good.
    ENGINE_CHECK(errfunc_index == 1 && eapi_index == 2 && callfunc_index == 3);

    if (luaL_loadfile(L, "script/first.lua") != 0 || lua_pcall(L, 0, 0, errfunc_index) != 0)
        fatal_error("[Lua] %s", lua_tostring(L, -1));

    for (;;) {
        // [frame] Each pass binds the main framebuffer, runs one frame
        // (run_game), draws the framebuffer into the window and swaps buffers.
        // Until then the loop sleeps on the event queue instead of spinning.
        SDL_Event event;
        if (!SDL_WaitEvent(&event))
            SDL_Delay(10);
        else if (event.type == SDL_QUIT)
            exit(0);
    }
}
