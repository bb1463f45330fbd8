// The script API frame and its functions: registration of the eapi table, the
// argument-count rule, the handle checks, and the script functions for input,
// objects and sprite lists, timers, step functions, hierarchy, collisions and
// shape selection, random numbers, motion, appearance (flips, colour, size,
// angle, depth, blending, frames), finding objects, activity, the mouse
// cursor, drawing into textures, cameras, noise, and sound and music.
//
// Every script function has the same five steps: check the argument count,
// read the arguments through util_lua, check the handles, call one engine
// operation, push the results. Simulation logic lives in the engine modules.
#include "eapi_Lua.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio.h"
#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "event.h"
#include "eapi_C.h"
#include "eapi_check.h"
#include "pooldebug.h"
#include "gameloop.h"
#include "log.h"
#include "misc.h"
#include "noise.h"
#include "os.h"
#include "render.h"
#include "replay.h"
#include "scriptid.h"
#include "shape.h"
#include "spritelist.h"
#include "stepfunc.h"
#include "texture.h"
#include "tile.h"
#include "timer.h"
#include "util_lua.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

#define SRC_PATH "src/eapi_Lua"
#define L_ASSERT(L, cond, detail, ...)                                                             \
    L_ASSERT_TEXT(L, SRC_PATH, #cond, cond, detail, ##__VA_ARGS__)

// A script assertion without the "Assertion `...` failed: " prefix.
#define L_FAIL(L, ...) L_assert_fail(L, SRC_PATH, __LINE__, __VA_ARGS__)

// Argument counts, checked before any argument is read (an explicit nil counts).
#define ARGS_EXACT(L, n)                                                                           \
    do {                                                                                           \
        int argc_ = lua_gettop(L);                                                                 \
        if (argc_ != (n))                                                                          \
            L_FAIL(L, "Received %d arguments, expected %d.", argc_, (n));                          \
    } while (0)
// "excpected" is the message as games have always seen it.
#define ARGS_RANGE(L, lo, hi)                                                                      \
    do {                                                                                           \
        int argc_ = lua_gettop(L);                                                                 \
        if (argc_ < (lo) || argc_ > (hi))                                                          \
            L_FAIL(L, "Received %d arguments, excpected at least %d and at most %d.", argc_, (lo), \
                   (hi));                                                                          \
    } while (0)

// ---- Handle checks -----------------------------------------------------------
// The shared checks of eapi_check, failing as script assertions at the line
// where they are written. Condition texts name the handle as the variable
// passed is named.

#define SITE(L) site_at(L, __LINE__)
#define CHECK(L, kind, obj) check_handle(SITE(L), kind, obj, #obj)
#define CHECK_KIND(L, obj, kinds) check_kind(SITE(L), obj, #obj, kinds)
#define UNEXPECTED(L, obj) check_unexpected(SITE(L), obj)
// Body resolution; its texts name the handle obj whatever the caller calls it.
#define GET_BODY(L, obj) check_get_body(SITE(L), obj, "obj")

// ---- Module state ----------------------------------------------------------

lua_State *L_state;
long (*random_func)(void) = rand_eglibc;
Console console;

// ---- Helpers ---------------------------------------------------------------

// A failed handle check as a script assertion at the check's line.
// In debug mode a handle of a destroyed object adds a line saying how it died.
static void raise_check(const CheckSite &site, const CheckFailure &failure)
{
    lua_State *L = static_cast<lua_State *>(site.context);
    char note[160];
    const char *noted = nullptr;
    if (pooldebug_on() && pooldebug_describe(failure.record, note, sizeof note))
        noted = note;
    if (failure.unexpected)
        L_assert_fail_noted(L, SRC_PATH, site.line, noted, "Unexpected object type: %s.",
                            object_name(failure.record));
    L_assert_fail_noted(L, SRC_PATH, site.line, noted, "Assertion `%s` failed: %s", failure.cond,
                        failure.detail);
}

static CheckSite site_at(lua_State *L, int line)
{
    return CheckSite{raise_check, false, L, line};
}

// The no-op entries: any arguments, no effect, no results.
static int LUA_Dummy(lua_State *)
{
    return 0;
}

// An optional argument is absent beyond the last argument or when nil.
static bool absent(lua_State *L, int index)
{
    return index > lua_gettop(L) || lua_isnil(L, index);
}

static vect_f L_argdef_vectf(lua_State *L, int index, vect_f def)
{
    vect_f v;
    return L_argptr_vectf(L, index, &v) != nullptr ? v : def;
}

static vect_i L_argdef_vecti(lua_State *L, int index, vect_i def)
{
    vect_i v;
    return L_argptr_vecti(L, index, &v) != nullptr ? v : def;
}

static unsigned argdef_uint(lua_State *L, int index, unsigned def)
{
    return absent(L, index) ? def : L_arg_uint(L, index);
}

static float argdef_float(lua_State *L, int index, float def)
{
    return absent(L, index) ? def : L_arg_float(L, index);
}

static int argdef_int(lua_State *L, int index, int def)
{
    return absent(L, index) ? def : L_arg_int(L, index);
}

static void push_handle(lua_State *L, void *obj)
{
    lua_pushlightuserdata(L, obj);
}

// The group of that name in world w, created when missing. len_cond is the
// caller's condition text for the name-length check.
static Group *get_group(lua_State *L, World *w, const char *name, const char *len_cond)
{
    return check_get_group(SITE(L), w, name,
                           GroupNameTexts{"name[0] != '\\0'", len_cond, "group_room(w)"});
}

// Refuses a world's static body given where a body would be moved; other
// kinds pass untested.
static void refuse_static_body(lua_State *L, void *obj)
{
    if (tag_of(obj) != OBJTYPE_BODY)
        return;
    CHECK(L, KIND_BODY, obj);
    Body *body = static_cast<Body *>(obj);
    L_ASSERT(L, body != &body->world->static_body, "A world's static body cannot be moved.");
}

// The body behind a Body or Camera handle for SetVel and SetAcc, whose
// condition texts name a body `body` and a camera `cam`.
static Body *motion_body(lua_State *L, void *obj)
{
    Body *body = check_moving_body(SITE(L), obj, tag_of(obj) == OBJTYPE_CAMERA ? "cam" : "body");
    // Its step function would move it.
    refuse_static_body(L, obj);
    return body;
}

// A box argument whose edges lie within the coordinate range. L_arg_BB holds
// larger edges at the ends of the int range, where the sums that place a
// shape or a camera would overflow.
static BB arg_box(lua_State *L, int index)
{
    BB bb = L_arg_BB(L, index);
    const bool fits = coord_fits(bb.l) && coord_fits(bb.r) && coord_fits(bb.b) && coord_fits(bb.t);
    L_ASSERT_TEXT(
        L, SRC_PATH, "box edges within +-COORD_MAX", fits,
        "Box {l=%d, r=%d, b=%d, t=%d} out of range: each edge must round to a whole unit within "
        "+-%d.",
        bb.l, bb.r, bb.b, bb.t, COORD_MAX);
    return bb;
}

// A position given to obj, within the coordinate range; for a shape, which
// moves by the amount, its moved rectangle as well.
static void check_pos_arg(lua_State *L, void *obj, vect_f pos)
{
    check_position(SITE(L), pos, "coord_fits(pos.x) && coord_fits(pos.y)");
    if (tag_of(obj) != OBJTYPE_SHAPE)
        return;
    const BB r = shape_def(static_cast<Shape *>(obj)).rect;
    const int64_t dx = round_half_up(pos.x), dy = round_half_up(pos.y);
    const bool fits =
        coord_fits(static_cast<double>(r.l + dx)) && coord_fits(static_cast<double>(r.r + dx)) &&
        coord_fits(static_cast<double>(r.b + dy)) && coord_fits(static_cast<double>(r.t + dy));
    L_ASSERT_TEXT(L, SRC_PATH, "moved rectangle within +-COORD_MAX", fits,
                  "Moving the shape by (%d, %d) takes its rectangle {l=%d, r=%d, b=%d, t=%d} "
                  "out of range: each edge must round to a whole unit within +-%d.",
                  static_cast<int>(dx), static_cast<int>(dy), r.l, r.r, r.b, r.t, COORD_MAX);
}

// Pushes a callback slot: a native function as light userdata, a script
// function id as an integer; then its data as an integer.
static void push_callback(lua_State *L, intptr_t func, intptr_t data, bool native)
{
    if (native)
        lua_pushlightuserdata(L, reinterpret_cast<void *>(func));
    else
        lua_pushinteger(L, static_cast<lua_Integer>(func));
    lua_pushinteger(L, static_cast<lua_Integer>(data));
}

// ---- Input ---------------------------------------------------------------------

// Reads (funcID, argID) and makes them the script binding *bind. Function id 0
// removes the binding: an event never reaches a dispatcher call without a
// function.
static void bind_script(lua_State *L, EventFunc *bind)
{
    ARGS_EXACT(L, 2);
    const unsigned funcID = L_arg_uint(L, 1);
    const int argID = L_arg_int(L, 2);
    L_ASSERT(L, funcID != 0 || argID == 0, "Binding function missing but user arguments present.");
    *bind = EventFunc{};
    if (funcID == 0)
        return;
    bind->type = EVFUNC_TYPE_LUA;
    bind->func.lua_func_id = funcID;
    bind->callback_data = argID;
}

static int LUA_BindKeyboard(lua_State *L)
{
    bind_script(L, &key_bind);
    return 0;
}

static int LUA_GetKeyName(lua_State *L)
{
    ARGS_EXACT(L, 1);
    const unsigned scancode = L_arg_uint(L, 1);
    // Values beyond the table have no name (nor do those beyond the int range).
    const char *name =
        scancode < KEY_NAMES_MAX ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)) : "";
    if (name[0] == '\0')
        lua_pushnil(L);
    else
        lua_pushstring(L, name);
    return 1;
}

