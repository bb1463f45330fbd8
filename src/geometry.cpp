// Box arithmetic that is not hot enough to live inline in geometry.h, and the
// simulation's own trigonometry.
#include "geometry.h"

#include <limits.h>
#include <stdarg.h>

// ---- Helpers ---------------------------------------------------------------

// Smallest of n int arguments; starts from INT_MAX, so n = 0 yields INT_MAX.
static int min_i(int n, ...)
{
    va_list ap;
    va_start(ap, n);
    int smallest = INT_MAX;
    for (int i = 0; i < n; i++) {
        int v = va_arg(ap, int);
        if (v < smallest)
            smallest = v;
    }
    va_end(ap);
    return smallest;
}

// ---- Boxes -----------------------------------------------------------------

int bb_overlap_area(const BB *a, const BB *b)
{
    ENGINE_CHECK(a && b && bb_valid(*a) && bb_valid(*b));
    int wi = min_i(4, a->r - b->l, b->r - a->l, a->r - a->l, b->r - b->l);
    int hi = min_i(4, a->t - b->b, b->t - a->b, a->t - a->b, b->t - b->b);
    // The product wraps like 32-bit hardware rather than being undefined.
    int area = (int)((uint32_t)wi * (uint32_t)hi);
    if (wi < 0 || hi < 0) {
        // Apart along some axis: the result is -|wi*hi|, negative even when both
        // terms are negative.
        return area < 0 ? area : -area;
    }
    return area;
}

// ---- Trigonometry ----------------------------------------------------------

// asin x for |x| <= 0.5 by its series: term n is term n-1 times
// x^2 (2n-1)^2 / (2n (2n+1)). The terms shrink by at least 4 each, so 28 of
// them reach below double precision.
static double asin_series(double x)
{
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 28; n++) {
        term *= x2 * ((2.0 * n - 1.0) * (2.0 * n - 1.0)) / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}

static const double PI_DBL = 3.14159265358979311600e+00;   // nearest double to pi
static const double PIO2_HI = 1.57079632673412561417e+00;  // pi/2, first 33 bits
static const double PIO2_LO = 6.07710050650619224932e-11;  // pi/2 - PIO2_HI
static const double PIO2_DBL = 1.57079632679489655800e+00; // nearest double to pi/2

float geom_acosf(float x)
{
    const double d = x;
    if (!(d >= -1.0 && d <= 1.0))
        return static_cast<float>((d - d) / (d - d)); // NaN, for NaN and |x| > 1
    if (d >= -0.5 && d <= 0.5)
        return static_cast<float>(PIO2_DBL - asin_series(d));
    // acos x = 2 asin sqrt((1 - x) / 2), and pi minus that for -x; 1 - |x| is exact.
    const double half = sqrt((1.0 - fabs(d)) * 0.5);
    const double a = 2.0 * asin_series(half);
    return static_cast<float>(d > 0 ? a : PI_DBL - a);
}

// sin r and cos r for |r| <= pi/4 (a little more after reduction) by their series.
static double sin_series(double r)
{
    const double r2 = r * r;
    double term = r, sum = r;
    for (int n = 1; n < 12; n++) {
        term *= -r2 / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}
static double cos_series(double r)
{
    const double r2 = r * r;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 12; n++) {
        term *= -r2 / ((2.0 * n - 1.0) * (2.0 * n));
        sum += term;
    }
    return sum;
}

// angle = q pi/2 + r with |r| about pi/4 at most; returns r, stores q mod 4.
// Below 2^20 the product q * PIO2_HI is exact; far beyond, where one float
// step of the angle is a large part of a turn anyway, the angle is first
// brought near zero with an exact remainder by a double turn.
static double reduce(float angle, int *quadrant)
{
    double a = angle;
    if (fabs(a) > 1048576.0)
        a = fmod(a, 2.0 * PI_DBL);
    const double q = floor(a * (2.0 / PI_DBL) + 0.5);
    *quadrant = static_cast<int>(q - 4.0 * floor(q * 0.25));
    return (a - q * PIO2_HI) - q * PIO2_LO;
}

float geom_sinf(float angle)
{
    if (!isfinite(angle))
        return angle - angle;
    int q;
    const double r = reduce(angle, &q);
    const double v = q == 0   ? sin_series(r)
                     : q == 1 ? cos_series(r)
                     : q == 2 ? -sin_series(r)
                              : -cos_series(r);
    return static_cast<float>(v);
}

float geom_cosf(float angle)
{
    if (!isfinite(angle))
        return angle - angle;
    int q;
    const double r = reduce(angle, &q);
    const double v = q == 0   ? cos_series(r)
                     : q == 1 ? -sin_series(r)
                     : q == 2 ? -cos_series(r)
                              : sin_series(r);
    return static_cast<float>(v);
}
