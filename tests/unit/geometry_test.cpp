// Vector and box arithmetic: the box tests the grid and the collision phase rely on.
#include <gtest/gtest.h>

#include <math.h>

#include "geometry.h"
#include "fatal_trap.h"

namespace
{

// Regex for the invariant-check message of a condition (given as a regex).
std::string check_failure(const char *cond_regex)
{
    return std::string("\\[ERROR\\] Internal check `") + cond_regex + "` failed at .*src/geometry";
}

// ---- Boxes -----------------------------------------------------------------

TEST(GeometryBox, ValidNeedsPositiveWidthAndHeight)
{
    EXPECT_TRUE(bb_valid(BB{0, 1, 0, 1}));
    EXPECT_FALSE(bb_valid(BB{0, 0, 0, 10})); // zero width
    EXPECT_FALSE(bb_valid(BB{0, 10, 5, 5})); // zero height
    EXPECT_FALSE(bb_valid(BB{10, 0, 0, 10}));
    EXPECT_FALSE(bb_valid(BB{0, 10, 10, 0})); // window-space viewport orientation
}

struct OverlapCase {
    const char *what;
    BB a, b;
    int overlap;    // bb_overlap
    int area;       // bb_overlap_area
    int intersects; // bb_intersect_resolve's result
};

const OverlapCase overlap_cases[] = {
    {"shared edge", {0, 10, 0, 10}, {10, 20, 0, 10}, 0, 0, 1},
    {"shared corner", {0, 10, 0, 10}, {10, 20, 10, 20}, 0, 0, 1},
    {"partial overlap", {0, 10, 0, 10}, {5, 20, 5, 20}, 1, 25, 1},
    {"contained", {0, 10, 0, 10}, {2, 4, 3, 6}, 1, 6, 1},
    {"identical", {0, 10, 0, 10}, {0, 10, 0, 10}, 1, 100, 1},
    {"apart on x", {0, 10, 0, 10}, {20, 30, 0, 10}, 0, -100, 0},
    {"apart on y", {0, 10, 0, 10}, {0, 10, 13, 20}, 0, -30, 0},
    {"apart on both", {0, 10, 0, 10}, {20, 30, 14, 20}, 0, -40, 0},
    {"apart on x, touching on y", {0, 10, 0, 10}, {20, 30, 10, 20}, 0, 0, 0},
};

TEST(GeometryBox, OverlapTestsAgreeOnTable)
{
    for (const OverlapCase &c : overlap_cases) {
        SCOPED_TRACE(c.what);
        // Every measure is symmetric in its two boxes.
        EXPECT_EQ(bb_overlap(&c.a, &c.b), c.overlap);
        EXPECT_EQ(bb_overlap(&c.b, &c.a), c.overlap);
        EXPECT_EQ(bb_overlap_area(&c.a, &c.b), c.area);
        EXPECT_EQ(bb_overlap_area(&c.b, &c.a), c.area);
        BB resolve;
        EXPECT_EQ(bb_intersect_resolve(&c.a, &c.b, &resolve), c.intersects);
        EXPECT_EQ(bb_intersect_resolve(&c.b, &c.a, &resolve), c.intersects);
    }
}

TEST(GeometryBox, IntersectResolveGivesTheFourSeparatingDistances)
{
    BB a{0, 10, 0, 10}, b{6, 20, 8, 30};
    BB resolve{99, 99, 99, 99};
    ASSERT_EQ(bb_intersect_resolve(&a, &b, &resolve), 1);
    EXPECT_EQ(resolve.t, 2);   // a.t - b.b
    EXPECT_EQ(resolve.r, 4);   // a.r - b.l
    EXPECT_EQ(resolve.b, -30); // a.b - b.t
    EXPECT_EQ(resolve.l, -20); // a.l - b.r

    // Boxes sharing an edge intersect here, with a zero distance.
    BB touching{10, 20, 0, 10};
    ASSERT_EQ(bb_intersect_resolve(&a, &touching, &resolve), 1);
    EXPECT_EQ(resolve.r, 0);
    EXPECT_EQ(resolve.l, -20);
}

TEST(GeometryBox, IntersectResolveBoundaryIsTheSumOfSizes)
{
    BB a{0, 10, 0, 10};
    BB resolve;
    // b left of a, sharing a's left edge: resolve.r = 20 = width(a) + width(b).
    BB left_touch{-10, 0, 0, 10};
    EXPECT_EQ(bb_intersect_resolve(&a, &left_touch, &resolve), 1);
    EXPECT_EQ(resolve.r, 20);
    // One pixel further: apart. t and r are written, l and b keep the caller's values.
    BB left_apart{-11, -1, 0, 10};
    resolve = BB{77, 88, 99, 111};
    EXPECT_EQ(bb_intersect_resolve(&a, &left_apart, &resolve), 0);
    EXPECT_EQ(resolve.r, 21);
    EXPECT_EQ(resolve.t, 10);
    EXPECT_EQ(resolve.l, 77);
    EXPECT_EQ(resolve.b, 99);
    // Same along y: b below a sharing a's bottom edge, then one pixel lower.
    BB below_touch{0, 10, -10, 0}, below_apart{0, 10, -11, -1};
    EXPECT_EQ(bb_intersect_resolve(&a, &below_touch, &resolve), 1);
    EXPECT_EQ(resolve.t, 20);
    EXPECT_EQ(bb_intersect_resolve(&a, &below_apart, &resolve), 0);
}

TEST(GeometryBox, AddVectAndUnion)
{
    BB bb{0, 10, 0, 10};
    bb_add_vect(&bb, vect_i{-3, 7});
    EXPECT_EQ(bb.l, -3);
    EXPECT_EQ(bb.r, 7);
    EXPECT_EQ(bb.b, 7);
    EXPECT_EQ(bb.t, 17);

    BB u{0, 10, 0, 10};
    bb_union(&u, BB{-5, 5, 2, 20});
    EXPECT_EQ(u.l, -5);
    EXPECT_EQ(u.r, 10);
    EXPECT_EQ(u.b, 0);
    EXPECT_EQ(u.t, 20);
    bb_union(&u, BB{0, 1, 0, 1}); // already covered: unchanged
    EXPECT_EQ(u.l, -5);
    EXPECT_EQ(u.r, 10);
    EXPECT_EQ(u.b, 0);
    EXPECT_EQ(u.t, 20);
}

TEST(GeometryBoxDeathTest, InvalidBoxesAndNullPointersStopTheProgram)
{
    BB ok{0, 10, 0, 10}, flat{0, 10, 5, 5};
    BB resolve;
    EXPECT_FATAL(bb_union(&ok, flat),
                 check_failure("bb && bb_valid\\(\\*bb\\) && bb_valid\\(add\\)"));
    EXPECT_FATAL(bb_union(nullptr, ok),
                 check_failure("bb && bb_valid\\(\\*bb\\) && bb_valid\\(add\\)"));
    EXPECT_FATAL(bb_overlap_area(&ok, &flat), check_failure("a && b && bb_valid\\(\\*a\\) .*"));
    EXPECT_FATAL(bb_overlap_area(nullptr, &ok), check_failure("a && b && bb_valid\\(\\*a\\) .*"));
    EXPECT_FATAL(bb_intersect_resolve(&flat, &ok, &resolve), check_failure("a && b && resolve .*"));
    EXPECT_FATAL(bb_intersect_resolve(&ok, &ok, nullptr), check_failure("a && b && resolve .*"));
}

// ---- Vectors ---------------------------------------------------------------

TEST(GeometryVector, IntegerArithmetic)
{
    vect_i a{3, -4}, b{-2, 5};
    EXPECT_FLOAT_EQ(vect_i_size(a), 5.0f);
    EXPECT_EQ(vect_i_dot(a, b), -26);
    EXPECT_EQ(vect_i_eq(a, vect_i{3, -4}), 1);
    EXPECT_EQ(vect_i_eq(a, vect_i{3, 4}), 0);
    EXPECT_EQ(vect_i_eq(a, vect_i{-3, -4}), 0);
    vect_i sum = vect_i_add(a, b), diff = vect_i_sub(a, b);
    EXPECT_EQ(sum.x, 1);
    EXPECT_EQ(sum.y, 1);
    EXPECT_EQ(diff.x, 5);
    EXPECT_EQ(diff.y, -9);
    // Products are 32-bit: 65536 * 65536 wraps to 0.
    EXPECT_EQ(vect_i_dot(vect_i{65536, 1}, vect_i{65536, 3}), 3);
}

TEST(GeometryVector, FloatArithmetic)
{
    vect_f a{3.0f, 4.0f}, b{0.5f, -2.0f};
    EXPECT_FLOAT_EQ(vect_f_size(a), 5.0f);
    EXPECT_FLOAT_EQ(vect_f_dot(a, b), -6.5f);
    vect_f sum = vect_f_add(a, b), diff = vect_f_sub(a, b);
    EXPECT_FLOAT_EQ(sum.x, 3.5f);
    EXPECT_FLOAT_EQ(sum.y, 2.0f);
    EXPECT_FLOAT_EQ(diff.x, 2.5f);
    EXPECT_FLOAT_EQ(diff.y, 6.0f);
}

TEST(GeometryVector, RotateIsCounterClockwise)
{
    const float pi = 3.14159265f;
    vect_f quarter = vect_f_rotate(vect_f{1.0f, 0.0f}, pi / 2);
    EXPECT_NEAR(quarter.x, 0.0f, 1e-6f);
    EXPECT_NEAR(quarter.y, 1.0f, 1e-6f);
    vect_f up = vect_f_rotate(vect_f{0.0f, 1.0f}, pi / 2);
    EXPECT_NEAR(up.x, -1.0f, 1e-6f);
    EXPECT_NEAR(up.y, 0.0f, 1e-6f);
    vect_f half = vect_f_rotate(vect_f{2.0f, 3.0f}, pi);
    EXPECT_NEAR(half.x, -2.0f, 1e-5f);
    EXPECT_NEAR(half.y, -3.0f, 1e-5f);
    // Single-precision cosf/sinf, not a double computation rounded at the end.
    // The angle is read at run time so that both sides use the same cosf/sinf.
    volatile float angle = 0.7f;
    float theta = angle;
    vect_f v = vect_f_rotate(vect_f{1.0f, 2.0f}, theta);
    EXPECT_EQ(v.x, 1.0f * cosf(theta) - 2.0f * sinf(theta));
    EXPECT_EQ(v.y, 2.0f * cosf(theta) + 1.0f * sinf(theta));
}

TEST(GeometryVector, PlaneProjectionRemovesTheNormalComponent)
{
    vect3d p = vect3d_plane_proj(vect3d{1.0f, 2.0f, 3.0f}, vect3d{0.0f, 0.0f, 2.0f});
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 0.0f);