static int LUA_GetKeyFromName(lua_State *L)
{
    ARGS_EXACT(L, 1);
    const char *name = L_arg_cstr(L, 1);
    const SDL_Scancode scancode = SDL_GetScancodeFromName(name);
    if (scancode == 0)
        lua_pushnil(L);
    else
        lua_pushinteger(L, scancode);
    return 1;
}

// The joystick bindings open the joysticks before anything else, so that even
// a refused call has opened them.
static int LUA_BindJoystickButton(lua_State *L)
{
    open_joysticks();
    bind_script(L, &joybutton_bind);
    return 0;
}

static int LUA_BindJoystickAxis(lua_State *L)
{
    open_joysticks();
    bind_script(L, &joyaxis_bind);
    return 0;
}

// ---- Creating objects ----------------------------------------------------------

static int LUA_NewWorld(lua_State *L)
{
    ARGS_RANGE(L, 4, 5);
    const char *name = L_arg_cstr(L, 1);
    unsigned step = L_arg_uint(L, 2);
    BB area = arg_box(L, 3);
    unsigned cellsz = L_arg_uint(L, 4);
    unsigned trace_skip = absent(L, 5) ? 0 : L_arg_uint(L, 5);
    check_world_args(SITE(L), name, step, area, cellsz);
    push_handle(L, world_new(name, step, area, cellsz, trace_skip));
    return 1;
}

static int LUA_NewBody(lua_State *L)
{
    ARGS_RANGE(L, 2, 3);
    void *obj = L_arg_userdata(L, 1);
    vect_f pos = L_arg_vectf(L, 2); // a third argument is accepted and not read
    Body *parent = GET_BODY(L, obj);
    check_position(SITE(L), pos, "coord_fits(pos.x) && coord_fits(pos.y)");
    push_handle(L, body_new(parent, pos, 0));
    return 1;
}

static int LUA_NewCamera(lua_State *L)
{
    ARGS_RANGE(L, 1, 5);
    void *world = L_arg_userdata(L, 1);
    vect_f pos = L_argdef_vectf(L, 2, vect_f{0, 0});
    vect_i size_store;
    const vect_i *size_arg = L_argptr_vecti(L, 3, &size_store);
    BB viewport_store;
    const BB *viewport_arg = absent(L, 4) ? nullptr : &(viewport_store = arg_box(L, 4));
    int sort = argdef_int(L, 5, 0);
    CHECK(L, KIND_WORLD, world);
    check_position(SITE(L), pos, "coord_fits(pos.x) && coord_fits(pos.y)");
    vect_i size;
    BB viewport;
    check_camera_args(SITE(L), size_arg, viewport_arg, &size, &viewport);
    push_handle(L, cam_create(static_cast<World *>(world), size, viewport, pos, sort));
    return 1;
}

static int LUA_NewShape(lua_State *L)
{
    ARGS_EXACT(L, 4);
    void *obj = L_arg_userdata(L, 1);
    vect_f offset = L_argdef_vectf(L, 2, vect_f{0, 0});
    BB rect = arg_box(L, 3);
    check_shape_rect(SITE(L), rect);
    const char *groupName = L_arg_cstr(L, 4);
    Body *body = GET_BODY(L, obj);
    check_position(SITE(L), offset, "coord_fits(offset.x) && coord_fits(offset.y)");
    ShapeDef def;
    def.rect = shape_offset_rect(rect, offset);
    // Far out the float sums of the edges may meet.
    L_ASSERT_TEXT(L, SRC_PATH, "bb_valid(rect + offset)", bb_valid(def.rect),
                  "Shape rectangle {l=%d, r=%d, b=%d, t=%d} at offset (%f, %f) is empty in "
                  "single precision.",
                  rect.l, rect.r, rect.b, rect.t, static_cast<double>(offset.x),
                  static_cast<double>(offset.y));
    Group *group = get_group(L, body->world, groupName, "strlen(groupName) < sizeof(group->name)");
    push_handle(L, shape_new_rect(body, group, def));
    return 1;
}

static int LUA_NewTile(lua_State *L)
{
    ARGS_RANGE(L, 3, 5);
    void *obj = L_arg_userdata(L, 1);
    vect_f offset = L_argdef_vectf(L, 2, vect_f{0, 0});
    vect_f size_store;
    const vect_f *size_arg = L_argptr_vectf(L, 3, &size_store);
    void *sprite_list = absent(L, 4) ? nullptr : L_arg_userdata(L, 4);
    float depth = argdef_float(L, 5, 0);
    check_tile_args(SITE(L), size_arg, sprite_list);
    GET_BODY(L, obj); // checked here, in the script's terms
    check_position(SITE(L), offset, "coord_fits(offset.x) && coord_fits(offset.y)");
    push_handle(L, NewTile(obj, offset, size_arg, static_cast<SpriteList *>(sprite_list), depth));
    return 1;
}

// NewTile with the same arguments and checks, then centred on the offset.
static int LUA_NewTileCentered(lua_State *L)
{
    LUA_NewTile(L);
    Tile *t = static_cast<Tile *>(lua_touserdata(L, -1));
    SetPosCentered(t, GetPos(t));
    return 1;
}

// ---- Sprite lists ---------------------------------------------------------------

// Reads the texture argument at index, a string or a table {name,
// filter = boolean, intensity = boolean} (fields read raw), copying the name
// into `name` and the flags into *flags.
static void get_texture_arg(lua_State *L, int index, char (&name)[sizeof(Texture::name)],
                            uint32_t *flags)
{
    *flags = 0;
    if (lua_type(L, index) == LUA_TSTRING) {
        const char *filename = lua_tostring(L, index);
        check_texture_name(SITE(L), filename);
        memcpy(name, filename, strlen(filename) + 1);
        return;
    }
    if (!lua_istable(L, index)) {
        // A plain error, without the log line; the message (its parentheses
        // included) is as games have always seen it.
        luaL_error(L, "Texture name should either be a filename string (e.g., "
                      "\"path/to/file.png\") or a table with both filename and filter setting "
                      "(e.g., {\"path/to/file.png\", filter=true}.");
    }
    lua_rawgeti(L, index, 1);
    const char *filename = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
    L_ASSERT(L, filename,
             "Missing image filename. Make sure it's given correctly like this: "
             "{\"path/to/image\", filter=true/false}.");
    check_texture_name(SITE(L), filename);
    memcpy(name, filename, strlen(filename) + 1);
    lua_pop(L, 1);
    L_get_strfield(L, index, "filter");
    L_ASSERT(L, lua_isnil(L, -1) || lua_isboolean(L, -1),
             "`filter` flag should be a boolean value.");
    if (lua_toboolean(L, -1))
        *flags |= TEXFLAG_FILTER;
    lua_pop(L, 1);
    L_get_strfield(L, index, "intensity");
    L_ASSERT(L, lua_isnil(L, -1) || lua_isboolean(L, -1),
             "`intensity` flag should be a boolean value.");
    if (lua_toboolean(L, -1))
        *flags |= TEXFLAG_INTENSITY;
    lua_pop(L, 1);
}

// The texture named by the argument at index, loaded.
static Texture *load_texture(lua_State *L, int index)
{
    char name[sizeof(Texture::name)];
    uint32_t flags;
    get_texture_arg(L, index, name, &flags);
    Texture *tex = texture_load(name, flags);
    check_texture_loaded(SITE(L), tex, name);
    return tex;
}

// Frame n of NewSpriteList from the table at position i: {l=, r=, b=, t=} in
// texels, or {{s, t}, {w, h}}: the w x h texels from column s, row t.
static TexFrag read_frame(lua_State *L, int i, unsigned n)
{
    L_get_strfield(L, i, "l");
    const bool edges = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (edges) {
        TexFrag f = L_arg_TexFrag(L, i);
        check_frame_edges(SITE(L), n, f.l, f.r, f.b, f.t);
        return f;
    }
    L_ASSERT(L, lua_objlen(L, i) == 2, "Expected {{s, t}, {w, h}}.");
    int s, t, w, h;
    lua_rawgeti(L, i, 1);
    L_getstk_intpair(L, -1, &s, &t);
    lua_rawgeti(L, i, 2);
    L_getstk_intpair(L, -1, &w, &h);
    lua_pop(L, 2);
    const long long r = static_cast<long long>(s) + w, b = static_cast<long long>(t) + h;
    check_frame_edges(SITE(L), n, s, r, b, t);
    return TexFrag{static_cast<int16_t>(s), static_cast<int16_t>(r), static_cast<int16_t>(b),
                   static_cast<int16_t>(t)};
}

