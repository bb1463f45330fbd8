// Small value types passed around the whole engine (integer and float vectors,
// a float 3-vector, integer boxes) and their arithmetic.
//
// The small functions live here as inline code: the grid and the collision phase
// call them for every pair of shapes in every step.
#pragma once

#include <math.h>
#include <stdint.h>

#include "log.h"

static_assert(sizeof(int) == 4, "vectors and boxes hold 32-bit integers");

// ---- Types -----------------------------------------------------------------

// Integer 2-vector, in pixels.
struct vect_i {
    int x, y;
};

// Float 2-vector: positions, velocities, accelerations, sizes.
struct vect_f {
    float x, y;
};

// Float 3-vector.
struct vect3d {
    float x, y, z;
};

// Axis-aligned integer box: left, right, bottom, top. In world space y grows
// upward; camera viewports reuse it in window space, where t < b.
struct BB {
    int l, r, b, t;
};

// A circle relative to its body: radius and centre offset.
struct Circle {
    unsigned int radius;
    vect_i offset;
};

// A shape's outline relative to its body: a rectangle (the working kind) or a circle.
union ShapeDef {
    BB rect;
    Circle circle;
};

// ---- Rounding --------------------------------------------------------------
// Every conversion of a coordinate to whole units goes through these, so that
// places that must agree (a shape's grid box and its collision box, a tile as
// drawn and as moved) round the same way:
// - positions of bodies, shapes, tiles and cameras: floor(v + 0.5) with the
//   addition in single precision (round_half_up, round_half_up_any);
// - animated rectangle edges: floor(x + 0.5) with the addition in double
//   precision (round_half_up_dbl);
// - tile sizes as drawn, camera sizes as scripts read them: to nearest, halves
//   away from zero (round_half_away_any);
// - script volumes and times for the audio layer: to nearest, halves away from
//   zero, in double precision (round_half_away_dbl);
// - script integers and boxes: toward zero, held within the int range (trunc_to_int);
// - grid cells: division toward minus infinity (floor_div).

// floor and ceil straight to int, without a library call. Values beyond the
// int range (a position run away under a velocity, say) stop at its ends, and
// NaN gives INT32_MIN, instead of being undefined.
inline int floor_to_int(float v)
{
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    if (!(v < 2147483648.0f))
        return INT32_MAX;
    int i = static_cast<int>(v);
    return v < static_cast<float>(i) ? i - 1 : i;
}
inline int floor_to_int(double v)
{
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (!(v < 2147483648.0))
        return INT32_MAX;
    int i = static_cast<int>(v);
    return v < static_cast<double>(i) ? i - 1 : i;
}
inline int ceil_to_int(float v)
{
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    if (!(v < 2147483648.0f))
        return INT32_MAX;
    int i = static_cast<int>(v);
    return v > static_cast<float>(i) ? i + 1 : i;
}

// floor(v + 0.5), the addition in single precision, for v within the int range.
// 0.49999997 rounds to 1 here (the sum rounds up to 1.0 in float), and to 0 in
// double: positions use this one everywhere on purpose.
inline int round_half_up(float v)
{
    return floor_to_int(v + 0.5f);
}

// round_half_up as a float, for any finite v: floats of 2^23 or more are whole
// already and pass unchanged.
inline float round_half_up_any(float v)
{
    if (!(fabsf(v) < 8388608.0f))
        return v;
    return static_cast<float>(floor_to_int(v + 0.5f));
}

// Nearest whole number with halves away from zero, as a float, for any finite v.
inline float round_half_away_any(float v)
{
    return v < 0.0f ? -round_half_up_any(-v) : round_half_up_any(v);
}

// floor(x + 0.5) with the addition in double precision, for x within the int range.
inline int round_half_up_dbl(double x)
{
    return floor_to_int(x + 0.5);
}

// Nearest whole number with halves away from zero, exactly (no addition that
// could round 0.49999999999999994 up), for x within the int range.
inline int round_half_away_dbl(double x)
{
    const double whole = trunc(x);
    const double part = x - whole; // exact below 2^52
    int i = static_cast<int>(whole);
    if (part >= 0.5)
        i++;
    else if (part <= -0.5)
        i--;
    return i;
}

