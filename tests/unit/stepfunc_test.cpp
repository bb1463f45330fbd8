// The native step functions, run through real world steps.
#include "sim_fixture.h"

#include <cmath>
#include <pthread.h>

#include "eapi_C.h"
#include "stepfunc.h"
#include "fatal_trap.h"

using StepFuncTest = SimFixture;

// Attaches a native step function by writing the body's fields directly. The function's address is
// stored as an integer, so BODY_STEP_C must be set with it to mark it as native code. The flag is
// OR-ed in to keep the body's other flags. What `data` means depends on `f`: for stepfunc_rot it
// is the key of an argument table in eapi.idToObjectMap.
static void use_stepfunc(Body *b, StepFunction f, intptr_t data = 0)
{
    b->step_func = reinterpret_cast<intptr_t>(f);
    b->step_cb_data = data;
    b->flags |= BODY_STEP_C;
}

TEST_F(StepFuncTest, StandardMotionIntegratesVelocityThenPosition)
{
    // A step of 500 ms makes the time factor 0.5. Velocity is updated first, 0 - 20 * 0.5 = -10,
    // and the position then moves by the new value, -10 * 0.5 = -5. In the opposite order y would
    // still be 0 after the first step.
    World *w = new_world(500);
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    b->vel = {10, 0};
    b->acc = {0, -20};
    use_stepfunc(b, stepfunc_std);
    world_step(w, L);
    EXPECT_FLOAT_EQ(b->vel.y, -10);
    EXPECT_FLOAT_EQ(body_pos(b).x, 5);
    EXPECT_FLOAT_EQ(body_pos(b).y, -5);
    world_step(w, L);
    EXPECT_FLOAT_EQ(b->vel.y, -20);
    EXPECT_FLOAT_EQ(body_pos(b).x, 10);
    EXPECT_FLOAT_EQ(body_pos(b).y, -15);
}

TEST_F(StepFuncTest, StandardMotionOfACameraRespectsItsBox)
{
    World *w = new_world(500);
    Camera *cam = cam_new(w, {320, 240}, BB{0, 320, 240, 0});
    cam_insert(cam);
    cam->box = BB{0, 1000, 0, 800};
    cam_set_pos(cam, {500, 400});
    cam->body.vel = {2000, 0};
    use_stepfunc(&cam->body, stepfunc_std);
    world_step(w, L);
    // Unbounded, the camera would reach 500 + 2000 * 0.5 = 1500. Its view is 320 wide, so the
    // centre stops half a view before the box's right edge: 1000 - 160 = 840.
    EXPECT_FLOAT_EQ(body_pos(&cam->body).x, 840);
}

TEST_F(StepFuncTest, OrbitStartsFromItsArgumentTable)
{
    World *w = new_world(500);
    Body *b = body_new(&w->static_body, {10, 0}, 0);
    // With only a target speed in the table, the orbit runs at that speed from the first step: π *
    // 0.5 s is a quarter turn, from (10, 0) to (0, 10).
    run_lua("eapi.idToObjectMap[4] = {math.pi}");
    use_stepfunc(b, stepfunc_rot, 4);
    world_step(w, L);
    vect_f p = body_pos(b);
    EXPECT_NEAR(p.x, 0, 1e-4);
    EXPECT_NEAR(p.y, 10, 1e-4);
    // The orbit reuses the motion fields: acc.x holds the radius and vel.x the angular speed.
    EXPECT_FLOAT_EQ(b->acc.x, 10);
    EXPECT_FLOAT_EQ(b->vel.x, static_cast<float>(M_PI));
    EXPECT_EQ(lua_gettop(L), 3); // the script stack is restored
}

TEST_F(StepFuncTest, OrbitSpeedApproachesTargetAndContinuesBelowParent)
{
    World *w = new_world(500);
    Body *b = body_new(&w->static_body, {0, -10}, 0);
    run_lua("eapi.idToObjectMap[4] = {4, 0, 0.5}");
    use_stepfunc(b, stepfunc_rot, 4);
    // Target 4, start 0, factor 0.5: each step closes half of the remaining gap, giving 0 + 2, 2 +
    // 1 and 3 + 0.5.
    const float expected[] = {2, 3, 3.5f};
    for (float speed : expected) {
        world_step(w, L);
        EXPECT_FLOAT_EQ(b->vel.x, speed);
    }
    // Starting at angle 3π/2 (below the parent) and turning by 1, 1.5, 1.75.
    float angle = static_cast<float>(1.5 * M_PI) + 0.5f * (2 + 3 + 3.5f);
    vect_f p = body_pos(b);
    EXPECT_NEAR(p.x, 10 * std::cos(angle), 1e-3);
    EXPECT_NEAR(p.y, 10 * std::sin(angle), 1e-3);
}

// Bundles both arguments because a pthread entry point receives a single pointer.
struct StepArgs {
    World *w;
    lua_State *L;
};

// Steps on a thread of its own: no test harness frame can catch the script
// error there, so it ends the process the way it does in the engine.
static void step_on_bare_thread(World *w, lua_State *L)
{
    StepArgs args{w, L};
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void *p) -> void * {
            auto *a = static_cast<StepArgs *>(p);
            world_step(a->w, a->L);
            return nullptr;
        },
        &args);
    // The join also keeps `args`, a local of this function, alive for as long as the thread reads
    // it.
    pthread_join(thread, nullptr);
}

TEST_F(StepFuncTest, OrbitFactorOutOfRangeIsAScriptError)
{
    // One value on either side of the accepted range, which excludes 0 and includes 1.
    for (const char *factor : {"1.5", "-1"}) {
        World *w = new_world(500);
        Body *b = body_new(&w->static_body, {10, 0}, 0);
        run_lua(std::string("eapi.idToObjectMap[4] = {1, 0, ") + factor + "}");
        use_stepfunc(b, stepfunc_rot, 4);
        // The statement runs in a child process, so the exit leaves this process alive to try the
        // next factor.
        EXPECT_EXIT(step_on_bare_thread(w, L), testing::ExitedWithCode(1),
                    "Assertion failed in src/stepfunc:[0-9]+\n.*Assertion `acc.y > 0.0 && "
                    "acc.y <= 1.0` failed: Acceleration multiplier out of range\\.");
    }
}

TEST_F(StepFuncTest, AccessorsRefuseOtherKindsAndDeadObjects)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    Tile *t = tile_new(b, {0, 0}, {1, 1}, 0, 0);
    EXPECT_FATAL(GetVel(t), "\\[ERROR\\] Unexpected object type: Tile\\.");
    EXPECT_FATAL(SetVelX(w, 1), "Unexpected object type: World\\.");
    Body *gone = body_new(&w->static_body, {0, 0}, 0);
    body_free(gone);
    EXPECT_FATAL(GetPos(gone), "Unexpected object type: \\(destroyed\\?\\)\\.");
    // A world marked killed fails the body's world check, in the native form.
    w->killme = 1;
    EXPECT_FATAL(GetPos(b),
                 "\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n"
                 "\\[ERROR\\] Assertion \\(\\(\\(\\(\\(Body \\*\\)\\(obj\\)\\)->world\\) && "
                 ".*!\\(\\(World \\*\\)\\(\\(\\(Body \\*\\)\\(obj\\)\\)->world\\)\\)->killme\\)\\) "
                 "failed: Invalid World object; looks more like `World`\\.");
    // The mark is taken back so that it does not outlast this one check.
    w->killme = 0;
}