static int LUA_NewSpriteList(lua_State *L)
{
    ARGS_RANGE(L, 1, 999);
    Texture *tex = load_texture(L, 1);
    const int argc = lua_gettop(L);
    TexFrag frames[SPRITELIST_FRAMES_MAX];
    unsigned n = 0;
    if (argc == 1) {
        check_frame_edges(SITE(L), 1, 0, tex->w, tex->h, 0); // an image beyond the texel range
        frames[n++] = TexFrag{0, static_cast<int16_t>(tex->w), static_cast<int16_t>(tex->h), 0};
    } else {
        check_frame_count(SITE(L), static_cast<unsigned>(argc - 1), SPRITELIST_FRAMES_MAX);
        for (int i = 2; i <= argc; i++) {
            luaL_checktype(L, i, LUA_TTABLE);
            frames[n] = read_frame(L, i, n + 1);
            n++;
        }
    }
    push_handle(L, spritelist_new(tex, frames, n));
    return 1;
}

static int LUA_ChopImage(lua_State *L)
{
    ARGS_RANGE(L, 2, 6);
    vect_i size = L_arg_vecti(L, 2);
    unsigned first = argdef_uint(L, 3, 0);
    unsigned total = argdef_uint(L, 4, 0);
    unsigned skip = argdef_uint(L, 5, 0);
    vect_i gap = L_argdef_vecti(L, 6, vect_i{0, 0});
    check_chop_cells(SITE(L), size, gap);
    Texture *tex = load_texture(L, 1);
    ChopLayout c = spritelist_chop_layout(tex->w, tex->h, size, gap, first, total, skip);
    check_chop_layout(SITE(L), c, first);
    check_frame_count(SITE(L), c.count, CHOP_FRAMES_MAX);
    TexFrag frames[CHOP_FRAMES_MAX];
    spritelist_chop(&c, size, gap, first, skip, frames);
    push_handle(L, spritelist_new(tex, frames, static_cast<uint32_t>(c.count)));
    return 1;
}

// ---- Copying, clearing and quitting ------------------------------------------

static int LUA_Clone(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    switch (CHECK_KIND(L, obj, KIND_BODY | KIND_SHAPE | KIND_TILE)) {
    case KIND_BODY: {
        Body *body = static_cast<Body *>(obj);
        L_ASSERT(L, body->parent != NULL, "Cannot clone a world's static body or a camera's body.");
        push_handle(L, body_clone(body));
        break;
    }
    case KIND_SHAPE: {
        Shape *s = static_cast<Shape *>(obj);
        push_handle(L, shape_clone(s->body, s));
        break;
    }
    default: {
        Tile *t = static_cast<Tile *>(obj);
        push_handle(L, tile_clone(t->body, t));
        break;
    }
    }
    return 1;
}

static int LUA_Clear(lua_State *L)
{
    ARGS_EXACT(L, 0);
    Clear();
    return 0;
}

static int LUA_Destroy(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    const HandleKind kind = CHECK_KIND(L, obj, KIND_TILE | KIND_BODY | KIND_SHAPE | KIND_WORLD);
    if (kind == KIND_BODY)
        check_destroyable_body(SITE(L), static_cast<Body *>(obj));
    // Debug mode notes this script line on everything the call destroys.
    const bool noting = pooldebug_on();
    DeathContext outer{};
    if (noting) {
        outer = pooldebug_cause_save();
        pooldebug_cause_script(L);
    }
    switch (kind) {
    case KIND_TILE:
        tile_free(static_cast<Tile *>(obj));
        break;
    case KIND_BODY:
        body_free(static_cast<Body *>(obj));
        break;
    case KIND_SHAPE:
        shape_free(static_cast<Shape *>(obj));
        break;
    default:
        world_destroy(static_cast<World *>(obj));
        break;
    }
    if (noting)
        pooldebug_cause_restore(outer);
    return 0;
}

static int LUA_Quit(lua_State *L)
{
    ARGS_EXACT(L, 0);
    log_msg("User script called Quit()");
    Quit();
}

// ---- Timers and step functions -----------------------------------------------------

void clear_timer_state(Timer *t)
{
    lua_State *L = L_state;
    L_ASSERT(L, t->func != 0, "No function.");
    scriptid_release(L, t->func);
    if (t->data != 0)
        scriptid_release(L, t->data);
}

static int LUA_AddTimer(lua_State *L)
{
    ARGS_EXACT(L, 4);
    void *obj = L_arg_userdata(L, 1);
    float when = L_arg_float(L, 2);
    int func = L_arg_int(L, 3);
    int argID = L_arg_int(L, 4);
    check_timer_offset(SITE(L), when);
    L_ASSERT(L, func != 0, "Timer function id must not be 0.");
    Body *body = GET_BODY(L, obj);
    check_timer_due(SITE(L), body, when);
    Timer *t = body_add_timer(body, obj, when, OBJTYPE_TIMER_LUA, func, argID);
    t->clearfunc = clear_timer_state;
    lua_createtable(L, 2, 0);
    lua_pushlightuserdata(L, t);
    lua_rawseti(L, -2, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(t->timer_id));
    lua_rawseti(L, -2, 2);
    return 1;
}

static int LUA_CancelTimer(lua_State *L)
{
    ARGS_EXACT(L, 1);
    if (lua_isnil(L, 1))
        return 0;
    L_ASSERT(L, lua_istable(L, 1),
             "Timer handle (as returned by AddTimer) or nil expected, got `%s`.",
             luaL_typename(L, 1));
    lua_rawgeti(L, 1, 1);
    lua_rawgeti(L, 1, 2);
    Timer *timer = static_cast<Timer *>(L_arg_userdata(L, 2));
    unsigned timer_id = L_arg_uint(L, 3);
    // A freed timer record reads tag 0; any other tag is not a timer at all.
    L_ASSERT(L,
             timer != NULL && (timer->objtype == 0 || timer->objtype == OBJTYPE_TIMER_LUA ||
                               timer->objtype == OBJTYPE_TIMER_C),
             "Not a timer handle: element 1 is `%s`.", object_name(timer));
    // Fired, cancelled or destroyed: the record is free or holds another timer.
    if (!timer_alive(timer, timer_id))
        return 0;
    // The owner's condition texts name a camera `cam`, a world `world`, a body `owner`.
    void *owner = timer->owner;
    const int tag = tag_of(owner);
    const char *name = tag == OBJTYPE_CAMERA ? "cam" : tag == OBJTYPE_WORLD ? "world" : "owner";
    body_cancel_timer(check_get_body(SITE(L), owner, name), timer);
    return 0;
}

// Reads the arguments of __SetStep and __SetAfterStep: sf (nil meaning 0), argID.
static Body *read_step_args(lua_State *L, int *sf_out, int *argID_out)
{
    ARGS_EXACT(L, 3);
    void *obj = L_arg_userdata(L, 1);
    const int sf = lua_isnil(L, 2) ? 0 : L_arg_int(L, 2);
    const int argID = L_arg_int(L, 3);
    // The condition text names the script's own argument names.
    L_ASSERT(L, sf != 0 || argID == 0, "Step-function missing but user arguments present.");
    *sf_out = sf;
    *argID_out = argID;
    return GET_BODY(L, obj);
}

static int LUA_SetStep(lua_State *L)
{
    int sf, argID;
    Body *body = read_step_args(L, &sf, &argID);
    body_set_step(body, sf, argID, false);
    return 0;
}

static int LUA_SetAfterStep(lua_State *L)
{
    int sf, argID;
    Body *body = read_step_args(L, &sf, &argID);
    body_set_afterstep(body, sf, argID, false);
    return 0;
}

static int LUA_GetStep(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    Body *body = GET_BODY(L, obj);
    if (body->step_func != 0) {
        push_callback(L, body->step_func, body->step_cb_data, (body->flags & BODY_STEP_C) != 0);
        return 2;
    }
    L_ASSERT(L, body->step_cb_data == 0, "Step-function missing but user arguments present.");
    lua_pushnil(L);
    lua_pushinteger(L, 0);
    return 2;
}

static int LUA_GetAfterStep(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    Body *body = GET_BODY(L, obj);
    if (body->afterstep_func != 0) {
        push_callback(L, body->afterstep_func, body->afterstep_cb_data,
                      (body->flags & BODY_AFTERSTEP_C) != 0);
        return 2;
    }
    lua_pushnil(L);
    lua_pushinteger(L, 0);
    return 2;
}

