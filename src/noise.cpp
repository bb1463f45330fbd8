// Fractal noise: lattice gradient noise smoothed with the cubic weight
// 3t^2 - 2t^3, its gradient tables, and the fractal sum of octaves.
//
// The results are part of what games see (terrain and textures made from them
// must come out the same on every run), so every float/double mix below is
// deliberate and fixes the bit pattern of the results: do not "tidy" a
// literal, a cast or the order of an expression.
#include "noise.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "misc.h"
#include "os.h"

// ---- Constants -------------------------------------------------------------

constexpr int TABLE_FLOATS = NOISE_GRADIENTS * 3;
constexpr double TWO_PI = 2.0 * M_PI;

// ---- Module state ----------------------------------------------------------

// clang-format off
const unsigned char perm[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70, 213, 69, 158, 33, 252,
    5, 82, 173, 133, 222, 139, 174, 27, 9, 71, 90, 246, 75, 130, 91, 191,
    169, 138, 2, 151, 194, 235, 81, 7, 25, 113, 228, 159, 205, 253, 134, 142,
    248, 65, 224, 217, 22, 121, 229, 63, 89, 103, 96, 104, 156, 17, 201, 129,
    36, 8, 165, 110, 237, 117, 231, 56, 132, 211, 152, 20, 181, 111, 239, 218,
    170, 163, 51, 172, 157, 47, 80, 212, 176, 250, 87, 49, 99, 242, 136, 189,
    162, 115, 44, 43, 124, 94, 150, 16, 141, 247, 32, 10, 198, 223, 255, 72,
    53, 131, 84, 57, 220, 197, 58, 50, 208, 11, 241, 28, 3, 192, 62, 202,
    18, 215, 153, 24, 76, 41, 15, 179, 39, 46, 55, 6, 128, 167, 23, 188,
    106, 34, 187, 140, 164, 73, 112, 182, 244, 195, 227, 13, 35, 77, 196, 185,
    26, 200, 226, 119, 31, 123, 168, 125, 249, 68, 183, 230, 177, 135, 160, 180,
    12, 1, 243, 148, 102, 166, 38, 238, 251, 37, 240, 126, 64, 74, 161, 40,
    184, 149, 171, 178, 101, 66, 29, 59, 146, 61, 254, 107, 42, 86, 154, 4,
    236, 232, 120, 21, 233, 209, 45, 98, 193, 114, 78, 19, 206, 14, 118, 127,
    48, 79, 147, 85, 30, 207, 219, 54, 88, 234, 190, 122, 95, 67, 143, 109,
    137, 214, 145, 93, 92, 100, 245, 0, 216, 186, 60, 83, 105, 97, 204, 52,
};
// clang-format on

float gradientBank[NOISE_TABLES * NOISE_GRADIENTS * 3];
float *gradientTab = gradientBank;

static int initialized; // 0 until noise() has built the tables

// ---- Helpers ---------------------------------------------------------------

// The next draw of the engine's generator as a float in [0, 1).
static float unit_draw(void)
{
    return static_cast<float>(rand_eglibc() & 0x7FFFFFFF) / 2147483648.0f;
}

// floor(v) as the lattice coordinate and v - floor(v). Beyond the int range a
// float is a whole multiple of 256, so the coordinate 0 stands for it exactly
// as far as the lattice goes (only its low 8 bits are used) and the fraction
// is 0; a plain conversion would be undefined there.
static inline int lattice_floor(float v, float *f0)
{
    if (!(fabsf(v) < 2147483648.0f)) {
        *f0 = 0.0f;
        return 0;
    }
    int i = static_cast<int>(v); // truncated, then one down for negative non-whole values
    if (v < 0.0f && v != static_cast<float>(i))
        i -= 1;
    *f0 = v - static_cast<float>(i);
    return i;
}

static inline float lerp(float t, float p, float q)
{
    return p + t * (q - p);
}

