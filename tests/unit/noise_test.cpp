// Fractal noise against a plain reading of its algorithm written here (the C
// library's rand_r as the generator, floor from <cmath>, the lattice hash in
// 64-bit integers), bit for bit; and its range, continuity, period and the
// generator state it leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "misc.h"
#include "noise.h"

namespace
{

// ---- The algorithm, read plainly -------------------------------------------------

const unsigned char PERM[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252, //
    5,   82,  173, 133, 222, 139, 174, 27,  9,   71,  90,  246, 75,  130, 91,  191, //
    169, 138, 2,   151, 194, 235, 81,  7,   25,  113, 228, 159, 205, 253, 134, 142, //
    248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104, 156, 17,  201, 129, //
    36,  8,   165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218, //
    170, 163, 51,  172, 157, 47,  80,  212, 176, 250, 87,  49,  99,  242, 136, 189, //
    162, 115, 44,  43,  124, 94,  150, 16,  141, 247, 32,  10,  198, 223, 255, 72,  //
    53,  131, 84,  57,  220, 197, 58,  50,  208, 11,  241, 28,  3,   192, 62,  202, //
    18,  215, 153, 24,  76,  41,  15,  179, 39,  46,  55,  6,   128, 167, 23,  188, //
    106, 34,  187, 140, 164, 73,  112, 182, 244, 195, 227, 13,  35,  77,  196, 185, //
    26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180, //
    12,  1,   243, 148, 102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,  //
    184, 149, 171, 178, 101, 66,  29,  59,  146, 61,  254, 107, 42,  86,  154, 4,   //
    236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,  206, 14,  118, 127, //
    48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109, //
    137, 214, 145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52,  //
};

struct Vec3 {
    float x, y, z;
};

// 256 unit vectors from rand_r started at seed: two draws each.
std::vector<Vec3> random_units(unsigned seed)
{
    unsigned state = seed;
    std::vector<Vec3> out;
    for (int i = 0; i < 256; i++) {
        float r1 = static_cast<float>(rand_r(&state) & 0x7FFFFFFF) / 2147483648.0f;
        float z = static_cast<float>(1.0 - 2.0 * r1);
        float rho = sqrtf(1.0f - z * z);
        float r2 = static_cast<float>(rand_r(&state) & 0x7FFFFFFF) / 2147483648.0f;
        float theta = static_cast<float>(2.0 * M_PI * r2);
        out.push_back(Vec3{rho * cosf(theta), rho * sinf(theta), z});
    }
    return out;
}

// v turned about axis by -angle: the rotation matrix with the given rows.
Vec3 turned(Vec3 v, Vec3 axis, float angle)
{
    float len = sqrtf(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len <= 0)
        return v;
    float x = axis.x / len, y = axis.y / len, z = axis.z / len;
    float c = static_cast<float>(cos(-angle)), s = static_cast<float>(sin(-angle));
    float row0[3] = {x * x + (1 - x * x) * c, x * y * (1 - c) - z * s, x * z * (1 - c) + y * s};
    float row1[3] = {x * y * (1 - c) + z * s, y * y + (1 - y * y) * c, y * z * (1 - c) - x * s};
    float row2[3] = {x * z * (1 - c) - y * s, y * z * (1 - c) + x * s, z * z + (1 - z * z) * c};
    auto dot = [&](const float *r) { return v.x * r[0] + v.y * r[1] + v.z * r[2]; };
    return Vec3{dot(row0), dot(row1), dot(row2)};
}

// Gradient table k of the bank built from seed.
std::vector<Vec3> table(unsigned seed, int k)
{
    std::vector<Vec3> base = random_units(seed);
    std::vector<Vec3> axes = random_units(seed + 1);
    float angle = static_cast<float>(k * 2.0 * M_PI / 1000.0);
    for (int j = 0; j < 256; j++)
        base[j] = turned(base[j], axes[j], angle);
    return base;
}

const std::vector<Vec3> &table0()
{
    static const std::vector<Vec3> t = table(12347, 0);
    return t;
}

float lerp(float t, float p, float q)
{
    return p + t * (q - p);
}

float reference_noise(float x, float y, float z)
{
    const float p[3] = {x, y, z};
    int64_t cell[3];
    float f[3], w[3];
    for (int a = 0; a < 3; a++) {
        double fl = std::floor(static_cast<double>(p[a]));
        cell[a] = static_cast<int64_t>(fl);
        f[a] = p[a] - static_cast<float>(fl);
        w[a] = f[a] * f[a] * (3 - 2 * f[a]);
    }
    float c[2][2][2]; // [dx][dy][dz]
    for (int dx = 0; dx < 2; dx++)
        for (int dy = 0; dy < 2; dy++)
            for (int dz = 0; dz < 2; dz++) {
                int h = PERM[(cell[2] + dz) & 255];
                h = PERM[(cell[1] + dy + h) & 255];
                h = PERM[(cell[0] + dx + h) & 255];
                const Vec3 &g = table0()[h];
                c[dx][dy][dz] = g.x * (f[0] - dx) + g.y * (f[1] - dy) + g.z * (f[2] - dz);
            }
    float x00 = lerp(w[0], c[0][0][0], c[1][0][0]);
    float x10 = lerp(w[0], c[0][1][0], c[1][1][0]);
    float x01 = lerp(w[0], c[0][0][1], c[1][0][1]);
    float x11 = lerp(w[0], c[0][1][1], c[1][1][1]);
    float r = lerp(w[2], lerp(w[1], x00, x10), lerp(w[1], x01, x11));
    return static_cast<float>((r + 0.7) * 0.71428573);
}

float reference_fractal(float x, float y, float z, float s, int octaves)
{
    float sum = 0;
    for (int i = 0; i < octaves; i++) {
        float m = powf(2, static_cast<float>(i)) * s;
        sum += reference_noise(m * x, m * y, m * z) / powf(2, static_cast<float>(i));
    }
    return 0.5f * sum;
}

// Points for comparisons: hand-picked ones (negative, whole, near whole,
// beyond the int range), then a spread from a small generator of our own.
std::vector<Vec3> sample_points()
{
    std::vector<Vec3> pts = {
        {0.5f, 0.25f, 0.125f},
        {-0.25f, 3.75f, -7.5f},
        {100.3f, -200.7f, 55.55f},
        {255.9f, 256.1f, -256.3f},
        {-0.0001f, 0.9999f, 1.0001f},
        {-2, 5, -1},
        {1234.567f, -0.001f, 0.999f},
        {3e9f, 0.3f, 0.7f},
        {-5e12f, 2147483520.0f, -1e18f},
        // Negative whole coordinates are their own floor.
        {-7, 0.3f, 0.6f},
        {0.3f, -11, 0.6f},
        {0.2f, 0.4f, -100},
        {-1, -1, -1},
        {-3, -0.5f, -250},
    };
    uint32_t s = 12345;
    auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f * 600.0f - 300.0f;
    };
    for (int i = 0; i < 300; i++) {
        float x = next(), y = next(), z = next();
        pts.push_back(Vec3{x, y, z});
    }
    return pts;
}

