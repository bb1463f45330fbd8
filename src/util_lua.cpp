// Conversion between Lua values and engine values, with the script assertion
// that reports malformed values back to the calling script.
#include "util_lua.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "init.h"
#include "property.h"

// ---- Constants -------------------------------------------------------------

#define SRC_PATH "src/util_lua"
#define L_ASSERT(L, cond, detail, ...) L_ASSERT_TEXT(L, SRC_PATH, #cond, cond, detail, ##__VA_ARGS__)

using std::isfinite; // condition texts read isfinite(...)

// ---- Script assertion ------------------------------------------------------

// Appends the formatted message to a Lua buffer piece by piece, so that there is
// no length limit and no C++ object lives across the error raised afterwards.
static void push_message(lua_State *L, const char *fmt, va_list ap)
{
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const char *p = fmt;
    while (*p != '\0') {
        const char *pct = strchr(p, '%');
        if (pct == nullptr) {
            luaL_addstring(&b, p);
            break;
        }
        luaL_addlstring(&b, p, static_cast<size_t>(pct - p));
        p = pct + 1;
        if (strncmp(p, ".2f", 3) == 0) {
            char num[64];
            snprintf(num, sizeof num, "%.2f", va_arg(ap, double));
            luaL_addstring(&b, num);
            p += 3;
            continue;
        }
        switch (*p) {
        case 's': {
            const char *s = va_arg(ap, const char *);
            luaL_addstring(&b, s != nullptr ? s : "(null)");
            break;
        }
        case 'd':
            lua_pushfstring(L, "%d", va_arg(ap, int));
            luaL_addvalue(&b);
            break;
        case 'f':
            // The usual Lua number form, identical under both Lua builds.
            lua_pushnumber(L, static_cast<lua_Number>(va_arg(ap, double)));
            lua_tostring(L, -1);
            luaL_addvalue(&b);
            break;
        case '%':
            luaL_addchar(&b, '%');
            break;
        default:
            ENGINE_CHECK(!"unsupported directive in script assertion message");
        }
        p++;
    }
    luaL_pushresult(&b);
}

void L_assert_fail(lua_State *L, const char *src_path, int line, const char *fmt, ...)
{
    log_msg("Assertion failed in %s:%d", src_path, line);
    luaL_where(L, 1);
    va_list ap;
    va_start(ap, fmt);
    push_message(L, fmt, ap);
    va_end(ap);
    lua_concat(L, 2);
    lua_error(L);
    abort(); // not reached: lua_error does not return
}

// ---- Message handler -------------------------------------------------------

int L_error_handler(lua_State *L)
{
    static const char trace_chunk[] =
        "io.stderr:write(debug.traceback(\"error_handler():\", 3), \"\\n\")";
    int failed = luaL_loadstring(L, trace_chunk) || lua_pcall(L, 0, 0, 0);
    ENGINE_CHECK(!failed);
    if (lua_isstring(L, 1))
        lua_pushstring(L, lua_tostring(L, 1));
    else if (lua_isnil(L, 1))
        lua_pushliteral(L, "nil");
    else if (lua_isboolean(L, 1))
        lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
    else
        lua_pushfstring(L, "%s: %p", luaL_typename(L, 1), lua_topointer(L, 1));
    return 1;
}

// ---- Callbacks -------------------------------------------------------------

void L_callback_begin(lua_State *L, intptr_t func_id, intptr_t arg_id, bool is_timer)
{
    ENGINE_CHECK(lua_isfunction(L, callfunc_index));
    lua_pushvalue(L, callfunc_index);
    lua_pushinteger(L, static_cast<lua_Integer>(func_id));
    lua_pushinteger(L, static_cast<lua_Integer>(arg_id));
    lua_pushboolean(L, is_timer);
}

void L_callback_end(lua_State *L, int nvalues, int nresults)
{
    if (lua_pcall(L, 3 + nvalues, nresults, errfunc_index) != 0)
        fatal_error("[Lua] %s", lua_tostring(L, -1));
}

// ---- Helpers ---------------------------------------------------------------

static int abs_index(lua_State *L, int index)
{
    return index < 0 ? lua_gettop(L) + 1 + index : index;
}

static const char *type_at(lua_State *L, int index)
{
    return lua_typename(L, lua_type(L, index));
}

// ---- Scalars ---------------------------------------------------------------

float L_arg_float(lua_State *L, int index)
{
    L_ASSERT(L, lua_isnumber(L, index), "Argument %d: expected number, got `%s`.", index,
             type_at(L, index));
    double value = lua_tonumber(L, index);
    float f = static_cast<float>(value);
    L_ASSERT(L, isfinite(f), "Invalid number value: %.2f", value);
    return f;
}

float L_getstk_float(lua_State *L, int index)
{
    return L_arg_float(L, abs_index(L, index));
}

// ---- Colours ---------------------------------------------------------------

// Reads one optional colour channel (raw field access); missing means 1.0.
#define READ_CHANNEL(field, var, NAME)                                                             \
    lua_pushstring(L, field);                                                                      \
    lua_rawget(L, i);                                                                              \
    L_ASSERT(L, lua_isnil(L, -1) || lua_isnumber(L, -1), "Argument %d: invalid " NAME " value.", i); \
    var = lua_isnil(L, -1) ? 1.0f : static_cast<float>(lua_tonumber(L, -1));                       \
    lua_pop(L, 1)

uint32_t L_arg_color(lua_State *L, int i)
{
    L_ASSERT(L, lua_istable(L, i),
             "Argument %d: expected color table -- {r=?, g=?, b=?, a=?} -- color components "
             "default to 1.0, got `%s`.",
             i, type_at(L, i));
    float r, g, b, a;
    READ_CHANNEL("r", r, "RED");
    READ_CHANNEL("g", g, "GREEN");
    READ_CHANNEL("b", b, "BLUE");
    READ_CHANNEL("a", a, "ALPHA");
    L_ASSERT(L, isfinite(r) && isfinite(g) && isfinite(b) && isfinite(a),
             "Argument %d: invalid floating point color component value {r=%f, g=%f, b=%f, a=%f}.",
             i, static_cast<double>(r), static_cast<double>(g), static_cast<double>(b),
             static_cast<double>(a));
    return color_32bit(r, g, b, a);
}

uint32_t L_getstk_color(lua_State *L, int index)
{
    return L_arg_color(L, abs_index(L, index));
}

// ---- Writers ---------------------------------------------------------------

void L_push_BB(lua_State *L, BB bb)
{
    lua_createtable(L, 0, 4);
    lua_pushinteger(L, bb.l);
    lua_setfield(L, -2, "l");
    lua_pushinteger(L, bb.r);
    lua_setfield(L, -2, "r");
    lua_pushinteger(L, bb.b);
    lua_setfield(L, -2, "b");
    lua_pushinteger(L, bb.t);
    lua_setfield(L, -2, "t");
}
