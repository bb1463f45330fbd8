// The script API frame and its functions: registration of the eapi table, the
// argument-count rule, the handle checks, and the script functions for
// objects, motion, timers, step functions, hierarchy and activity.
//
// Every script function has the same five steps: check the argument count,
// read the arguments through util_lua, check the handles, call one engine
// operation, push the results. Simulation logic lives in the engine modules.
#include "eapi_Lua.h"

#include <cstdlib>
#include <cstring>

#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "eapi_C.h"
#include "gameloop.h"
#include "log.h"
#include "misc.h"
#include "shape.h"
#include "spritelist.h"
#include "stepfunc.h"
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

#define UNEXPECTED(L, obj) L_FAIL(L, "Unexpected object type: %s.", object_name(obj))

// ---- Handle checks -----------------------------------------------------------
// Each takes the handle's variable, whose name appears in the condition texts.

#define BODY_MSG "Invalid Body object; looks more like `%s`."
#define WORLD_MSG                                                                                  \
    "Invalid World object; looks like `%s` (if it is a World, then there is something else "       \
    "wrong)."
#define CAMERA_MSG "Invalid Camera object; looks more like `%s`."
#define TILE_MSG "Invalid Tile object; looks more like `%s`."
#define SHAPE_MSG "Invalid Shape object; looks more like `%s`."
#define SPRITELIST_MSG "Invalid SpriteList object; looks more like `%s`"

#define CHECK_TEST(L, test, text, record, msg)                                                     \
    ((test) ? (void)0 : L_FAIL(L, "Assertion `%s` failed: " msg, text, object_name(record)))
#define CHECK_PART(L, test, record, msg) CHECK_TEST(L, test, HANDLE_TEXT(test), record, msg)

#define CHECK_WORLD(L, obj) CHECK_PART(L, IS_WORLD(obj), obj, WORLD_MSG)
#define CHECK_BODY(L, obj)                                                                         \
    do {                                                                                           \
        CHECK_PART(L, IS_BODY(obj), obj, BODY_MSG);                                                \
        CHECK_PART(L, IS_WORLD(((Body *)(obj))->world), ((Body *)(obj))->world, WORLD_MSG);        \
    } while (0)
#define CHECK_CAMERA(L, obj)                                                                       \
    do {                                                                                           \
        CHECK_PART(L, IS_CAMERA(obj), obj, CAMERA_MSG);                                            \
        CHECK_PART(L, IS_BODY(&((Camera *)(obj))->body), &((Camera *)(obj))->body, BODY_MSG);      \
        CHECK_PART(L, IS_WORLD(((Body *)(&((Camera *)(obj))->body))->world),                       \
                   ((Camera *)(obj))->body.world, WORLD_MSG);                                      \
    } while (0)
#define CHECK_SPRITELIST(L, obj) CHECK_PART(L, IS_SPRITELIST(obj), obj, SPRITELIST_MSG)
#define CHECK_TILE(L, obj)                                                                         \
    do {                                                                                           \
        CHECK_PART(L, IS_TILE(obj), obj, TILE_MSG);                                                \
        CHECK_PART(L, IS_BODY(((Tile *)(obj))->body), ((Tile *)(obj))->body, BODY_MSG);            \
        CHECK_PART(L, IS_WORLD(((Body *)(((Tile *)(obj))->body))->world),                          \
                   ((Tile *)(obj))->body->world, WORLD_MSG);                                       \
        if (((Tile *)(obj))->sprite_list != nullptr)                                               \
            CHECK_SPRITELIST(L, ((Tile *)(obj))->sprite_list);                                     \
    } while (0)
#define CHECK_SHAPE(L, obj)                                                                        \
    do {                                                                                           \
        CHECK_TEST(L, IS_SHAPE(obj), SHAPE_TEXT(obj), obj, SHAPE_MSG);                             \
        CHECK_PART(L, IS_BODY(((Shape *)(obj))->body), ((Shape *)(obj))->body, BODY_MSG);          \
        CHECK_PART(L, IS_WORLD(((Body *)(((Shape *)(obj))->body))->world),                         \
                   ((Shape *)(obj))->body->world, WORLD_MSG);                                      \
    } while (0)

