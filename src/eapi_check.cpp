// Handle checks shared by the script API and the native API: the tests, the
// condition texts and messages of failed tests, and handle resolution.
#include "eapi_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// ---- Constants -------------------------------------------------------------
// Condition texts of the tests, with '@' standing for the tested expression.
// They read as the tests would be written in the engine's C ancestors; the
// shape test's last term names the expression without parentheses and says
// NULL, and games' error reports have always read so.

static const char BODY_TEXT[] = "((@) && ((Body *)(@))->objtype == OBJTYPE_BODY)";
static const char WORLD_TEXT[] =
    "((@) && ((World *)(@))->objtype == OBJTYPE_WORLD && ((World *)(@))->step_ms > 0 && "
    "!((World *)(@))->killme)";
static const char CAMERA_TEXT[] = "((@) && ((Camera *)(@))->objtype == OBJTYPE_CAMERA)";
static const char TILE_TEXT[] = "((@) && ((Tile *)(@))->objtype == OBJTYPE_TILE)";
static const char SHAPE_TEXT[] =
    "((@) && ((Shape *)(@))->objtype == OBJTYPE_SHAPE && (((Shape *)(@))->shape_type == "
    "SHAPE_RECTANGLE || ((Shape *)(@))->shape_type == SHAPE_CIRCLE) && ((Shape *)@)->group != "
    "NULL)";
static const char SPRITELIST_TEXT[] =
    "((@) && ((SpriteList *)(@))->objtype == OBJTYPE_SPRITELIST && ((SpriteList *)(@))->tex && "
    "((SpriteList *)(@))->frames && ((SpriteList *)(@))->num_frames > 0)";

// Expressions of what a check goes on to test, from the handle's expression.
static const char BODY_WORLD_EXPR[] = "((Body *)(@))->world";
static const char CAMERA_BODY_EXPR[] = "&((Camera *)(@))->body";
static const char TILE_BODY_EXPR[] = "((Tile *)(@))->body";
static const char TILE_SPRITELIST_EXPR[] = "((Tile *)(@))->sprite_list";
static const char SHAPE_BODY_EXPR[] = "((Shape *)(@))->body";

// Longest expression a check builds (a camera's body's world, with the name).
constexpr unsigned EXPR_MAX = 256;

// ---- Helpers ---------------------------------------------------------------

// Writes pattern into out (capacity n) with every '@' replaced by expr;
// truncated to fit.
static void expand(char *out, size_t n, const char *pattern, const char *expr)
{
    size_t k = 0;
    for (const char *p = pattern; *p != '\0' && k + 1 < n; p++) {
        if (*p != '@') {
            out[k++] = *p;
            continue;
        }
        for (const char *e = expr; *e != '\0' && k + 1 < n; e++)
            out[k++] = *e;
    }
    out[k] = '\0';
}

// Hands the failed test of `kind` on `record`, written as pattern over expr,
// to the site's failure form.
// The message of a failed test of `kind`, with one %s for the record's
// object_name. The World message is worded differently in the two APIs.
static const char *handle_message(HandleKind kind, bool native)
{
    switch (kind) {
    case KIND_BODY:
        return "Invalid Body object; looks more like `%s`.";
    case KIND_WORLD:
        return native ? "Invalid World object; looks more like `%s`."
                      : "Invalid World object; looks like `%s` (if it is a World, then there is "
                        "something else wrong).";
    case KIND_CAMERA:
        return "Invalid Camera object; looks more like `%s`.";
    case KIND_TILE:
        return "Invalid Tile object; looks more like `%s`.";
    case KIND_SHAPE:
        return "Invalid Shape object; looks more like `%s`.";
    case KIND_SPRITELIST:
        // No full stop: the message has always ended so.
        return "Invalid SpriteList object; looks more like `%s`";
    }
    abort();
}