    vect3d normal{1.0f, 1.0f, 0.0f};
    vect3d q = vect3d_plane_proj(vect3d{3.0f, 1.0f, 5.0f}, normal);
    EXPECT_FLOAT_EQ(q.x, 1.0f);
    EXPECT_FLOAT_EQ(q.y, -1.0f);
    EXPECT_FLOAT_EQ(q.z, 5.0f);
    EXPECT_FLOAT_EQ(vect3d_dot(q, normal), 0.0f);
    EXPECT_FLOAT_EQ(vect3d_dot(vect3d{1, 2, 3}, vect3d{4, -5, 6}), 12.0f);
}

TEST(GeometryVectorDeathTest, PlaneProjectionRefusesZeroNormal)
{
    EXPECT_FATAL(vect3d_plane_proj(vect3d{1, 2, 3}, vect3d{0, 0, 0}),
                 check_failure("d2 != 0\\.0f"));
}

} // namespace

TEST(GeometryRounding, FloorAndCeilToIntMatchTheLibrary)
{
    const float values[] = {0.0f,      -0.0f,      0.5f,  -0.5f,  1.0f,        -1.0f,
                            2.999f,    -2.999f,    1e-7f, -1e-7f, 16777216.0f, -16777216.0f,
                            123456.5f, -123456.5f, 2e9f,  -2e9f};
    for (float v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(floor_to_int(v), static_cast<int>(std::floor(v)));
        EXPECT_EQ(ceil_to_int(v), static_cast<int>(std::ceil(v)));
        EXPECT_EQ(floor_to_int(static_cast<double>(v) + 0.5),
                  static_cast<int>(std::floor(static_cast<double>(v) + 0.5)));
    }
}

