// Native engine API: the engine's operations with fatal checks, for native
// game code and for the script API's own use.
#include "eapi_C.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "body.h"
#include "camera.h"
#include "log.h"
#include "misc.h"
#include "shape.h"
#include "spritelist.h"
#include "tile.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

#define SRC_PATH "src/eapi_C"

// Handle tests. The condition texts in messages are these expressions as the
// preprocessor expands them, so they read exactly as the checks themselves.
#define IS_BODY(obj) ((obj) && ((Body *)(obj))->objtype == OBJTYPE_BODY)
#define IS_WORLD(obj) ((obj) && ((World *)(obj))->objtype == OBJTYPE_WORLD && ((World *)(obj))->step_ms > 0 && !((World *)(obj))->killme)
#define IS_CAMERA(obj) ((obj) && ((Camera *)(obj))->objtype == OBJTYPE_CAMERA)
#define IS_TILE(obj) ((obj) && ((Tile *)(obj))->objtype == OBJTYPE_TILE)
#define IS_SHAPE(obj) ((obj) && ((Shape *)(obj))->objtype == OBJTYPE_SHAPE && (((Shape *)(obj))->shape_type == SHAPE_RECTANGLE || ((Shape *)(obj))->shape_type == SHAPE_CIRCLE) && ((Shape *)obj)->group != NULL)
#define IS_SPRITELIST(obj) ((obj) && ((SpriteList *)(obj))->objtype == OBJTYPE_SPRITELIST && ((SpriteList *)(obj))->tex && ((SpriteList *)(obj))->frames && ((SpriteList *)(obj))->num_frames > 0)

#define EXPANDED_TEXT(x) #x
#define COND_TEXT(x) EXPANDED_TEXT(x)

// A failed handle test: native failure form with the kind's message.
#define C_CHECK_HANDLE(test, record, message)                                                      \
    ((test) ? (void)0 : C_assert_fail(__LINE__, COND_TEXT(test), message, object_name(record)))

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
    C_CHECK_HANDLE(IS_SHAPE(obj), obj, SHAPE_MSG);
    C_CHECK_HANDLE(IS_BODY(((Shape *)(obj))->body), ((Shape *)obj)->body, BODY_MSG);
    C_CHECK_HANDLE(IS_WORLD(((Body *)(((Shape *)(obj))->body))->world),
                   ((Shape *)obj)->body->world, WORLD_MSG);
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
