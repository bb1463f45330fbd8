// Fractal noise: three-dimensional lattice gradient noise and a fractal sum of
// it, for games that generate terrain, clouds or textures.
//
// Every result is deterministic: the gradients come from the engine's own
// generator (rand_eglibc) under a fixed seed, so the same arguments give the
// same value on every run and platform. The tables are built on the first
// noise() call; building them reseeds that generator and leaves it in the state
// after the last table, so a game's seeded sequence changes at its first call.
#pragma once

// ---- Constants -------------------------------------------------------------

constexpr int NOISE_GRADIENTS = 256;     // unit vectors per table
constexpr int NOISE_TABLES = 1000;       // rotated variants of the base gradients
constexpr unsigned NOISE_SEED = 12347;   // seed of the tables noise() builds
constexpr int FRACTAL_OCTAVES_MAX = 128; // 2^(octaves - 1) stays a finite float

// ---- Module state ----------------------------------------------------------

// Fixed permutation of 0..255 that hashes a lattice point to its gradient.
extern const unsigned char perm[256];
// NOISE_TABLES tables of NOISE_GRADIENTS vectors (x, y, z); table k starts at
// float 768 * k and holds the base gradients each turned about its own axis by
// k thousandths of a full turn.
extern float gradientBank[NOISE_TABLES * NOISE_GRADIENTS * 3];
// The table in use: table 0 once the tables are built.
extern float *gradientTab;

// ---- Noise -------------------------------------------------------------------

// Sum of `octaves` octaves of noise at base frequency s: octave i samples at
// 2^i * s times the point and weighs 1 / 2^i; the sum is halved. octaves <= 0
// gives 0. Octaves are at most FRACTAL_OCTAVES_MAX and the highest octave's
// coordinates must stay finite (see fractal_fits).
float fractal(float x, float y, float z, float s, int octaves);
// Gradient noise at a point, in about 0..1 (0.5 at every lattice point); it
// repeats every 256 units along each axis. Builds the tables on its first call.
// Coordinates of 2^31 or more in magnitude are whole numbers whose lattice
// position is taken modulo 256, like any other.
float noise(float x, float y, float z);
// Dot product of the gradient of lattice point (ix, iy, iz) with the offset
// (fx, fy, fz); only the low 8 bits of each coordinate matter.
float glattice(int ix, int iy, int iz, float fx, float fy, float fz);

// 1 when fractal(x, y, z, s, octaves) keeps every sampled coordinate and
// frequency finite: octaves at most FRACTAL_OCTAVES_MAX and
// max(1, |x|, |y|, |z|) * |s| * 2^(octaves - 1) no larger than the largest float.
// Finite arguments are assumed.
int fractal_fits(float x, float y, float z, float s, int octaves);

// ---- Gradient tables -----------------------------------------------------------

// Builds all NOISE_TABLES tables from seed (the rotation axes from seed + 1)
// and selects table 0.
void gradientTabInit(unsigned int seed);
// Fills `table` with NOISE_GRADIENTS unit vectors, uniform on the sphere, from
// the engine's generator reseeded with seed (two draws per vector).
void gradientTabInitTab(unsigned int seed, float *table);
// Selects the table of `angle` radians (table k for k thousandths of a turn,
// truncated, modulo NOISE_TABLES). A negative angle selects the table of the
// same turn counted forwards (angle + a full turn); a non-finite one table 0.
// Nothing in the engine calls it.
void rotate_gradients(float angle);

// ---- Vectors of 3 floats -------------------------------------------------------

// a . b, summed x, y, z. (The name's spelling is the one native callers know.)
float mutiply_and_sum_vectors(const float *a, const float *b);
// v becomes M v for the row-major 3 x 3 matrix m.
void multiply_vector_with_matrix(float *v, const float *m);
float vector_length(const float *a);
// Turns v about axis by -angle radians; an axis of no length leaves v as it is.
void rotate_vector(float *v, const float *axis, float angle);