// The orbit arguments of STEPFUNC_ROT, held in the id map under arg_id: a
// table {speed, start speed, approach factor} of numbers (a missing one takes
// its default), the factor above 0 and at most 1. Checked here, since the step
// that reads them runs outside any script call.
static void check_orbit_args(lua_State *L, int arg_id)
{
    // Looked up as the step function will look it up.
    lua_getglobal(L, "eapi");
    lua_pushnil(L);
    if (lua_istable(L, -2)) {
        lua_pop(L, 1);
        lua_getfield(L, -1, "idToObjectMap");
    }
    lua_pushnil(L);
    if (lua_istable(L, -2)) {
        lua_pop(L, 1);
        lua_pushinteger(L, arg_id);
        lua_gettable(L, -2);
    }
    L_ASSERT(L, lua_istable(L, -1),
             "Orbit arguments must be a table {speed, start speed, factor}.");
    double v[3] = {0, 0, 1};
    for (int i = 0; i < 3; i++) {
        lua_rawgeti(L, -1, i + 1);
        if (!lua_isnil(L, -1)) {
            L_ASSERT(L,
                     lua_type(L, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, -1)) &&
                         std::fabs(lua_tonumber(L, -1)) <= 3.4e38,
                     "Orbit argument %d must be a finite number, got `%s`.", i + 1,
                     luaL_typename(L, -1));
            v[i] = lua_tonumber(L, -1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 3);
    // The step function reads the factor as acc.y; its condition and message
    // are the ones the step itself would fail with. The value goes on a line of
    // its own.
    const float factor = static_cast<float>(v[2]);
    if (!(factor > 0.0f && factor <= 1.0f))
        log_msg("Orbit factor %.14g: it must be above 0 and at most 1.", v[2]);
    L_ASSERT_TEXT(L, SRC_PATH, "acc.y > 0.0 && acc.y <= 1.0", factor > 0.0f && factor <= 1.0f,
                  "Acceleration multiplier out of range.");
}

static int LUA_SetStepC(lua_State *L)
{
    ARGS_RANGE(L, 2, 3);
    void *obj = L_arg_userdata(L, 1);
    void *sf = L_arg_userdata(L, 2);
    int arg_id = argdef_int(L, 3, 0);
    L_ASSERT(L, sf == (void *)stepfunc_std || sf == (void *)stepfunc_rot,
             "Unknown native step function; use eapi.STEPFUNC_STD or eapi.STEPFUNC_ROT.");
    Body *body = GET_BODY(L, obj);
    // Both move the body.
    L_ASSERT(L, body != &body->world->static_body, "A world's static body cannot be moved.");
    // Without an argument id (0) there is no table either: refused here, since
    // the step that would read it runs outside any script call.
    if (sf == (void *)stepfunc_rot)
        check_orbit_args(L, arg_id);
    body_set_step(body, reinterpret_cast<intptr_t>(sf), arg_id, true, true);
    return 0;
}

// ---- Hierarchy -----------------------------------------------------------------

static int LUA_Link(lua_State *L)
{
    ARGS_EXACT(L, 2);
    Body *child = static_cast<Body *>(L_arg_userdata(L, 1));
    Body *parent = static_cast<Body *>(L_arg_userdata(L, 2));
    CHECK(L, KIND_BODY, child);
    CHECK(L, KIND_BODY, parent);
    if (child->parent == parent)
        return 0;
    L_ASSERT(L, child->parent != NULL,
             "A world's static body or a camera's body cannot be linked to another body.");
    L_ASSERT(L, child->world == parent->world, "Bodies of different worlds cannot be linked.");
    L_ASSERT(L, !body_is_ancestor(child, parent), "Linking would make the body its own ancestor.");
    body_reparent(child, parent);
    return 0;
}

static int LUA_Unlink(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Body *child = static_cast<Body *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_BODY, child);
    Body *parent = child->parent;
    L_ASSERT(L, parent, "Body has no parent.");
    if (parent == &child->world->static_body) {
        log_warn("Unlink() has no effect: body already attached to world directly.");
        return 0;
    }
    body_reparent(child, &child->world->static_body);
    return 0;
}

// ---- Collisions and shape selection ----------------------------------------------

static int LUA_Collide(lua_State *L)
{
    ARGS_RANGE(L, 4, 7);
    void *w = L_arg_userdata(L, 1);
    const char *groupname_a = L_arg_cstr(L, 2);
    const char *groupname_b = L_arg_cstr(L, 3);
    const unsigned cf = lua_isnil(L, 4) ? 0 : L_arg_uint(L, 4);
    const int update = absent(L, 5) ? 0 : L_arg_bool(L, 5);
    const int priority = argdef_int(L, 6, 0);
    const int argID = argdef_int(L, 7, 0);
    L_ASSERT(L, cf != 0 || (!update && priority == 0),
             "Removing a collision handler takes no update flag and no priority.");
    CHECK(L, KIND_WORLD, w);
    World *world = static_cast<World *>(w);
    // Group A stays created when group B is refused.
    Group *groupA = get_group(L, world, groupname_a, "strlen(groupname_a) < sizeof(groupA->name)");
    Group *groupB = get_group(L, world, groupname_b, "strlen(groupname_b) < sizeof(groupB->name)");
    group_set_handler(world, groupA, groupB, HANDLER_LUA, cf, update, priority, argID);
    return 0;
}

static int LUA_GetGroup(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Shape *s = static_cast<Shape *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_SHAPE, s);
    lua_pushstring(L, s->group->name);
    return 1;
}

// Built on the native SelectShape: a bad world ends the program.
static int LUA_SelectShape(lua_State *L)
{
    ARGS_RANGE(L, 2, 3);
    void *world = L_arg_userdata(L, 1);
    const vect_i point = L_arg_vecti(L, 2);
    const char *group_name = absent(L, 3) ? nullptr : L_arg_cstr(L, 3);
    Shape *s = SelectShape(static_cast<World *>(world), point, group_name);
    if (s == nullptr)
        lua_pushnil(L);
    else
        push_handle(L, s);
    return 1;
}

// ---- Random numbers --------------------------------------------------------------

static int LUA_Random(lua_State *L)
{
    ARGS_EXACT(L, 0);
    lua_pushnumber(L, static_cast<lua_Number>(random_func()));
    return 1;
}

// Seeds and chooses the generator behind Random: the engine's own (the same
// sequence on every platform) or the system library's random().
static int LUA_RandomSeed(lua_State *L)
{
    ARGS_RANGE(L, 1, 2);
    unsigned seed = L_arg_uint(L, 1);
    const int system = absent(L, 2) ? 0 : L_arg_bool(L, 2);
    if (replay_hooks)
        seed = replay_seed(seed, system != 0); // recorded, or the recording's in a replay
    if (system) {
        random_func = random;
        srandom(seed);
    } else {
        random_func = rand_eglibc;
        srand_eglibc(seed);
    }
    return 0;
}

// ---- Position and motion -------------------------------------------------------

static int LUA_SetPos(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    vect_f pos = L_arg_vectf(L, 2);
    CHECK_KIND(L, obj, KIND_TILE | KIND_BODY | KIND_SHAPE | KIND_CAMERA);
    refuse_static_body(L, obj);
    check_pos_arg(L, obj, pos);
    SetPos(obj, pos); // a shape moves relatively, by the rounded amount
    return 0;
}

static int LUA_SetPosX(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    float x = L_arg_float(L, 2);
    refuse_static_body(L, obj); // other handles reach the native checks as they are
    check_position(SITE(L), vect_f{x, 0}, "coord_fits(x)");
    SetPosX(obj, x);
    return 0;
}

static int LUA_SetPosY(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    float y = L_arg_float(L, 2);
    refuse_static_body(L, obj);
    check_position(SITE(L), vect_f{0, y}, "coord_fits(y)");
    SetPosY(obj, y);
    return 0;
}

static int LUA_SetPosCentered(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    vect_f pos = L_arg_vectf(L, 2);
    check_position(SITE(L), pos, "coord_fits(pos.x) && coord_fits(pos.y)");
    SetPosCentered(obj, pos);
    return 0;
}

static int LUA_GetPos(lua_State *L)
{
    ARGS_RANGE(L, 1, 2);
    void *obj = L_arg_userdata(L, 1);
    const int tag = tag_of(obj);
    if (tag == OBJTYPE_TILE) {
        CHECK(L, KIND_TILE, obj); // a second argument is not read
        L_push_vectf(L, tile_pos(static_cast<Tile *>(obj)));
        return 1;
    }
    if (tag != OBJTYPE_BODY && tag != OBJTYPE_CAMERA)
        UNEXPECTED(L, obj);
    void *relto = absent(L, 2) ? nullptr : L_arg_userdata(L, 2);
    Body *body = GET_BODY(L, obj);
    if (relto == nullptr) {
        L_push_vectf(L, body_pos(body));
        return 1;
    }
    L_push_vectf(L, body_pos_from(body, GET_BODY(L, relto)));
    return 1;
}

static int LUA_GetPrevPos(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    L_push_vectf(L, check_moving_body(SITE(L), obj, "obj")->prevstep_pos);
    return 1;
}

static int LUA_GetDeltaPos(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *body = L_arg_userdata(L, 1);
    if (tag_of(body) != OBJTYPE_BODY)
        UNEXPECTED(L, body);
    CHECK(L, KIND_BODY, body); // a destroyed world's static body keeps its tag
    L_push_vectf(L, body_delta_pos(static_cast<Body *>(body)));
    return 1;
}