POMYL_NORETURN static void fail(const CheckSite &site, HandleKind kind, const void *record,
                                const char *pattern, const char *expr)
{
    CheckFailure f;
    f.unexpected = false;
    f.record = record;
    expand(f.cond, sizeof f.cond, pattern, expr);
    snprintf(f.detail, sizeof f.detail, handle_message(kind, site.native), object_name(record));
    site.raise(site, f);
    abort(); // not reached: a failure form never returns
}

// The World check of the world of the body written as body_expr.
static void check_world_of_body(const CheckSite &site, const Body *b, const char *body_expr)
{
    if (is_world(b->world))
        return;
    char expr[EXPR_MAX];
    expand(expr, sizeof expr, BODY_WORLD_EXPR, body_expr);
    fail(site, KIND_WORLD, b->world, WORLD_TEXT, expr);
}

// The Body check of b, written as expr: its tag, then its world.
static void check_body_at(const CheckSite &site, const Body *b, const char *expr)
{
    if (!is_body(b))
        fail(site, KIND_BODY, b, BODY_TEXT, expr);
    check_world_of_body(site, b, expr);
}

// A check that goes on to the body reached from the handle through via
// (a camera's, a tile's or a shape's body).
static void check_body_via(const CheckSite &site, const Body *b, const char *via, const char *var)
{
    char expr[EXPR_MAX];
    expand(expr, sizeof expr, via, var);
    check_body_at(site, b, expr);
}

// ---- Checks ----------------------------------------------------------------

void check_handle(const CheckSite &site, HandleKind kind, const void *obj, const char *var)
{
    switch (kind) {
    case KIND_BODY:
        check_body_at(site, static_cast<const Body *>(obj), var);
        return;
    case KIND_WORLD:
        if (!is_world(obj))
            fail(site, KIND_WORLD, obj, WORLD_TEXT, var);
        return;
    case KIND_CAMERA: {
        if (!is_camera(obj))
            fail(site, KIND_CAMERA, obj, CAMERA_TEXT, var);
        check_body_via(site, &static_cast<const Camera *>(obj)->body, CAMERA_BODY_EXPR, var);
        return;
    }
    case KIND_TILE: {
        if (!is_tile(obj))
            fail(site, KIND_TILE, obj, TILE_TEXT, var);
        const Tile *t = static_cast<const Tile *>(obj);
        check_body_via(site, t->body, TILE_BODY_EXPR, var);
        if (t->sprite_list != nullptr && !is_spritelist(t->sprite_list)) {
            char expr[EXPR_MAX];
            expand(expr, sizeof expr, TILE_SPRITELIST_EXPR, var);
            fail(site, KIND_SPRITELIST, t->sprite_list, SPRITELIST_TEXT, expr);
        }
        return;
    }
    case KIND_SHAPE:
        if (!is_shape(obj))
            fail(site, KIND_SHAPE, obj, SHAPE_TEXT, var);
        check_body_via(site, static_cast<const Shape *>(obj)->body, SHAPE_BODY_EXPR, var);
        return;
    case KIND_SPRITELIST:
        if (!is_spritelist(obj))
            fail(site, KIND_SPRITELIST, obj, SPRITELIST_TEXT, var);
        return;
    }
    abort();
}

void check_unexpected(const CheckSite &site, const void *obj)
{
    CheckFailure f;
    f.unexpected = true;
    f.record = obj;
    f.cond[0] = '\0';
    f.detail[0] = '\0';
    site.raise(site, f);
    abort(); // not reached: a failure form never returns
}

// ---- Argument conditions ---------------------------------------------------

void check_that(const CheckSite &site, bool ok, const char *cond, const char *fmt, ...)
{
    if (ok)
        return;
    CheckFailure f;
    f.unexpected = false;
    f.record = nullptr;
    snprintf(f.cond, sizeof f.cond, "%s", cond);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(f.detail, sizeof f.detail, fmt, ap);
    va_end(ap);
    site.raise(site, f);
    abort(); // not reached: a failure form never returns
}

