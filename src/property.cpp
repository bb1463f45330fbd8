// Animated properties: the pooled records, their sharing, the interpolation
// curves, the one evaluation rule and the packed colour format.
#include "property.h"

#include <math.h>

#include "log.h"
#include "mem.h"

// ---- Static helpers --------------------------------------------------------

static Property *new_timed(uint8_t type, float start_time, float duration)
{
    // The record arrives zeroed with one reference, so the caller still has to fill the start and
    // end of its variant; until then both read as zero.
    Property *p = prop_new();
    p->anim_type = type;
    p->start_time = start_time;
    p->duration = duration;
    return p;
}

// Clamping first keeps the product within 0..255, so the cast is defined and a channel cannot
// spill into its neighbour when color_32bit shifts it.
static uint32_t channel_byte(float v)
{
    // Written as a negated test because comparisons with NaN are false: `v < 0.0f` would let NaN
    // through to the integer cast, which is undefined for it.
    if (!(v >= 0.0f)) // below 0, or not a number
        v = 0.0f;
    else if (v > 1.0f)
        v = 1.0f;
    // Truncation, not rounding: 0.5 packs as 127.
    return static_cast<uint32_t>(v * 255.0f);
}

// One channel of a packed colour as 0..1 (byte / 255 in double, kept as single).
static float channel_value(uint32_t color, int shift)
{
    return static_cast<float>(((color >> shift) & 0xFFu) / 255.0);
}

// Colour at elapsed time delta for an animated colour; see interp_color.
static int color_at(uint8_t type, uint32_t start, uint32_t end, float duration, float delta,
                    unsigned accepted, uint32_t *val)
{
    // interp_phase sets d just for the interpolating phases; the three cases that return early do
    // not read it.
    float d = 0.0f;
    int phase = interp_phase(type, duration, delta, accepted, &d);
    switch (phase) {
    case PROP_START:
        *val = start;
        return 0;
    case PROP_END_REST:
        *val = end;
        return 1;
    case PROP_START_REST:
        *val = start;
        return 1;
    }
    // Index 0 is the low byte (red) and index 3 the high byte (alpha), the argument order of
    // color_32bit, so unpacking and packing agree.
    float ch[4];
    for (int i = 0; i < 4; i++)
        ch[i] = interp_curve(phase, channel_value(start, 8 * i), channel_value(end, 8 * i),
                             duration, d);
    *val = color_32bit(ch[0], ch[1], ch[2], ch[3]);
    return 0;
}

// Shared by positions and sizes; `absolute` takes |start| and |end| per component.
static int eval_vectf(const Property *p, float now, unsigned accepted, int absolute, vect_f *out)
{
    // Working on copies matters: the record may be shared, and the absolute values below must not
    // be written back into it.
    vect_f start = p->_.vectf.start, end = p->_.vectf.end;
    // Must come before the absolute step: a plain negative size has a meaning of its own and has
    // to reach the caller with its sign.
    if (p->anim_type == ANIM_NONE) {
        *out = start;
        return 0;
    }
    // Taken per component before interpolating, not on the result: from -16 to 32, halfway gives
    // 24, where the signed values would give 8.
    if (absolute) {
        start = vect_f{fabsf(start.x), fabsf(start.y)};
        end = vect_f{fabsf(end.x), fabsf(end.y)};
    }
    float d = 0.0f;
    int phase = prop_phase(p, now, accepted, &d);
    switch (phase) {
    case PROP_START:
        *out = start;
        return 0;
    case PROP_END_REST:
        *out = end;
        return 1;
    case PROP_START_REST:
        *out = start;
        return 1;
    }
    float duration = p->duration;
    *out = vect_f{interp_curve(phase, start.x, end.x, duration, d),
                  interp_curve(phase, start.y, end.y, duration, d)};
    return 0;
}

// A rectangle edge at d, rounded as floor(x + 0.5) (the addition in double).
static int edge_at(int phase, int start, int end, float duration, float d)
{
    // Halves go upwards on both sides of zero: an edge at 2.5 becomes 3 and one at -2.5 becomes
    // -2, unlike the roundf used for frames.
    float x = interp_curve(phase, static_cast<float>(start), static_cast<float>(end), duration, d);
    return round_half_up_dbl(x);
}

// ---- Records and sharing ---------------------------------------------------