static int LUA_AnimatePos(lua_State *L)
{
    ARGS_RANGE(L, 4, 5);
    void *obj = L_arg_userdata(L, 1);
    unsigned type = L_arg_uint(L, 2);
    vect_f end = L_arg_vectf(L, 3);
    float duration = L_arg_float(L, 4);
    float start_time = argdef_float(L, 5, 0);
    check_position(SITE(L), end, "coord_fits(end.x) && coord_fits(end.y)");
    if (tag_of(obj) == OBJTYPE_TILE) {
        CHECK(L, KIND_TILE, obj);
        check_anim(SITE(L), type, PROP_MODES_TILE_POS, duration);
        tile_anim_pos(static_cast<Tile *>(obj), static_cast<uint8_t>(type), end, duration,
                      start_time);
        return 0;
    }
    Body *body = check_moving_body(SITE(L), obj, "obj");
    check_body_anim_pos(SITE(L), body, type);
    check_anim(SITE(L), type, PROP_MODES_BODY_POS, duration);
    body_anim_pos(body, static_cast<uint8_t>(type), end, duration, start_time);
    return 0;
}

static int LUA_GetVel(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    L_push_vectf(L, check_moving_body(SITE(L), obj, "obj")->vel);
    return 1;
}

static int LUA_SetVel(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    vect_f vel = L_arg_vectf(L, 2);
    stepfunc_set_vel(motion_body(L, obj), vel);
    return 0;
}

static int LUA_SetVelX(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    float x = L_arg_float(L, 2);
    refuse_static_body(L, obj); // its step function would move it
    SetVelX(obj, x);
    return 0;
}

static int LUA_SetVelY(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    float y = L_arg_float(L, 2);
    refuse_static_body(L, obj);
    SetVelY(obj, y);
    return 0;
}

static int LUA_SetAcc(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    vect_f acc = L_arg_vectf(L, 2);
    stepfunc_set_acc(motion_body(L, obj), acc);
    return 0;
}

// ---- Blending, flips, depth, colour, size and angle ----------------------------

// Script names of the blend modes, each at its TILE_BLEND_* value.
static const char *const blend_names[] = {
    "default", "source", "multiply", "mask", "destination", "add", "alpha",
};

static int LUA_Blend(lua_State *L)
{
    ARGS_EXACT(L, 2);
    const char *name = L_arg_cstr(L, 2);
    unsigned mode = 0;
    while (mode < sizeof blend_names / sizeof blend_names[0] &&
           strcmp(name, blend_names[mode]) != 0)
        mode++;
    if (mode == sizeof blend_names / sizeof blend_names[0])
        luaL_error(L, "Invalid blending mode name: `%s`.", name); // no log line, as always
    if (lua_isboolean(L, 1)) { // either value: the engine-wide default
        L_ASSERT(L, mode != TILE_BLEND_DEFAULT, "'default' is not a valid default blending mode.");
        blend_mode_default = mode;
        return 0;
    }
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    tile_set_blend(t, mode);
    return 0;
}

// FlipX and FlipY: sets or clears the flag when asked, returns its state.
static int flip_tile(lua_State *L, unsigned flag)
{
    ARGS_RANGE(L, 1, 2);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    if (!absent(L, 2))
        tile_set_flip(t, flag, L_arg_bool(L, 2) != 0);
    lua_pushboolean(L, (t->flags & flag) != 0);
    return 1;
}

static int LUA_FlipX(lua_State *L)
{
    return flip_tile(L, TILE_FLIP_X);
}

static int LUA_FlipY(lua_State *L)
{
    return flip_tile(L, TILE_FLIP_Y);
}

static int LUA_GetDepth(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    lua_pushnumber(L, static_cast<lua_Number>(t->depth));
    return 1;
}

static int LUA_SetDepth(lua_State *L)
{
    ARGS_EXACT(L, 2);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t); // before the depth is read
    t->depth = L_arg_float(L, 2);
    return 0;
}

static int LUA_GetColor(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    L_push_color(L, tile_color(t));
    return 1;
}

static int LUA_SetColor(lua_State *L)
{
    ARGS_EXACT(L, 2);
    uint32_t color = L_arg_color(L, 2); // the value first, then the handle
    void *obj = L_arg_userdata(L, 1);
    if (CHECK_KIND(L, obj, KIND_TILE | KIND_CAMERA) == KIND_TILE)
        tile_set_color(static_cast<Tile *>(obj), color);
    else
        cam_set_color(static_cast<Camera *>(obj), color); // 0 removes the background
    return 0;
}

static int LUA_AnimateColor(lua_State *L)
{
    ARGS_RANGE(L, 4, 5);
    void *obj = L_arg_userdata(L, 1);
    unsigned type = L_arg_uint(L, 2);
    uint32_t color = L_arg_color(L, 3);
    float duration = L_arg_float(L, 4);
    float start_time = argdef_float(L, 5, 0);
    if (CHECK_KIND(L, obj, KIND_TILE | KIND_CAMERA) == KIND_TILE) {
        check_anim(SITE(L), type, PROP_MODES_TILE_COLOR, duration);
        tile_anim_color(static_cast<Tile *>(obj), static_cast<uint8_t>(type), color, duration,
                        start_time);
    } else {
        check_anim(SITE(L), type, PROP_MODES_CAM_COLOR, duration);
        cam_anim_color(static_cast<Camera *>(obj), static_cast<uint8_t>(type), color, duration,
                       start_time);
    }
    return 0;
}

static int LUA_AnimatingColor(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    CHECK_KIND(L, obj, KIND_TILE);
    lua_pushboolean(L, tile_color_animating(static_cast<Tile *>(obj)));
    return 1;
}

static int LUA_GetSize(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    // Each kind's condition texts name it as the script's reference does.
    switch (tag_of(obj)) {
    case OBJTYPE_SPRITELIST: {
        void *sprite_list = obj;
        CHECK(L, KIND_SPRITELIST, sprite_list);
        break;
    }
    case OBJTYPE_CAMERA: {
        Camera *cam = static_cast<Camera *>(obj);
        CHECK(L, KIND_CAMERA, cam);
        L_push_vectf(L, cam_view_size_rounded(cam)); // whole units, unlike the native GetSize
        return 1;
    }
    case OBJTYPE_TILE: {
        void *t = obj;
        CHECK(L, KIND_TILE, t);
        break;
    }
    default:
        UNEXPECTED(L, obj);
    }
    L_push_vectf(L, GetSize(obj)); // a tile's magnitudes; a sprite list's largest frame
    return 1;
}

static int LUA_SetSize(lua_State *L)
{
    ARGS_EXACT(L, 2);
    vect_f size = L_arg_vectf(L, 2); // the value first, then the handle
    void *obj = L_arg_userdata(L, 1);
    CHECK_KIND(L, obj, KIND_TILE);
    check_tile_resize(SITE(L), static_cast<Tile *>(obj), size, "size");
    tile_set_size(static_cast<Tile *>(obj), size);
    return 0;
}

static int LUA_AnimateSize(lua_State *L)
{
    ARGS_RANGE(L, 4, 5);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t); // before the other arguments are read
    unsigned type = L_arg_uint(L, 2);
    vect_f end = L_arg_vectf(L, 3);
    float duration = L_arg_float(L, 4);
    float start_time = argdef_float(L, 5, 0);
    check_tile_resize(SITE(L), t, end, "end");
    check_anim(SITE(L), type, PROP_MODES_TILE_SIZE, duration);
    tile_anim_size(t, static_cast<uint8_t>(type), size_magnitude(end), duration, start_time);
    return 0;
}

static int LUA_SetAngle(lua_State *L)
{
    ARGS_RANGE(L, 2, 3);
    float angle = L_arg_float(L, 2); // the values first, then the handle
    vect_f pivot = L_argdef_vectf(L, 3, vect_f{0, 0});
    void *obj = L_arg_userdata(L, 1);
    CHECK(L, KIND_TILE, obj);
    tile_set_angle(static_cast<Tile *>(obj), pivot, angle);
    return 0;
}

static int LUA_AnimateAngle(lua_State *L)
{
    ARGS_RANGE(L, 5, 6);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t); // before the other arguments are read
    unsigned type = L_arg_uint(L, 2);
    vect_f pivot = L_arg_vectf(L, 3);
    float angle = L_arg_float(L, 4);
    float duration = L_arg_float(L, 5);
    float start_time = argdef_float(L, 6, 0);
    check_anim(SITE(L), type, PROP_MODES_TILE_ANGLE, duration);
    tile_anim_angle(t, static_cast<uint8_t>(type), pivot, angle, duration, start_time);
    return 0;
}

// ---- Frames -------------------------------------------------------------------

static int LUA_GetFrame(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    lua_pushinteger(L, static_cast<lua_Integer>(tile_frame(t)));
    return 1;
}

static int LUA_SetFrame(lua_State *L)
{
    ARGS_EXACT(L, 2);
    unsigned frame_index = L_arg_uint(L, 2); // the value first, then the handle
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    check_frame_index(SITE(L), t, frame_index);
    tile_set_frame(t, frame_index);
    return 0;
}

