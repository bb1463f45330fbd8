// config.lua: run once in its own script state, which stays open so that
// later subsystems (audio) can read more keys; Cfg stays on that state's stack.
#include "config_Lua.h"

#include <climits>
#include <cmath>
#include <cstdio>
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

// Sizes a window can have: the media layer's surface rows hold at most 65535
// bytes (16383 pixels of 4 bytes), and the X protocol gives a window 15-bit sides.
static const int WINDOW_WIDTH_MAX = 16383;
static const int WINDOW_HEIGHT_MAX = 32767;
// Sizes the virtual screen can have: its picture is drawn into a texture of the
// next power of two, and 16384 is the largest texture side drivers offer.
static const int SCREEN_SIZE_MAX = 16384;
// Collision search widens every shape's box by this much on each side.
static const int COLLISION_DIST_MAX = 1000000;
// Integer values beyond +-2^63 have no integer conversion.
static const double INTEGER_LIMIT = 9223372036854775808.0;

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

// Writes a short description of the value at idx into buf: a number as written,
// a string quoted (cut to 40 characters), else the value's type.
static void describe(lua_State *L, int idx, char *buf, size_t size)
{
    if (lua_type(L, idx) == LUA_TNUMBER) {
        const double number = static_cast<double>(lua_tonumber(L, idx));
        if (std::isnan(number))
            snprintf(buf, size, "nan"); // whatever its sign bit says
        else
            snprintf(buf, size, "%.14g", number);
    } else if (lua_type(L, idx) == LUA_TSTRING) {
        size_t len = 0;
        const char *text = lua_tolstring(L, idx, &len);
        snprintf(buf, size, "\"%.40s\"%s", text, len > 40 ? "..." : "");
    } else {
        snprintf(buf, size, "%s", luaL_typename(L, idx));
    }
}

// The line that names a refused key and what it held, written before a
// message that does not name the key itself. `what` says what the key needs.
static void report_key(const char *key, const char *what, int idx)
{
    char found[64];
    describe(cfg_L, idx, found, sizeof found);
    log_err("config.lua: `%s` must be %s, found %s.", key, what, found);
}

// True when the colour reader will take the value at idx (a table whose
// channels are absent or numbers that fit a float).
static bool color_readable(lua_State *L, int idx)
{
    if (!lua_istable(L, idx))
        return false;
    static const char *const channels[] = {"r", "g", "b", "a"};
    for (const char *name : channels) {
        lua_pushstring(L, name);
        lua_rawget(L, idx);
        const bool ok =
            lua_isnil(L, -1) ||
            (lua_isnumber(L, -1) && std::isfinite(static_cast<float>(lua_tonumber(L, -1))));
        lua_pop(L, 1);
        if (!ok)
            return false;
    }
    return true;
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
    if (!lua_isnumber(cfg_L, -1))
        report_key(key, "an integer", -1);
    L_ASSERT(cfg_L, lua_isnumber(cfg_L, -1), "Integer expected");
    const double number = static_cast<double>(lua_tonumber(cfg_L, -1));
    // A number without an integer value (infinite, NaN or beyond 2^63) is
    // refused instead of being converted to whatever the machine makes of it.
    if (!(std::isfinite(number) && std::fabs(number) < INTEGER_LIMIT)) {
        char found[64];
        describe(cfg_L, -1, found, sizeof found);
        L_ASSERT(cfg_L, std::isfinite(number) && std::fabs(number) < INTEGER_LIMIT,
                 "`%s` must be an integer, got %s.", key, found);
    }
    // Narrowed to 32 bits, as the integer reads of the script layer do.
    int value = static_cast<int>(
        static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(number))));
    lua_pop(cfg_L, 1);
    return value;
}

