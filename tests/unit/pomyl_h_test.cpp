// The public header for native games declares the same value types, layouts
// and constants as the engine. It is read here in a namespace of its own, so
// that both sets of declarations can be compared side by side.
#include <SDL.h>
#include <cstddef>
#include <stdint.h>

namespace pub
{
#include "../../include/pomyl.h"
}

#include "eapi_C.h"
#include "property.h"
#include "texture.h"
#include "texture_async.h"

#define SAME_LAYOUT(T)                                                                             \
    static_assert(sizeof(pub::T) == sizeof(::T) && alignof(pub::T) == alignof(::T), #T);

SAME_LAYOUT(vect_i)
SAME_LAYOUT(vect_f)
SAME_LAYOUT(vect3d)
SAME_LAYOUT(BB)
SAME_LAYOUT(TimerPtr)
static_assert(offsetof(pub::BB, t) == offsetof(::BB, t));
static_assert(offsetof(pub::TimerPtr, ptr) == offsetof(::TimerPtr, ptr));
static_assert(offsetof(pub::TimerPtr, timer_id) == offsetof(::TimerPtr, timer_id));
#define SAME_VALUE(name) static_assert(int(pub::name) == int(::name), #name);
SAME_VALUE(ANIM_NONE)
SAME_VALUE(ANIM_CLAMP)
SAME_VALUE(ANIM_CLAMP_EASEIN)
SAME_VALUE(ANIM_CLAMP_EASEOUT)
SAME_VALUE(ANIM_CLAMP_EASEINOUT)
SAME_VALUE(ANIM_LOOP)
SAME_VALUE(ANIM_REVERSE_LOOP)
SAME_VALUE(ANIM_REVERSE_CLAMP)
SAME_VALUE(TEXFLAG_FILTER)
SAME_VALUE(TEXFLAG_INTENSITY)
static_assert(pub::TEXASYNC_FAILED == ::TEXASYNC_FAILED);
static_assert(sizeof(pub::SDL_Scancode) == sizeof(::SDL_Scancode));
