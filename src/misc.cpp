// Object names for messages, the engine's reproducible random generator, range
// pickers over the system generator, OpenGL extension/error helpers, powers of two.
#include "misc.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <GL/gl.h>

#include "log.h"
#include "os.h"

// ---- Constants -------------------------------------------------------------

// Constants of glibc's linear congruential rand_r.
static const uint32_t LCG_MUL = 1103515245u;
static const uint32_t LCG_ADD = 12345u;

// ---- Module state ----------------------------------------------------------

static uint32_t seed = 1; // state of rand_eglibc; all its users share one sequence

// ---- Helpers ---------------------------------------------------------------

// Truncates a non-negative float toward zero into 32 bits. Values beyond the
// range saturate and NaN gives 0, where a plain conversion would be undefined.
static uint32_t trunc_to_u32(float q)
{
    if (!(q >= 0.0f))
        return 0;
    if (q >= 4294967296.0f)
        return UINT32_MAX;
    return (uint32_t)q;
}

// ---- Object names ----------------------------------------------------------

const char *object_name(const void *obj)
{
    static char unknown[40]; // "(unknown: %i)", overwritten by the next such call

    if (obj == nullptr)
        return "(unknown: NULL)";
    int tag;
    memcpy(&tag, obj, sizeof tag);
    switch (tag) {
    case 0:
        return "(destroyed?)";
    case OBJTYPE_TILE:
        return "Tile";
    case OBJTYPE_BODY:
        return "Body";
    case OBJTYPE_SHAPE:
        return "Shape";
    case OBJTYPE_SPRITELIST:
        return "SpriteList";
    case OBJTYPE_CAMERA:
        return "Camera";
    case OBJTYPE_WORLD:
        return "World";
    case OBJTYPE_TIMER_LUA:
        return "Timer (Lua)";
    case OBJTYPE_TIMER_C:
        return "Timer (C)";
    case OBJTYPE_TIMERPTR:
        return "Timer pointer";
    default:
        snprintf(unknown, sizeof unknown, "(unknown: %i)", tag);
        return unknown;
    }
}

// ---- Reproducible random numbers ---------------------------------------------

void srand_eglibc(unsigned int rand_seed)
{
    seed = rand_seed;
}

// glibc's rand_r: three LCG steps contributing 11 + 10 + 10 bits. All arithmetic
// is unsigned 32-bit and wraps, so 32-bit and 64-bit builds agree.
long rand_eglibc(void)
{
    uint32_t next = seed;
    uint32_t result;

    next = next * LCG_MUL + LCG_ADD;
    result = (next / 65536u) % 2048u;

    next = next * LCG_MUL + LCG_ADD;
    result = (result << 10) ^ ((next / 65536u) % 1024u);

    next = next * LCG_MUL + LCG_ADD;
    result = (result << 10) ^ ((next / 65536u) % 1024u);

    seed = next;
    return (long)result;
}

// ---- System generator range pickers ----------------------------------------

int random_rangepick(int start, int end)
{
    // 64-bit signed arithmetic: the span of INT_MIN..INT_MAX (2^32) must not wrap.
    int64_t r = (int64_t)random();
    if (start < end)
        return (int)(start + r % ((int64_t)end - start + 1));
    return (int)(end + r % ((int64_t)start - end + 1));
}

float random_rangepickf(float start, float end, float step)
{
    ENGINE_CHECK(step > 0.0);
    uint64_t r = (uint64_t)random();
    float low = start < end ? start : end;
    float high = start < end ? end : start;
    uint32_t n = trunc_to_u32((high - low) / step);
    // Product and sum in single precision; the grid is counted from the lower bound.
    return low + (float)(r % ((uint64_t)n + 1)) * step;
}

// ---- OpenGL helpers ----------------------------------------------------------

int extension_in_list(const char *list, const char *name)
{
    ENGINE_CHECK(list && name && name[0] != '\0');
    size_t name_len = strlen(name);
    const char *word = list;
    while (*word != '\0') {
        size_t len = strcspn(word, " ");
        if (len == name_len && memcmp(word, name, len) == 0)
            return 1;
        word += len;
        if (*word == ' ')
            word++;
    }
    return 0;
}

int check_extension(const char *name)
{
    ENGINE_CHECK(name && name[0] != '\0');
    const char *list = (const char *)glGetString(GL_EXTENSIONS);
    if (list == nullptr) {
        log_err("glGetString(GL_EXTENSIONS) returned 0.");
        check_gl_errors__();
        return 0;
    }
    return extension_in_list(list, name);
}

void check_gl_errors__(void)
{
    GLenum error;
    while ((error = glGetError()) != GL_NO_ERROR)
        log_err("OpenGL: 0x%x", error);
}

// ---- Sizes -----------------------------------------------------------------

unsigned int nearest_pow2(unsigned int number)
{
    ENGINE_CHECK(number <= 0x80000000u); // 2^31, the largest power of two in 32 bits
    unsigned int pow = 2;
    while (pow < number)
        pow <<= 1;
    return pow;
}