Property *prop_new()
{
    // The pool hands out zeroed records: mode ANIM_NONE, zero values.
    Property *p = static_cast<Property *>(mp_alloc(&mp_property));
    // The zeroed count has to become 1 here, since prop_free and prop_share both refuse a record
    // whose count is 0.
    p->refc = 1;
    return p;
}

void prop_free(Property *p)
{
    // Checked before the decrement: the count is unsigned, so releasing once too often would wrap
    // 0 to 65535 instead of reaching 0.
    ENGINE_CHECK(p->refc);
    if (--p->refc == 0)
        mp_free(&mp_property, p);
}

Property *prop_share(Property *p)
{
    // A released record, or a count about to wrap, would let a live record be freed.
    ENGINE_CHECK(p->refc > 0 && p->refc < UINT16_MAX);
    p->refc++;
    return p;
}

// The slot takes over the caller's reference to `fresh` without raising its count. To attach a
// record that another holder keeps, pass the result of prop_share.
void prop_replace(Property **slot, Property *fresh)
{
    if (*slot != nullptr)
        prop_free(*slot);
    *slot = fresh;
}

Property *prop_refill(Property **slot)
{
    Property *p = *slot;
    // A count of 1 means this slot is the sole holder. With 2 or more, clones still read the
    // record, so it is left alone and the slot gets a new one.
    if (p != nullptr && p->refc == 1) {
        *p = Property{};
        // The reset above also cleared the count; without this line the next prop_free would fail
        // its check.
        p->refc = 1;
        return p;
    }
    // Reached for an empty slot or a shared record; for the latter prop_replace just lowers the
    // count, and the other holders keep their value.
    p = prop_new();
    prop_replace(slot, p);
    return p;
}

void prop_set_vectf_record(Property **slot, vect_f v)
{
    // Storing the start value is enough: prop_refill has already set the mode to ANIM_NONE, which
    // also ends an animation the slot was running.
    prop_refill(slot)->_.vectf.start = v;
}

Property *prop_new_vectf(vect_f v)
{
    Property *p = prop_new();
    p->_.vectf.start = v;
    return p;
}

Property *prop_new_frame(uint32_t frame)
{
    Property *p = prop_new();
    p->_.frame.start = frame;
    return p;
}

Property *prop_new_color(uint32_t color)
{
    Property *p = prop_new();
    p->_.color.start = color;
    return p;
}

Property *prop_new_angle(vect_f pivot, float angle)
{
    Property *p = prop_new();
    p->_.angle.pivot = pivot;
    p->_.angle.start = angle;
    return p;
}

Property *prop_new_shapedef(ShapeDef def)
{
    Property *p = prop_new();
    p->_.shapedef.start = def;
    return p;
}

// The mode is stored unchecked, here and in the other animated constructors; interp_phase refuses
// a bad one at the first evaluation after start_time.
Property *prop_new_anim_vectf(uint8_t type, vect_f start, vect_f end, float start_time,
                              float duration)
{
    Property *p = new_timed(type, start_time, duration);
    p->_.vectf.start = start;
    p->_.vectf.end = end;
    return p;
}

Property *prop_new_anim_frame(uint8_t type, uint32_t start, uint32_t end, float start_time,
                              float duration)
{
    Property *p = new_timed(type, start_time, duration);
    p->_.frame.start = start;
    p->_.frame.end = end;
    return p;
}

Property *prop_new_anim_color(uint8_t type, uint32_t start, uint32_t end, float start_time,
                              float duration)
{
    Property *p = new_timed(type, start_time, duration);
    p->_.color.start = start;
    p->_.color.end = end;
    return p;
}

Property *prop_new_anim_angle(uint8_t type, vect_f pivot, float start, float end, float start_time,
                              float duration)
{
    Property *p = new_timed(type, start_time, duration);
    p->_.angle.pivot = pivot;
    p->_.angle.start = start;
    p->_.angle.end = end;
    return p;
}

Property *prop_new_anim_shapedef(uint8_t type, ShapeDef start, ShapeDef end, float start_time,
                                 float duration)
{
    Property *p = new_timed(type, start_time, duration);
    p->_.shapedef.start = start;
    p->_.shapedef.end = end;
    return p;
}

// ---- Interpolation curves --------------------------------------------------
//
// Every float/double mix below is deliberate and part of the results' bit
// pattern; do not "tidy" a literal or a cast.

float interp_linear(float start, float end, float duration, float delta)
{
    // Multiply by delta first, then divide: the order fixes the rounding.
    return (end - start) * delta / duration + start;
}

