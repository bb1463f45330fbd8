// The public header for native games is the engine's own declaration of its
// value types, constants and functions (the engine's headers include it), so
// the two cannot drift. What is checked here is what a native game relies on
// beyond that: the header stands alone, and the numbers scripts and native
// code share keep their published values.
#include "pomyl.h" // first: it must need nothing included before it

#include <cstddef>

static_assert(sizeof(vect_i) == 8 && sizeof(vect_f) == 8 && sizeof(vect3d) == 12);
static_assert(sizeof(BB) == 16 && offsetof(BB, t) == 12);
static_assert(ANIM_NONE == 0 && ANIM_CLAMP == 1 && ANIM_CLAMP_EASEIN == 2 &&
              ANIM_CLAMP_EASEOUT == 3 && ANIM_CLAMP_EASEINOUT == 4 && ANIM_LOOP == 5 &&
              ANIM_REVERSE_LOOP == 6 && ANIM_REVERSE_CLAMP == 7);
static_assert(TEXFLAG_FILTER == 1 && TEXFLAG_INTENSITY == 2);
static_assert(TEXASYNC_FAILED == 0x80000000u);