int cfg_get_int_within(const char *key, int min, int max)
{
    push_field(key);
    const bool in_range = !lua_isnumber(cfg_L, -1) || [&] {
        const double number = std::trunc(static_cast<double>(lua_tonumber(cfg_L, -1)));
        return number >= min && number <= max; // false for NaN
    }();
    if (!in_range) {
        char found[64];
        describe(cfg_L, -1, found, sizeof found);
        L_ASSERT_TEXT(cfg_L, SRC_PATH, "min <= value && value <= max", false,
                      "`%s` must be an integer from %d to %d, got %s.", key, min, max, found);
    }
    lua_pop(cfg_L, 1);
    return cfg_get_int(key);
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
    if (!lua_isnumber(cfg_L, -1) || !std::isfinite(static_cast<float>(lua_tonumber(cfg_L, -1))))
        report_key(key, "a finite number", -1);
    float value = L_getstk_float(cfg_L, -1);
    lua_pop(cfg_L, 1);
    return value;
}

uint32_t cfg_get_color(const char *key)
{
    push_field(key);
    if (!color_readable(cfg_L, lua_gettop(cfg_L)))
        report_key(key, "a colour table {r=?, g=?, b=?, a=?} of numbers", -1);
    uint32_t value = L_getstk_color(cfg_L, -1);
    lua_pop(cfg_L, 1);
    return value;
}

void cfg_get_cstr(const char *key, char *buf, unsigned int bufsize)
{
    ENGINE_CHECK(buf != nullptr && bufsize > 0);
    push_field(key);
    if (!lua_isstring(cfg_L, -1))
        report_key(key, "a string", -1);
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
        const bool number = lua_isnumber(cfg_L, -1);
        // Read as a double: a NaN or huge value has no integer conversion.
        const double value = number ? std::trunc(static_cast<double>(lua_tonumber(cfg_L, -1))) : 0;
        // The fixed messages below call every refused size missing or negative;
        // this line says which key it was and what it held.
        if (!(value > 0)) {
            char key[32];
            snprintf(key, sizeof key, "poolsize.%s", pool_keys[i]);
            report_key(key, "a positive integer", -1);
        }
        if (!number)
            log_warn("config.lua: missing `%s` pool size.", pool_keys[i]);
        if (!(value > 0))
            fatal_error("config.lua: negative `%s` pool size.", pool_keys[i]);
        if (value > 0x7FFFFFFF)
            fatal_error("config.lua: `%s` pool size is too large.", pool_keys[i]);
        *pool_field(&config.poolsize, i) = static_cast<int>(value);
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

    // Values that no frame loop, window or collision search can work with are
    // refused here, naming the key, rather than failing somewhere later.
    config.FPSUpdateInterval =
        static_cast<unsigned int>(cfg_get_int_within("FPSUpdateInterval", 0, INT32_MAX));
    config.fullscreen = cfg_get_bool("fullscreen");
    config.debug = cfg_get_bool("debug");
    config.pixel_scale = 1;
    config.use_desktop = cfg_get_bool("useDesktop");
    config.gameSpeed = cfg_get_int("gameSpeed");
    config.defaultShapeColor = cfg_get_color("defaultShapeColor");
    config.screen_width =
        static_cast<unsigned int>(cfg_get_int_within("screenWidth", 1, SCREEN_SIZE_MAX));
    config.screen_height =
        static_cast<unsigned int>(cfg_get_int_within("screenHeight", 1, SCREEN_SIZE_MAX));
    config.window_width =
        static_cast<unsigned int>(cfg_get_int_within("windowWidth", 1, WINDOW_WIDTH_MAX));
    config.window_height =
        static_cast<unsigned int>(cfg_get_int_within("windowHeight", 1, WINDOW_HEIGHT_MAX));
    config.collision_dist = cfg_get_int_within("collision_dist", 0, COLLISION_DIST_MAX);
    config.cam_vicinity_factor = cfg_get_float("cam_vicinity_factor");

    read_pool_sizes();

    config.grid_info = 0;
    config.grid_expand = 0;
    config.grid_many = 10;
    return 1;
}