static int LUA_Animate(lua_State *L)
{
    ARGS_RANGE(L, 3, 4);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    unsigned type = L_arg_uint(L, 2);
    float fps = L_arg_float(L, 3);
    float start_time = argdef_float(L, 4, 0);
    CHECK(L, KIND_SPRITELIST, t->sprite_list);
    warn_short_animation(t->sprite_list);
    check_fps(SITE(L), fps);
    check_frame_anim_type(SITE(L), type);
    // A pass shows every frame for the same time: as many frames as the list has.
    tile_anim_fps(t, static_cast<uint8_t>(type), fps, start_time, t->sprite_list->num_frames);
    return 0;
}

static int LUA_AnimateFrame(lua_State *L)
{
    ARGS_EXACT(L, 6);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    CHECK(L, KIND_SPRITELIST, t->sprite_list);
    const unsigned num_frames = t->sprite_list->num_frames;
    unsigned type = L_arg_uint(L, 2);
    int start = argdef_int(L, 3, 0);
    int end = argdef_int(L, 4, static_cast<int>(num_frames - 1));
    int from = argdef_int(L, 5, static_cast<int>(tile_frame(t)));
    float duration = L_arg_float(L, 6);
    warn_short_animation(t->sprite_list);
    // The condition text is the one games have always been shown; a negative
    // frame number is out of range as well.
    L_ASSERT_TEXT(L, SRC_PATH, "end < num_frames",
                  end >= 0 && static_cast<unsigned>(end) < num_frames,
                  "End frame number (%d) out of range. SpriteList has %d frames.", end,
                  static_cast<int>(num_frames));
    L_ASSERT_TEXT(L, SRC_PATH, "start >= 0 && start < num_frames",
                  start >= 0 && static_cast<unsigned>(start) < num_frames,
                  "Start frame number (%d) out of range. SpriteList has %d frames.", start,
                  static_cast<int>(num_frames));
    check_frame_anim_type(SITE(L), type);
    // A clamped run of no length is at its end frame at once; a looping one
    // would divide by zero.
    check_loop_duration(SITE(L), type, duration);
    tile_anim_frames(t, static_cast<uint8_t>(type), static_cast<unsigned>(start),
                     static_cast<unsigned>(end), from, duration);
    return 0;
}

static int LUA_AnimatingFrame(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    lua_pushboolean(L, tile_animating_frame(t));
    return 1;
}

// Built on the native GetFrame and SetFrame: their checks end the program.
static int LUA_StopAnimation(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    SetFrame(t, GetFrame(t));
    return 0;
}

static int LUA_SetAnimPos(lua_State *L)
{
    ARGS_EXACT(L, 2);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    check_tile_sprite_list(SITE(L), t);
    float pos = L_arg_float(L, 2);
    tile_set_anim_pos(t, pos);
    return 0;
}

// ---- Finding objects -----------------------------------------------------------

static int LUA_GetWorld(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    push_handle(L, check_world_of(SITE(L), obj, "obj"));
    return 1;
}

static int LUA_GetBody(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    push_handle(L, check_body_of(SITE(L), obj, "obj"));
    return 1;
}

static int LUA_GetShape(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Shape *s = static_cast<Shape *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_SHAPE, s);
    L_ASSERT(L, s->shape_type == SHAPE_RECTANGLE, "Only a rectangle shape has a box.");
    L_push_BB(L, shape_world_box(s));
    return 1;
}

static int LUA_GetTiles(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    Body *body = GET_BODY(L, obj);
    lua_newtable(L);
    int n = 0;
    for (Tile *t = body->tiles; t != nullptr; t = t->next) {
        push_handle(L, t);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

static int LUA_GetTime(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    Body *body = GET_BODY(L, obj);
    lua_pushnumber(L, static_cast<lua_Number>(body_time(body)));
    lua_pushnumber(L, static_cast<lua_Number>(body->world->step_sec));
    return 2;
}

static int LUA_GetSpriteList(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    CHECK(L, KIND_TILE, t);
    if (t->sprite_list != nullptr)
        push_handle(L, t->sprite_list);
    else
        lua_pushnil(L);
    return 1;
}

static int LUA_SetSpriteList(lua_State *L)
{
    ARGS_EXACT(L, 2);
    Tile *t = static_cast<Tile *>(L_arg_userdata(L, 1));
    void *sz_sprite_list = L_arg_userdata(L, 2);
    CHECK(L, KIND_TILE, t);
    CHECK(L, KIND_SPRITELIST, sz_sprite_list);
    tile_set_sprite_list(t, static_cast<SpriteList *>(sz_sprite_list));
    return 0;
}

// ---- Activity ------------------------------------------------------------------

static int pause_or_resume(lua_State *L, bool pause)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    const bool world = tag_of(obj) == OBJTYPE_WORLD;
    Body *body = GET_BODY(L, obj);
    if (world)
        world_set_paused(body->world, pause);
    else if (pause)
        body_pause(body);
    else
        body_resume(body);
    return 0;
}

static int LUA_Pause(lua_State *L)
{
    return pause_or_resume(L, true);
}

static int LUA_Resume(lua_State *L)
{
    return pause_or_resume(L, false);
}

// ---- Mouse cursor ----------------------------------------------------------------

static int LUA_ShowCursor(lua_State *L)
{
    ARGS_EXACT(L, 0);
    SDL_ShowCursor(1);
    return 0;
}

static int LUA_HideCursor(lua_State *L)
{
    ARGS_EXACT(L, 0);
    SDL_ShowCursor(0);
    return 0;
}

// ---- Enabling cameras --------------------------------------------------------------

static int enable_or_disable(lua_State *L, bool enable)
{
    ARGS_EXACT(L, 1);
    void *cam = L_arg_userdata(L, 1);
    if (tag_of(cam) != OBJTYPE_CAMERA)
        UNEXPECTED(L, cam);
    CHECK(L, KIND_CAMERA, cam); // a camera of a destroyed world keeps its tag for a frame
    static_cast<Camera *>(cam)->disabled = enable ? 0 : 1;
    return 0;
}

static int LUA_Enable(lua_State *L)
{
    return enable_or_disable(L, true);
}

static int LUA_Disable(lua_State *L)
{
    return enable_or_disable(L, false);
}

// ---- Drawing into textures -------------------------------------------------

static int LUA_DrawToTexture(lua_State *L)
{
    ARGS_EXACT(L, 1);
    char name[sizeof(Texture::name)];
    uint32_t flags;
    get_texture_arg(L, 1, name, &flags);
    check_draw_target(SITE(L), config.screen_width, config.screen_height);
    render_to_texture(texture_load_target(name, flags, config.screen_width, config.screen_height));
    return 0;
}

// ---- Cameras -----------------------------------------------------------------------

// The camera after cam in drawing order; after the last one, the first again.
static int LUA_NextCamera(lua_State *L)
{
    ARGS_EXACT(L, 1);
    // nil is taken as no camera, which the Camera check refuses.
    Camera *cam = static_cast<Camera *>(lua_isnil(L, 1) ? nullptr : L_arg_userdata(L, 1));
    CHECK(L, KIND_CAMERA, cam);
    push_handle(L, cam->next != nullptr ? cam->next : cam_list);
    return 1;
}

// A box keeps the camera's view inside it from its next position change on;
// nil removes the box. The camera does not move now.
static int LUA_SetBoundary(lua_State *L)
{
    ARGS_EXACT(L, 2);
    Camera *cam = static_cast<Camera *>(L_arg_userdata(L, 1));
    BB store;
    const BB *bb = absent(L, 2) ? nullptr : &(store = arg_box(L, 2));
    CHECK(L, KIND_CAMERA, cam);
    if (bb == nullptr) {
        cam->box = BB{0, 0, 0, 0};
        return 0;
    }
    L_ASSERT(L, bb_valid(*bb), "Invalid bounding box.");
    // Widths in 64 bits: a box may span more than the int range.
    L_ASSERT_TEXT(L, SRC_PATH, "cam->size.x <= bb->r-bb->l && cam->size.y <= bb->t-bb->b",
                  cam->size.x <= int64_t{bb->r} - bb->l && cam->size.y <= int64_t{bb->t} - bb->b,
                  "Bounding box must be bigger than camera-visible area size.");
    cam->box = *bb;
    return 0;
}

// ---- General functions -------------------------------------------------------

static int LUA_What(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    lua_pushstring(L, object_name(obj));
    return 1;
}

static int LUA_Log(lua_State *L)
{
    ARGS_EXACT(L, 1);
    // The line advances before the text is read: a refused argument leaves
    // the ring moved on over an unchanged line.
    console.last_line = (console.last_line + 1) % 5;
    const char *text = L_arg_cstr(L, 1);
    char *line = console.buffer[console.last_line];
    strncpy(line, text, sizeof console.buffer[0] - 1);
    line[sizeof console.buffer[0] - 1] = '\0';
    console.log_time[console.last_line] = game_time;
    return 0;
}

// ---- Noise ---------------------------------------------------------------------

static int LUA_Fractal(lua_State *L)
{
    ARGS_EXACT(L, 5);
    float x = L_arg_float(L, 1);
    float y = L_arg_float(L, 2);
    float z = L_arg_float(L, 3);
    float s = L_arg_float(L, 4);
    int octaves = L_arg_int(L, 5);
    L_ASSERT(L, octaves <= FRACTAL_OCTAVES_MAX, "Fractal sums at most %d octaves, got %d.",
             FRACTAL_OCTAVES_MAX, octaves);
    L_ASSERT(L, fractal_fits(x, y, z, s, octaves),
             "The last octave overflows: max(1, |x|, |y|, |z|) * |s| * 2^(octaves - 1) must not "
             "exceed the largest float; got x=%f, y=%f, z=%f, s=%f, octaves=%d.",
             static_cast<double>(x), static_cast<double>(y), static_cast<double>(z),
             static_cast<double>(s), octaves);
    lua_pushnumber(L, static_cast<lua_Number>(fractal(x, y, z, s, octaves)));
    return 1;
}

// ---- Audio ---------------------------------------------------------------------
// Volumes come from scripts as 0..1 and go to the mixer as 0..MIX_MAX_VOLUME;
// times come in seconds and go in milliseconds; both rounded to the nearest
// integer with halves away from zero.

// A number argument at full precision (L_arg_float checks it and words its errors).
static double arg_number(lua_State *L, int index)
{
    L_arg_float(L, index);
    return lua_tonumber(L, index);
}

static double argdef_number(lua_State *L, int index, double def)
{
    return absent(L, index) ? def : arg_number(L, index);
}

// x truncated and wrapped into 32 bits, as an integer field of a sound handle
// is read; 0 when it is not a finite number.
static uint32_t wrap_u32(double x)
{
    if (!std::isfinite(x))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(std::trunc(x), 4294967296.0)));
}

