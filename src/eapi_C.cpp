// Native engine API: the engine's operations with fatal checks, for native
// game code and for the script API's own use.
#include "eapi_C.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "body.h"
#include "camera.h"
#include "event.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "shape.h"
#include "spritelist.h"
#include "texture.h"
#include "tile.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

#define SRC_PATH "src/eapi_C"

// A failed handle test: native failure form with the kind's message.
#define C_CHECK_HANDLE(test, record, message)                                                      \
    ((test) ? (void)0 : C_assert_fail(__LINE__, HANDLE_TEXT(test), message, object_name(record)))

#define BODY_MSG "Invalid Body object; looks more like `%s`."
#define WORLD_MSG "Invalid World object; looks more like `%s`."
#define CAMERA_MSG "Invalid Camera object; looks more like `%s`."
#define TILE_MSG "Invalid Tile object; looks more like `%s`."
#define SHAPE_MSG "Invalid Shape object; looks more like `%s`."
#define SPRITELIST_MSG "Invalid SpriteList object; looks more like `%s`"

// ---- Failure form ------------------------------------------------------------

void C_assert_fail(int line, const char *cond, const char *detail_fmt, ...)
{
    log_msg("[C] Assertion failed in %s:%d", SRC_PATH, line);
    char detail[512];
    va_list ap;
    va_start(ap, detail_fmt);
    vsnprintf(detail, sizeof detail, detail_fmt, ap);
    va_end(ap);
    log_err("Assertion (%s) failed: %s", cond, detail);
    abort();
}

POMYL_NORETURN static void unexpected(void *obj)
{
    fatal_error("Unexpected object type: %s.", object_name(obj));
}

// ---- Checks ------------------------------------------------------------------

static void check_body(void *obj)
{
    C_CHECK_HANDLE(IS_BODY(obj), obj, BODY_MSG);
    C_CHECK_HANDLE(IS_WORLD(((Body *)(obj))->world), ((Body *)obj)->world, WORLD_MSG);
}

static void check_camera(void *obj)
{
    C_CHECK_HANDLE(IS_CAMERA(obj), obj, CAMERA_MSG);
    C_CHECK_HANDLE(IS_BODY(&((Camera *)(obj))->body), &((Camera *)obj)->body, BODY_MSG);
    C_CHECK_HANDLE(IS_WORLD(((Body *)(&((Camera *)(obj))->body))->world),
                   ((Camera *)obj)->body.world, WORLD_MSG);
}

static void check_world(void *obj)
{
    C_CHECK_HANDLE(IS_WORLD(obj), obj, WORLD_MSG);
}

static void check_tile(void *obj)
{
    C_CHECK_HANDLE(IS_TILE(obj), obj, TILE_MSG);
    C_CHECK_HANDLE(IS_BODY(((Tile *)(obj))->body), ((Tile *)obj)->body, BODY_MSG);
    C_CHECK_HANDLE(IS_WORLD(((Body *)(((Tile *)(obj))->body))->world), ((Tile *)obj)->body->world,
                   WORLD_MSG);
    if (((Tile *)obj)->sprite_list != nullptr) {
        C_CHECK_HANDLE(IS_SPRITELIST(((Tile *)(obj))->sprite_list), ((Tile *)obj)->sprite_list,
                       SPRITELIST_MSG);
    }
}

static void check_shape(void *obj)
{
    if (!IS_SHAPE(obj))
        C_assert_fail(__LINE__, SHAPE_TEXT(obj), SHAPE_MSG, object_name(obj));
    C_CHECK_HANDLE(IS_BODY(((Shape *)(obj))->body), ((Shape *)obj)->body, BODY_MSG);
    C_CHECK_HANDLE(IS_WORLD(((Body *)(((Shape *)(obj))->body))->world), ((Shape *)obj)->body->world,
                   WORLD_MSG);
}

static void check_spritelist(void *sprite_list)
{
    C_CHECK_HANDLE(IS_SPRITELIST(sprite_list), sprite_list, SPRITELIST_MSG);
}

static int tag_of(void *obj)
{
    return obj != nullptr ? *static_cast<int *>(obj) : 0;
}