// Halves away from zero without an addition: 0.49999999999999994 stays 0,
// where floor(x + 0.5) in double gives 1; and halves of either sign go out.
TEST(GeometryRounding, RoundHalfAwayDblMatchesTheLibrarysLround)
{
    const double values[] = {0.0,
                             -0.0,
                             0.49999999999999994,
                             -0.49999999999999994,
                             0.5,
                             -0.5,
                             1.5,
                             -1.5,
                             2.5,
                             -2.5,
                             127.5,
                             -127.4999,
                             1e9,
                             -1e9,
                             4503599627370495.5 / 4194304.0};
    for (double v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(round_half_away_dbl(v), static_cast<int>(std::lround(v)));
    }
    EXPECT_EQ(round_half_up_dbl(0.49999999999999994), 1) << "the difference being kept apart";
}

// ---- Trigonometry ----------------------------------------------------------

// Nearest floats to the exact values, worked out at 200 bits. The first two acos
// arguments are among those the x86-64 C library's acosf gets one unit wrong.
TEST(GeometryTrig, GivesTheNearestFloatOnEveryPlatform)
{
    struct Case {
        float x, acos_x;
    } acos_cases[] = {
        {0x1.007d76p-7f, 0x1.901ebap+0f},
        {-0x1.008232p-7f, 0x1.9420bap+0f},
        {0x1.fffffep-1f, 0x1.6a09e6p-12f},
        {-1.0f, 0x1.921fb6p+1f},
        {0.75f, 0x1.720a3ap-1f},
        {-0.3125f, 0x1.e37c9ap+0f},
        {1.0f, 0.0f},
    };
    for (const Case &c : acos_cases)
        EXPECT_EQ(geom_acosf(c.x), c.acos_x) << c.x;
    struct Pair {
        float a, sin_a, cos_a;
    } trig_cases[] = {
        {0x1.921fb6p+0f, 1.0f, -0x1.777a5cp-25f},
        {0x1.921fb6p+1f, -0x1.777a5cp-24f, -1.0f},
        {0x1.2d97c8p+2f, -1.0f, 0x1.99bc5cp-27f},
        {10.0f, -0x1.1689fp-1f, -0x1.ad9ac8p-1f},
        {-96.0f, -0x1.f798dp-1f, -0x1.718584p-3f},
        {0x1.5p-10f, 0x1.4ffffap-10f, 0x1.ffffe4p-1f},
        {0x1.fep+16f, 0x1.fc3676p-1f, -0x1.f146f4p-4f},
        {0.0f, 0.0f, 1.0f},
    };
    for (const Pair &c : trig_cases) {
        EXPECT_EQ(geom_sinf(c.a), c.sin_a) << c.a;
        EXPECT_EQ(geom_cosf(c.a), c.cos_a) << c.a;
    }
    EXPECT_TRUE(std::isnan(geom_acosf(1.0000001f)));
    EXPECT_TRUE(std::isnan(geom_acosf(NAN)));
    EXPECT_TRUE(std::isnan(geom_sinf(INFINITY)));
    EXPECT_TRUE(std::isnan(geom_cosf(NAN)));
}

// A sweep against the long double functions rounded to float: equal wherever
// the float is decided (a value that close to halfway between two floats is
// rarer than one in a million).
TEST(GeometryTrig, AgreesWithLongDoubleAcrossTheRange)
{
    int differ = 0, n = 0;
    for (float x = -1.0f; x <= 1.0f; x += 0.000377f, n++)
        differ += geom_acosf(x) != static_cast<float>(acosl(x));
    for (float a = -40.0f; a <= 40.0f; a += 0.00731f, n++) {
        differ += geom_sinf(a) != static_cast<float>(sinl(a));
        differ += geom_cosf(a) != static_cast<float>(cosl(a));
    }
    EXPECT_EQ(differ, 0) << "of " << n;
    EXPECT_GT(n, 10000);
}
