// Script input that used to crash the engine, stop it on an internal check or
// leave NaN in its state: stale handles, a world's static body where a moving
// body is needed, coordinates beyond the integer boxes, bad animation and
// orbit arguments, uncallable callbacks, a support library without its
// dispatcher, and body trees deeper than the call stack.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "eapi_fixture.h"
#include "fatal_trap.h"

namespace
{

bool contains(const std::string &s, const std::string &part)
{
    return s.find(part) != std::string::npos;
}

} // namespace

using BadInput = EapiFixture;

// ---- Stale handles -----------------------------------------------------------

TEST_F(BadInput, HandlesOfADestroyedWorldFailTheirChecksInEveryFunction)
{
    ok(WORLD_AND_BODY);
    ok("sb = eapi.GetBody(w) cam = eapi.NewCamera(w) eapi.Destroy(w)");
    // The static body keeps its tag (the world record lives to the end of the
    // frame): each function must test its world too.
    const struct {
        const char *call;
        const char *expect; // part of the message
    } cases[] = {
        {"eapi.GetDeltaPos(sb)", "failed: Invalid World object"},
        {"eapi.GetPrevPos(sb)", "failed: Invalid World object"},
        {"eapi.GetPos(sb)", "failed: Invalid World object"},
        {"eapi.GetTime(sb)", "failed: Invalid World object"},
        {"eapi.SetVel(sb, {1, 0})", "failed: Invalid World object"},
        {"eapi.__SetStepC(sb, eapi.STEPFUNC_STD)", "failed: Invalid World object"},
        // Cameras and bodies under the static body are freed with the world.
        {"eapi.Enable(cam)", "Unexpected object type: (destroyed?)."},
        {"eapi.Disable(cam)", "Unexpected object type: (destroyed?)."},
        {"eapi.NextCamera(cam)", "failed: Invalid Camera object"},
        {"eapi.GetDeltaPos(b)", "Unexpected object type: (destroyed?)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(contains(err(c.call), c.expect)) << err(c.call);
    }
}

// ---- A world's static body -----------------------------------------------------

TEST_F(BadInput, AWorldsStaticBodyIsNotGivenMotion)
{
    ok(WORLD_AND_BODY);
    for (const char *call : {
             "eapi.SetVel(eapi.GetBody(w), {1, 0})",
             "eapi.SetAcc(eapi.GetBody(w), {1, 0})",
             "eapi.SetVelX(eapi.GetBody(w), 1)",
             "eapi.SetVelY(eapi.GetBody(w), 1)",
             "eapi.SetStepC(w, eapi.STEPFUNC_STD)",
             "eapi.__SetStepC(w, eapi.STEPFUNC_STD)",
             "eapi.SetStepC(eapi.GetBody(w), eapi.STEPFUNC_ROT, {1, 0, 1})",
         }) {
        SCOPED_TRACE(call);
        EXPECT_EQ(err(call).rfind("t:1: ", 0), 0u);
        EXPECT_TRUE(contains(err(call), "failed: A world's static body cannot be moved."));
    }
    // Nothing was installed that the next step would trip over.
    EXPECT_EQ(ok("return eapi.__GetStep(w)"), "nil 0");
    step("w", 2);
    // A world keeps taking script step functions.
    ok("eapi.SetStep(w, function() end)");
    step("w");
}

// ---- Coordinates ---------------------------------------------------------------

// A world whose grid covers the whole coordinate range, and a body "b" in it.
constexpr const char *WIDE_WORLD =
    "w = eapi.NewWorld('w', 20, {l=-2^30+1, r=2^30-1, b=-2^30+1, t=2^30-1}, 2^22)\n"
    "b = eapi.NewBody(w, {0, 0})\n";

TEST_F(BadInput, CoordinatesBeyondTheRangeAreRefusedAtTheCall)
{
    ok(WIDE_WORLD);
    ok("cam = eapi.NewCamera(w) t = eapi.NewTile(b, nil, {4, 4})\n"
       "s = eapi.NewShape(b, nil, {l=0, r=10, b=0, t=10}, 'g')");
    const char *const refused[] = {
        "eapi.SetPos(cam, {0, 2147483648})",
        "eapi.SetPos(b, {1e10, 0})",
        "eapi.SetPos(t, {-3.4e38, 0})",
        "eapi.SetPosX(b, 1073741824)",
        "eapi.SetPosY(cam, -2^31)",
        "eapi.SetPosCentered(t, {0, 1e30})",
        "eapi.NewBody(w, {3.4e38, 0})",
        "eapi.NewCamera(w, {0, 1e12})",
        "eapi.NewTile(b, {0, 2^40}, {1, 1})",
        "eapi.NewShape(b, {4294967296, 0}, {l=0, r=10, b=0, t=10}, 'g')",
        "eapi.NewShape(b, nil, {l=0, r=1e308, b=0, t=10}, 'g')",
        "eapi.AnimatePos(b, eapi.ANIM_CLAMP, {2^31, 0}, 1)",
        "eapi.SetBoundary(cam, {l=-1e12, r=1e12, b=-10, t=10000})",
        "eapi.NewWorld('v', 10, {l=-2^31, r=0, b=0, t=10}, 64)",
        "eapi.NewCamera(w, nil, nil, {l=0, r=2^31, b=480, t=0})",
        // A shape moves by the amount: its rectangle must stay in range.
        "eapi.SetPos(s, {0, 2e9})",
        // Far out, the float sums of a rectangle's edges meet.
        "eapi.NewShape(b, {1e9, 0}, {l=0, r=10, b=0, t=10}, 'g')",
    };
    for (const char *call : refused) {
        SCOPED_TRACE(call);
        const std::string e = err(call);
        EXPECT_EQ(e.rfind("t:1: Assertion `", 0), 0u) << e;
        EXPECT_TRUE(contains(e, "out of range") || contains(e, "is empty")) << e;
    }
    // Moving a shape twice by 2^29 fits once, not twice; its rectangle never wraps.
    ok("eapi.SetPos(s, {0, 2^29})");
    EXPECT_TRUE(contains(err("eapi.SetPos(s, {0, 2^29})"), "out of range"));
    const BB r = shape_def(global<Shape>("s")).rect;
    EXPECT_EQ(r.b, 1 << 29);
    EXPECT_EQ(r.t, (1 << 29) + 10);
    // Positions are single floats: the largest below the end of the range is
    // accepted, the next one (2^30) is not.
    EXPECT_EQ(ok("eapi.SetPos(b, {1073741760, -1073741760}) local p = eapi.GetPos(b) "
                 "return p.x, p.y"),
              "1073741760 -1073741760");
    EXPECT_EQ(err("eapi.SetPos(b, {2^30 - 1, 0})"),
              "t:1: Assertion `coord_fits(pos.x) && coord_fits(pos.y)` failed: Coordinates "
              "(1073741824, 0) out of range: each must round to a whole unit within +-1073741823.");
}

TEST_F(BadInput, BoxesBuiltInsideTheEngineStopAtTheEndsOfTheRange)
{
    ok(WIDE_WORLD);
    ok("a = eapi.NewBody(w, {1e9, -1e9}) c = eapi.NewBody(a, {1e9, -1e9})\n"
       "s = eapi.NewShape(c, nil, {l=-5, r=5, b=-5, t=5}, 'g')\n"
       "r = eapi.NewBody(w, {0, 0}) eapi.SetVel(r, {3e38, -3e38}) eapi.SetAcc(r, {3e38, -3e38})\n"
       "q = eapi.NewShape(r, nil, {l=0, r=10, b=0, t=10}, 'g')");
    // Summed, the chain's positions lie beyond the range: the shape's boxes
    // stop at its ends and stay valid.
    Shape *s = global<Shape>("s");
    EXPECT_EQ(s->go.area.r, COORD_MAX);
    EXPECT_EQ(s->go.area.b, -COORD_MAX);
    EXPECT_TRUE(bb_valid(s->go.area));
    ok("eapi.AnimatePos(a, eapi.ANIM_LOOP, {-1e9, -1e9}, 1)");
    EXPECT_TRUE(bb_valid(s->go.area));
    // A body pushed on and on: its position stops at the largest float and
    // its shape's box at the end of the range, with no NaN on the way.
    step("w", 20);
    Shape *q = global<Shape>("q");
    EXPECT_EQ(q->go.area.r, COORD_MAX);
    EXPECT_EQ(q->go.area.b, -COORD_MAX);
    EXPECT_EQ(ok("local p, d = eapi.GetPos(r), eapi.GetDeltaPos(r) "
                 "return p.x == p.x and p.y == p.y, d.x == d.x and d.y == d.y, "
                 "p.x > 1e38 and p.x < math.huge"),
              "true true true");
}

// ---- NaN -------------------------------------------------------------------------

TEST_F(BadInput, AnimationsThatWouldGiveNaNAreRefused)
{
    ok(WORLD_AND_BODY);
    ok("t = eapi.NewTile(b, nil, {4, 4})");
    const struct {
        const char *call;
        const char *expect;
    } cases[] = {
        {"eapi.AnimatePos(b, eapi.ANIM_LOOP, {10, 10}, 0)",
         "failed: A looping animation needs a positive duration, got 0.00."},
        {"eapi.AnimatePos(t, eapi.ANIM_REVERSE_LOOP, {10, 10}, -1)",
         "failed: A looping animation needs a positive duration, got -1.00."},
        {"eapi.AnimatePos(t, 8, {10, 10}, 1)", "failed: Invalid animation type: (8)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(contains(err(c.call), c.expect)) << err(c.call);
    }
    // A clamped animation of length 0 is at its end at once.
    ok("eapi.AnimatePos(b, eapi.ANIM_CLAMP, {10, 20}, 0)");
    step("w");
    EXPECT_EQ(ok("local p = eapi.GetPos(b) return p.x, p.y"), "10 20");
}

TEST_F(BadInput, AnOrbitWithoutARadiusOrLeftByItsBodyGivesNoNaN)
{
    ok(WORLD_AND_BODY);
    // At the parent's origin: no orbit, the body stays.
    ok("c = eapi.NewBody(b, {0, 0}) eapi.SetStepC(c, eapi.STEPFUNC_ROT, {1})\n"
       "s = eapi.NewShape(c, nil, {l=-1, r=1, b=-1, t=1}, 'g')");
    step("w", 3);
    EXPECT_EQ(ok("local p = eapi.GetPos(c) return p.x, p.y"), "0 0");
    // Moved off its radius (10) to 30: it goes on along its orbit.
    ok("d = eapi.NewBody(b, {10, 0}) eapi.SetStepC(d, eapi.STEPFUNC_ROT, {1, 1, 1})");
    step("w");
    ok("eapi.SetPos(d, {30, 0})");
    step("w", 5);
    EXPECT_EQ(ok("local p = eapi.GetPos(d) "
                 "return string.format('%.3f', math.sqrt(p.x * p.x + p.y * p.y))"),
              "10.000");
    // An approach factor run up through SetAcc makes the angular speed
    // overflow: the body stays where it was.
    ok("eapi.SetVel(d, {3e38, 3e38}) eapi.SetAcc(d, {10, 1})");
    step("w", 3);
    EXPECT_EQ(ok("local p = eapi.GetPos(d) return p.x == p.x and p.y == p.y"), "true");
}

// ---- Checked at the call -----------------------------------------------------------

TEST_F(BadInput, OrbitArgumentsAreCheckedWhenGiven)
{
    ok(WORLD_AND_BODY);
    const struct {
        const char *call;
        const char *expect;
    } cases[] = {
        {"eapi.SetStepC(b, eapi.STEPFUNC_ROT)",
         "t:1: Orbit arguments must be a table {speed, start speed, factor}, got nil."},
        // The factor's condition and message are those of the step it protects.
        {"eapi.SetStepC(b, eapi.STEPFUNC_ROT, {1, 0, 2})",
         "t:1: Assertion `acc.y > 0.0 && acc.y <= 1.0` failed: Acceleration multiplier out of "
         "range."},
        {"eapi.SetStepC(b, eapi.STEPFUNC_ROT, {0/0})",
         "t:1: Orbit argument 1 must be a finite number"},
        {"eapi.SetStepC(b, eapi.STEPFUNC_ROT, {1, 'x'})",
         "t:1: Orbit argument 2 must be a finite number"},
        // The raw function checks a table it is given an id of, and refuses no id.
        {"eapi.__SetStepC(b, eapi.STEPFUNC_ROT)",
         "t:1: Assertion `lua_istable(L, -1)` failed: Orbit arguments must be a table"},
        {"eapi.__SetStepC(b, eapi.STEPFUNC_ROT, eapi.__NewId(5))",
         "t:1: Assertion `lua_istable(L, -1)` failed: Orbit arguments must be a table"},
        {"eapi.__SetStepC(b, eapi.STEPFUNC_ROT, eapi.__NewId({1, 2, 1.5}))",
         "t:1: Assertion `acc.y > 0.0 && acc.y <= 1.0` failed: Acceleration multiplier out of "
         "range."},
        {"eapi.__SetStepC(b, eapi.STEPFUNC_ROT, eapi.__NewId({1, 1/0}))",
         "failed: Orbit argument 2 must be a finite number, got `number`."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(contains(err(c.call), c.expect)) << err(c.call);
    }
    // The factor refused goes on a line of its own.
    err("eapi.SetStepC(b, eapi.STEPFUNC_ROT, {1, 0, 1.5})");
    EXPECT_TRUE(contains(log, "Orbit factor 1.5: it must be above 0 and at most 1.\n")) << log;
    EXPECT_EQ(ok("return eapi.__GetStep(b)"), "nil 0");
    ok("eapi.SetStepC(b, eapi.STEPFUNC_ROT, {1, 0, 0.5})");
    step("w");
}

TEST_F(BadInput, CallbacksMustBeCallableWhenGiven)
{
    ok(WORLD_AND_BODY);
    for (const char *call :
         {"eapi.SetStep(b, {})", "eapi.SetAfterStep(b, setmetatable({}, {}))",
          "eapi.AddTimer(b, 1, {})", "eapi.BindKeyboard({})", "eapi.Collide(w, 'a', 'b', {})"}) {
        SCOPED_TRACE(call);
        const std::string e = err(call);
        EXPECT_EQ(e.rfind("t:1: ", 0), 0u) << e;
        EXPECT_TRUE(contains(e, "must be a function, got table.")) << e;
    }
    EXPECT_EQ(ok("return ids()"), "0");
    // A table with __call is a function as far as callbacks go.
    ok("n = 0 eapi.SetStep(b, setmetatable({}, {__call = function() n = n + 1 end}))");
    step("w", 2);
    EXPECT_EQ(ok("return n"), "2");
}

// ---- Start-up ----------------------------------------------------------------------

TEST(BadSupportLibrary, WithoutTheDispatcherStartUpStopsNamingIt)
{
    char dir[] = "/tmp/pomyl_eapi_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/eapi.lua";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("eapi.idToObjectMap = {}\n", f);
    fclose(f);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    log_open(nullptr);
    lua_State *L = script_state_new();
    EXPECT_FATAL(script_state_open(L, eapi_register),
                 "^\\[ERROR\\] eapi\\.lua must define the function eapi\\.__CallFunc \\(the engine "
                 "calls every script callback through it\\), but it is nil\\.");
    lua_close(L);
    L_state = nullptr;
    EXPECT_EQ(chdir(cwd), 0);
    remove(file.c_str());
    rmdir(dir);
}

// ---- Deep trees --------------------------------------------------------------------

class DeepTree : public SimFixture
{
};

// A chain far deeper than the call stack holds in recursive walks: moving its
// root, stepping its world and destroying it walk it without recursion.
TEST_F(DeepTree, AChainAsDeepAsThePoolIsMovedSteppedAndDestroyed)
{
    constexpr unsigned DEPTH = 200000;
    test_pools_init(DEPTH + 100);
    World *w = new_world(20, BB{-COORD_MAX, COORD_MAX, -COORD_MAX, COORD_MAX}, 1 << 22);
    Group *g = group_get(w, "g");
    Body *root = body_new(&w->static_body, vect_f{0, 0}, 0);
    Body *b = root;
    for (unsigned i = 1; i < DEPTH; i++)
        b = body_new(b, vect_f{1, 0}, 0);
    ShapeDef def;
    def.rect = BB{0, 2, 0, 2};
    Shape *s = shape_new(b, g, SHAPE_RECTANGLE, def);
    shape_new(root, g, SHAPE_RECTANGLE, def);
    EXPECT_EQ(s->go.area.l, static_cast<int>(DEPTH - 1));

    body_set_pos(root, vect_f{10, 5});
    EXPECT_EQ(s->go.area.l, static_cast<int>(DEPTH - 1 + 10));
    EXPECT_EQ(s->go.area.b, 5);
    body_anim_pos(root, ANIM_CLAMP, vect_f{20, 5}, 1.0f, 0.0f);
    EXPECT_EQ(s->go.area.r, static_cast<int>(DEPTH + 1 + 20));

    world_step(w, L);
    EXPECT_EQ(g_num_active_bodies, DEPTH);
    EXPECT_EQ(g_active_bodies[DEPTH - 1], b);

    body_free(root);
    EXPECT_EQ(in_use(&mp_body), 0u);
    EXPECT_EQ(in_use(&mp_shape), 0u);
    EXPECT_EQ(w->grid.num_objects, 0u);
}