// ---- Against the reference -----------------------------------------------------

TEST(Noise, TablesAreThoseOfTheAlgorithmBitForBit)
{
    EXPECT_EQ(memcmp(perm, PERM, sizeof PERM), 0);
    gradientTabInit(NOISE_SEED);
    EXPECT_EQ(gradientTab, gradientBank);
    for (int k : {0, 1, 250, 999}) {
        std::vector<Vec3> want = table(NOISE_SEED, k);
        EXPECT_EQ(memcmp(gradientBank + 768 * k, want.data(), 768 * sizeof(float)), 0) << k;
    }
    // The unit vectors are unit; the tables differ from each other.
    for (int j = 0; j < 256; j++) {
        const float *g = gradientBank + 768 * 500 + 3 * j;
        EXPECT_NEAR(vector_length(g), 1.0f, 1e-5f) << j;
    }
    EXPECT_NE(memcmp(gradientBank, gradientBank + 768, 768 * sizeof(float)), 0);
}

TEST(Noise, NoiseAndFractalAreThoseOfTheAlgorithmBitForBit)
{
    gradientTabInit(NOISE_SEED);
    for (const Vec3 &p : sample_points()) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y << ", " << p.z);
        EXPECT_EQ(noise(p.x, p.y, p.z), reference_noise(p.x, p.y, p.z));
    }
    struct Case {
        float s;
        int octaves;
    } cases[] = {{1, 1}, {0.05f, 4}, {0.37f, 8}, {2.5f, 2}, {0.01f, 12}};
    std::vector<Vec3> pts = sample_points();
    for (const Case &c : cases) {
        for (size_t i = 0; i < 40; i++) {
            const Vec3 &p = pts[i];
            EXPECT_EQ(fractal(p.x, p.y, p.z, c.s, c.octaves),
                      reference_fractal(p.x, p.y, p.z, c.s, c.octaves))
                << c.s << " " << c.octaves << " " << i;
        }
    }
    // No octaves give 0; one is half the noise at the scaled point.
    EXPECT_EQ(fractal(0.3f, 0.6f, 0.9f, 1.7f, 0), 0.0f);
    EXPECT_EQ(fractal(0.3f, 0.6f, 0.9f, 1.7f, -3), 0.0f);
    EXPECT_EQ(fractal(0.3f, 0.6f, 0.9f, 1.7f, 1),
              0.5f * noise(1.7f * 0.3f, 1.7f * 0.6f, 1.7f * 0.9f));
}