// The body behind a Body or Camera handle (the motion functions' kinds).
static Body *moving_body(void *obj)
{
    switch (tag_of(obj)) {
    case OBJTYPE_BODY:
        check_body(obj);
        return static_cast<Body *>(obj);
    case OBJTYPE_CAMERA:
        check_camera(obj);
        return &static_cast<Camera *>(obj)->body;
    default:
        unexpected(obj);
    }
}

// ---- Objects -------------------------------------------------------------------

Body *C_motion_body(void *obj, Camera **cam)
{
    *cam = tag_of(obj) == OBJTYPE_CAMERA ? static_cast<Camera *>(obj) : nullptr;
    return moving_body(obj);
}

Body *C_get_body(void *obj)
{
    switch (tag_of(obj)) {
    case OBJTYPE_CAMERA:
        check_camera(obj);
        return &static_cast<Camera *>(obj)->body;
    case OBJTYPE_WORLD:
        check_world(obj);
        return &static_cast<World *>(obj)->static_body;
    case OBJTYPE_BODY:
        check_body(obj);
        return static_cast<Body *>(obj);
    default:
        unexpected(obj);
    }
}

World *GetWorld(void *obj)
{
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        check_tile(obj);
        return static_cast<Tile *>(obj)->body->world;
    case OBJTYPE_SHAPE:
        check_shape(obj);
        return static_cast<Shape *>(obj)->body->world;
    default:
        return C_get_body(obj)->world;
    }
}

void Quit(void)
{
    exit(0);
}

Tile *NewTile(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
              float depth)
{
    if (!(size_arg || spriteList))
        C_assert_fail(__LINE__, "size_arg",
                      "Missing size argument. If sprite-list is not given, then size must be.");
    if (size_arg && !(size_arg->x > 0 && size_arg->y > 0))
        C_assert_fail(__LINE__, "size_arg->x > 0 && size_arg->y > 0",
                      "Negative size value(s): (%.2f, %.2f).", static_cast<double>(size_arg->x),
                      static_cast<double>(size_arg->y));
    if (spriteList != nullptr)
        check_spritelist(spriteList);
    Body *body = C_get_body(parent);
    // A negative size marks a tile whose size follows its current frame.
    vect_f size = size_arg != nullptr ? *size_arg : vect_f{-10, -10};
    Tile *t = tile_new(body, offset, size, depth, tag_of(parent) != OBJTYPE_CAMERA);
    SetSpriteList(t, spriteList);
    return t;
}

Tile *NewTileCentered(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
                      float depth)
{
    Tile *t = NewTile(parent, offset, size_arg, spriteList, depth);
    vect_f pos = GetPos(t);
    vect_f size = GetSize(t);
    SetPos(t, vect_f{pos.x - size.x / 2, pos.y - size.y / 2});
    return t;
}

void Clear(void)
{
    texture_free_unused();
    // [audio] Every sound fades out over 1000 ms here
    //         (audio_fadeout_group with no group, 1000).
    key_bind = EventFunc{};
    joybutton_bind = EventFunc{};
    joyaxis_bind = EventFunc{};
    // Worlds already marked are left to the frame loop, which releases them.
    for (World *w = static_cast<World *>(mp_first(&mp_world)); w != nullptr;
         w = static_cast<World *>(mp_next(w))) {
        if (!w->killme)
            world_kill(w);
    }
    ENGINE_CHECK(mp_first(&mp_gridcell) == nullptr);
    ENGINE_CHECK(mp_first(&mp_collision) == nullptr);
    ENGINE_CHECK(mp_first(&mp_body) == nullptr);
    ENGINE_CHECK(mp_first(&mp_camera) == nullptr);
    ENGINE_CHECK(mp_first(&mp_group) == nullptr);
    ENGINE_CHECK(mp_first(&mp_property) == nullptr);
}

// ---- Position and motion -------------------------------------------------------

vect_f GetPos(void *obj)
{
    if (tag_of(obj) == OBJTYPE_TILE) {
        check_tile(obj);
        return tile_pos(static_cast<Tile *>(obj));
    }
    return body_pos(moving_body(obj));
}

