// Box arithmetic that is not hot enough to live inline in geometry.h.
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