// ---- Properties ------------------------------------------------------------------

TEST(Noise, LatticePointsPeriodAndNegativeCoordinates)
{
    // Every offset from the nearest corner is 0 at a lattice point.
    const float at_lattice = static_cast<float>(0.7 * 0.71428573);
    EXPECT_FLOAT_EQ(at_lattice, 0.5f);
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{-3, 17, -256}, Vec3{255, -1, 1000}})
        EXPECT_EQ(noise(p.x, p.y, p.z), at_lattice);
    // Whole shifts by 256 along any axis, with fractions kept exact.
    for (Vec3 p : {Vec3{0.25f, 0.5f, 0.75f}, Vec3{-3.5f, 12.125f, -0.375f}}) {
        float n = noise(p.x, p.y, p.z);
        EXPECT_EQ(noise(p.x + 256, p.y, p.z), n);
        EXPECT_EQ(noise(p.x, p.y - 512, p.z), n);
        EXPECT_EQ(noise(p.x, p.y, p.z + 768), n);
    }
    // floor(-0.25) is -1 with fraction 0.75: the same value as 255.75.
    EXPECT_EQ(noise(-0.25f, 0.5f, 0.5f), noise(255.75f, 0.5f, 0.5f));
    EXPECT_EQ(noise(-2, 0.5f, 0.5f), noise(254, 0.5f, 0.5f));
    // Beyond the int range a float is a multiple of 256 (2^31 - 128 is 128 past one).
    EXPECT_EQ(noise(3e9f, 0.3f, 0.7f), noise(0, 0.3f, 0.7f));
    EXPECT_EQ(noise(0.4f, -3e38f, 0.7f), noise(0.4f, 0, 0.7f));
    EXPECT_EQ(noise(2147483520.0f, 0.3f, 0.7f), noise(128, 0.3f, 0.7f));
}

TEST(Noise, RangeAndContinuity)
{
    // Unit gradients keep the raw value within sqrt(3)/2 of 0: about -0.12..1.12.
    float lo = 1, hi = 0;
    for (int i = 0; i < 24; i++)
        for (int j = 0; j < 24; j++)
            for (int k = 0; k < 24; k++) {
                float n = noise(i * 0.37f - 4, j * 0.41f + 2, k * 0.43f - 9);
                lo = std::min(lo, n);
                hi = std::max(hi, n);
            }
    EXPECT_GE(lo, -0.12f);
    EXPECT_LE(hi, 1.12f);
    EXPECT_LT(lo, 0.25f); // and it does vary
    EXPECT_GT(hi, 0.75f);
    // Octaves halve in weight: the sum of 8 stays within (1 - 2^-8) of that range.
    for (const Vec3 &p : sample_points()) {
        float f = fractal(p.x, p.y, p.z, 0.3f, 8);
        EXPECT_GE(f, -0.12f);
        EXPECT_LE(f, 1.12f);
    }
    // Small steps make small changes, across lattice planes too (where a
    // wrong floor or fraction for negative coordinates would jump).
    const float h = 1e-3f;
    for (const Vec3 &p : sample_points()) {
        if (std::fabs(p.x) > 1000 || std::fabs(p.y) > 1000 || std::fabs(p.z) > 1000)
            continue; // too coarse a float grid for a step of h
        float n = noise(p.x, p.y, p.z);
        EXPECT_LT(std::fabs(noise(p.x + h, p.y, p.z) - n), 0.01f);
        EXPECT_LT(std::fabs(noise(p.x, p.y + h, p.z) - n), 0.01f);
        EXPECT_LT(std::fabs(noise(p.x, p.y, p.z + h) - n), 0.01f);
    }
    for (float k : {-3.0f, -1.0f, 0.0f, 1.0f, 5.0f}) {
        const float e = 1e-4f;
        EXPECT_LT(std::fabs(noise(k - e, 0.3f, 0.6f) - noise(k + e, 0.3f, 0.6f)), 0.002f) << k;
        EXPECT_LT(std::fabs(noise(0.3f, k - e, 0.6f) - noise(0.3f, k + e, 0.6f)), 0.002f) << k;
        EXPECT_LT(std::fabs(noise(0.3f, 0.6f, k - e) - noise(0.3f, 0.6f, k + e)), 0.002f) << k;
    }
}

