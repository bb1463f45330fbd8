// Animated properties: reference-counted values that may animate over body
// time, and the packed colour format they share with the renderer.
//
// A holder (a property slot of a body, tile, shape or camera) owns one
// reference. A record is never changed once filled: setters and animate
// operations release the holder's reference and attach a fresh record, so a
// record shared by clones stays valid and unchanged for the other holders.
//
// Values are evaluated on demand at the owning body's time (its step counter
// times its world's step length, in single precision), through one rule shared
// by every property kind: prop_phase decides where in the animation the value
// is, and the prop_eval_* functions build the kind's value from it.
#pragma once

#include <stdint.h>

#include <type_traits>

#include "geometry.h"

// ---- Constants -------------------------------------------------------------

// Animation modes ANIM_NONE to ANIM_REVERSE_CLAMP (0 to 7) are declared in
// pomyl.h; the values are published to scripts and must not change. The eased
// modes are quadratic; ANIM_REVERSE_LOOP's cycle is two durations.

// Modes each property kind accepts, as bit masks over the mode numbers. A mode
// outside its kind's mask is fatal when the property is evaluated, not when set.
constexpr unsigned PROP_MODES_ALL = 0xFFu;                     // 0 to 7
constexpr unsigned PROP_MODES_NO_EASE = 0xE3u;                 // 0, 1, 5, 6, 7
constexpr unsigned PROP_MODES_BODY_POS = 0x3Fu;                // 0 to 5
constexpr unsigned PROP_MODES_TILE_POS = PROP_MODES_ALL;       // 0 to 7
constexpr unsigned PROP_MODES_TILE_SIZE = PROP_MODES_ALL;      // 0 to 7
constexpr unsigned PROP_MODES_TILE_FRAME = PROP_MODES_NO_EASE; // 0, 1, 5, 6, 7
constexpr unsigned PROP_MODES_TILE_COLOR = PROP_MODES_ALL;     // 0 to 7
constexpr unsigned PROP_MODES_TILE_ANGLE = PROP_MODES_NO_EASE; // 0, 1, 5, 6, 7
constexpr unsigned PROP_MODES_SHAPE_DEF = 0x23u;               // 0, 1, 5
constexpr unsigned PROP_MODES_CAM_COLOR = PROP_MODES_ALL;      // 0 to 7

// Where an animation stands at a given time (see prop_phase). The curve phases
// follow the order of the clamp modes ANIM_CLAMP..ANIM_CLAMP_EASEINOUT.
enum PropPhase {
    PROP_START,      // the value is the start value; nothing else to do
    PROP_END_REST,   // a clamp mode has ended: the end value; the caller collapses
    PROP_START_REST, // a reverse clamp has ended: the start value; the caller collapses
    PROP_LINEAR,     // interpolate at the returned delta with interp_linear
    PROP_EASEIN,     // ... with interp_easein
    PROP_EASEOUT,    // ... with interp_easeout
    PROP_EASEINOUT,  // ... with interp_easeinout
};

// ---- Types -----------------------------------------------------------------

// Pooled record (pool mp_property). A plain property (ANIM_NONE) uses only the
// start value of its variant; which variant is in use is fixed by the holder.
struct Property {
    uint16_t refc;     // holders sharing this record; 1 when created
    uint8_t anim_type; // ANIM_*
    float start_time;  // body time (seconds) at which the animation starts
    float duration;    // length of one pass, seconds
    union {
        struct {
            uint32_t start, end; // read as signed when interpolated
        } frame;                 // tile frame index
        struct {
            uint32_t start, end; // packed colours
        } color;                 // tile colour, camera background
        struct {
            vect_f pivot;     // fixed for the whole animation
            float start, end; // radians
        } angle;              // tile rotation
        struct {
            vect_f start, end;
        } vectf; // body position, tile position, tile size
        struct {
            ShapeDef start, end;
        } shapedef; // shape outline (only rectangles animate)
    } _;
};