// ---- Module state ----------------------------------------------------------

lua_State *L_state;
long (*random_func)(void) = rand_eglibc;
Console console;

// ---- Helpers ---------------------------------------------------------------

static int tag_of(const void *obj)
{
    return obj != nullptr ? *static_cast<const int *>(obj) : 0;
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

static float argdef_float(lua_State *L, int index, float def)
{
    return absent(L, index) ? def : L_arg_float(L, index);
}

static int argdef_int(lua_State *L, int index, int def)
{
    return absent(L, index) ? def : L_arg_int(L, index);
}

// The body that owns timers, step functions and tiles for a handle: a Body
// itself, a Camera's embedded body, a World's static body.
static Body *get_body(lua_State *L, void *obj)
{
    switch (tag_of(obj)) {
    case OBJTYPE_CAMERA:
        CHECK_CAMERA(L, obj);
        return &static_cast<Camera *>(obj)->body;
    case OBJTYPE_WORLD:
        CHECK_WORLD(L, obj);
        return &static_cast<World *>(obj)->static_body;
    case OBJTYPE_BODY:
        CHECK_BODY(L, obj);
        return static_cast<Body *>(obj);
    default:
        UNEXPECTED(L, obj);
    }
}

// Float to int truncating toward zero, held within the int range.
static int trunc_float(float v)
{
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(v);
}

static void push_handle(lua_State *L, void *obj)
{
    lua_pushlightuserdata(L, obj);
}

// The group of that name in world w, created when missing. len_cond is the
// caller's condition text for the name-length check.
static Group *get_group(lua_State *L, World *w, const char *name, const char *len_cond)
{
    L_ASSERT(L, name[0] != '\0', "Shape group name must not be empty.");
    Group *group = group_find(w, name);
    if (group != nullptr)
        return group;
    L_ASSERT_TEXT(L, SRC_PATH, len_cond, strlen(name) < sizeof(group->name),
                  "Shape group name length exceeds maximum value (%d).",
                  static_cast<int>(sizeof(group->name)));
    L_ASSERT(L, group_room(w),
             "World '%s' already has the most shape groups a world can hold (%d).", w->name,
             static_cast<int>(SHAPEGROUPS_MAX - 1));
    return group_get(w, name);
}

// ---- General functions -------------------------------------------------------

static int LUA_Dummy(lua_State *)
{
    return 0;
}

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

// ---- Creating, finding and destroying objects ----------------------------------

static int LUA_NewWorld(lua_State *L)
{
    ARGS_RANGE(L, 4, 5);
    const char *name = L_arg_cstr(L, 1);
    unsigned step = L_arg_uint(L, 2);
    BB area = L_arg_BB(L, 3);
    unsigned cellsz = L_arg_uint(L, 4);
    unsigned trace_skip = absent(L, 5) ? 0 : L_arg_uint(L, 5);
    L_ASSERT(L, area.l < area.r && area.b < area.t, "Invalid area box.");
    L_ASSERT(L, name[0] != '\0' && strlen(name) <= WORLD_NAME_MAX,
             "World name must have 1 to %d characters, got %d.", static_cast<int>(WORLD_NAME_MAX),
             static_cast<int>(strlen(name)));
    L_ASSERT(L, step > 0 && step <= WORLD_STEP_MS_MAX,
             "World step must be from 1 to %d milliseconds, got %d.",
             static_cast<int>(WORLD_STEP_MS_MAX), static_cast<int>(step));
    L_ASSERT(L, cellsz > 0 && cellsz <= INT32_MAX, "Grid cell size must be from 1 to %d, got %d.",
             INT32_MAX, static_cast<int>(cellsz));
    push_handle(L, world_new(name, step, area, cellsz, trace_skip));
    return 1;
}

static int LUA_NewBody(lua_State *L)
{
    ARGS_RANGE(L, 2, 3);
    void *obj = L_arg_userdata(L, 1);
    vect_f pos = L_arg_vectf(L, 2); // a third argument is accepted and not read
    Body *parent = get_body(L, obj);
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
    const BB *viewport_arg = L_argptr_BB(L, 4, &viewport_store);
    int sort = argdef_int(L, 5, 0);
    CHECK_WORLD(L, world);
    if (viewport_arg == nullptr && size_arg != nullptr)
        L_ASSERT(L, size_arg->x > 0 && size_arg->y > 0,
                 "Without a viewport both camera size components must be positive, got {%d, %d}.",
                 size_arg->x, size_arg->y);
    vect_i size;
    BB viewport;
    cam_layout(size_arg, viewport_arg, &size, &viewport);
    L_ASSERT(L, viewport.l < viewport.r && viewport.t < viewport.b,
             "Invalid viewport {l=%d, r=%d, b=%d, t=%d}: it needs l < r and t < b (t is the top "
             "edge).",
             viewport.l, viewport.r, viewport.b, viewport.t);
    if (size_arg != nullptr)
        L_ASSERT(L, size_arg->x >= 0 && size_arg->y >= 0 && (size_arg->x > 0 || size_arg->y > 0),
                 "Invalid camera size {%d, %d}: no component may be negative and one must be "
                 "positive.",
                 size_arg->x, size_arg->y);
    L_ASSERT(L, size.x > 0 && size.y > 0,
             "Camera size {%d, %d} derived from the viewport's proportions is empty.", size.x,
             size.y);
    push_handle(L, cam_create(static_cast<World *>(world), size, viewport, pos, sort));
    return 1;
}

static int LUA_NewShape(lua_State *L)
{
    ARGS_EXACT(L, 4);
    void *obj = L_arg_userdata(L, 1);
    vect_f offset = L_argdef_vectf(L, 2, vect_f{0, 0});
    BB rect = L_arg_BB(L, 3);
    L_ASSERT(L, bb_valid(rect), "Shape rectangle invalid.");
    const char *groupName = L_arg_cstr(L, 4);
    Body *body = get_body(L, obj);
    Group *group = get_group(L, body->world, groupName, "strlen(groupName) < sizeof(group->name)");
    ShapeDef def;
    def.rect = BB{trunc_float(static_cast<float>(rect.l) + offset.x),
                  trunc_float(static_cast<float>(rect.r) + offset.x),
                  trunc_float(static_cast<float>(rect.b) + offset.y),
                  trunc_float(static_cast<float>(rect.t) + offset.y)};
    Shape *s = shape_new(body, group, SHAPE_RECTANGLE, def);
    s->color = config.defaultShapeColor;
    push_handle(L, s);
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
    if (sprite_list == nullptr)
        L_ASSERT(L, size_arg,
                 "Missing size argument. If sprite-list is not given, then size must be.");
    if (size_arg != nullptr)
        L_ASSERT(L, size_arg->x > 0 && size_arg->y > 0, "Negative size value(s): (%.2f, %.2f).",
                 static_cast<double>(size_arg->x), static_cast<double>(size_arg->y));
    if (sprite_list != nullptr)
        CHECK_SPRITELIST(L, sprite_list);
    get_body(L, obj); // checked here, in the script's terms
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

static int LUA_Clone(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    switch (tag_of(obj)) {
    case OBJTYPE_BODY: {
        CHECK_BODY(L, obj);
        Body *body = static_cast<Body *>(obj);
        L_ASSERT(L, body->parent != NULL, "Cannot clone a world's static body or a camera's body.");
        push_handle(L, body_clone(body));
        return 1;
    }
    case OBJTYPE_SHAPE: {
        CHECK_SHAPE(L, obj);
        Shape *s = static_cast<Shape *>(obj);
        push_handle(L, shape_clone(s->body, s));
        return 1;
    }
    case OBJTYPE_TILE: {
        CHECK_TILE(L, obj);
        Tile *t = static_cast<Tile *>(obj);
        push_handle(L, tile_clone(t->body, t));
        return 1;
    }
    default:
        UNEXPECTED(L, obj);
    }
}

static int LUA_Destroy(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        CHECK_TILE(L, obj);
        tile_free(static_cast<Tile *>(obj));
        return 0;
    case OBJTYPE_BODY: {
        CHECK_BODY(L, obj);
        Body *body = static_cast<Body *>(obj);
        L_ASSERT(L, body->parent != NULL,
                 "Cannot destroy a world's static body or a camera's body; destroy the world "
                 "instead.");
        body_free(body);
        return 0;
    }
    case OBJTYPE_SHAPE:
        CHECK_SHAPE(L, obj);
        shape_free(static_cast<Shape *>(obj));
        return 0;
    case OBJTYPE_WORLD:
        CHECK_WORLD(L, obj);
        // The world's sounds fade out here once the audio module exists.
        world_kill(static_cast<World *>(obj));
        return 0;
    default:
        UNEXPECTED(L, obj);
    }
}

static int LUA_Clear(lua_State *L)
{
    ARGS_EXACT(L, 0);
    Clear();
    return 0;
}

static int LUA_Quit(lua_State *L)
{
    ARGS_EXACT(L, 0);
    log_msg("User script called Quit()");
    Quit();
}

static int LUA_GetWorld(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    World *world;
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        CHECK_TILE(L, obj);
        world = static_cast<Tile *>(obj)->body->world;
        break;
    case OBJTYPE_SHAPE:
        CHECK_SHAPE(L, obj);
        world = static_cast<Shape *>(obj)->body->world;
        break;
    case OBJTYPE_BODY:
    case OBJTYPE_CAMERA:
    case OBJTYPE_WORLD:
        world = get_body(L, obj)->world;
        break;
    default:
        UNEXPECTED(L, obj);
    }
    push_handle(L, world);
    return 1;
}