TEST(Noise, BuildingTheTablesLeavesTheGeneratorAfterTheLastTable)
{
    // The last table reseeds with the seed and draws 512 times.
    unsigned state = NOISE_SEED;
    for (int i = 0; i < 512; i++)
        rand_r(&state);
    long want = rand_r(&state);
    srand_eglibc(99);
    gradientTabInit(NOISE_SEED);
    EXPECT_EQ(rand_eglibc(), want);
    // Building again gives the same tables: the same noise as before.
    float before = noise(1.5f, -2.25f, 3.125f);
    gradientTabInit(NOISE_SEED);
    EXPECT_EQ(noise(1.5f, -2.25f, 3.125f), before);
}

TEST(Noise, RotationTurnsByMinusTheAngleAndSelectsTables)
{
    float v[3] = {1, 0, 0};
    const float z_axis[3] = {0, 0, 2};
    rotate_vector(v, z_axis, static_cast<float>(M_PI / 2));
    EXPECT_NEAR(v[0], 0, 1e-6f);
    EXPECT_NEAR(v[1], -1, 1e-6f);
    EXPECT_NEAR(v[2], 0, 1e-6f);
    const float none[3] = {0, 0, 0};
    rotate_vector(v, none, 1);
    EXPECT_NEAR(v[1], -1, 1e-6f);

    gradientTabInit(NOISE_SEED);
    struct Case {
        float angle;
        int table;
    } cases[] = {
        {static_cast<float>(2 * M_PI * 0.2505), 250},
        {static_cast<float>(2 * M_PI * 1.0015), 1},    // a turn and a bit
        {static_cast<float>(-2 * M_PI * 0.0015), 999}, // backwards: the same turn forwards
        {INFINITY, 0},
        {NAN, 0},
    };
    for (const Case &c : cases) {
        rotate_gradients(c.angle);
        EXPECT_EQ(gradientTab, gradientBank + 768 * c.table) << c.angle;
    }
    rotate_gradients(1e30f); // far beyond any int: still one of the tables
    EXPECT_GE(gradientTab, gradientBank);
    EXPECT_LT(gradientTab, gradientBank + 768 * NOISE_TABLES);
    rotate_gradients(0);
    EXPECT_EQ(gradientTab, gradientBank);
}

TEST(Noise, FractalFitsRefusesOnlyWhatWouldOverflow)
{
    struct Case {
        float x, y, z, s;
        int octaves;
        int fits;
    } cases[] = {
        {65536, 0, 0, 1, 112, 1},  {65536, 0, 0, 1, 113, 0},  {0, -65536, 0, -1, 113, 0},
        {0, 0, 0, 1, 128, 1},      {0, 0, 0, 1, 129, 0},      {0, 0, 0, 0, 128, 1},
        {0.5f, 0, 0, 1e38f, 2, 1}, {0.5f, 0, 0, 1e38f, 3, 0}, {3e38f, 1, 1, 1, 1, 1},
        {3e38f, 1, 1, 2, 1, 0},    {1, 1, 1, 1e30f, -5, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fractal_fits(c.x, c.y, c.z, c.s, c.octaves), c.fits)
            << c.x << " " << c.y << " " << c.s << " " << c.octaves;
    // Everything it lets through stays finite.
    EXPECT_TRUE(std::isfinite(fractal(65536, 0.5f, 0.5f, 1, 112)));
    EXPECT_TRUE(std::isfinite(fractal(0, 0, 0, 0, 128)));
}

} // namespace
