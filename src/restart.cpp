// Restarting a scripted game in the same window.
#include "restart.h"

#include <cstring>

#include "audio.h"
#include "camera.h"
#include "eapi_Lua.h"
#include "event.h"
#include "gameloop.h"
#include "log.h"
#include "pooldebug.h"
#include "mem.h"
#include "texture.h"
#include "texture_async.h"
#include "util_lua.h"
#include "world.h"

// ---- Module state ----------------------------------------------------------

static jmp_buf point;  // set by main() through restart_point
static bool armed;     // point holds a live frame of main()
static bool requested; // the debug key asked for a restart

// ---- Restart point ---------------------------------------------------------

jmp_buf *restart_point(void)
{
    return &point;
}

void restart_arm(void)
{
    armed = true;
}

int restart_armed(void)
{
    return armed;
}

void restart_jump(void)
{
    ENGINE_CHECK(armed);
    // Only engine frames with trivially destructible locals lie between here
    // and main(), and the script state they were running is about to be closed.
    longjmp(point, 1);
}

void restart_request(void)
{
    requested = armed;
}

int restart_take_request(void)
{
    const bool r = requested;
    requested = false;
    return r;
}

// ---- Releasing -------------------------------------------------------------

void restart_release_all(void)
{
    const bool noting = pooldebug_on();
    if (noting)
        pooldebug_cause(DEATH_RESTART);
    texasync_clear();
    key_bind = EventFunc{};
    joybutton_bind = EventFunc{};
    joyaxis_bind = EventFunc{};
    World *w = static_cast<World *>(mp_first(&mp_world));
    while (w != nullptr) {
        World *next = static_cast<World *>(mp_next(w));
        if (!w->killme)
            world_kill(w);
        world_free(w);
        w = next;
    }
    debug_cam = nullptr;
    texture_free_all();
    audio_release_all();
    memset(&console, 0, sizeof console);
    if (noting)
        pooldebug_cause(DEATH_UNKNOWN);
}

void restart_game(lua_State **L)
{
    log_msg("Restarting the game.");
    restart_release_all();
    if (*L != nullptr)
        lua_close(*L);
    *L = script_state_new();
    script_state_open(*L, eapi_register);
}

void restart_run_first_script(lua_State *L)
{
    if (luaL_loadfile(L, "script/first.lua") != 0 || lua_pcall(L, 0, 0, errfunc_index) != 0)
        L_script_failed(L, CALLBACK_OTHER);
}
