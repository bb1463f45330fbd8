// Handle checks shared by the script API and the native API: the tests a handle
// of each kind must pass, the condition text and message of a failed test, and
// the way a handle resolves to the body or world an operation works on.
//
// Each API brings its own failure form in a CheckSite made at the line of the
// check: the script API raises a script error, the native API logs its two
// lines and aborts. The site carries that line, so the log line of a failed
// check leads a reader to the call, not to this module.
#pragma once

#include "body.h"
#include "camera.h"
#include "misc.h"
#include "shape.h"
#include "spritelist.h"
#include "timer.h"
#include "tile.h"
#include "world.h"

// ---- Types -------------------------------------------------------------------

// Kinds of handle, as bits so that a function names every kind it takes at once.
enum HandleKind : unsigned {
    KIND_BODY = 1u << 0,
    KIND_WORLD = 1u << 1,
    KIND_CAMERA = 1u << 2,
    KIND_TILE = 1u << 3,
    KIND_SHAPE = 1u << 4,
    KIND_SPRITELIST = 1u << 5,
};

// A failed check, as handed to the API's failure form.
struct CheckFailure {
    bool unexpected;    // a handle of no kind the function takes ("Unexpected object type")
    const void *record; // for a handle: what failed (the handle, its body, world or sprite list)
    char cond[1024];    // the test's text, with the handle's expression in it
    char detail[320];   // the message, formatted (empty when unexpected)
};

struct CheckSite;
// An API's failure form. Never returns.
typedef void (*CheckRaise)(const CheckSite &site, const CheckFailure &failure);

// Where a check runs and how its API fails there.
struct CheckSite {
    CheckRaise raise;
    bool native;   // the native API's wording (its World message differs)
    void *context; // the script state, for the script API; unused by the native API
    int line;      // source line of the check in the API's file
};

// ---- Validity tests ------------------------------------------------------------
// Each reads the tag first, so a destroyed record (zeroed, tag 0) fails them all.

// The tag a handle's record begins with; 0 for a null handle.
inline int tag_of(const void *obj)
{
    return obj != nullptr ? *static_cast<const int *>(obj) : 0;
}

inline bool is_body(const void *obj)
{
    return obj != nullptr && static_cast<const Body *>(obj)->objtype == OBJTYPE_BODY;
}

// A world counts as live until a script destroys it, though its record stays
// readable to the end of the frame.
inline bool is_world(const void *obj)
{
    const World *w = static_cast<const World *>(obj);
    return w != nullptr && w->objtype == OBJTYPE_WORLD && w->step_ms > 0 && !w->killme;
}

inline bool is_camera(const void *obj)
{
    return obj != nullptr && static_cast<const Camera *>(obj)->objtype == OBJTYPE_CAMERA;
}

inline bool is_tile(const void *obj)
{
    return obj != nullptr && static_cast<const Tile *>(obj)->objtype == OBJTYPE_TILE;
}

inline bool is_shape(const void *obj)
{
    const Shape *s = static_cast<const Shape *>(obj);
    return s != nullptr && s->objtype == OBJTYPE_SHAPE &&
           (s->shape_type == SHAPE_RECTANGLE || s->shape_type == SHAPE_CIRCLE) &&
           s->group != nullptr;
}

inline bool is_spritelist(const void *obj)
{
    const SpriteList *l = static_cast<const SpriteList *>(obj);
    return l != nullptr && l->objtype == OBJTYPE_SPRITELIST && l->tex != nullptr &&
           l->frames != nullptr && l->num_frames > 0;
}

// A live body in a live world: what every Body check passes.
inline bool is_live_body(const void *obj)
{
    return is_body(obj) && is_world(static_cast<const Body *>(obj)->world);
}

// ---- Checks --------------------------------------------------------------------
// `var` is the handle's name in the condition texts ("obj", "t", "cam", ...).
// Each check tests the handle, then what it depends on (its body, that body's
// world, a tile's sprite list), and stops at the first failure.

// Whether obj passes every test of the check of `kind`.
inline bool handle_valid(HandleKind kind, const void *obj)
{
    switch (kind) {
    case KIND_BODY:
        return is_live_body(obj);
    case KIND_WORLD:
        return is_world(obj);
    case KIND_CAMERA:
        return is_camera(obj) && is_live_body(&static_cast<const Camera *>(obj)->body);
    case KIND_TILE: {
        if (!is_tile(obj))
            return false;
        const Tile *t = static_cast<const Tile *>(obj);
        return is_live_body(t->body) &&
               (t->sprite_list == nullptr || is_spritelist(t->sprite_list));
    }
    case KIND_SHAPE:
        return is_shape(obj) && is_live_body(static_cast<const Shape *>(obj)->body);
    case KIND_SPRITELIST:
        return is_spritelist(obj);
    }
    return false;
}

// Runs the check of `kind` on obj, test by test, failing at the first that
// does not hold.
void check_handle_tests(const CheckSite &site, HandleKind kind, const void *obj, const char *var);

