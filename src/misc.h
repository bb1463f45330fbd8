// Object type tags and small utilities: the engine's reproducible random
// generator, range pickers, OpenGL extension and error helpers, powers of two.
#pragma once

// ---- Object type tags ------------------------------------------------------

// The first int field (`objtype`) of every engine object record. The script
// interface checks it before trusting a raw record pointer; a record returned to
// its pool reads 0.
enum ObjType {
    OBJTYPE_TILE = 115870,
    OBJTYPE_BODY = 115871,
    OBJTYPE_SHAPE = 115872,
    OBJTYPE_SPRITELIST = 115873,
    OBJTYPE_CAMERA = 115874,
    OBJTYPE_WORLD = 115875,
    OBJTYPE_TIMER_LUA = 115876,
    OBJTYPE_TIMER_C = 115877,
    OBJTYPE_TIMERPTR = 115878,
};

// Text for the tag in the first int of `obj`: the kind's name, "(unknown: NULL)",
// "(destroyed?)" for tag 0, or "(unknown: %i)". The last form lives in one static
// buffer, valid until the next call that produces it.
const char *object_name(const void *obj);

// ---- Reproducible random numbers ---------------------------------------------

// Sets the state of the engine's own generator (initially 1).
void srand_eglibc(unsigned int rand_seed);
// Next number in 0 .. 2^31-1; for a given state the sequence is that of glibc's
// rand_r, on every platform.
long rand_eglibc(void);

// ---- System generator range pickers ----------------------------------------

// Random integer between the bounds, both included, in either order (from random()).
int random_rangepick(int start, int end);
// Random value between the bounds on a grid of `step` (> 0) counted from the lower
// bound (from random()).
float random_rangepickf(float start, float end, float step);

// ---- OpenGL helpers ----------------------------------------------------------

// 1 when the current OpenGL driver lists the extension `name` (non-empty), else 0.
int check_extension(const char *name);
// 1 when `name` is one whole word of the space-separated `list`, else 0: a name
// never matches as the prefix of a longer word.
int extension_in_list(const char *list, const char *name);
// Logs ("OpenGL: 0x%x") and clears every pending OpenGL error, in the driver's order.
void check_gl_errors__(void);

// ---- Sizes -----------------------------------------------------------------

// Smallest power of two that is >= number and >= 2; number must not exceed 2^31.
unsigned int nearest_pow2(unsigned int number);