void SetPos(void *obj, vect_f pos)
{
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        check_tile(obj);
        tile_set_pos(static_cast<Tile *>(obj), pos);
        return;
    case OBJTYPE_BODY:
        check_body(obj);
        body_set_pos(static_cast<Body *>(obj), pos);
        return;
    case OBJTYPE_CAMERA:
        check_camera(obj);
        cam_set_pos(static_cast<Camera *>(obj), pos);
        return;
    case OBJTYPE_SHAPE: {
        // A relative move by the amount rounded to whole units.
        check_shape(obj);
        Shape *s = static_cast<Shape *>(obj);
        int dx = static_cast<int>(std::floor(pos.x + 0.5f));
        int dy = static_cast<int>(std::floor(pos.y + 0.5f));
        ShapeDef def = shape_def(s);
        if (s->shape_type == SHAPE_CIRCLE) {
            def.circle.offset.x += dx;
            def.circle.offset.y += dy;
        } else {
            def.rect.l += dx;
            def.rect.r += dx;
            def.rect.b += dy;
            def.rect.t += dy;
        }
        shape_set_def(s, def);
        return;
    }
    default:
        unexpected(obj);
    }
}

void SetPosX(void *obj, float x)
{
    vect_f pos = GetPos(obj);
    pos.x = x;
    SetPos(obj, pos);
}

void SetPosY(void *obj, float y)
{
    vect_f pos = GetPos(obj);
    pos.y = y;
    SetPos(obj, pos);
}

void SetPosCentered(void *obj, vect_f pos)
{
    vect_f size = GetSize(obj);
    SetPos(obj, vect_f{pos.x - size.x / 2, pos.y - size.y / 2});
}

vect_f GetAbsolutePos(void *obj)
{
    return body_absolute_pos(moving_body(obj));
}

vect_f GetVel(void *obj)
{
    return moving_body(obj)->vel;
}

void SetVel(void *obj, vect_f vel)
{
    moving_body(obj)->vel = vel;
}

vect_f GetAcc(void *obj)
{
    return moving_body(obj)->acc;
}

void SetAcc(void *obj, vect_f acc)
{
    moving_body(obj)->acc = acc;
}

void SetVelX(void *obj, float x)
{
    vect_f v = GetVel(obj);
    v.x = x;
    SetVel(obj, v);
}

void SetVelY(void *obj, float y)
{
    vect_f v = GetVel(obj);
    v.y = y;
    SetVel(obj, v);
}

void SetAccX(void *obj, float x)
{
    vect_f a = GetAcc(obj);
    a.x = x;
    SetAcc(obj, a);
}

void SetAccY(void *obj, float y)
{
    vect_f a = GetAcc(obj);
    a.y = y;
    SetAcc(obj, a);
}

// ---- Appearance ----------------------------------------------------------------

vect_f GetSize(void *obj)
{
    switch (tag_of(obj)) {
    case OBJTYPE_TILE: {
        check_tile(obj);
        vect_f size = tile_size(static_cast<Tile *>(obj));
        return vect_f{std::fabs(size.x), std::fabs(size.y)};
    }
    case OBJTYPE_CAMERA: {
        check_camera(obj);
        const Camera *cam = static_cast<Camera *>(obj);
        return vect_f{static_cast<float>(cam->size.x) / cam->zoom,
                      static_cast<float>(cam->size.y) / cam->zoom};
    }
    case OBJTYPE_SPRITELIST: {
        check_spritelist(obj);
        const SpriteList *s = static_cast<SpriteList *>(obj);
        vect_i m = texfrag_maxsize(s->frames, s->num_frames);
        return vect_f{static_cast<float>(m.x), static_cast<float>(m.y)};
    }
    default:
        unexpected(obj);
    }
}

void SetSpriteList(Tile *t, SpriteList *sprite_list)
{
    check_tile(t);
    if (sprite_list != nullptr) {
        check_spritelist(sprite_list);
        if (tile_size(t).x <= 0) {
            vect_i m = texfrag_maxsize(sprite_list->frames, sprite_list->num_frames);
            tile_set_size(t, vect_f{-static_cast<float>(m.x), -static_cast<float>(m.y)});
        }
    }
    t->sprite_list = sprite_list;
    tile_set_frame(t, 0);
}