static_assert(std::is_trivially_copyable<Property>::value, "pooled records are plain data");
static_assert(std::is_standard_layout<Property>::value, "pooled records are plain data");

// ---- Records and sharing ---------------------------------------------------

// A zero-filled record from the property pool with refc 1 (a plain zero value).
Property *prop_new();
// Drops one reference; the last one returns the record to the pool.
void prop_free(Property *p);
// Adds a holder (clones share their source's properties); returns p.
Property *prop_share(Property *p);
// Releases the slot's current record (if any) and stores `fresh` (may be null,
// for kinds whose default value has no record). Compute `fresh` from the old
// value before calling: the old record may be gone afterwards.
void prop_replace(Property **slot, Property *fresh);

// A zero-filled plain record (refc 1) now held by the slot, for the caller to
// give its value: the same as replacing the slot's record with prop_new(), but
// a record that no one else shares is reset and kept. Refilling it cannot be
// seen by anyone else, and spares a pool release and allocation per set.
Property *prop_refill(Property **slot);

// Makes the slot hold a plain vector: the same as replacing it with
// prop_new_vectf(v), but a record that no one else shares is refilled in place.
void prop_set_vectf_record(Property **slot, vect_f v);
inline void prop_set_vectf(Property **slot, vect_f v)
{
    Property *p = *slot;
    // An unshared plain record: only its start value means anything.
    if (p != nullptr && p->refc == 1 && p->anim_type == ANIM_NONE) {
        p->_.vectf.start = v;
        return;
    }
    prop_set_vectf_record(slot, v);
}

// Plain records holding one value.
Property *prop_new_vectf(vect_f v);
Property *prop_new_frame(uint32_t frame);
Property *prop_new_color(uint32_t color);
Property *prop_new_angle(vect_f pivot, float angle);
Property *prop_new_shapedef(ShapeDef def);

// Animated records. The animate operations pass the current value as `start`
// and (body time now + the caller's offset) as `start_time`.
Property *prop_new_anim_vectf(uint8_t type, vect_f start, vect_f end, float start_time,
                              float duration);
Property *prop_new_anim_frame(uint8_t type, uint32_t start, uint32_t end, float start_time,
                              float duration);
Property *prop_new_anim_color(uint8_t type, uint32_t start, uint32_t end, float start_time,
                              float duration);
Property *prop_new_anim_angle(uint8_t type, vect_f pivot, float start, float end, float start_time,
                              float duration);
Property *prop_new_anim_shapedef(uint8_t type, ShapeDef start, ShapeDef end, float start_time,
                                 float duration);

// ---- Interpolation curves --------------------------------------------------
//
// Value at elapsed time delta of a pass from start to end lasting duration.
// Each curve mixes single and double precision in a fixed way on purpose: the
// results must be the same bit for bit on every build (on 32-bit x86 that needs
// SSE arithmetic or -ffloat-store: x87 excess precision changes the last bits).

// (end - start) * delta / duration + start, in single precision.
float interp_linear(float start, float end, float duration, float delta);
// Quadratic ease-in, single precision.
float interp_easein(float start, float end, float duration, float delta);
// Quadratic ease-out; the outer multiply and add in double precision.
float interp_easeout(float start, float end, float duration, float delta);
// Quadratic ease-in-out; halving and second half in double precision.
float interp_easeinout(float start, float end, float duration, float delta);
// The curve a phase names, at d. Only for the interpolating phases (PROP_LINEAR..).
float interp_curve(int phase, float start, float end, float duration, float d);

// ---- Evaluation ------------------------------------------------------------

// Where an animation of mode `type` stands at elapsed time `delta`: delta <= 0
// gives PROP_START (nothing has begun, whatever the mode); otherwise a mode
// above 7 or outside `accepted` is fatal ("Invalid animation type: (%i).").
// For the interpolating phases *d receives the delta to interpolate at (looping
// and reversing already applied).
int interp_phase(uint8_t type, float duration, float delta, unsigned accepted, float *d);
// The same for a property at body time `now`; a plain property is PROP_START.
int prop_phase(const Property *p, float now, unsigned accepted, float *d);