void check_tile_args(const CheckSite &site, const vect_f *size_arg, const void *sprite_list)
{
    check_that(site, size_arg != nullptr || sprite_list != nullptr, "size_arg",
               "Missing size argument. If sprite-list is not given, then size must be.");
    if (size_arg != nullptr)
        check_tile_size(site, *size_arg, "size_arg->x > 0 && size_arg->y > 0");
    if (sprite_list != nullptr)
        check_handle(site, KIND_SPRITELIST, sprite_list, "sprite_list");
}

void check_tile_size(const CheckSite &site, vect_f size, const char *cond)
{
    check_that(site, size.x > 0 && size.y > 0, cond, "Negative size value(s): (%.2f, %.2f).",
               static_cast<double>(size.x), static_cast<double>(size.y));
}

void check_anim(const CheckSite &site, unsigned type, unsigned accepted, float duration)
{
    const bool all = accepted == PROP_MODES_ALL;
    check_that(site, type <= ANIM_REVERSE_CLAMP && ((accepted >> type) & 1u) != 0,
               all ? "type <= ANIM_REVERSE_CLAMP"
                   : "type <= ANIM_REVERSE_CLAMP && (type < ANIM_CLAMP_EASEIN || type > "
                     "ANIM_CLAMP_EASEINOUT)",
               all ? "Invalid animation type: (%d)."
                   : "Invalid animation type: (%d); this value takes no eased types.",
               static_cast<int>(type));
    // fmod by a zero duration gives NaN, and a negative one runs the value
    // beyond its end points.
    check_that(site, duration > 0 || (type != ANIM_LOOP && type != ANIM_REVERSE_LOOP),
               "duration > 0 || (type != ANIM_LOOP && type != ANIM_REVERSE_LOOP)",
               "A looping animation needs a positive duration, got %.2f.",
               static_cast<double>(duration));
}

// The kind bit of a tag; 0 for tags that are no handle kind.
static unsigned kind_of_tag(int tag)
{
    switch (tag) {
    case OBJTYPE_BODY:
        return KIND_BODY;
    case OBJTYPE_WORLD:
        return KIND_WORLD;
    case OBJTYPE_CAMERA:
        return KIND_CAMERA;
    case OBJTYPE_TILE:
        return KIND_TILE;
    case OBJTYPE_SHAPE:
        return KIND_SHAPE;
    case OBJTYPE_SPRITELIST:
        return KIND_SPRITELIST;
    default:
        return 0;
    }
}

HandleKind check_kind(const CheckSite &site, const void *obj, const char *var, unsigned accepted)
{
    const unsigned kind = kind_of_tag(tag_of(obj));
    if ((kind & accepted) == 0)
        check_unexpected(site, obj);
    check_handle(site, static_cast<HandleKind>(kind), obj, var);
    return static_cast<HandleKind>(kind);
}

// ---- Resolution ------------------------------------------------------------

Body *check_get_body(const CheckSite &site, void *obj, const char *var)
{
    switch (check_kind(site, obj, var, KIND_CAMERA | KIND_WORLD | KIND_BODY)) {
    case KIND_CAMERA:
        return &static_cast<Camera *>(obj)->body;
    case KIND_WORLD:
        return &static_cast<World *>(obj)->static_body;
    default:
        return static_cast<Body *>(obj);
    }
}

Body *check_moving_body(const CheckSite &site, void *obj, const char *var)
{
    if (check_kind(site, obj, var, KIND_BODY | KIND_CAMERA) == KIND_CAMERA)
        return &static_cast<Camera *>(obj)->body;
    return static_cast<Body *>(obj);
}

Body *check_body_of(const CheckSite &site, void *obj, const char *var)
{
    switch (tag_of(obj)) {
    case OBJTYPE_TILE:
        check_handle(site, KIND_TILE, obj, var);
        return static_cast<Tile *>(obj)->body;
    case OBJTYPE_SHAPE:
        check_handle(site, KIND_SHAPE, obj, var);
        return static_cast<Shape *>(obj)->body;
    default:
        return check_get_body(site, obj, var);
    }
}

World *check_world_of(const CheckSite &site, void *obj, const char *var)
{
    return check_body_of(site, obj, var)->world;
}
