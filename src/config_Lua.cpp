// config.lua: run once in its own script state, which stays open so that
// later subsystems (audio) can read more keys; Cfg stays on that state's stack.
#include "config_Lua.h"

#include <climits>
#include <cstring>
#include <unistd.h>

#include "log.h"
#include "util_lua.h"

// ---- Constants -------------------------------------------------------------

#define SRC_PATH "src/config_Lua"
// Configuration errors are raised in cfg_L outside any protected call, so they
// reach the panic handler and the process ends with status 1.
#define L_ASSERT(L, cond, detail, ...)                                                             \
    L_ASSERT_TEXT(L, SRC_PATH, #cond, cond, detail, ##__VA_ARGS__)

// ---- Module state ----------------------------------------------------------

Config config;

static lua_State *cfg_L; // configuration script state, open for the whole run
static int cfg_index;    // stack position of the value of the global Cfg

// ---- Helpers ---------------------------------------------------------------

static int cfg_panic(lua_State *L)
{
    log_err("Failure while reading configuration data.");
    log_err("%s", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)");
    return 0; // the script library then ends the process with status 1
}

// Pushes Cfg[key], read raw.
static void push_field(const char *key)
{
    ENGINE_CHECK(cfg_L != nullptr && key != nullptr);
    lua_pushstring(cfg_L, key);
    lua_rawget(cfg_L, cfg_index);
}

// ---- Accessors -------------------------------------------------------------

int cfg_get_int(const char *key)
{
    push_field(key);
    L_ASSERT(cfg_L, lua_isnumber(cfg_L, -1), "Integer expected");
    int value = static_cast<int>(lua_tointeger(cfg_L, -1));
    lua_pop(cfg_L, 1);
    return value;
}

int cfg_get_bool(const char *key)
{
    push_field(key);
    L_ASSERT(cfg_L, lua_isboolean(cfg_L, -1), "Boolean value expected; key = `%s`.", key);
    int value = lua_toboolean(cfg_L, -1);
    lua_pop(cfg_L, 1);
    return value;
}

float cfg_get_float(const char *key)
{
    push_field(key);
    float value = L_getstk_float(cfg_L, -1);
    lua_pop(cfg_L, 1);
    return value;
}

uint32_t cfg_get_color(const char *key)
{
    push_field(key);
    uint32_t value = L_getstk_color(cfg_L, -1);
    lua_pop(cfg_L, 1);
    return value;
}

void cfg_get_cstr(const char *key, char *buf, unsigned int bufsize)
{
    ENGINE_CHECK(buf != nullptr && bufsize > 0);
    push_field(key);
    L_ASSERT(cfg_L, lua_isstring(cfg_L, -1), "String expected.");
    size_t len = 0;
    const char *s = lua_tolstring(cfg_L, -1, &len);
    // A value that does not fit is refused rather than cut short.
    L_ASSERT(cfg_L, len < bufsize, "Value of `%s` is too long: %d characters, at most %d allowed.",
             key, static_cast<int>(len), static_cast<int>(bufsize - 1));
    memcpy(buf, s, len + 1);
    lua_pop(cfg_L, 1);
}

int cfg_has_key(const char *key)
{
    ENGINE_CHECK(cfg_L != nullptr && key != nullptr);
    lua_getfield(cfg_L, cfg_index, key);
    int present = !lua_isnil(cfg_L, -1);
    lua_pop(cfg_L, 1);
    return present;
}

void cfg_close(void)
{
    if (cfg_L != nullptr)
        lua_close(cfg_L);
    cfg_L = nullptr;
    cfg_index = 0;
}

// ---- Reading config.lua ----------------------------------------------------

static const char *const pool_keys[] = {"world",    "body",      "tile",       "shape", "group",
                                        "camera",   "texture",   "spritelist", "timer", "gridcell",
                                        "property", "collision", "sound",      "music"};

static int *pool_field(poolsize_t *ps, int i)
{
    int *const fields[] = {&ps->world, &ps->body,     &ps->tile,     &ps->shape,
                           &ps->group, &ps->camera,   &ps->texture,  &ps->spritelist,
                           &ps->timer, &ps->gridcell, &ps->property, &ps->collision,
                           &ps->sound, &ps->music};
    return fields[i];
}

static void read_pool_sizes(void)
{
    lua_pushstring(cfg_L, "poolsize");
    lua_rawget(cfg_L, cfg_index);
    if (!lua_istable(cfg_L, -1))
        fatal_error("config.lua: missing 'poolsize' table.");
    int table = lua_gettop(cfg_L);
    for (int i = 0; i < static_cast<int>(sizeof pool_keys / sizeof pool_keys[0]); i++) {
        lua_getfield(cfg_L, table, pool_keys[i]);
        if (!lua_isnumber(cfg_L, -1))
            log_warn("config.lua: missing `%s` pool size.", pool_keys[i]);
        lua_Integer size = lua_isnumber(cfg_L, -1) ? lua_tointeger(cfg_L, -1) : 0;
        if (size <= 0)
            fatal_error("config.lua: negative `%s` pool size.", pool_keys[i]);
        if (size > 0x7FFFFFFF)
            fatal_error("config.lua: `%s` pool size is too large.", pool_keys[i]);
        *pool_field(&config.poolsize, i) = static_cast<int>(size);
        lua_pop(cfg_L, 1);
    }
    lua_pop(cfg_L, 1);
}

// Start-up help before the fatal error: where the file was looked for, and how
// to point the engine at a game folder.
static void report_missing_file(const char *filename)
{
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        strcpy(cwd, ".");
    log_msg("%s was looked for in %s; to run the game of another folder, name it with -L, "
            "as in: pomyl -L games/demo",
            filename, cwd);
}

int cfg_read(const char *filename)
{
    cfg_L = luaL_newstate();
    ENGINE_CHECK(cfg_L != nullptr);
    luaL_openlibs(cfg_L);

    lua_pushcfunction(cfg_L, L_error_handler);
    int errfunc = lua_gettop(cfg_L);
    int status = luaL_loadfile(cfg_L, filename);
    if (status == LUA_ERRFILE)
        report_missing_file(filename);
    if (status != 0 || lua_pcall(cfg_L, 0, 0, errfunc) != 0)
        fatal_error("[Lua] %s", lua_tostring(cfg_L, -1));

    lua_atpanic(cfg_L, cfg_panic);

    lua_getglobal(cfg_L, "Cfg");
    cfg_index = lua_gettop(cfg_L);
    L_ASSERT(cfg_L, lua_istable(cfg_L, cfg_index), "`Cfg` must be a table, got `%s`.",
             luaL_typename(cfg_L, cfg_index));

    config.FPSUpdateInterval = static_cast<unsigned int>(cfg_get_int("FPSUpdateInterval"));
    config.fullscreen = cfg_get_bool("fullscreen");
    config.debug = cfg_get_bool("debug");
    config.pixel_scale = 1;
    config.use_desktop = cfg_get_bool("useDesktop");
    config.gameSpeed = cfg_get_int("gameSpeed");
    config.defaultShapeColor = cfg_get_color("defaultShapeColor");
    config.screen_width = static_cast<unsigned int>(cfg_get_int("screenWidth"));
    config.screen_height = static_cast<unsigned int>(cfg_get_int("screenHeight"));
    config.window_width = static_cast<unsigned int>(cfg_get_int("windowWidth"));
    config.window_height = static_cast<unsigned int>(cfg_get_int("windowHeight"));
    config.collision_dist = cfg_get_int("collision_dist");
    config.cam_vicinity_factor = cfg_get_float("cam_vicinity_factor");

    read_pool_sizes();

    config.grid_info = 0;
    config.grid_expand = 0;
    config.grid_many = 10;
    return 1;
}