// The kind evaluators write the value of p at body time `now` and return 1 when
// it has reached its resting value: the caller then replaces the property by a
// plain one holding *out, through its own setter (so grid updates happen). The
// caller passes its kind's accepted modes (PROP_MODES_*). Plain records, the
// common case, are read inline; prop_anim_* do the work for animated ones (they
// also accept plain records).

int prop_anim_vectf(const Property *p, float now, unsigned accepted, vect_f *out);
int prop_anim_size(const Property *p, float now, unsigned accepted, vect_f *out);
int prop_anim_frame(const Property *p, float now, unsigned accepted, uint32_t *out);
int prop_anim_color(const Property *p, float now, unsigned accepted, uint32_t *out);
int prop_anim_angle(const Property *p, float now, unsigned accepted, float *out);
int prop_anim_shapedef(const Property *p, float now, unsigned accepted, ShapeDef *out);

// Vectors (positions): both coordinates interpolated, no rounding.
inline int prop_eval_vectf(const Property *p, float now, unsigned accepted, vect_f *out)
{
    if (p->anim_type != ANIM_NONE)
        return prop_anim_vectf(p, now, accepted, out);
    *out = p->_.vectf.start;
    return 0;
}

// Tile sizes: a plain size is returned as stored (negative means "from the
// frames"); while animated, start and end are taken as absolute values, so the
// value, and the one written on collapse, is positive.
inline int prop_eval_size(const Property *p, float now, unsigned accepted, vect_f *out)
{
    if (p->anim_type != ANIM_NONE)
        return prop_anim_size(p, now, accepted, out);
    *out = p->_.vectf.start;
    return 0;
}

// Frame indices: start and end read as signed, interpolated as floats and
// rounded to nearest with halves away from zero.
inline int prop_eval_frame(const Property *p, float now, unsigned accepted, uint32_t *out)
{
    if (p->anim_type != ANIM_NONE)
        return prop_anim_frame(p, now, accepted, out);
    *out = p->_.frame.start;
    return 0;
}

// Packed colours, with the semantics of interp_color.
inline int prop_eval_color(const Property *p, float now, unsigned accepted, uint32_t *out)
{
    if (p->anim_type != ANIM_NONE)
        return prop_anim_color(p, now, accepted, out);
    *out = p->_.color.start;
    return 0;
}

// Angles. The pivot is p->_.angle.pivot, never animated: copy it before
// collapsing, since the setter releases p.
inline int prop_eval_angle(const Property *p, float now, unsigned accepted, float *out)
{
    if (p->anim_type != ANIM_NONE)
        return prop_anim_angle(p, now, accepted, out);
    *out = p->_.angle.start;
    return 0;
}

// Shape outlines: the four rectangle edges interpolated as floats and rounded
// as floor(x + 0.5). Reads the rect variant: the caller checks that the shape is
// a rectangle whenever the property is animated (outline animation requires one).
inline int prop_eval_shapedef(const Property *p, float now, unsigned accepted, ShapeDef *out)
{
    if (p->anim_type != ANIM_NONE)
        return prop_anim_shapedef(p, now, accepted, out);
    *out = p->_.shapedef.start;
    return 0;
}

// ---- Colours ---------------------------------------------------------------

// Packs four channels (each clamped to 0..1, times 255, truncated) into a colour
// with red in the low byte, then green, blue, and alpha in the high byte.
uint32_t color_32bit(float r, float g, float b, float a);
// A colour animation of mode `type` (1..7; 0 is fatal once delta > 0) at
// elapsed time delta: writes the colour to *val, returns 1 when it has come to
// rest (the caller collapses the property), else 0. Channels are interpolated
// separately as byte / 255 and packed again with color_32bit.
int interp_color(uint8_t type, uint32_t start, uint32_t end, float duration, float delta,
                 uint32_t *val);