// ---- Vectors of 3 floats -------------------------------------------------------

float mutiply_and_sum_vectors(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void multiply_vector_with_matrix(float *v, const float *m)
{
    float r[3];
    for (int i = 0; i < 3; i++)
        r[i] = mutiply_and_sum_vectors(v, m + 3 * i);
    v[0] = r[0];
    v[1] = r[1];
    v[2] = r[2];
}

float vector_length(const float *a)
{
    return sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

void rotate_vector(float *v, const float *axis, float angle)
{
    float len = vector_length(axis);
    if (!(len > 0.0f))
        return;
    float x = axis[0] / len, y = axis[1] / len, z = axis[2] / len;
    float c = static_cast<float>(cos(-angle));
    float s = static_cast<float>(sin(-angle));
    const float m[9] = {
        x * x + (1 - x * x) * c, x * y * (1 - c) - z * s, x * z * (1 - c) + y * s,
        x * y * (1 - c) + z * s, y * y + (1 - y * y) * c, y * z * (1 - c) - x * s,
        x * z * (1 - c) - y * s, y * z * (1 - c) + x * s, z * z + (1 - z * z) * c,
    };
    multiply_vector_with_matrix(v, m);
}

// ---- Gradient tables -----------------------------------------------------------

void gradientTabInitTab(unsigned int seed, float *table)
{
    srand_eglibc(seed);
    for (int i = 0; i < NOISE_GRADIENTS; i++) {
        float r1 = unit_draw();
        float z = static_cast<float>(1.0 - 2.0 * r1);
        float rho = sqrtf(1.0f - z * z);
        float r2 = unit_draw();
        float theta = static_cast<float>(TWO_PI * r2);
        float *g = table + 3 * i;
        g[0] = rho * cosf(theta);
        g[1] = rho * sinf(theta);
        g[2] = z;
    }
}

void gradientTabInit(unsigned int seed)
{
    gradientTab = gradientBank;
    float axes[TABLE_FLOATS];
    gradientTabInitTab(seed + 1, axes);
    for (int k = 0; k < NOISE_TABLES; k++) {
        float *table = gradientBank + TABLE_FLOATS * k;
        // Reseeded every time: the same base gradients, turned k thousandths.
        gradientTabInitTab(seed, table);
        float angle = static_cast<float>(k * 2.0 * M_PI / 1000.0);
        for (int j = 0; j < NOISE_GRADIENTS; j++)
            rotate_vector(table + 3 * j, axes + 3 * j, angle);
    }
}

void rotate_gradients(float angle)
{
    float turns = 1000.0f * angle; // single precision
    double q = turns / TWO_PI;
    if (!std::isfinite(q)) {
        gradientTab = gradientBank;
        return;
    }
    // fmod truncates like an integer remainder, without the int's range limit.
    int k = static_cast<int>(fmod(q, static_cast<double>(NOISE_TABLES)));
    if (k < 0)
        k += NOISE_TABLES;
    gradientTab = gradientBank + TABLE_FLOATS * k;
}

// ---- Noise -------------------------------------------------------------------

// Dot product of gradient `index` with the offset (fx, fy, fz).
static inline float gradient_dot(unsigned index, float fx, float fy, float fz)
{
    const float *g = gradientTab + 3 * index;
    return g[0] * fx + g[1] * fy + g[2] * fz;
}

float glattice(int ix, int iy, int iz, float fx, float fy, float fz)
{
    // Unsigned sums: only the low 8 bits count, and they cannot overflow.
    unsigned index =
        perm[(static_cast<unsigned>(ix) +
              perm[(static_cast<unsigned>(iy) + perm[static_cast<unsigned>(iz) & 255]) & 255]) &
             255];
    return gradient_dot(index, fx, fy, fz);
}

float noise(float x, float y, float z)
{
    if (!initialized) {
        gradientTabInit(NOISE_SEED);
        initialized = 1;
    }
    float fx0, fy0, fz0;
    const unsigned ix = static_cast<unsigned>(lattice_floor(x, &fx0));
    const unsigned iy = static_cast<unsigned>(lattice_floor(y, &fy0));
    const unsigned iz = static_cast<unsigned>(lattice_floor(z, &fz0));
    float fx1 = fx0 - 1, fy1 = fy0 - 1, fz1 = fz0 - 1;
    float wx = fx0 * fx0 * (3 - 2 * fx0);
    float wy = fy0 * fy0 * (3 - 2 * fy0);
    float wz = fz0 * fz0 * (3 - 2 * fz0);

    // The eight glattice values, the inner stages of the hash shared between
    // corners: c<dx><dy><dz> is glattice(ix + dx, iy + dy, iz + dz, ...).
    const unsigned hz0 = perm[iz & 255], hz1 = perm[(iz + 1) & 255];
    const unsigned h00 = perm[(iy + hz0) & 255], h10 = perm[(iy + 1 + hz0) & 255];
    const unsigned h01 = perm[(iy + hz1) & 255], h11 = perm[(iy + 1 + hz1) & 255];
    float c000 = gradient_dot(perm[(ix + h00) & 255], fx0, fy0, fz0);
    float c100 = gradient_dot(perm[(ix + 1 + h00) & 255], fx1, fy0, fz0);
    float c010 = gradient_dot(perm[(ix + h10) & 255], fx0, fy1, fz0);
    float c110 = gradient_dot(perm[(ix + 1 + h10) & 255], fx1, fy1, fz0);
    float c001 = gradient_dot(perm[(ix + h01) & 255], fx0, fy0, fz1);
    float c101 = gradient_dot(perm[(ix + 1 + h01) & 255], fx1, fy0, fz1);
    float c011 = gradient_dot(perm[(ix + h11) & 255], fx0, fy1, fz1);
    float c111 = gradient_dot(perm[(ix + 1 + h11) & 255], fx1, fy1, fz1);

    float x00 = lerp(wx, c000, c100);
    float x10 = lerp(wx, c010, c110);
    float x01 = lerp(wx, c001, c101);
    float x11 = lerp(wx, c011, c111);
    float y0 = lerp(wy, x00, x10);
    float y1 = lerp(wy, x01, x11);
    float r = lerp(wz, y0, y1);
    // From the raw range of about -0.7..0.7 to about 0..1, in double.
    return static_cast<float>((r + 0.7) * 0.71428573);
}

float fractal(float x, float y, float z, float s, int octaves)
{
    // Octave i samples at 2^i * s and weighs 1 / 2^i. Doubling and halving
    // are exact in floats (2^-127 is a denormal, still exact), so m and the
    // product below equal powf(2, i) * s and the quotient by powf(2, i) bit
    // for bit, without two powf calls per octave.
    float sum = 0.0f;
    float m = s, weight = 1.0f;
    for (int i = 0; i < octaves; i++) {
        sum += noise(m * x, m * y, m * z) * weight;
        m *= 2.0f;
        weight *= 0.5f;
    }
    return 0.5f * sum;
}

int fractal_fits(float x, float y, float z, float s, int octaves)
{
    if (octaves <= 0)
        return 1;
    if (octaves > FRACTAL_OCTAVES_MAX)
        return 0;
    // In double, exactly: float products fit its mantissa, and the power of
    // two, 2^(octaves - 1) with octaves - 1 <= 127, is built from its bits.
    double c = 1.0;
    const float coords[3] = {x, y, z};
    for (float v : coords) {
        double a = fabs(static_cast<double>(v));
        if (a > c)
            c = a;
    }
    uint64_t bits = static_cast<uint64_t>(1023 + octaves - 1) << 52;
    double scale;
    memcpy(&scale, &bits, sizeof scale);
    return c * fabs(static_cast<double>(s)) * scale <= FLT_MAX;
}