static int LUA_GetBody(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    Body *body;
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        CHECK_TILE(L, obj);
        body = static_cast<Tile *>(obj)->body;
        break;
    case OBJTYPE_SHAPE:
        CHECK_SHAPE(L, obj);
        body = static_cast<Shape *>(obj)->body;
        break;
    case OBJTYPE_BODY:
    case OBJTYPE_CAMERA:
    case OBJTYPE_WORLD:
        body = get_body(L, obj);
        break;
    default:
        UNEXPECTED(L, obj);
    }
    push_handle(L, body);
    return 1;
}

static int LUA_GetShape(lua_State *L)
{
    ARGS_EXACT(L, 1);
    Shape *s = static_cast<Shape *>(L_arg_userdata(L, 1));
    CHECK_SHAPE(L, s);
    L_ASSERT(L, s->shape_type == SHAPE_RECTANGLE, "Only a rectangle shape has a box.");
    BB r = shape_def(s).rect;
    vect_f pos = body_absolute_pos(s->body);
    // Each sum in single precision, truncated toward zero.
    L_push_BB(L, BB{trunc_float(static_cast<float>(r.l) + pos.x),
                    trunc_float(static_cast<float>(r.r) + pos.x),
                    trunc_float(static_cast<float>(r.b) + pos.y),
                    trunc_float(static_cast<float>(r.t) + pos.y)});
    return 1;
}

