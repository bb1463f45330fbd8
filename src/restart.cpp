// Restarting a scripted game in the same window.
#include "restart.h"

#include "eapi_Lua.h"
#include "engine.h"
#include "log.h"
#include "pooldebug.h"
#include "util_lua.h"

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
    // In debug mode, what the restart destroys says so if a handle to it is
    // used afterwards.
    const bool noting = pooldebug_on();
    if (noting)
        pooldebug_cause(DEATH_RESTART);
    engine_reset();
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
