// Native engine API: the engine's operations with fatal checks, for native
// game code and for the script API's own use.
#include "eapi_C.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "body.h"
#include "camera.h"
#include "eapi_check.h"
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

// A failed handle check in the native form: the two lines and abort, or the
// fatal line for a handle of a kind the function does not take.
static void raise_check(const CheckSite &site, const CheckFailure &failure)
{
    if (failure.unexpected)
        fatal_error("Unexpected object type: %s.", object_name(failure.record));
    C_assert_fail(site.line, failure.cond, "%s", failure.detail);
}

static CheckSite site_at(int line)
{
    return CheckSite{raise_check, true, nullptr, line};
}

// ---- Handle checks -------------------------------------------------------------
// The shared checks of eapi_check in the native form, at the line where they
// are written. Condition texts name the handle as the variable passed is named.

#define SITE site_at(__LINE__)
#define CHECK(kind, obj) check_handle(SITE, kind, obj, #obj)
#define CHECK_KIND(obj, kinds) check_kind(SITE, obj, #obj, kinds)

// ---- Objects -------------------------------------------------------------------

Body *C_motion_body(void *obj, Camera **cam)
{
    *cam = tag_of(obj) == OBJTYPE_CAMERA ? static_cast<Camera *>(obj) : nullptr;
    return check_moving_body(SITE, obj, "obj");
}

World *GetWorld(void *obj)
{
    return check_world_of(SITE, obj, "obj");
}

void Quit(void)
{
    exit(0);
}

Tile *NewTile(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
              float depth)
{
    check_tile_args(SITE, size_arg, spriteList);
    Body *body = check_get_body(SITE, parent, "obj");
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
        CHECK(KIND_TILE, obj);
        return tile_pos(static_cast<Tile *>(obj));
    }
    return body_pos(check_moving_body(SITE, obj, "obj"));
}

void SetPos(void *obj, vect_f pos)
{
    switch (CHECK_KIND(obj, KIND_TILE | KIND_BODY | KIND_CAMERA | KIND_SHAPE)) {
    case KIND_TILE:
        tile_set_pos(static_cast<Tile *>(obj), pos);
        return;
    case KIND_BODY:
        body_set_pos(static_cast<Body *>(obj), pos);
        return;
    case KIND_CAMERA:
        cam_set_pos(static_cast<Camera *>(obj), pos);
        return;
    default:
        shape_move_by(static_cast<Shape *>(obj), pos); // relative, unlike the other kinds
        return;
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
    return body_absolute_pos(check_moving_body(SITE, obj, "obj"));
}

vect_f GetVel(void *obj)
{
    return check_moving_body(SITE, obj, "obj")->vel;
}

void SetVel(void *obj, vect_f vel)
{
    check_moving_body(SITE, obj, "obj")->vel = vel;
}

vect_f GetAcc(void *obj)
{
    return check_moving_body(SITE, obj, "obj")->acc;
}

void SetAcc(void *obj, vect_f acc)
{
    check_moving_body(SITE, obj, "obj")->acc = acc;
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
    switch (CHECK_KIND(obj, KIND_TILE | KIND_CAMERA | KIND_SPRITELIST)) {
    case KIND_TILE: {
        vect_f size = tile_size(static_cast<Tile *>(obj));
        return vect_f{std::fabs(size.x), std::fabs(size.y)};
    }
    case KIND_CAMERA:
        return cam_view_size(static_cast<Camera *>(obj));
    default: {
        const SpriteList *s = static_cast<SpriteList *>(obj);
        vect_i m = texfrag_maxsize(s->frames, s->num_frames);
        return vect_f{static_cast<float>(m.x), static_cast<float>(m.y)};
    }
    }
}

void SetSpriteList(Tile *t, SpriteList *sprite_list)
{
    CHECK(KIND_TILE, t);
    if (sprite_list != nullptr) {
        CHECK(KIND_SPRITELIST, sprite_list);
        if (tile_size(t).x <= 0) {
            vect_i m = texfrag_maxsize(sprite_list->frames, sprite_list->num_frames);
            tile_set_size(t, vect_f{-static_cast<float>(m.x), -static_cast<float>(m.y)});
        }
    }
    t->sprite_list = sprite_list;
    tile_set_frame(t, 0);
}

// ---- Colour, size, angle and depth ---------------------------------------------

uint32_t GetColor(void *obj)
{
    CHECK(KIND_TILE, obj);
    return tile_color(static_cast<Tile *>(obj));
}

void SetColor(void *obj, uint32_t color)
{
    if (CHECK_KIND(obj, KIND_TILE | KIND_CAMERA) == KIND_TILE)
        tile_set_color(static_cast<Tile *>(obj), color);
    else
        cam_set_color(static_cast<Camera *>(obj), color);
}

void AnimateColor(void *obj, uint8_t type, uint32_t color, float duration, float start_time)
{
    if (CHECK_KIND(obj, KIND_TILE | KIND_CAMERA) == KIND_TILE) {
        check_anim(SITE, type, PROP_MODES_TILE_COLOR, duration);
        tile_anim_color(static_cast<Tile *>(obj), type, color, duration, start_time);
    } else {
        check_anim(SITE, type, PROP_MODES_CAM_COLOR, duration);
        cam_anim_color(static_cast<Camera *>(obj), type, color, duration, start_time);
    }
}

void SetSize(void *obj, vect_f size)
{
    CHECK_KIND(obj, KIND_TILE);
    check_tile_size(SITE, size, "size.x > 0 && size.y > 0");
    tile_set_size(static_cast<Tile *>(obj), size);
}

void AnimateSize(void *obj, uint8_t type, vect_f end, float duration, float start_time)
{
    CHECK_KIND(obj, KIND_TILE);
    check_tile_size(SITE, end, "end.x > 0 && end.y > 0");
    check_anim(SITE, type, PROP_MODES_TILE_SIZE, duration);
    tile_anim_size(static_cast<Tile *>(obj), type, end, duration, start_time);
}

void SetAngle(Tile *t, vect_f pivot, float angle)
{
    CHECK(KIND_TILE, t);
    tile_set_angle(t, pivot, angle);
}

void AnimateAngle(Tile *t, uint8_t type, vect_f pivot, float angle, float duration,
                  float start_time)
{
    CHECK(KIND_TILE, t);
    check_anim(SITE, type, PROP_MODES_TILE_ANGLE, duration);
    tile_anim_angle(t, type, pivot, angle, duration, start_time);
}

void SetDepth(Tile *t, float depth)
{
    CHECK(KIND_TILE, t);
    t->depth = depth;
}