static int LUA_GetTiles(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    Body *body = get_body(L, obj);
    lua_newtable(L);
    int n = 0;
    for (Tile *t = body->tiles; t != nullptr; t = t->next) {
        push_handle(L, t);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// ---- Position and motion -------------------------------------------------------

static int LUA_SetPos(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    vect_f pos = L_arg_vectf(L, 2);
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        CHECK_TILE(L, obj);
        tile_set_pos(static_cast<Tile *>(obj), pos);
        return 0;
    case OBJTYPE_BODY: {
        CHECK_BODY(L, obj);
        Body *body = static_cast<Body *>(obj);
        L_ASSERT(L, body != &body->world->static_body, "A world's static body cannot be moved.");
        body_set_pos(body, pos);
        return 0;
    }
    case OBJTYPE_SHAPE:
        CHECK_SHAPE(L, obj);
        SetPos(obj, pos); // a relative move by the rounded amount
        return 0;
    case OBJTYPE_CAMERA:
        CHECK_CAMERA(L, obj);
        cam_set_pos(static_cast<Camera *>(obj), pos);
        return 0;
    default:
        UNEXPECTED(L, obj);
    }
}

// Refuses a world's static body given to the one-component setters, which
// otherwise reach the native API's checks as they are.
static void refuse_static_body(lua_State *L, void *obj)
{
    if (tag_of(obj) != OBJTYPE_BODY)
        return;
    CHECK_BODY(L, obj);
    Body *body = static_cast<Body *>(obj);
    L_ASSERT(L, body != &body->world->static_body, "A world's static body cannot be moved.");
}

static int LUA_SetPosX(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    float x = L_arg_float(L, 2);
    refuse_static_body(L, obj);
    SetPosX(obj, x);
    return 0;
}

static int LUA_SetPosY(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    float y = L_arg_float(L, 2);
    refuse_static_body(L, obj);
    SetPosY(obj, y);
    return 0;
}

static int LUA_SetPosCentered(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    vect_f pos = L_arg_vectf(L, 2);
    SetPosCentered(obj, pos);
    return 0;
}

static int LUA_GetPos(lua_State *L)
{
    ARGS_RANGE(L, 1, 2);
    void *obj = L_arg_userdata(L, 1);
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        CHECK_TILE(L, obj); // a second argument is not read
        L_push_vectf(L, tile_pos(static_cast<Tile *>(obj)));
        return 1;
    case OBJTYPE_BODY:
    case OBJTYPE_CAMERA: {
        void *relto = absent(L, 2) ? nullptr : L_arg_userdata(L, 2);
        Body *body = get_body(L, obj);
        if (relto == nullptr) {
            L_push_vectf(L, body_pos(body));
            return 1;
        }
        Body *base = get_body(L, relto);
        vect_f a = body_absolute_pos(body), b = body_absolute_pos(base);
        L_push_vectf(L, vect_f{a.x - b.x, a.y - b.y});
        return 1;
    }
    default:
        UNEXPECTED(L, obj);
    }
}