// A sound handle {soundID=, channel=} at index (fields read raw, a missing one
// reads as 0). The channel must be one the mixer has, for a handle a script
// made up.
static void extract_from_sound_handle(lua_State *L, int index, uint32_t *sound_id, int *channel)
{
    lua_pushliteral(L, "soundID");
    lua_rawget(L, index);
    *sound_id = wrap_u32(lua_tonumber(L, -1));
    lua_pushliteral(L, "channel");
    lua_rawget(L, index);
    *channel = static_cast<int32_t>(wrap_u32(lua_tonumber(L, -1)));
    lua_pop(L, 2);
    L_ASSERT_TEXT(L, SRC_PATH, "*sound_id > 0", *sound_id > 0, "Invalid sound ID (%d).",
                  static_cast<int>(*sound_id));
    L_ASSERT_TEXT(L, SRC_PATH, "*channel >= 0", *channel >= 0, "Invalid channel (%d).", *channel);
    L_ASSERT_TEXT(L, SRC_PATH, "*channel < num_channels", *channel < num_channels,
                  "Invalid channel (%d).", *channel);
}

// A sound or music file name: not empty, and short enough for a cache key.
static void check_audio_name(lua_State *L, const char *filename)
{
    L_ASSERT(L, filename[0] != '\0', "Empty file name.");
    L_ASSERT(L, strlen(filename) < AUDIO_NAME_SIZE,
             "File name too long (at most 99 characters): %s", filename);
}

// The error of a sound target that is neither a handle nor a world: a plain
// Lua error, without the assertion's log line.
static int invalid_target(lua_State *L)
{
    lua_pushfstring(L, "Invalid argument type (%s). Either sound handle or world expected.",
                    luaL_typename(L, 1));
    return lua_error(L);
}

static int LUA_PlaySound(lua_State *L)
{
    ARGS_RANGE(L, 2, 5);
    const char *filename = L_arg_cstr(L, 2);
    const int loops = argdef_int(L, 3, 0);
    L_ASSERT(L, loops >= -1, "Invalid number of loops (%d).", loops);
    const int volume = audio_volume_from_script(argdef_number(L, 4, 1.0));
    L_ASSERT(L, volume >= 0 && volume <= MIX_MAX_VOLUME, "Volume out of range.");
    const int fade_in = audio_ms_from_script(argdef_number(L, 5, 0.0));
    L_ASSERT(L, fade_in >= 0, "Invalid fade-in time.");
    uintptr_t group = 0;
    if (lua_islightuserdata(L, 1)) {
        void *world = lua_touserdata(L, 1);
        CHECK(L, KIND_WORLD, world);
        group = reinterpret_cast<uintptr_t>(world);
    } else {
        L_ASSERT(L, lua_isboolean(L, 1) && !lua_toboolean(L, 1),
                 "First argument should be either either world or false.");
    }
    check_audio_name(L, filename);
    uint32_t sound_id;
    int channel;
    audio_play(filename, group, volume, loops, fade_in, &sound_id, &channel);
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, static_cast<lua_Number>(sound_id));
    lua_setfield(L, -2, "soundID");
    lua_pushinteger(L, channel);
    lua_setfield(L, -2, "channel");
    return 1;
}

static int LUA_FadeSound(lua_State *L)
{
    ARGS_EXACT(L, 2);
    const int fade_time = audio_ms_from_script(arg_number(L, 2));
    L_ASSERT(L, fade_time >= 0, "Fade out time must not be negative.");
    if (lua_islightuserdata(L, 1)) {
        void *world = lua_touserdata(L, 1);
        CHECK(L, KIND_WORLD, world);
        if (fade_time == 0)
            audio_stop_group(reinterpret_cast<uintptr_t>(world));
        else
            audio_fadeout_group(reinterpret_cast<uintptr_t>(world), fade_time);
    } else if (lua_istable(L, 1)) {
        uint32_t sound_id;
        int channel;
        extract_from_sound_handle(L, 1, &sound_id, &channel);
        if (fade_time == 0)
            audio_stop(channel, sound_id);
        else
            audio_fadeout(channel, sound_id, fade_time);
    } else {
        return invalid_target(L);
    }
    return 0;
}

static int LUA_SetVolume(lua_State *L)
{
    ARGS_EXACT(L, 2);
    const int volume = audio_volume_from_script(arg_number(L, 2));
    L_ASSERT(L, volume >= 0 && volume <= MIX_MAX_VOLUME, "Volume out of range.");
    if (lua_islightuserdata(L, 1)) {
        void *world = lua_touserdata(L, 1);
        CHECK(L, KIND_WORLD, world);
        audio_set_group_volume(reinterpret_cast<uintptr_t>(world), volume);
    } else if (lua_istable(L, 1)) {
        uint32_t sound_id;
        int channel;
        extract_from_sound_handle(L, 1, &sound_id, &channel);
        audio_set_volume(channel, sound_id, volume);
    } else {
        return invalid_target(L);
    }
    return 0;
}

static int LUA_BindVolume(lua_State *L)
{
    ARGS_EXACT(L, 5);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TLIGHTUSERDATA);
    luaL_checktype(L, 3, LUA_TLIGHTUSERDATA);
    luaL_checktype(L, 4, LUA_TNUMBER);
    luaL_checktype(L, 5, LUA_TNUMBER);
    void *source = lua_touserdata(L, 2);
    void *listener = lua_touserdata(L, 3);
    // A camera stands for its body.
    if (CHECK_KIND(L, source, KIND_BODY | KIND_CAMERA) == KIND_CAMERA)
        source = &static_cast<Camera *>(source)->body;
    if (CHECK_KIND(L, listener, KIND_BODY | KIND_CAMERA) == KIND_CAMERA)
        listener = &static_cast<Camera *>(listener)->body;
    CHECK(L, KIND_BODY, source);
    CHECK(L, KIND_BODY, listener);
    const float dist_maxvol = static_cast<float>(lua_tonumber(L, 4));
    const float dist_silence = static_cast<float>(lua_tonumber(L, 5));
    L_ASSERT(L, dist_maxvol >= 0.0, "Max volume distance must not be negative.");
    L_ASSERT(L, dist_silence > dist_maxvol,
             "Silence distance must be greater than max volume distance");
    uint32_t sound_id;
    int channel;
    extract_from_sound_handle(L, 1, &sound_id, &channel);
    audio_bind_volume(channel, sound_id, static_cast<Body *>(source), static_cast<Body *>(listener),
                      dist_maxvol, dist_silence);
    return 0;
}

static int LUA_PlayMusic(lua_State *L)
{
    ARGS_RANGE(L, 1, 5);
    const char *filename = L_arg_cstr(L, 1);
    const unsigned loops = argdef_uint(L, 2, 0);
    const double volume = argdef_number(L, 3, 1.0);
    L_ASSERT(L, volume >= 0.0 && volume <= 1.0, "Volume (%f) must fall within range [0..1]",
             volume);
    const double fadeInTime = argdef_number(L, 4, 0.0);
    L_ASSERT(L, fadeInTime >= 0.0, "Fade-in time (%f) must be positive.", fadeInTime);
    const double position = argdef_number(L, 5, 0.0);
    check_audio_name(L, filename);
    L_ASSERT(L, position >= 0.0, "Music position (%f) must not be negative.", position);
    // More repetitions than the mixer counts play as many as it can count.
    const int mix_loops =
        loops > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(loops);
    audio_music_play(filename, audio_volume_from_script(volume), mix_loops,
                     audio_ms_from_script(fadeInTime), position);
    return 0;
}

static int LUA_FadeMusic(lua_State *L)
{
    ARGS_EXACT(L, 1);
    const int fade_time = audio_ms_from_script(arg_number(L, 1));
    L_ASSERT(L, fade_time >= 0, "Fade out time must not be negative.");
    audio_music_fadeout(fade_time);
    return 0;
}

