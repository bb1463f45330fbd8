// Handle checks shared by the script API and the native API: the tests, the
// condition texts and messages of failed tests, and handle resolution.
#include "eapi_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "property.h"
#include "texture.h"

// ---- Constants -------------------------------------------------------------
// Condition texts of the tests, with '@' standing for the tested expression.
// They read as the tests would be written in the engine's C ancestors; the
// shape test's last term names the expression without parentheses and says
// NULL, and games' error reports have always read so.

static const char BODY_TEXT[] = "((@) && ((Body *)(@))->objtype == OBJTYPE_BODY)";
// Only the wording of a report: is_world makes the decision, so a change to that test needs the
// same change here. Each of the four '@' receives the whole expression, which makes this text grow
// quickly with a nested one.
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
// A camera holds its body by value, hence the address-of, while a tile and a shape hold a pointer.
// With var "cam" this gives "&((Camera *)(cam))->body", and the parentheses around '@' in the next
// pattern keep the '&' bound correctly.
static const char CAMERA_BODY_EXPR[] = "&((Camera *)(@))->body";
static const char TILE_BODY_EXPR[] = "((Tile *)(@))->body";
// Used only when a tile has a sprite list that fails its test; a tile without one is valid and
// never gets this far.
static const char TILE_SPRITELIST_EXPR[] = "((Tile *)(@))->sprite_list";
static const char SHAPE_BODY_EXPR[] = "((Shape *)(@))->body";

// Longest expression a check builds (a camera's body's world, with the name).
constexpr unsigned EXPR_MAX = 256;

// ---- Helpers ---------------------------------------------------------------