static int LUA_GetPrevPos(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    switch (tag_of(obj)) {
    case OBJTYPE_BODY:
    case OBJTYPE_CAMERA:
        L_push_vectf(L, get_body(L, obj)->prevstep_pos);
        return 1;
    default:
        UNEXPECTED(L, obj);
    }
}

static int LUA_GetDeltaPos(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *body = L_arg_userdata(L, 1);
    if (tag_of(body) != OBJTYPE_BODY) // only the tag is tested
        UNEXPECTED(L, body);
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
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        CHECK_TILE(L, obj);
        tile_anim_pos(static_cast<Tile *>(obj), static_cast<uint8_t>(type), end, duration,
                      start_time);
        return 0;
    case OBJTYPE_BODY:
    case OBJTYPE_CAMERA: {
        Body *body = get_body(L, obj);
        L_ASSERT(L, body != &body->world->static_body, "A world's static body cannot be moved.");
        L_ASSERT(L, type >= ANIM_CLAMP && type <= ANIM_LOOP,
                 "Body positions animate with types 1 to 5 (ANIM_CLAMP ... ANIM_LOOP), got %d.",
                 static_cast<int>(type));
        body_anim_pos(body, static_cast<uint8_t>(type), end, duration, start_time);
        return 0;
    }
    default:
        UNEXPECTED(L, obj);
    }
}

static int LUA_GetVel(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    switch (tag_of(obj)) {
    case OBJTYPE_BODY:
    case OBJTYPE_CAMERA:
        L_push_vectf(L, get_body(L, obj)->vel);
        return 1;
    default:
        UNEXPECTED(L, obj);
    }
}

// The body behind a Body or Camera handle for SetVel and SetAcc.
static Body *motion_body(lua_State *L, void *obj)
{
    switch (tag_of(obj)) {
    case OBJTYPE_BODY: {
        Body *body = static_cast<Body *>(obj);
        CHECK_BODY(L, body);
        return body;
    }
    case OBJTYPE_CAMERA: {
        Camera *cam = static_cast<Camera *>(obj);
        CHECK_CAMERA(L, cam);
        return &cam->body;
    }
    default:
        UNEXPECTED(L, obj);
    }
}

static int LUA_SetVel(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    vect_f vel = L_arg_vectf(L, 2);
    Body *body = motion_body(L, obj);
    body->vel = vel;
    stepfunc_std_if_none(body);
    return 0;
}