static int LUA_SetMusicVolume(lua_State *L)
{
    ARGS_RANGE(L, 1, 3);
    const int volume = audio_volume_from_script(arg_number(L, 1));
    const int time = audio_ms_from_script(argdef_number(L, 2, 0.0));
    const int delay = audio_ms_from_script(argdef_number(L, 3, 0.0));
    L_ASSERT(L, volume >= 0 && volume <= MIX_MAX_VOLUME, "Volume out of range.");
    audio_music_set_volume(volume, time, delay);
    return 0;
}

static int LUA_PauseMusic(lua_State *L)
{
    ARGS_EXACT(L, 0);
    audio_music_pause();
    return 0;
}

static int LUA_ResumeMusic(lua_State *L)
{
    ARGS_EXACT(L, 0);
    audio_music_resume();
    return 0;
}

// ---- Registration ----------------------------------------------------------

// Every engine function, in registration order; the nine audio names end it.
// The sentinel ends the list.
static Registration registrations[] = {
    {"__BindKeyboard", LUA_BindKeyboard},
    {"GetKeyName", LUA_GetKeyName},
    {"GetKeyFromName", LUA_GetKeyFromName},
    {"__BindJoystickButton", LUA_BindJoystickButton},
    {"__BindJoystickAxis", LUA_BindJoystickAxis},
    {"NewWorld", LUA_NewWorld},
    {"NewBody", LUA_NewBody},
    {"NewCamera", LUA_NewCamera},
    {"NewShape", LUA_NewShape},
    {"NewTile", LUA_NewTile},
    {"NewTileCentered", LUA_NewTileCentered},
    {"NewSpriteList", LUA_NewSpriteList},
    {"ChopImage", LUA_ChopImage},
    {"Clone", LUA_Clone},
    {"__Clear", LUA_Clear},
    {"Destroy", LUA_Destroy},
    {"Quit", LUA_Quit},
    {"__AddTimer", LUA_AddTimer},
    {"CancelTimer", LUA_CancelTimer},
    {"__SetStep", LUA_SetStep},
    {"__SetAfterStep", LUA_SetAfterStep},
    {"__GetStep", LUA_GetStep},
    {"__GetAfterStep", LUA_GetAfterStep},
    {"__SetStepC", LUA_SetStepC},
    {"Link", LUA_Link},
    {"Unlink", LUA_Unlink},
    {"__Collide", LUA_Collide},
    {"GetGroup", LUA_GetGroup},
    {"SelectShape", LUA_SelectShape},
    {"Random", LUA_Random},
    {"RandomSeed", LUA_RandomSeed},
    {"SetPos", LUA_SetPos},
    {"SetPosX", LUA_SetPosX},
    {"SetPosY", LUA_SetPosY},
    {"SetPosCentered", LUA_SetPosCentered},
    {"GetPos", LUA_GetPos},
    {"GetPrevPos", LUA_GetPrevPos},
    {"GetDeltaPos", LUA_GetDeltaPos},
    {"AnimatePos", LUA_AnimatePos},
    {"GetVel", LUA_GetVel},
    {"SetVel", LUA_SetVel},
    {"SetVelX", LUA_SetVelX},
    {"SetVelY", LUA_SetVelY},
    {"SetAcc", LUA_SetAcc},
    {"Blend", LUA_Blend},
    {"FlipX", LUA_FlipX},
    {"FlipY", LUA_FlipY},
    {"GetDepth", LUA_GetDepth},
    {"SetDepth", LUA_SetDepth},
    {"GetColor", LUA_GetColor},
    {"SetColor", LUA_SetColor},
    {"AnimateColor", LUA_AnimateColor},
    {"AnimatingColor", LUA_AnimatingColor},
    {"GetSize", LUA_GetSize},
    {"SetSize", LUA_SetSize},
    {"AnimateSize", LUA_AnimateSize},
    {"SetAngle", LUA_SetAngle},
    {"AnimateAngle", LUA_AnimateAngle},
    {"GetFrame", LUA_GetFrame},
    {"SetFrame", LUA_SetFrame},
    {"Animate", LUA_Animate},
    {"AnimateFrame", LUA_AnimateFrame},
    {"AnimatingFrame", LUA_AnimatingFrame},
    {"StopAnimation", LUA_StopAnimation},
    {"SetAnimPos", LUA_SetAnimPos},
    {"GetWorld", LUA_GetWorld},
    {"GetBody", LUA_GetBody},
    {"GetShape", LUA_GetShape},
    {"GetTiles", LUA_GetTiles},
    {"GetTime", LUA_GetTime},
    {"GetSpriteList", LUA_GetSpriteList},
    {"SetSpriteList", LUA_SetSpriteList},
    {"Pause", LUA_Pause},
    {"Resume", LUA_Resume},
    {"Record", LUA_Dummy},
    {"Snapshot", LUA_Dummy},
    {"Rewind", LUA_Dummy},
    {"ShowCursor", LUA_ShowCursor},
    {"HideCursor", LUA_HideCursor},
    {"Enable", LUA_Enable},
    {"Disable", LUA_Disable},
    {"DrawToTexture", LUA_DrawToTexture},
    {"NextCamera", LUA_NextCamera},
    {"SetBoundary", LUA_SetBoundary},
    {"What", LUA_What},
    {"Log", LUA_Log},
    {"Fractal", LUA_Fractal},
    // Audio: bound to the no-op when audio could not be opened (eapi_register).
    {"PlaySound", LUA_PlaySound},
    {"FadeSound", LUA_FadeSound},
    {"SetVolume", LUA_SetVolume},
    {"BindVolume", LUA_BindVolume},
    {"PlayMusic", LUA_PlayMusic},
    {"FadeMusic", LUA_FadeMusic},
    {"SetMusicVolume", LUA_SetMusicVolume},
    {"PauseMusic", LUA_PauseMusic},
    {"ResumeMusic", LUA_ResumeMusic},
    {nullptr, nullptr},
};

// The audio functions by name: without audio each of these names carries the
// no-op instead.
static const Registration audio_registrations[] = {
    {"PlaySound", LUA_PlaySound},           {"FadeSound", LUA_FadeSound},
    {"SetVolume", LUA_SetVolume},           {"BindVolume", LUA_BindVolume},
    {"PlayMusic", LUA_PlayMusic},           {"FadeMusic", LUA_FadeMusic},
    {"SetMusicVolume", LUA_SetMusicVolume}, {"PauseMusic", LUA_PauseMusic},
    {"ResumeMusic", LUA_ResumeMusic},
};

// The audio names with their functions, or with the no-op without audio.
static void bind_audio_functions(void)
{
    const bool enabled = audio_enabled() != 0;
    for (const Registration &a : audio_registrations) {
        Registration *r = registrations;
        while (r->name != nullptr && strcmp(r->name, a.name) != 0)
            r++;
        ENGINE_CHECK(r->name != nullptr);
        r->func = enabled ? a.func : LUA_Dummy;
    }
}

const Registration *eapi_registrations(void)
{
    return registrations;
}

static void set_integer(lua_State *L, const char *name, int value)
{
    lua_pushstring(L, name);
    lua_pushinteger(L, value);
    lua_rawset(L, eapi_index);
}

static void set_pointer(lua_State *L, const char *name, void *value)
{
    lua_pushstring(L, name);
    lua_pushlightuserdata(L, value);
    lua_rawset(L, eapi_index);
}

void eapi_register(lua_State *L)
{
    lua_newtable(L);
    lua_setglobal(L, "eapi");
    lua_getglobal(L, "eapi");
    eapi_index = lua_gettop(L);
    L_state = L;
    scriptid_reset();
    body_id_hold = scriptid_hold;
    body_id_drop = scriptid_drop;

    bind_audio_functions();
    for (const Registration *r = registrations; r->name != nullptr; r++) {
        lua_pushstring(L, r->name);
        lua_pushcfunction(L, r->func);
        lua_rawset(L, eapi_index);
    }

    set_integer(L, "ANIM_LOOP", ANIM_LOOP);
    set_integer(L, "ANIM_CLAMP", ANIM_CLAMP);
    set_integer(L, "ANIM_CLAMP_EASEIN", ANIM_CLAMP_EASEIN);
    set_integer(L, "ANIM_CLAMP_EASEOUT", ANIM_CLAMP_EASEOUT);
    set_integer(L, "ANIM_CLAMP_EASEINOUT", ANIM_CLAMP_EASEINOUT);
    set_integer(L, "ANIM_REVERSE_CLAMP", ANIM_REVERSE_CLAMP);
    set_integer(L, "ANIM_REVERSE_LOOP", ANIM_REVERSE_LOOP);
    set_pointer(L, "STEPFUNC_STD", reinterpret_cast<void *>(stepfunc_std));
    set_pointer(L, "STEPFUNC_ROT", reinterpret_cast<void *>(stepfunc_rot));

    if (luaL_loadfile(L, "eapi.lua") != 0 || lua_pcall(L, 0, 0, errfunc_index) != 0)
        L_script_failed(L, CALLBACK_OTHER);
}

void eapi_reset(void)
{
    L_state = nullptr;
    console = Console{};
}