// Slow start: from 0 to 100, half the time gives 100 * 0.5 * 0.5 = 25.
float interp_easein(float start, float end, float duration, float delta)
{
    float t = delta / duration;
    return (end - start) * t * t + start;
}

// Slow end, following t * (2 - t): from 0 to 100, half the time gives 1.5 * 50 = 75.
float interp_easeout(float start, float end, float duration, float delta)
{
    float t = delta / duration;
    float inner = (end - start) * t;                      // single
    return static_cast<float>(start + (2.0 - t) * inner); // double
}

float interp_easeinout(float start, float end, float duration, float delta)
{
    // u runs from 0 to 2 over the pass, with 1 as the midpoint. From 0 to 100, a quarter of the
    // time gives u = 0.5 and the value 12.5.
    float u = static_cast<float>(delta / (duration / 2.0)); // double division, kept as single
    if (u < 1.0f) {
        float rise = (end - start) * u * u;            // single products
        return static_cast<float>(start + rise / 2.0); // double halving and sum
    }
    // Second half, with u now 0 to 1. Three quarters of the time gives u = 0.5 and 100 * 1.75 / 2
    // = 87.5; at u = 0 the value is 50, where the first half left off.
    u = u - 1.0f;
    return static_cast<float>(start + (end - start) * ((2.0 - u) * u + 1.0) / 2.0);
}

float interp_curve(int phase, float start, float end, float duration, float d)
{
    switch (phase) {
    case PROP_EASEIN:
        return interp_easein(start, end, duration, d);
    case PROP_EASEOUT:
        return interp_easeout(start, end, duration, d);
    case PROP_EASEINOUT:
        return interp_easeinout(start, end, duration, d);
    default:
        return interp_linear(start, end, duration, d);
    }
}

// ---- Evaluation ------------------------------------------------------------

int interp_phase(uint8_t type, float duration, float delta, unsigned accepted, float *d)
{
    // Tested before the mode, so an animation with a later start_time shows its start value and an
    // unaccepted mode goes unnoticed until it begins.
    if (delta <= 0.0f)
        return PROP_START;
    // The range test must come first, because shifting by the width of the mask or more is
    // undefined. With the mask 0x23 (bits 0, 1 and 5), mode 2 finds a 0 bit and is fatal.
    if (type > ANIM_REVERSE_CLAMP || !((accepted >> type) & 1u))
        fatal_error("Invalid animation type: (%i).", static_cast<int>(type));
    float two = 2.0f * duration; // single precision
    switch (type) {
    case ANIM_CLAMP:
    case ANIM_CLAMP_EASEIN:
    case ANIM_CLAMP_EASEOUT:
    case ANIM_CLAMP_EASEINOUT:
        // Ending at equality returns the stored end value free of rounding, and lets a zero
        // duration finish at once instead of dividing by zero in a curve.
        if (delta >= duration)
            return PROP_END_REST;
        *d = delta;
        // Relies on the clamp modes and the curve phases being listed in the same order:
        // ANIM_CLAMP_EASEOUT is two past ANIM_CLAMP, and PROP_EASEOUT two past PROP_LINEAR.
        // Reordering either enum breaks this.
        return PROP_LINEAR + (type - ANIM_CLAMP);
    case ANIM_LOOP:
        *d = static_cast<float>(fmod(static_cast<double>(delta), static_cast<double>(duration)));
        return PROP_LINEAR;
    case ANIM_REVERSE_LOOP: {
        // Past one duration the pass runs backwards: with duration 2 and delta 7, r is 7 mod 4 = 3
        // and *d becomes 4 - 3 = 1.
        float r = static_cast<float>(fmod(static_cast<double>(delta), static_cast<double>(two)));
        *d = r > duration ? two - r : r;
        return PROP_LINEAR;
    }
    case ANIM_REVERSE_CLAMP:
        // One trip there and back, then rest: with duration 2, delta 3 interpolates at 1, and from
        // delta 4 on the start value is final.
        if (delta >= two)
            return PROP_START_REST;
        *d = delta > duration ? two - delta : delta;
        return PROP_LINEAR;
    default: // ANIM_NONE, when a caller accepts it here: a plain value
        return PROP_START;
    }
}