// Writes pattern into out (capacity n) with every '@' replaced by expr;
// truncated to fit.
static void expand(char *out, size_t n, const char *pattern, const char *expr)
{
    // k counts the characters written, and k + 1 < n keeps one place for the terminator, so n must
    // be at least 1. With n = 4, pattern "a@b" and expr "xyz", the result is "axy".
    size_t k = 0;
    for (const char *p = pattern; *p != '\0' && k + 1 < n; p++) {
        if (*p != '@') {
            out[k++] = *p;
            continue;
        }
        // The bound is tested again because expr alone may overrun what is left of out. An '@'
        // inside expr is copied as it stands, since only pattern is scanned for it.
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
    // There is no default case: a value that is not exactly one kind, such as two kind bits
    // combined, drops to the abort below instead of yielding a missing format string.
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

// Builds both texts of the failure, the condition from pattern and expr and the message from the
// kind, then leaves through site.raise. Callers rely on it not returning: they have no else branch
// and go on to read the record's fields on the next line.
POMYL_NORETURN static void fail(const CheckSite &site, HandleKind kind, const void *record,
                                const char *pattern, const char *expr)
{
    CheckFailure f;
    f.unexpected = false;
    f.record = record;
    // expr may itself be the result of an earlier expand, so nested expressions are built from the
    // inside out, and this last step puts them into the full condition.
    expand(f.cond, sizeof f.cond, pattern, expr);
    snprintf(f.detail, sizeof f.detail, handle_message(kind, site.native), object_name(record));
    site.raise(site, f);
    abort(); // not reached: a failure form never returns
}

// The World check of the world of the body written as body_expr.
static void check_world_of_body(const CheckSite &site, const Body *b, const char *body_expr)
{
    // Reads through b, so the Body test must have passed before this is called.
    if (is_world(b->world))
        return;
    char expr[EXPR_MAX];
    // For a body written "b" this yields "((Body *)(b))->world", which fail then puts in place of
    // every '@' in WORLD_TEXT.
    expand(expr, sizeof expr, BODY_WORLD_EXPR, body_expr);
    fail(site, KIND_WORLD, b->world, WORLD_TEXT, expr);
}

// The Body check of b, written as expr: its tag, then its world.
static void check_body_at(const CheckSite &site, const Body *b, const char *expr)
{
    // The tag has to be tested before the world: until is_body accepts b, its world field must not
    // be read.
    if (!is_body(b))
        fail(site, KIND_BODY, b, BODY_TEXT, expr);
    check_world_of_body(site, b, expr);
}

// A check that goes on to the body reached from the handle through via
// (a camera's, a tile's or a shape's body).
static void check_body_via(const CheckSite &site, const Body *b, const char *via, const char *var)
{
    // Only a shortcut past building the texts. When it says no, check_body_at still decides, and a
    // body that passes there is accepted, so the two must agree on what a live body is.
    if (is_live_body(b))
        return; // the texts are only written for a failure
    char expr[EXPR_MAX];
    expand(expr, sizeof expr, via, var);
    check_body_at(site, b, expr);
}

// ---- Checks ----------------------------------------------------------------

void check_handle_tests(const CheckSite &site, HandleKind kind, const void *obj, const char *var)
{
    // Every case returns or fails, so the abort after the switch is reached only for a value
    // outside the six kinds. The outer record is tested before anything is read through it, which
    // fixes which fault gets reported first.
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
        // Takes the address of the body inside the camera, which is meaningful only after
        // is_camera has accepted obj.
        check_body_via(site, &static_cast<const Camera *>(obj)->body, CAMERA_BODY_EXPR, var);
        return;
    }
    case KIND_TILE: {
        if (!is_tile(obj))
            fail(site, KIND_TILE, obj, TILE_TEXT, var);
        const Tile *t = static_cast<const Tile *>(obj);
        check_body_via(site, t->body, TILE_BODY_EXPR, var);
        // A null sprite list is allowed, as a tile can have a size alone. The body is tested
        // earlier, so a tile with both a bad body and a bad list is reported for its body.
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

// For a handle whose kind the call does not take at all. No test text applies, so the unexpected
// flag and the record are all that the failure form gets to work with.
void check_unexpected(const CheckSite &site, const void *obj)
{
    CheckFailure f;
    f.unexpected = true;
    f.record = obj;
    // f starts uninitialised, so both texts are ended at once; otherwise a failure form reading
    // them would run through stray memory.
    f.cond[0] = '\0';
    f.detail[0] = '\0';
    site.raise(site, f);
    abort(); // not reached: a failure form never returns
}

// ---- Argument conditions ---------------------------------------------------

void check_failed_that(const CheckSite &site, const char *cond, const char *fmt, ...)
{
    CheckFailure f;
    f.unexpected = false;
    // The failed condition concerns a plain argument, so there is no engine record to name.
    f.record = nullptr;
    // Copied through "%s" so that a percent sign in the condition is not taken as a format
    // directive.
    snprintf(f.cond, sizeof f.cond, "%s", cond);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(f.detail, sizeof f.detail, fmt, ap);
    // Must come before raise, which does not come back here. The arguments have already been
    // turned into text in f.detail.
    va_end(ap);
    site.raise(site, f);
    abort(); // not reached: a failure form never returns
}

// An animation type the value does not take. The message is the one the value
// would have ended the program with when next read; the line before it says
// which types the value takes.
void fail_anim_type(const CheckSite &site, const char *cond, unsigned type, unsigned accepted)
{
    // Indexed by the animation type's value, so the order must follow the enum and every value up
    // to ANIM_REVERSE_CLAMP needs an entry. Entry 0 is a placeholder that the loop below, starting
    // at 1, never prints.
    static const char *const names[] = {"0",
                                        "ANIM_CLAMP",
                                        "ANIM_CLAMP_EASEIN",
                                        "ANIM_CLAMP_EASEOUT",
                                        "ANIM_CLAMP_EASEINOUT",
                                        "ANIM_LOOP",
                                        "ANIM_REVERSE_LOOP",
                                        "ANIM_REVERSE_CLAMP"};
    // All seven names with their separators come to 121 characters, so the full list fits; strncat
    // is still given the room left, less one for the terminator.
    char takes[160] = "";
    for (unsigned m = 1; m <= ANIM_REVERSE_CLAMP; m++) {
        // Bit m of accepted stands for type m. With accepted = 0x22, bits 1 and 5 are set and the
        // list reads "ANIM_CLAMP, ANIM_LOOP".
        if ((accepted >> m) & 1u) {
            if (takes[0] != '\0')
                strncat(takes, ", ", sizeof takes - strlen(takes) - 1);
            strncat(takes, names[m], sizeof takes - strlen(takes) - 1);
        }
    }
    // Logged first because check_failed_that does not return.
    log_msg("This value animates with %s.", takes);
    check_failed_that(site, cond, "Invalid animation type: (%d).", static_cast<int>(type));
}

// Either argument is enough, and both may be given; whichever is present is checked. A size must
// be positive here, whereas check_tile_resize also takes a negative pair.
void check_tile_args(const CheckSite &site, const vect_f *size_arg, const void *sprite_list)
{
    check_that(site, size_arg != nullptr || sprite_list != nullptr, "size_arg",
               "Missing size argument. If sprite-list is not given, then size must be.");
    if (size_arg != nullptr)
        check_tile_size(site, *size_arg, "size_arg->x > 0 && size_arg->y > 0");
    if (sprite_list != nullptr)
        check_handle(site, KIND_SPRITELIST, sprite_list, "sprite_list");
}

// Looks for an existing group before testing length and room, so a world that is already full
// still hands out the groups it has. Only a name that needs a new group has to pass the two later
// tests.
Group *check_get_group(const CheckSite &site, World *w, const char *name,
                       const GroupNameTexts &texts)
{
    check_that(site, name != nullptr && name[0] != '\0', texts.empty,
               "Shape group name must not be empty.");
    Group *group = group_find(w, name);
    if (group != nullptr)
        return group;
    // Strictly less than the array's size, which leaves a place for the terminator.
    check_that(site, strlen(name) < sizeof(group->name), texts.length,
               "Shape group name length exceeds maximum value (%d).",
               static_cast<int>(sizeof(group->name)));
    check_that(site, group_room(w), texts.room,
               "World '%s' already has the most shape groups a world can hold (%d).", w->name,
               static_cast<int>(SHAPEGROUPS_MAX - 1));
    return group_get(w, name);
}

// name must not be null, as its first character is read straight away. In a world area b lies
// below t, the reverse of a camera viewport, where t is the top edge and the smaller number.
void check_world_args(const CheckSite &site, const char *name, unsigned step, BB area,
                      unsigned cellsz)
{
    check_that(site, area.l < area.r && area.b < area.t, "area.l < area.r && area.b < area.t",
               "Invalid area box.");
    check_that(site, name[0] != '\0' && strlen(name) <= WORLD_NAME_MAX,
               "name[0] != '\\0' && strlen(name) <= WORLD_NAME_MAX",
               "World name must have 1 to %d characters, got %d.", static_cast<int>(WORLD_NAME_MAX),
               static_cast<int>(strlen(name)));
    check_that(site, step > 0 && step <= WORLD_STEP_MS_MAX, "step > 0 && step <= WORLD_STEP_MS_MAX",
               "World step must be from 1 to %d milliseconds, got %d.",
               static_cast<int>(WORLD_STEP_MS_MAX), static_cast<int>(step));
    // The upper bound also catches negative numbers converted to unsigned: -1 arrives as
    // 4294967295, is refused, and the cast back to int shows it as -1 in the message.
    check_that(site, cellsz > 0 && cellsz <= INT32_MAX, "cellsz > 0 && cellsz <= INT32_MAX",
               "Grid cell size must be from 1 to %d, got %d.", INT32_MAX, static_cast<int>(cellsz));
}

// Either input may be null. The results are written to size and viewport by cam_layout halfway
// through, so some tests look at the arguments and others at what was derived from them.
void check_camera_args(const CheckSite &site, const vect_i *size_arg, const BB *viewport_arg,
                       vect_i *size, BB *viewport)
{
    // Without a viewport there are no proportions to derive a missing component from, so this
    // stricter test has to come before cam_layout.
    if (viewport_arg == nullptr && size_arg != nullptr)
        check_that(site, size_arg->x > 0 && size_arg->y > 0, "size_arg->x > 0 && size_arg->y > 0",
                   "Without a viewport both camera size components must be positive, got {%d, "
                   "%d}.",
                   size_arg->x, size_arg->y);
    cam_layout(size_arg, viewport_arg, size, viewport);
    check_that(site, viewport->l < viewport->r && viewport->t < viewport->b,
               "viewport.l < viewport.r && viewport.t < viewport.b",
               "Invalid viewport {l=%d, r=%d, b=%d, t=%d}: it needs l < r and t < b (t is the top "
               "edge).",
               viewport->l, viewport->r, viewport->b, viewport->t);
    // With a viewport, one component may be zero: {0, 300} passes, while {0, 0} and {-1, 300}
    // fail.
    if (size_arg != nullptr)
        check_that(site,
                   size_arg->x >= 0 && size_arg->y >= 0 && (size_arg->x > 0 || size_arg->y > 0),
                   "size_arg->x >= 0 && size_arg->y >= 0 && (size_arg->x > 0 || size_arg->y > 0)",
                   "Invalid camera size {%d, %d}: no component may be negative and one must be "
                   "positive.",
                   size_arg->x, size_arg->y);
    // Tests the size cam_layout produced, as valid arguments do not by themselves prove that the
    // derived component is above zero.
    check_that(site, size->x > 0 && size->y > 0, "size.x > 0 && size.y > 0",
               "Camera size {%d, %d} derived from the viewport's proportions is empty.", size->x,
               size->y);
}

// ---- Sprite lists and frames ------------------------------------------------

void check_texture_name(const CheckSite &site, const char *name)
{
    check_that(site, name[0] != '\0', "name[0] != '\\0'", "Texture name must not be empty.");
    const size_t len = strlen(name);
    // The longest name is one less than the array, for the terminator. The message quotes only the
    // first 40 characters, so an overlong name cannot crowd out the rest.
    check_that(site, len < sizeof(Texture::name), "strlen(name) < sizeof(tex->name)",
               "Texture name `%.40s...` has %d characters; at most %d fit.", name,
               static_cast<int>(len), static_cast<int>(sizeof(Texture::name) - 1));
}

void check_texture_loaded(const CheckSite &site, const void *tex, const char *name)
{
    check_that(site, tex != nullptr, "tex != NULL",
               "Unable to load texture image `%s` (not found).", name);
}

// count is wider than max so that it is compared before any narrowing: 4294967297 would turn into
// 1 in a 32-bit unsigned and pass.
void check_frame_count(const CheckSite &site, unsigned long long count, unsigned max)
{
    check_that(site, count <= max, "num_frames <= max_frames",
               "Too many frames (%llu); a sprite list made this way holds at most %d.", count,
               static_cast<int>(max));
}

void check_frame_edges(const CheckSite &site, unsigned n, long long l, long long r, long long b,
                       long long t)
{
    check_that(site, r > l && b > t, "frame.r > frame.l && frame.b > frame.t",
               "Frame %d {l=%lld, r=%lld, b=%lld, t=%lld} is empty or inverted: it needs r > l "
               "and b > t (t is the top row).",
               static_cast<int>(n), l, r, b, t);
    // Two edges per direction are enough: the test above has established l < r and t < b, so
    // bounding l and t from below and r and b from above bounds all four. For example, l = 0 and r
    // = 40000 passes the first test and fails here.
    check_that(site, l >= INT16_MIN && r <= INT16_MAX && t >= INT16_MIN && b <= INT16_MAX,
               "frame edges within INT16_MIN..INT16_MAX",
               "Frame %d {l=%lld, r=%lld, b=%lld, t=%lld} reaches beyond the texel range %d..%d.",
               static_cast<int>(n), l, r, b, t, INT16_MIN, INT16_MAX);
}

// Cells need a positive size, but a gap of zero is fine and means that cells touch.
void check_chop_cells(const CheckSite &site, vect_i size, vect_i gap)
{
    check_that(site, size.x > 0 && size.y > 0, "size.x > 0 && size.y > 0",
               "Cell size must be positive, got {%d, %d}.", size.x, size.y);
    check_that(site, gap.x >= 0 && gap.y >= 0, "gap.x >= 0 && gap.y >= 0",
               "Gap between cells must not be negative, got {%d, %d}.", gap.x, gap.y);
}

// end is exclusive, and at least one frame must remain. With 4 cells, first = 2 and end = 4 passes
// with two frames; end = 5 asks for a missing cell, and first = 4 with end = 4 leaves none.
void check_chop_layout(const CheckSite &site, const ChopLayout &c, unsigned first)
{
    // The condition reads as the engine has always named it.
    check_that(site, c.end <= c.cells && first < c.end,
               "sentinel <= num_rows * num_cols && first < sentinel", "Image is missing frames.");
}

void check_frame_anim_type(const CheckSite &site, unsigned type)
{
    // The range test must come first: it keeps the shift count small, and shifting by the width of
    // the type or more is undefined.
    if (!(type <= ANIM_REVERSE_CLAMP && ((PROP_MODES_TILE_FRAME >> type) & 1u)))
        fail_anim_type(site, "type <= ANIM_REVERSE_CLAMP && ((PROP_MODES_TILE_FRAME >> type) & 1)",
                       type, PROP_MODES_TILE_FRAME);
}

// Only zero is refused; a negative rate passes.
void check_fps(const CheckSite &site, float FPS)
{
    check_that(site, FPS != 0.0f, "FPS != 0.0", "Zero frames per second.");
}

// Merely a warning: the caller carries on with the animation. s is read without a test, so it must
// be a valid list.
void warn_short_animation(const SpriteList *s)
{
    if (s->num_frames < 2)
        log_warn("Animating sprite-list with less than 2 frames!");
}

void check_draw_target(const CheckSite &site, unsigned w, unsigned h)
{
    check_that(site, w > 0 && h > 0, "w > 0 && h > 0",
               "Cannot draw into a texture of %dx%d pixels.", static_cast<int>(w),
               static_cast<int>(h));
    check_that(site, texture_fits(w, h), "texture_fits(w, h)",
               "A texture of %dx%d pixels (the screen's size) is larger than the OpenGL driver "
               "can hold.",
               static_cast<int>(w), static_cast<int>(h));
}

// cond comes from the caller, so the report names the size as that caller writes it. Zero fails as
// well as negative values.
void check_tile_size(const CheckSite &site, vect_f size, const char *cond)
{
    check_that(site, size.x > 0 && size.y > 0, cond, "Negative size value(s): (%.2f, %.2f).",
               static_cast<double>(size.x), static_cast<double>(size.y));
}

// The tests build on each other: zero is ruled out first, so the sign comparison can treat "not
// positive" as negative. (3, -1) fails there, while (-1, -1) passes it and then needs a sprite
// list. The condition texts contain var, so they are written only once a test has failed.
void check_tile_resize(const CheckSite &site, const Tile *t, vect_f size, const char *var)
{
    const double x = size.x, y = size.y;
    char cond[64];
    if (!(size.x != 0 && size.y != 0)) {
        snprintf(cond, sizeof cond, "%s.x != 0 && %s.y != 0", var, var);
        check_failed_that(site, cond, "A tile's size cannot have a zero component: (%.2f, %.2f).",
                          x, y);
    }
    if ((size.x > 0) != (size.y > 0)) {
        snprintf(cond, sizeof cond, "(%s.x > 0) == (%s.y > 0)", var, var);
        check_failed_that(site, cond,
                          "A tile's size is positive in both components, or negative in both to "
                          "follow its frames' sizes: (%.2f, %.2f).",
                          x, y);
    }
    // Looking at x alone is enough, since both components have the same sign by now.
    if (size.x < 0 && t->sprite_list == nullptr) {
        snprintf(cond, sizeof cond, "%s.x > 0 || t->sprite_list", var);
        check_failed_that(site, cond,
                          "A negative size makes a tile follow its frames' sizes, but the tile "
                          "has no sprite list: (%.2f, %.2f).",
                          x, y);
    }
}

// Types other than the two looping ones pass with any duration, zero and negative included.
void check_loop_duration(const CheckSite &site, unsigned type, float duration)
{
    // fmod by a zero duration gives NaN, and a negative one runs the value
    // beyond its end points.
    check_that(site, duration > 0 || (type != ANIM_LOOP && type != ANIM_REVERSE_LOOP),
               "duration > 0 || (type != ANIM_LOOP && type != ANIM_REVERSE_LOOP)",
               "A looping animation needs a positive duration, got %.2f.",
               static_cast<double>(duration));
}

// The condition text is picked by comparing the whole mask. A new mask would get the last text,
// which rules out the easing types, so it may need a branch of its own.
void check_anim(const CheckSite &site, unsigned type, unsigned accepted, float duration)
{
    const bool ok = type <= ANIM_REVERSE_CLAMP && ((accepted >> type) & 1u) != 0;
    if (!ok)
        fail_anim_type(
            site,
            accepted == PROP_MODES_SHAPE_DEF // a shape's outline runs forward only
                ? "type == ANIM_NONE || type == ANIM_CLAMP || type == ANIM_LOOP"
                : accepted == PROP_MODES_ALL
                      ? "type <= ANIM_REVERSE_CLAMP"
                      : "type <= ANIM_REVERSE_CLAMP && (type < ANIM_CLAMP_EASEIN || type > "
                        "ANIM_CLAMP_EASEINOUT)",
            type, accepted);
    check_loop_duration(site, type, duration);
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
    // Zero shares no bit with any mask, so check_kind turns such a record away whatever the caller
    // accepts.
    default:
        return 0;
    }
}

HandleKind check_kind(const CheckSite &site, const void *obj, const char *var, unsigned accepted)
{
    const unsigned kind = kind_of_tag(tag_of(obj));
    // check_unexpected does not return, so past this point kind is a single bit the caller
    // accepts, and the casts to HandleKind hold.
    if ((kind & accepted) == 0)
        check_unexpected(site, obj);
    // A matching tag is not enough: a world marked killme still carries its tag and is caught only
    // by the full check.
    check_handle(site, static_cast<HandleKind>(kind), obj, var);
    return static_cast<HandleKind>(kind);
}

// ---- Resolution ------------------------------------------------------------

Body *check_get_body(const CheckSite &site, void *obj, const char *var)
{
    // Cameras and worlds contain their bodies, so the pointer returned for them points into the
    // handle's own record and lasts no longer than it does. The default case can only be a Body,
    // as check_kind lets through nothing but the three kinds listed.
    switch (check_kind(site, obj, var, KIND_CAMERA | KIND_WORLD | KIND_BODY)) {
    case KIND_CAMERA:
        return &static_cast<Camera *>(obj)->body;
    case KIND_WORLD:
        return &static_cast<World *>(obj)->static_body;
    default:
        return static_cast<Body *>(obj);
    }
}

// Differs from check_get_body in refusing a World, so a world handle never resolves to its static
// body here.
Body *check_moving_body(const CheckSite &site, void *obj, const char *var)
{
    if (check_kind(site, obj, var, KIND_BODY | KIND_CAMERA) == KIND_CAMERA)
        return &static_cast<Camera *>(obj)->body;
    return static_cast<Body *>(obj);
}

Body *check_body_of(const CheckSite &site, void *obj, const char *var)
{
    // Tiles and shapes are resolved here because check_get_body does not accept them. Any other
    // tag goes on to it, and one it does not take either, such as a sprite list's, ends in
    // check_unexpected.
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
    // Goes through the body for every kind; for a World handle the result is the world field of
    // its static body, not obj itself.
    return check_body_of(site, obj, var)->world;
}
