// Conversion between Lua values and engine values, with the script assertion
// that reports malformed values back to the calling script.
#include "util_lua.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errscreen.h"
#include "profiler.h"
#include "property.h"
#include "restart.h"

// ---- Constants -------------------------------------------------------------

#define SRC_PATH "src/util_lua"
#define L_ASSERT(L, cond, detail, ...)                                                             \
    L_ASSERT_TEXT(L, SRC_PATH, #cond, cond, detail, ##__VA_ARGS__)

using std::isfinite; // condition texts read isfinite(...)

// Fields of a table error object shown in its readable form.
constexpr int ERROR_FIELDS_MAX = 32;

// Names of the callback kinds in the failure line.
static const char *const CALLBACK_NAMES[] = {
    "", "step", "after-step", "timer", "collision", "key", "joystick",
};

// ---- Module state ----------------------------------------------------------

int errfunc_index;
int eapi_index;
int callfunc_index;

// The last error the message handler saw, for the error screen: its message,
// the stack trace it wrote, and the script position it was raised at (each
// malloc'd, or null).
static char *report_message, *report_trace, *report_where;
// The kind of the callback being prepared between L_callback_begin and _end.
static CallbackKind pending_kind;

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

POMYL_NORETURN static void assert_fail(lua_State *L, const char *src_path, int line,
                                       const char *note, const char *fmt, va_list ap)
{
    log_msg("Assertion failed in %s:%d", src_path, line);
    if (note != nullptr)
        log_msg("%s", note);
    luaL_where(L, 1);
    push_message(L, fmt, ap);
    lua_concat(L, 2);
    lua_error(L);
    abort(); // not reached: lua_error does not return
}

void L_assert_fail(lua_State *L, const char *src_path, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    assert_fail(L, src_path, line, nullptr, fmt, ap);
    va_end(ap); // not reached
}

void L_assert_fail_noted(lua_State *L, const char *src_path, int line, const char *note,
                         const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    assert_fail(L, src_path, line, note, fmt, ap);
    va_end(ap); // not reached
}

// ---- Message handler -------------------------------------------------------

static void keep(char **slot, const char *text)
{
    free(*slot);
    *slot = text != nullptr ? strdup(text) : nullptr;
}

// Called protected: the result of the value's __tostring, or nothing.
static int call_tostring(lua_State *L)
{
    return luaL_callmeta(L, 1, "__tostring") ? 1 : 0;
}

static int compare_text(const void *a, const void *b)
{
    return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

static bool is_identifier(const char *s)
{
    if (!(*s == '_' || (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')))
        return false;
    for (; *s != '\0'; s++) {
        if (!(*s == '_' || (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') ||
              (*s >= '0' && *s <= '9')))
            return false;
    }
    return true;
}

// Pushes a short form of the value at `index` (absolute): strings quoted,
// numbers and booleans as Lua writes them, other values by type.
static void push_short_value(lua_State *L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
        lua_pushfstring(L, "\"%s\"", lua_tostring(L, index));
        break;
    case LUA_TNUMBER:
        lua_pushvalue(L, index);
        lua_tostring(L, -1);
        break;
    case LUA_TBOOLEAN:
        lua_pushstring(L, lua_toboolean(L, index) ? "true" : "false");
        break;
    default:
        lua_pushstring(L, luaL_typename(L, index));
    }
}

// Pushes "table {k = v, ...}" for the table at `index` (absolute): raw
// first-level fields, sorted, at most ERROR_FIELDS_MAX.
static void push_table_fields(lua_State *L, int index)
{
    lua_newtable(L); // the field texts, anchored while sorted
    const int texts = lua_gettop(L);
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int value = lua_gettop(L), key = value - 1;
        if (lua_type(L, key) == LUA_TSTRING && is_identifier(lua_tostring(L, key)))
            lua_pushvalue(L, key);
        else {
            push_short_value(L, key);
            lua_pushfstring(L, "[%s]", lua_tostring(L, -1));
            lua_remove(L, -2);
        }
        lua_pushliteral(L, " = ");
        push_short_value(L, value);
        lua_concat(L, 3);
        lua_rawseti(L, texts, ++n);
        lua_pop(L, 1); // the value; the key stays for lua_next
    }
    const char **sorted = static_cast<const char **>(malloc((n > 0 ? n : 1) * sizeof(char *)));
    ENGINE_CHECK(sorted != nullptr);
    for (int i = 0; i < n; i++) {
        lua_rawgeti(L, texts, i + 1);
        sorted[i] = lua_tostring(L, -1); // kept alive by the table
        lua_pop(L, 1);
    }
    qsort(sorted, static_cast<size_t>(n), sizeof *sorted, compare_text);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addstring(&b, "table {");
    const int shown = n < ERROR_FIELDS_MAX ? n : ERROR_FIELDS_MAX;
    for (int i = 0; i < shown; i++) {
        if (i > 0)
            luaL_addstring(&b, ", ");
        luaL_addstring(&b, sorted[i]);
    }
    free(sorted);
    if (n > shown) {
        lua_pushfstring(L, ", ... (%d more)", n - shown);
        luaL_addvalue(&b);
    }
    luaL_addstring(&b, "}");
    luaL_pushresult(&b);
    lua_remove(L, texts);
}

const char *L_push_error_text(lua_State *L, int index)
{
    index = index < 0 ? lua_gettop(L) + 1 + index : index;
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
    case LUA_TNUMBER:
        lua_pushvalue(L, index);
        return lua_tostring(L, -1);
    case LUA_TNIL:
        lua_pushliteral(L, "nil");
        return lua_tostring(L, -1);
    case LUA_TBOOLEAN:
        lua_pushstring(L, lua_toboolean(L, index) ? "true" : "false");
        return lua_tostring(L, -1);
    default:
        break;
    }
    if (luaL_getmetafield(L, index, "__tostring")) {
        lua_pop(L, 1);
        lua_pushcfunction(L, call_tostring);
        lua_pushvalue(L, index);
        // A __tostring that fails or gives no string falls back to the plain form.
        if (lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING)
            return lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    if (lua_type(L, index) == LUA_TTABLE)
        push_table_fields(L, index);
    else
        lua_pushfstring(L, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
    return lua_tostring(L, -1);
}

int L_error_handler(lua_State *L)
{
    // The trace is written here, before the caller sees the message; it is
    // kept as well for the error screen.
    static const char trace_chunk[] = "local t = debug.traceback(\"error_handler():\", 3)\n"
                                      "io.stderr:write(t, \"\\n\")\n"
                                      "return t";
    int failed = luaL_loadstring(L, trace_chunk) || lua_pcall(L, 0, 1, 0);
    ENGINE_CHECK(!failed);
    keep(&report_trace, lua_tostring(L, -1));
    lua_pop(L, 1);

    // The innermost script position: the error's file and line.
    keep(&report_where, nullptr);
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); level++) {
        if (lua_getinfo(L, "Sl", &ar) != 0 && ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d", ar.short_src, ar.currentline);
            keep(&report_where, lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
    keep(&report_message, L_push_error_text(L, 1));
    return 1;
}

void L_script_failed(lua_State *L, CallbackKind kind)
{
    const char *msg = lua_tostring(L, -1);
    if (msg == nullptr)
        msg = L_push_error_text(L, -1);
    if (kind != CALLBACK_OTHER)
        log_msg("Script error in a %s callback.", CALLBACK_NAMES[kind]);
    log_err("[Lua] %s", msg);
    // The trace belongs to this message only when the handler made it (a file
    // that could not be loaded has none).
    const bool traced = report_message != nullptr && strcmp(report_message, msg) == 0;
    ErrScreenReport report = {msg, traced ? report_where : nullptr, traced ? report_trace : nullptr,
                              kind != CALLBACK_OTHER ? CALLBACK_NAMES[kind] : nullptr};
    if (errscreen_show(&report) == ERRSCREEN_RESTART)
        restart_jump();
    fatal_abort(nullptr); // shown above already
}

// ---- Main script state -----------------------------------------------------

lua_State *script_state_new(void)
{
    lua_State *L = luaL_newstate();
    ENGINE_CHECK(L != nullptr);
    luaL_openlibs(L);
    lua_pushcfunction(L, L_error_handler);
    errfunc_index = lua_gettop(L);
    return L;
}

void script_state_open(lua_State *L, void (*push_eapi)(lua_State *L))
{
    push_eapi(L);
    eapi_index = lua_gettop(L);
    lua_getfield(L, eapi_index, "__CallFunc");
    callfunc_index = lua_gettop(L);
    // Every callback goes through it: without it the first one would stop the
    // game on an internal check, far from the cause.
    if (!lua_isfunction(L, callfunc_index))
        fatal_error("eapi.lua must define the function eapi.__CallFunc (the engine calls every "
                    "script callback through it), but it is %s.",
                    luaL_typename(L, callfunc_index));
    // The three fixed slots sit at the very bottom of the stack, for good.
    ENGINE_CHECK(errfunc_index == 1 && eapi_index == 2 && callfunc_index == 3);
}

// ---- Callbacks -------------------------------------------------------------

void L_callback_begin(lua_State *L, intptr_t func_id, intptr_t arg_id, bool is_timer,
                      CallbackKind kind)
{
    pending_kind = kind;
    ENGINE_CHECK(lua_isfunction(L, callfunc_index));
    lua_pushvalue(L, callfunc_index);
    lua_pushinteger(L, static_cast<lua_Integer>(func_id));
    lua_pushinteger(L, static_cast<lua_Integer>(arg_id));
    lua_pushboolean(L, is_timer);
}

void L_callback_end(lua_State *L, int nvalues, int nresults)
{
    // Kept before the call: a callback may run other callbacks.
    const CallbackKind kind = pending_kind;
    int outside = 0;
    if (prof_on)
        outside = prof_enter(prof_callback_part(kind));
    const int status = lua_pcall(L, 3 + nvalues, nresults, errfunc_index);
    if (prof_on)
        prof_restore(outside);
    if (status != 0)
        L_script_failed(L, kind);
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

// True when the position lies beyond the stack top or holds nil.
static bool absent(lua_State *L, int index)
{
    return index > lua_gettop(L) || lua_isnil(L, index);
}

// ---- Scalars ---------------------------------------------------------------

const char *L_arg_cstr(lua_State *L, int index)
{
    L_ASSERT(L, lua_isstring(L, index), "Argument %d: expected string, got `%s`.", index,
             type_at(L, index));
    return lua_tostring(L, index);
}

void *L_arg_userdata(lua_State *L, int index)
{
    L_ASSERT(L, lua_islightuserdata(L, index), "Argument %d: expected userdata, got `%s`.", index,
             type_at(L, index));
    return lua_touserdata(L, index);
}

// The number readers convert first and ask whether the value is a number only
// when the conversion gave 0, which is what it gives for anything else: one
// call into the script language for the common case instead of two.
#define NUMBER_AT(L, index, value)                                                                 \
    L_ASSERT_TEXT(L, SRC_PATH, "lua_isnumber(L, index)", (value) != 0 || lua_isnumber(L, index),   \
                  "Argument %d: expected number, got `%s`.", index, type_at(L, index))

// A script number as a whole number: toward zero, at 64 bits (the width of
// the script language's own integers on x86-64) on every platform, so that the
// 32-bit programs read what the 64-bit one reads; a 32-bit conversion would
// turn 2^31 and beyond into -2^31 there. NaN and numbers beyond the 64-bit
// range read as -2^63, as the x86-64 conversion gives them. Callers narrow the
// result to 32 bits by wrapping.
static int64_t script_integer(double n)
{
    if (!(n > -9223372036854775808.0 && n < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(n);
}

// The low 32 bits of a whole number, as a signed int.
static int narrow_int(int64_t v)
{
    return static_cast<int>(static_cast<uint32_t>(v));
}

// The script value at index as script_integer reads it (0 for a non-number).
static int64_t integer_at(lua_State *L, int index)
{
    return script_integer(lua_tonumber(L, index));
}

int L_arg_int(lua_State *L, int index)
{
    const int64_t value = integer_at(L, index);
    NUMBER_AT(L, index, value);
    return narrow_int(value);
}

unsigned int L_arg_uint(lua_State *L, int index)
{
    const int64_t value = integer_at(L, index); // tested at full width
    NUMBER_AT(L, index, value);
    // The value is known to be a number here; the text names both tests.
    L_ASSERT_TEXT(L, SRC_PATH, "lua_isnumber(L, index) && value >= 0", value >= 0,
                  "Argument %d: expected unsigned integer, got %d.", index, narrow_int(value));
    return static_cast<unsigned int>(value);
}

int L_arg_bool(lua_State *L, int index)
{
    L_ASSERT(L, lua_isboolean(L, index), "Argument %d: expected boolean, got `%s`.", index,
             type_at(L, index));
    return lua_toboolean(L, index);
}

float L_arg_float(lua_State *L, int index)
{
    const double value = lua_tonumber(L, index);
    NUMBER_AT(L, index, value);
    float f = static_cast<float>(value);
    L_ASSERT(L, isfinite(f), "Invalid number value: %.2f", value);
    return f;
}

float L_getstk_float(lua_State *L, int index)
{
    return L_arg_float(L, abs_index(L, index));
}

// ---- Vectors ---------------------------------------------------------------

// Pushes the two components of the vector table at index: t[1] and t[2] when
// t[1] is numeric, else t.x and t.y (raw reads).
static void push_components(lua_State *L, int index)
{
    L_ASSERT(L, lua_istable(L, index),
             "Argument %d: expected vector table -- {x, y} or {x=?, y=?}, got `%s`.", index,
             type_at(L, index));
    lua_rawgeti(L, index, 1);
    if (lua_isnumber(L, -1)) {
        lua_rawgeti(L, index, 2);
        return;
    }
    lua_pop(L, 1);
    lua_pushliteral(L, "x");
    lua_rawget(L, index);
    lua_pushliteral(L, "y");
    lua_rawget(L, index);
}

vect_f L_arg_vectf(lua_State *L, int index)
{
    push_components(L, index);
    L_ASSERT(L, lua_isnumber(L, -1) && lua_isnumber(L, -2),
             "Argument %d: doesn't look like a vector {%s, %s}.", index, type_at(L, -2),
             type_at(L, -1));
    vect_f v;
    v.x = static_cast<float>(lua_tonumber(L, -2));
    v.y = static_cast<float>(lua_tonumber(L, -1));
    L_ASSERT(L, isfinite(v.x) && isfinite(v.y),
             "Argument %d: Invalid floating point value {x=%f, y=%f}.", index,
             static_cast<double>(v.x), static_cast<double>(v.y));
    lua_pop(L, 2);
    return v;
}

vect_i L_arg_vecti(lua_State *L, int index)
{
    push_components(L, index);
    L_ASSERT(L, !lua_isnil(L, -1) && !lua_isnil(L, -2), "Doesn't look like a vector.");
    // A component that is neither nil nor a number converts to 0 both ways and
    // so reads as 0; that is how the reader has always behaved.
    vect_i v;
    v.x = narrow_int(integer_at(L, -2));
    v.y = narrow_int(integer_at(L, -1));
    L_ASSERT(L, lua_tonumber(L, -2) == (float)v.x && lua_tonumber(L, -1) == (float)v.y,
             "Integer vector was expected, got this: {x=%f, y=%f}.", lua_tonumber(L, -2),
             lua_tonumber(L, -1));
    lua_pop(L, 2);
    return v;
}

vect_i L_getstk_vecti(lua_State *L, int index)
{
    return L_arg_vecti(L, abs_index(L, index));
}

vect_i *L_argptr_vecti(lua_State *L, int index, vect_i *store)
{
    if (absent(L, index))
        return nullptr;
    *store = L_arg_vecti(L, index);
    return store;
}

vect_f *L_argptr_vectf(lua_State *L, int index, vect_f *store)
{
    if (absent(L, index))
        return nullptr;
    *store = L_arg_vectf(L, index);
    return store;
}

// ---- Boxes -----------------------------------------------------------------

// Reads the four edges of the box-like table at index (already known to be a
// table) as finite doubles; `message` is the caller's refusal text.
#define BOX_MESSAGE "Expected bounding box in the form {l=?, r=?, b=?, t=?}."
#define TEXFRAG_MESSAGE "Expected texture fragment {l=?, r=?, b=?, t=?}."

static void read_edges(lua_State *LS, int index, bool texfrag, double edges[4])
{
    static const char *const names[4] = {"l", "r", "b", "t"};
    for (const char *name : names) {
        lua_pushstring(LS, name);
        lua_rawget(LS, index);
    }
    if (texfrag) {
        L_ASSERT(LS,
                 lua_isnumber(LS, -1) && lua_isnumber(LS, -2) && lua_isnumber(LS, -3) &&
                     lua_isnumber(LS, -4),
                 TEXFRAG_MESSAGE);
    } else {
        L_ASSERT(LS,
                 lua_isnumber(LS, -1) && lua_isnumber(LS, -2) && lua_isnumber(LS, -3) &&
                     lua_isnumber(LS, -4),
                 BOX_MESSAGE);
    }
    double l = lua_tonumber(LS, -4), r = lua_tonumber(LS, -3), b = lua_tonumber(LS, -2),
           t = lua_tonumber(LS, -1);
    L_ASSERT(LS, isfinite(l) && isfinite(r) && isfinite(b) && isfinite(t),
             "Invalid value: {l=%.2f, r=%.2f, b=%.2f, t=%.2f}", l, r, b, t);
    lua_pop(LS, 4);
    edges[0] = l;
    edges[1] = r;
    edges[2] = b;
    edges[3] = t;
}

BB L_arg_BB(lua_State *LS, int index)
{
    L_ASSERT(LS, lua_istable(LS, index), BOX_MESSAGE);
    double e[4];
    read_edges(LS, index, false, e);
    return BB{trunc_to_int(e[0]), trunc_to_int(e[1]), trunc_to_int(e[2]), trunc_to_int(e[3])};
}

TexFrag L_arg_TexFrag(lua_State *LS, int index)
{
    L_ASSERT(LS, lua_istable(LS, index), TEXFRAG_MESSAGE);
    double e[4];
    read_edges(LS, index, true, e);
    // Narrowed to 16 bits without a range check, as texel rectangles always were.
    return TexFrag{
        static_cast<int16_t>(trunc_to_int(e[0])), static_cast<int16_t>(trunc_to_int(e[1])),
        static_cast<int16_t>(trunc_to_int(e[2])), static_cast<int16_t>(trunc_to_int(e[3]))};
}

BB *L_argptr_BB(lua_State *L, int index, BB *store)
{
    if (absent(L, index))
        return nullptr;
    *store = L_arg_BB(L, index);
    return store;
}

// ---- Pairs -----------------------------------------------------------------

void L_getstk_boolpair(lua_State *L, int index, int *first, int *second)
{
    index = abs_index(L, index);
    L_ASSERT(L, lua_istable(L, index), "Table (pair of boolean values) expected.");
    lua_pushinteger(L, 1);
    lua_gettable(L, index);
    lua_pushinteger(L, 2);
    lua_gettable(L, index);
    L_ASSERT(L, lua_isboolean(L, -2) && lua_isboolean(L, -1), "Expected two boolean values.");
    *first = lua_toboolean(L, -2);
    *second = lua_toboolean(L, -1);
    lua_pop(L, 2);
}

void L_getstk_intpair(lua_State *L, int index, int *first, int *second)
{
    index = abs_index(L, index);
    L_ASSERT(L, lua_istable(L, index), "Table (pair of integer values) expected.");
    lua_pushinteger(L, 1);
    lua_gettable(L, index);
    lua_pushinteger(L, 2);
    lua_gettable(L, index);
    L_ASSERT(L, lua_isnumber(L, -2) && lua_isnumber(L, -1), "Expected two integer values.");
    *first = narrow_int(integer_at(L, -2));
    *second = narrow_int(integer_at(L, -1));
    lua_pop(L, 2);
}

// ---- Colours ---------------------------------------------------------------

// Reads one optional colour channel (raw field access); missing means 1.0.
#define READ_CHANNEL(field, var, NAME)                                                             \
    lua_pushstring(L, field);                                                                      \
    lua_rawget(L, i);                                                                              \
    L_ASSERT(L, lua_isnil(L, -1) || lua_isnumber(L, -1), "Argument %d: invalid " NAME " value.",   \
             i);                                                                                   \
    var = lua_isnil(L, -1) ? 1.0f : static_cast<float>(lua_tonumber(L, -1));                       \
    lua_pop(L, 1)

// The four channels of a colour table, each finite; missing ones are 1.0.
static void read_color(lua_State *L, int i, float ch[4])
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
    ch[0] = r;
    ch[1] = g;
    ch[2] = b;
    ch[3] = a;
}

uint32_t L_arg_color(lua_State *L, int i)
{
    float ch[4];
    read_color(L, i, ch);
    return color_32bit(ch[0], ch[1], ch[2], ch[3]);
}

uint32_t L_getstk_color(lua_State *L, int index)
{
    return L_arg_color(L, abs_index(L, index));
}

// ---- Writers ---------------------------------------------------------------

void L_push_vectf(lua_State *L, vect_f v)
{
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, static_cast<lua_Number>(v.x));
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, static_cast<lua_Number>(v.y));
    lua_setfield(L, -2, "y");
}

void L_push_vecti(lua_State *L, vect_i v)
{
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, v.x);
    lua_setfield(L, -2, "x");
    lua_pushinteger(L, v.y);
    lua_setfield(L, -2, "y");
}

void L_push_color(lua_State *L, uint32_t color)
{
    static const char *const names[4] = {"r", "g", "b", "a"};
    lua_createtable(L, 0, 4);
    for (int i = 0; i < 4; i++) {
        lua_pushnumber(L, static_cast<lua_Number>((color >> (8 * i)) & 0xFFu) / 255.0);
        lua_setfield(L, -2, names[i]);
    }
}

void L_push_boolpair(lua_State *L, int first, int second)
{
    lua_createtable(L, 2, 0);
    lua_pushboolean(L, first);
    lua_rawseti(L, -2, 1);
    lua_pushboolean(L, second);
    lua_rawseti(L, -2, 2);
}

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

// ---- Table fields ----------------------------------------------------------

void L_get_strfield(lua_State *L, int index, const char *name)
{
    lua_pushstring(L, name);
    lua_rawget(L, index < 0 ? index - 1 : index); // the key sits in between
}

void L_get_intfield(lua_State *L, int index, int key)
{
    lua_rawgeti(L, index, key);
}

// ---- Debug aid -------------------------------------------------------------

void L_printstk(lua_State *L, const char *prefix)
{
    std::string line = prefix;
    line += ": ";
    char slot[64];
    for (int i = 1; i <= lua_gettop(L); i++) {
        snprintf(slot, sizeof slot, "%s(#=%d) ", type_at(L, i), static_cast<int>(lua_objlen(L, i)));
        line += slot;
    }
    log_msg("%s", line.c_str());
}

void L_reset(void)
{
    pending_kind = CALLBACK_OTHER;
}