// Runs the check of `kind` on obj. Inline: a handle that passes costs its
// tests and no call.
inline void check_handle(const CheckSite &site, HandleKind kind, const void *obj, const char *var)
{
    if (!handle_valid(kind, obj))
        check_handle_tests(site, kind, obj, var);
}

// The kind of obj among `accepted` (KIND_* bits), after its check passed. A
// handle of any other kind, a destroyed or null one included, fails as
// unexpected: the tag is read before anything else.
HandleKind check_kind(const CheckSite &site, const void *obj, const char *var, unsigned accepted);

// Fails as unexpected, naming obj's kind.
POMYL_NORETURN void check_unexpected(const CheckSite &site, const void *obj);

// ---- Argument conditions ---------------------------------------------------------
// Conditions on arguments that both APIs check, so that each message is written
// once. Messages are formatted with printf's rules: they use only %s, integer
// directives and %.2f, which read the same as in a script error.

// Fails with cond as the condition text and the formatted message unless ok.
// A macro, so that a condition that holds costs its test and no call.
#define check_that(site, ok, cond, ...)                                                            \
    (static_cast<bool>(ok) ? (void)0 : check_failed_that(site, cond, __VA_ARGS__))
// The failure behind check_that.
POMYL_NORETURN void check_failed_that(const CheckSite &site, const char *cond, const char *fmt, ...)
    POMYL_PRINTF(3, 4);
// A new tile's size and sprite list: one of them must be given, a given size
// must be positive in both components, a given sprite list must pass its check.
void check_tile_args(const CheckSite &site, const vect_f *size_arg, const void *sprite_list);
// A size given to a tile: positive in both components (a negative size is the
// engine's own mark for a tile drawn at its frames' sizes). cond is the
// condition text, naming the caller's variable.
void check_tile_size(const CheckSite &site, vect_f size, const char *cond);
// A size given to an existing tile (SetSize, AnimateSize; var names the
// caller's variable in the condition texts): no zero component, both
// components of one sign, and negative only on a tile with a sprite list,
// whose frames it then follows.
void check_tile_resize(const CheckSite &site, const Tile *t, vect_f size, const char *var);
// The size an animation runs to: a size animation runs between magnitudes, so
// a negative (frame-following) target is taken by its magnitudes.
inline vect_f size_magnitude(vect_f size)
{
    return vect_f{size.x < 0 ? -size.x : size.x, size.y < 0 ? -size.y : size.y};
}
// An animation request: the type is one the animated value takes (`accepted`,
// a PROP_MODES_* mask: every type, or no eased ones), refused now with the
// message the value would have ended the program with when next read; and the
// looping types need a positive duration.
void check_anim(const CheckSite &site, unsigned type, unsigned accepted, float duration);
// ANIM_LOOP and ANIM_REVERSE_LOOP need a positive duration (other types take any).
void check_loop_duration(const CheckSite &site, unsigned type, float duration);
// Fails with "Invalid animation type: (TYPE).", after a log line naming the
// types `accepted` (a PROP_MODES_* mask) holds; cond is the condition text.
POMYL_NORETURN void fail_anim_type(const CheckSite &site, const char *cond, unsigned type,
                                   unsigned accepted);

// Condition texts of the three tests on a collision group's name, in the
// caller's terms.
struct GroupNameTexts {
    const char *empty;  // the name is given and not empty
    const char *length; // a new name fits a group record
    const char *room;   // the world can take a new group
};
// The group of that name in world w, created when missing. The name must not
// be empty; a new one must be shorter than 30 characters, and the world must
// have room for another group.
Group *check_get_group(const CheckSite &site, World *w, const char *name,
                       const GroupNameTexts &texts);

// A new world's area (l < r, b < t), name (1 to WORLD_NAME_MAX characters),
// step (1 to WORLD_STEP_MS_MAX ms) and grid cell size (1 to INT32_MAX).
void check_world_args(const CheckSite &site, const char *name, unsigned step, BB area,
                      unsigned cellsz);
// A new camera's optional size and viewport (null: absent): the size and
// viewport they give (cam_layout) must be usable. Fills *size and *viewport.
void check_camera_args(const CheckSite &site, const vect_i *size_arg, const BB *viewport_arg,
                       vect_i *size, BB *viewport);