// Toward zero; values beyond the int range stop at its ends instead of being
// undefined (floats convert to double exactly, so this serves both).
inline int trunc_to_int(double v)
{
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int>(v);
}

// ---- Trigonometry for the simulation ----------------------------------------
// The system libraries' single-precision acos, sin and cos differ in the last
// bit from one platform to another (x86-64 and i386 glibc disagree on about one
// acos argument in twenty), and a body's next position must not. These compute
// in double with + - * / and sqrt only, which every platform rounds alike, and
// round once to float: the nearest float except in the rare case of a value
// within a few units of double precision of a halfway point, and the same bits
// everywhere. NaN in gives NaN out; so does an infinite angle.
float geom_acosf(float x);
float geom_sinf(float angle);
float geom_cosf(float angle);

// x / d rounded toward minus infinity, also for negative x (d > 0).
inline int floor_div(int x, int d)
{
    int q = x / d;
    if (x % d < 0)
        q--;
    return q;
}

// A box is valid when it has positive width and height.
inline bool bb_valid(BB bb)
{
    return bb.l < bb.r && bb.b < bb.t;
}

// ---- Integer vectors -------------------------------------------------------

// a.x*b.x + a.y*b.y. Formed in unsigned 32-bit arithmetic so that an overflow
// wraps exactly as 32-bit integer hardware does, instead of being undefined.
inline int vect_i_dot(vect_i a, vect_i b)
{
    uint32_t sum = (uint32_t)a.x * (uint32_t)b.x + (uint32_t)a.y * (uint32_t)b.y;
    return (int)sum;
}

// Length; the squared length is formed in 32-bit integers, then rooted as a float.
inline float vect_i_size(vect_i v)
{
    return sqrtf((float)vect_i_dot(v, v));
}

// 1 when both components are equal, else 0.
inline int vect_i_eq(vect_i a, vect_i b)
{
    return a.x == b.x && a.y == b.y;
}

// Componentwise a + b.
inline vect_i vect_i_add(vect_i a, vect_i b)
{
    return vect_i{a.x + b.x, a.y + b.y};
}

// Componentwise a - b.
inline vect_i vect_i_sub(vect_i a, vect_i b)
{
    return vect_i{a.x - b.x, a.y - b.y};
}

// ---- Float vectors ---------------------------------------------------------

// a.x*b.x + a.y*b.y in single precision.
inline float vect_f_dot(vect_f a, vect_f b)
{
    return a.x * b.x + a.y * b.y;
}

// Length in single precision.
inline float vect_f_size(vect_f v)
{
    return sqrtf(v.x * v.x + v.y * v.y);
}

// Componentwise a + b.
inline vect_f vect_f_add(vect_f a, vect_f b)
{
    return vect_f{a.x + b.x, a.y + b.y};
}

// Componentwise a - b.
inline vect_f vect_f_sub(vect_f a, vect_f b)
{
    return vect_f{a.x - b.x, a.y - b.y};
}

// v rotated counter-clockwise (y up) by theta radians, with single-precision cosf/sinf.
inline vect_f vect_f_rotate(vect_f v, float theta)
{
    float c = cosf(theta), s = sinf(theta);
    return vect_f{v.x * c - v.y * s, v.y * c + v.x * s};
}

// ---- 3-vectors -------------------------------------------------------------

