// Native step functions. Both reach the object through the native accessors,
// so they work for bodies and cameras alike.
#include "stepfunc.h"

#include <cfloat>
#include <cmath>

#include "body.h"
#include "camera.h"
#include "eapi_C.h"
#include "eapi_check.h"
#include "log.h"
#include "misc.h"
#include "os.h"
#include "util_lua.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

#define SRC_PATH "src/stepfunc"
#define L_ASSERT(L, cond, detail, ...)                                                             \
    L_ASSERT_TEXT(L, SRC_PATH, #cond, cond, detail, ##__VA_ARGS__)

// ---- Static helpers --------------------------------------------------------

// v within +-FLT_MAX (v is never NaN here: every operand is finite).
static inline float clamp_finite(float v)
{
    return v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : v;
}

// ---- Step functions --------------------------------------------------------

void stepfunc_std(lua_State * /*L*/, void *obj, intptr_t /*data*/)
{
    // The object is checked once; the rest is what GetPos/GetVel/GetAcc,
    // SetVel and SetPos do for a body or a camera.
    Camera *cam = nullptr;
    Body *b = static_cast<Body *>(obj);
    // A live body passes every check at once; anything else takes the checked path.
    if (!is_live_body(obj))
        b = C_motion_body(obj, &cam);
    const float dt = b->world->step_sec;
    vect_f pos = body_pos(b);
    vect_f vel = b->vel;
    const vect_f acc = b->acc;
    // Held finite: a body pushed on for long enough stops at the largest
    // float rather than turning infinite (and its differences NaN).
    vel.x = clamp_finite(acc.x * dt + vel.x);
    vel.y = clamp_finite(acc.y * dt + vel.y);
    b->vel = vel;
    pos.x = clamp_finite(vel.x * dt + pos.x);
    pos.y = clamp_finite(vel.y * dt + pos.y);
    if (cam != nullptr)
        cam_set_pos(cam, pos);
    else
        body_set_pos(b, pos);
}

// Element i of the table on top of the stack as a number, or `def` when nil.
static float table_number(lua_State *L, int i, float def)
{
    lua_rawgeti(L, -1, i);
    float value = lua_isnil(L, -1) ? def : static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

void stepfunc_rot(lua_State *L, void *body, intptr_t data)
{
    const float dt = GetWorld(body)->step_sec;
    vect_f pos = GetPos(body);
    vect_f vel = GetVel(body);
    vect_f acc = GetAcc(body);

    if (acc.y == 0.0f) {
        acc.x = std::sqrt(pos.x * pos.x + pos.y * pos.y);
        if (acc.x == 0.0f)
            log_warn("stdfunc_rot: zero distance to parent.");
        int top = lua_gettop(L);
        lua_getglobal(L, "eapi");
        lua_getfield(L, -1, "idToObjectMap");
        lua_pushinteger(L, static_cast<lua_Integer>(data));
        lua_gettable(L, -2);
        L_ASSERT(L, lua_istable(L, -1),
                 "Orbit arguments must be a table {speed, start speed, factor}.");
        vel.y = table_number(L, 1, 0.0f);
        vel.x = table_number(L, 2, 0.0f);
        acc.y = table_number(L, 3, 1.0f);
        L_ASSERT(L, acc.y > 0.0 && acc.y <= 1.0, "Acceleration multiplier out of range.");
        SetAcc(body, acc);
        lua_settop(L, top);
    }

    // A body at its parent's origin has no orbit: it stays there.
    if (!(acc.x > 0.0f))
        return;
    // Moved off its orbit (SetPos), the body goes on from the nearest point of it.
    const float c = pos.x / acc.x;
    float angle = geom_acosf(c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c);
    if (pos.y < 0)
        angle = static_cast<float>(2.0 * M_PI - static_cast<double>(angle));
    vel.x = vel.x + (vel.y - vel.x) * acc.y;
    angle = angle + vel.x * dt;
    const vect_f next = {geom_cosf(angle) * acc.x, geom_sinf(angle) * acc.x};
    // A speed run up beyond the float range gives no angle: the body stays.
    if (!std::isfinite(next.x) || !std::isfinite(next.y))
        return;
    SetVel(body, vel);
    SetPos(body, next);
}

void stepfunc_std_if_none(Body *b)
{
    if (b->step_func == 0)
        body_set_step(b, reinterpret_cast<intptr_t>(stepfunc_std), 0, true);
}

void stepfunc_set_vel(Body *b, vect_f vel)
{
    b->vel = vel;
    stepfunc_std_if_none(b);
}

void stepfunc_set_acc(Body *b, vect_f acc)
{
    b->acc = acc;
    stepfunc_std_if_none(b);
}