// A new shape's rectangle: l < r and b < t.
inline void check_shape_rect(const CheckSite &site, BB rect)
{
    check_that(site, bb_valid(rect), "bb_valid(rect)", "Shape rectangle invalid.");
}
// A body that Destroy may free: not a world's static body nor a camera's body.
inline void check_destroyable_body(const CheckSite &site, const Body *body)
{
    check_that(site, body->parent != NULL, "body->parent != NULL",
               "Cannot destroy a world's static body or a camera's body; destroy the world "
               "instead.");
}
// A body position animation: not on a world's static body, with a type from
// ANIM_CLAMP to ANIM_LOOP.
inline void check_body_anim_pos(const CheckSite &site, const Body *body, unsigned type)
{
    check_that(site, body != &body->world->static_body, "body != &body->world->static_body",
               "A world's static body cannot be moved.");
    if (!(type >= ANIM_CLAMP && type <= ANIM_LOOP))
        fail_anim_type(site, "type >= ANIM_CLAMP && type <= ANIM_LOOP", type, PROP_MODES_BODY_POS);
}
// A position (or a move of a shape) whose components round to whole units
// within the engine's coordinate range (coord_fits): beyond it the integer
// boxes of shapes and cameras could not hold it. cond names the caller's
// variable.
inline void check_position(const CheckSite &site, vect_f v, const char *cond)
{
    check_that(site, coord_fits(v.x) && coord_fits(v.y), cond,
               "Coordinates (%.14g, %.14g) out of range: each must round to a whole unit within "
               "+-%d.",
               static_cast<double>(v.x), static_cast<double>(v.y), COORD_MAX);
}
// A timer's time offset: not negative.
inline void check_timer_offset(const CheckSite &site, float when)
{
    check_that(site, when >= 0.0, "when >= 0.0", "Negative time offset.");
}
// A timer `when` seconds from body's current step must come due within the
// step counter's range. The condition text is the one games have always been
// shown for it; %.14g is how a script error writes a number.
inline void check_timer_due(const CheckSite &site, const Body *body, float when)
{
    unsigned due;
    check_that(site, timer_due_step(body->step, when, body->world->step_sec, &due),
               "due < 4294967295.0", "Time offset too large: %.14g seconds.",
               static_cast<double>(when));
}

// ---- Sprite lists and frames ------------------------------------------------------
// Conditions of the sprite list and frame functions that both APIs check.

// Most frames NewSpriteList takes; most frames the script's and the native
// ChopImage cut.
constexpr unsigned SPRITELIST_FRAMES_MAX = 100;
constexpr unsigned CHOP_FRAMES_MAX = 1024;
constexpr unsigned CHOP_FRAMES_MAX_NATIVE = 200;

// A texture name: not empty, and short enough for a cache key (127 characters).
void check_texture_name(const CheckSite &site, const char *name);
// A texture that loaded (tex non-null); name is the one asked for.
void check_texture_loaded(const CheckSite &site, const void *tex, const char *name);
// At most max frames in a list made by NewSpriteList or ChopImage.
void check_frame_count(const CheckSite &site, unsigned long long count, unsigned max);
// Frame n (from 1) of a list given edge by edge, in texels: r > l and b > t
// (t is the top row), every edge within the 16-bit texel range.
void check_frame_edges(const CheckSite &site, unsigned n, long long l, long long r, long long b,
                       long long t);
// ChopImage's cell size (both components positive) and gap (not negative).
void check_chop_cells(const CheckSite &site, vect_i size, vect_i gap);
// ChopImage's cells: the end index within the sheet's cells, above first.
void check_chop_layout(const CheckSite &site, const ChopLayout &c, unsigned first);
// A tile (its checks passed) that has a sprite list.
inline void check_tile_sprite_list(const CheckSite &site, const Tile *t)
{
    check_that(site, t->sprite_list != nullptr, "t->sprite_list",
               "Cannot set frame because tile has no sprite-list.");
}
// A frame index for t, whose checks have passed: t has a sprite list and the
// index is below its frame count.
inline void check_frame_index(const CheckSite &site, const Tile *t, unsigned frame_index)
{
    check_tile_sprite_list(site, t);
    const unsigned n = t->sprite_list->num_frames;
    check_that(site, frame_index < n, "frame_index < t->sprite_list->num_frames",
               "Frame index (%d) out of range [%d..%d]", static_cast<int>(frame_index), 0,
               static_cast<int>(n));
}
// An animation type that frames accept: ANIM_CLAMP, ANIM_LOOP,
// ANIM_REVERSE_LOOP, ANIM_REVERSE_CLAMP (or 0, a plain frame).
void check_frame_anim_type(const CheckSite &site, unsigned type);
// A frame rate other than 0.
void check_fps(const CheckSite &site, float FPS);
// Logs a warning when a frame animation runs over fewer than 2 frames.
void warn_short_animation(const SpriteList *s);
// A render target of w x h pixels (the screen's size) that the driver can hold.
void check_draw_target(const CheckSite &site, unsigned w, unsigned h);

// ---- Resolution ----------------------------------------------------------------

// The body that owns timers, step functions and tiles for a handle: a Camera's
// embedded body, a World's static body, a Body itself; other kinds are unexpected.
Body *check_get_body(const CheckSite &site, void *obj, const char *var);
// The body that moves for a Body or Camera handle (the motion functions).
Body *check_moving_body(const CheckSite &site, void *obj, const char *var);
// The body a handle belongs to: a Tile's or Shape's body, otherwise check_get_body.
Body *check_body_of(const CheckSite &site, void *obj, const char *var);
// The world a Body, Camera, World, Tile or Shape handle belongs to.
World *check_world_of(const CheckSite &site, void *obj, const char *var);