// a.x*b.x + a.y*b.y + a.z*b.z in single precision.
inline float vect3d_dot(vect3d a, vect3d b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// v minus its component along the plane's normal `plane` (which must not be zero).
inline vect3d vect3d_plane_proj(vect3d v, vect3d plane)
{
    float d1 = vect3d_dot(v, plane);
    float d2 = vect3d_dot(plane, plane);
    ENGINE_CHECK(d2 != 0.0f);
    return vect3d{v.x - plane.x * d1 / d2, v.y - plane.y * d1 / d2, v.z - plane.z * d1 / d2};
}

// ---- Boxes -----------------------------------------------------------------

// 1 when the boxes share interior area. Strict: boxes that only touch do not overlap.
inline int bb_overlap(const BB *A, const BB *B)
{
    return A->l < B->r && B->l < A->r && A->b < B->t && B->b < A->t;
}

// Signed overlap measure of two valid boxes: the overlap area when positive, 0
// when they touch, negative (minus |width term * height term|) when apart.
int bb_overlap_area(const BB *a, const BB *b);

// Intersection test for two valid boxes that also yields the four distances that
// separate a from b. Touching boxes count as intersecting (unlike bb_overlap).
// Always writes resolve->t = a.t - b.b and resolve->r = a.r - b.l; when the boxes
// intersect it also writes resolve->b = a.b - b.t and resolve->l = a.l - b.r and
// returns 1. When they are apart, resolve->l and resolve->b are left untouched.
inline int bb_intersect_resolve(const BB *a, const BB *b, BB *resolve)
{
    ENGINE_CHECK(a && b && resolve && bb_valid(*a) && bb_valid(*b));
    resolve->t = a->t - b->b;
    resolve->r = a->r - b->l;
    // The sums of two widths in 64 bits: each width fits an int, two may not.
    if (resolve->t < 0 || resolve->t > int64_t{a->t - a->b} + (b->t - b->b) || resolve->r < 0 ||
        resolve->r > int64_t{a->r - a->l} + (b->r - b->l))
        return 0;
    resolve->b = a->b - b->t;
    resolve->l = a->l - b->r;
    return 1;
}

// ---- Coordinate range ------------------------------------------------------
// Scripts place things at whole-unit coordinates of at most COORD_MAX in
// magnitude; boxes the engine builds from them (a shape's rectangle plus the
// positions of its body chain, swept along animations) stop at +-COORD_MAX.
// Within that range every difference of two edges fits an int, so box widths
// and the collision distances never overflow, and a world whose grid area is
// the whole range holds every box.
constexpr int COORD_MAX = (1 << 30) - 1;

// Whether a coordinate rounds to a whole unit within the range.
inline bool coord_fits(double v)
{
    return v > -(COORD_MAX + 0.5) && v < COORD_MAX + 0.5;
}

// x held within +-COORD_MAX.
inline int coord_clamp(int64_t x)
{
    return x < -COORD_MAX ? -COORD_MAX : x > COORD_MAX ? COORD_MAX : static_cast<int>(x);
}

// The box with edges l, r, b, t, each held within +-COORD_MAX. A box that was
// valid stays valid: one pushed wholly beyond an end keeps a width and height
// of 1 there.
inline BB bb_clamp_wide(int64_t l, int64_t r, int64_t b, int64_t t)
{
    BB bb = {coord_clamp(l), coord_clamp(r), coord_clamp(b), coord_clamp(t)};
    if (l < r && bb.l == bb.r) {
        if (bb.r == COORD_MAX)
            bb.l = COORD_MAX - 1;
        else
            bb.r = -COORD_MAX + 1;
    }
    if (b < t && bb.b == bb.t) {
        if (bb.t == COORD_MAX)
            bb.b = COORD_MAX - 1;
        else
            bb.t = -COORD_MAX + 1;
    }
    return bb;
}

// Moves the box by v, holding its edges within +-COORD_MAX.
inline void bb_add_vect(BB *bb, vect_i v)
{
    *bb = bb_clamp_wide(int64_t{bb->l} + v.x, int64_t{bb->r} + v.x, int64_t{bb->b} + v.y,
                        int64_t{bb->t} + v.y);
}

// Grows the valid box *bb to cover the valid box `add`.
inline void bb_union(BB *bb, BB add)
{
    ENGINE_CHECK(bb && bb_valid(*bb) && bb_valid(add));
    if (add.l < bb->l)
        bb->l = add.l;
    if (add.r > bb->r)
        bb->r = add.r;
    if (add.b < bb->b)
        bb->b = add.b;
    if (add.t > bb->t)
        bb->t = add.t;
}