int prop_phase(const Property *p, float now, unsigned accepted, float *d)
{
    // Answered before the mask is looked at, so a plain record is accepted even by a caller whose
    // mask lacks bit 0.
    if (p->anim_type == ANIM_NONE)
        return PROP_START;
    float delta = now - p->start_time; // single precision
    return interp_phase(p->anim_type, p->duration, delta, accepted, d);
}

int prop_anim_vectf(const Property *p, float now, unsigned accepted, vect_f *out)
{
    return eval_vectf(p, now, accepted, 0, out);
}

int prop_anim_size(const Property *p, float now, unsigned accepted, vect_f *out)
{
    return eval_vectf(p, now, accepted, 1, out);
}

int prop_anim_frame(const Property *p, float now, unsigned accepted, uint32_t *out)
{
    float d = 0.0f;
    int phase = prop_phase(p, now, accepted, &d);
    switch (phase) {
    case PROP_START:
        *out = p->_.frame.start;
        return 0;
    case PROP_END_REST:
        *out = p->_.frame.end;
        return 1;
    case PROP_START_REST:
        *out = p->_.frame.start;
        return 1;
    }
    // Through int32_t, so that a stored 0xFFFFFFFF counts as -1 and not as about 4.29 billion.
    float start = static_cast<float>(static_cast<int32_t>(p->_.frame.start));
    float end = static_cast<float>(static_cast<int32_t>(p->_.frame.end));
    float x = interp_curve(phase, start, end, p->duration, d);
    *out = static_cast<uint32_t>(static_cast<int32_t>(roundf(x))); // halves away from zero
    return 0;
}

int prop_anim_color(const Property *p, float now, unsigned accepted, uint32_t *out)
{
    if (p->anim_type == ANIM_NONE) { // no animation: interp_color would refuse mode 0
        *out = p->_.color.start;
        return 0;
    }
    // The elapsed time is worked out here, not by prop_phase, because color_at also serves
    // interp_color, which has no record to read it from.
    return color_at(p->anim_type, p->_.color.start, p->_.color.end, p->duration,
                    now - p->start_time, accepted, out);
}

int prop_anim_angle(const Property *p, float now, unsigned accepted, float *out)
{
    float d = 0.0f;
    int phase = prop_phase(p, now, accepted, &d);
    switch (phase) {
    case PROP_START:
        *out = p->_.angle.start;
        return 0;
    case PROP_END_REST:
        *out = p->_.angle.end;
        return 1;
    case PROP_START_REST:
        *out = p->_.angle.start;
        return 1;
    }
    *out = interp_curve(phase, p->_.angle.start, p->_.angle.end, p->duration, d);
    return 0;
}

// While at the start or at rest the whole outline is copied; in between, the rectangle is read and
// written, whatever shape the record holds.
int prop_anim_shapedef(const Property *p, float now, unsigned accepted, ShapeDef *out)
{
    float d = 0.0f;
    int phase = prop_phase(p, now, accepted, &d);
    switch (phase) {
    case PROP_START:
        *out = p->_.shapedef.start;
        return 0;
    case PROP_END_REST:
        *out = p->_.shapedef.end;
        return 1;
    case PROP_START_REST:
        *out = p->_.shapedef.start;
        return 1;
    }
    const BB &a = p->_.shapedef.start.rect, &b = p->_.shapedef.end.rect;
    float duration = p->duration;
    ShapeDef r;
    // BB takes its edges as left, right, bottom, top. Since they are rounded one by one, the width
    // can vary by a unit during a plain move.
    r.rect = BB{edge_at(phase, a.l, b.l, duration, d), edge_at(phase, a.r, b.r, duration, d),
                edge_at(phase, a.b, b.b, duration, d), edge_at(phase, a.t, b.t, duration, d)};
    *out = r;
    return 0;
}

// ---- Colours ---------------------------------------------------------------

uint32_t color_32bit(float r, float g, float b, float a)
{
    // The bytes are unsigned 32-bit, so shifting alpha into the top bit is well defined. Opaque
    // red (1, 0, 0, 1) packs as 0xFF0000FF.
    return channel_byte(r) | (channel_byte(g) << 8) | (channel_byte(b) << 16) |
           (channel_byte(a) << 24);
}

int interp_color(uint8_t type, uint32_t start, uint32_t end, float duration, float delta,
                 uint32_t *val)
{
    // Every animated mode; mode 0 is no animation and fatal here once delta > 0.
    return color_at(type, start, end, duration, delta, PROP_MODES_ALL & ~1u, val);
}