static int LUA_SetAcc(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    vect_f acc = L_arg_vectf(L, 2);
    Body *body = motion_body(L, obj);
    body->acc = acc;
    stepfunc_std_if_none(body);
    return 0;
}

static int LUA_SetVelX(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    float x = L_arg_float(L, 2);
    SetVelX(obj, x);
    return 0;
}

static int LUA_SetVelY(lua_State *L)
{
    ARGS_EXACT(L, 2);
    void *obj = L_arg_userdata(L, 1);
    float y = L_arg_float(L, 2);
    SetVelY(obj, y);
    return 0;
}

// ---- Timers --------------------------------------------------------------------

void clear_timer_state(Timer *t)
{
    lua_State *L = L_state;
    L_ASSERT(L, t->func != 0, "No function.");
    lua_getglobal(L, "eapi");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "idToObjectMap");
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_rawseti(L, -2, static_cast<int>(t->func));
            if (t->data != 0) {
                lua_pushnil(L);
                lua_rawseti(L, -2, static_cast<int>(t->data));
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

static int LUA_AddTimer(lua_State *L)
{
    ARGS_EXACT(L, 4);
    void *obj = L_arg_userdata(L, 1);
    float when = L_arg_float(L, 2);
    int func = L_arg_int(L, 3);
    int argID = L_arg_int(L, 4);
    L_ASSERT(L, when >= 0.0, "Negative time offset.");
    L_ASSERT(L, func != 0, "Timer function id must not be 0.");
    Body *body = get_body(L, obj);
    // The due step must fit the body's step counter.
    const double due = static_cast<double>(body->step) + when / body->world->step_sec;
    L_ASSERT(L, due < 4294967295.0, "Time offset too large: %f seconds.",
             static_cast<double>(when));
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
    void *owner = timer->owner;
    switch (tag_of(owner)) {
    case OBJTYPE_CAMERA: {
        Camera *cam = static_cast<Camera *>(owner);
        CHECK_CAMERA(L, cam);
        body_cancel_timer(&cam->body, timer);
        return 0;
    }
    case OBJTYPE_WORLD: {
        World *world = static_cast<World *>(owner);
        CHECK_WORLD(L, world);
        body_cancel_timer(&world->static_body, timer);
        return 0;
    }
    case OBJTYPE_BODY:
        CHECK_BODY(L, owner);
        body_cancel_timer(static_cast<Body *>(owner), timer);
        return 0;
    default:
        UNEXPECTED(L, owner);
    }
}

// ---- Step functions --------------------------------------------------------------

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
    return get_body(L, obj);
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

static int LUA_SetStepC(lua_State *L)
{
    ARGS_RANGE(L, 2, 3);
    void *obj = L_arg_userdata(L, 1);
    void *sf = L_arg_userdata(L, 2);
    int arg_id = argdef_int(L, 3, 0);
    L_ASSERT(L, sf == (void *)stepfunc_std || sf == (void *)stepfunc_rot,
             "Unknown native step function; use eapi.STEPFUNC_STD or eapi.STEPFUNC_ROT.");
    Body *body = get_body(L, obj);
    body_set_step(body, reinterpret_cast<intptr_t>(sf), arg_id, true);
    return 0;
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

static int LUA_GetStep(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    Body *body = get_body(L, obj);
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
    Body *body = get_body(L, obj);
    if (body->afterstep_func != 0) {
        push_callback(L, body->afterstep_func, body->afterstep_cb_data,
                      (body->flags & BODY_AFTERSTEP_C) != 0);
        return 2;
    }
    lua_pushnil(L);
    lua_pushinteger(L, 0);
    return 2;
}

// ---- Hierarchy -----------------------------------------------------------------

static int LUA_Link(lua_State *L)
{
    ARGS_EXACT(L, 2);
    Body *child = static_cast<Body *>(L_arg_userdata(L, 1));
    Body *parent = static_cast<Body *>(L_arg_userdata(L, 2));
    CHECK_BODY(L, child);
    CHECK_BODY(L, parent);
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
    CHECK_BODY(L, child);
    Body *parent = child->parent;
    L_ASSERT(L, parent, "Body has no parent.");
    if (parent == &child->world->static_body) {
        log_warn("Unlink() has no effect: body already attached to world directly.");
        return 0;
    }
    body_reparent(child, &child->world->static_body);
    return 0;
}

// ---- Activity ------------------------------------------------------------------

static int pause_or_resume(lua_State *L, bool pause)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    switch (tag_of(obj)) {
    case OBJTYPE_BODY:
    case OBJTYPE_CAMERA: {
        Body *body = get_body(L, obj);
        if (pause)
            body_pause(body);
        else
            body_resume(body);
        return 0;
    }
    case OBJTYPE_WORLD:
        CHECK_WORLD(L, obj);
        // The world's sound group pauses and resumes here once the audio module exists.
        static_cast<World *>(obj)->paused = pause ? 1 : 0;
        return 0;
    default:
        UNEXPECTED(L, obj);
    }
}

static int LUA_Pause(lua_State *L)
{
    return pause_or_resume(L, true);
}

static int LUA_Resume(lua_State *L)
{
    return pause_or_resume(L, false);
}

static int enable_or_disable(lua_State *L, bool enable)
{
    ARGS_EXACT(L, 1);
    void *cam = L_arg_userdata(L, 1);
    if (tag_of(cam) != OBJTYPE_CAMERA) // the tag is the only test
        UNEXPECTED(L, cam);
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

static int LUA_GetTime(lua_State *L)
{
    ARGS_EXACT(L, 1);
    void *obj = L_arg_userdata(L, 1);
    Body *body = get_body(L, obj);
    lua_pushnumber(L, static_cast<lua_Number>(body_time(body)));
    lua_pushnumber(L, static_cast<lua_Number>(body->world->step_sec));
    return 2;
}

// ---- Registration ----------------------------------------------------------

// Every engine function, in registration order. Functions still to come are
// noted at their places; the nine audio names are the no-op until the audio
// module exists. The sentinel ends the list.
static const Registration registrations[] = {
    // __BindKeyboard, GetKeyName, GetKeyFromName, __BindJoystickButton, __BindJoystickAxis
    {"NewWorld", LUA_NewWorld},
    {"NewBody", LUA_NewBody},
    {"NewCamera", LUA_NewCamera},
    {"NewShape", LUA_NewShape},
    {"NewTile", LUA_NewTile},
    {"NewTileCentered", LUA_NewTileCentered},
    // NewSpriteList, ChopImage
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
    // __Collide, GetGroup, SelectShape, Random, RandomSeed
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
    // Blend, FlipX, FlipY, GetDepth, SetDepth, GetColor, SetColor, AnimateColor,
    // AnimatingColor, GetSize, SetSize, AnimateSize, SetAngle, AnimateAngle, GetFrame,
    // SetFrame, Animate, AnimateFrame, AnimatingFrame, StopAnimation, SetAnimPos
    {"GetWorld", LUA_GetWorld},
    {"GetBody", LUA_GetBody},
    {"GetShape", LUA_GetShape},
    {"GetTiles", LUA_GetTiles},
    {"GetTime", LUA_GetTime},
    // GetSpriteList, SetSpriteList
    {"Pause", LUA_Pause},
    {"Resume", LUA_Resume},
    {"Record", LUA_Dummy},
    {"Snapshot", LUA_Dummy},
    {"Rewind", LUA_Dummy},
    // ShowCursor, HideCursor
    {"Enable", LUA_Enable},
    {"Disable", LUA_Disable},
    // DrawToTexture, NextCamera, SetBoundary
    {"What", LUA_What},
    {"Log", LUA_Log},
    // Fractal
    // Audio: the no-op while the engine has no audio module.
    {"PlaySound", LUA_Dummy},
    {"FadeSound", LUA_Dummy},
    {"SetVolume", LUA_Dummy},
    {"BindVolume", LUA_Dummy},
    {"PlayMusic", LUA_Dummy},
    {"FadeMusic", LUA_Dummy},
    {"SetMusicVolume", LUA_Dummy},
    {"PauseMusic", LUA_Dummy},
    {"ResumeMusic", LUA_Dummy},
    {nullptr, nullptr},
};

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
        fatal_error("[Lua] %s", lua_tostring(L, -1));
}
