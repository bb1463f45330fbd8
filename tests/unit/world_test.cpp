// The world step: phase order, who takes part, and callbacks that change the
// world while it steps.
#include "sim_fixture.h"
#include "stepfunc.h"
#include "fatal_trap.h"

using WorldTest = SimFixture;

// Native callbacks that name their object in the event log.
static std::string name_of(void *obj)
{
    // The type is read through an int pointer before the real type is known, so this relies on
    // both Camera and Body starting with their type field. Anything that is not a camera is
    // treated as a Body.
    if (*static_cast<int *>(obj) == OBJTYPE_CAMERA)
        return "cam";
    return "body" + std::to_string(static_cast<Body *>(obj)->step_cb_data);
}

// The callbacks are stored as plain intptr_t, so the compiler cannot check their signatures
// against what the world calls; a change to either side must be matched by hand.
static void on_step(lua_State *, void *obj, intptr_t)
{
    events().push_back("step:" + name_of(obj));
}

static void on_afterstep(lua_State *, void *obj, intptr_t)
{
    events().push_back("after:" + name_of(obj));
}

static void on_timer(void *owner, intptr_t)
{
    events().push_back("timer:" + name_of(owner));
}

// Logs no names, because a collision callback gets shapes rather than an object name_of can read;
// tests count the "collide" entries instead.
static int on_collision(Shape *, Shape *, int, BB *, intptr_t)
{
    events().push_back("collide");
    return 0;
}

// Gives b native step and after-step callbacks and a due timer set on `owner`
// (b itself unless given); `id` names it.
static void instrument(Body *b, int id, void *owner = nullptr)
{
    b->step_func = reinterpret_cast<intptr_t>(on_step);
    b->afterstep_func = reinterpret_cast<intptr_t>(on_afterstep);
    // These flags mark the stored integers as native function pointers; without them the two
    // callbacks above would not be run as such.
    b->flags |= BODY_STEP_C | BODY_AFTERSTEP_C;
    b->step_cb_data = id;
    // A delay of 0 makes the timer due in the first step that processes its owner, so a missing
    // "timer:" entry means the owner was left out.
    body_add_timer(b, owner != nullptr ? owner : b, 0, OBJTYPE_TIMER_C,
                   reinterpret_cast<intptr_t>(on_timer), 0);
}

TEST_F(WorldTest, NewWorldStepsAtItsOwnRate)
{
    testing::internal::CaptureStderr();
    World *w = world_new("arena", 20, BB{0, 100, 0, 100}, 10, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Create world 'arena'\n");
    // The step length is given in milliseconds and kept in seconds: 20 / 1000 = 0.02.
    EXPECT_FLOAT_EQ(w->step_sec, 0.02f);
    EXPECT_EQ(w->next_group_id, 1u);
    EXPECT_EQ(w->static_body.world, w);
    EXPECT_EQ(w->trace_skip, 3u);
}

TEST_F(WorldTest, PhasesRunInOrderOverStaticBodyBodiesAndCameras)
{
    World *w = new_world();
    instrument(&w->static_body, 0);
    Body *b1 = body_new(&w->static_body, {0, 0}, 0);
    Body *b2 = body_new(b1, {0, 0}, 0);
    Body *b3 = body_new(&w->static_body, {0, 0}, 0);
    instrument(b1, 1);
    instrument(b2, 2);
    instrument(b3, 3);
    Camera *cam = cam_new(w, {320, 240}, BB{0, 320, 240, 0});
    cam_insert(cam);
    // The timer is owned by the camera, not by its body, so on_timer reads a camera type and logs
    // "timer:cam". The id 9 therefore does not show up in the expected events.
    instrument(&cam->body, 9, cam);
    Group *g = group_get(w, "g");
    group_set_handler(w, g, g, HANDLER_C, reinterpret_cast<intptr_t>(on_collision), 0, 0, 0);
    shape_new(b1, g, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
    // The boxes overlap from 5 to 10 on both axes. Both shapes are in g, which is handled against
    // itself, so each finds the other and the pair is reported twice.
    shape_new(b3, g, SHAPE_RECTANGLE, ShapeDef{BB{5, 15, 5, 15}});

    events().clear();
    world_step(w, L);
    // Each phase finishes for all objects before the next begins: steps, timers, collisions, then
    // after-steps. Within a phase the static body comes first and the camera last.
    EXPECT_EQ(events(),
              (std::vector<std::string>{
                  "step:body0", "step:body1", "step:body2", "step:body3", "step:cam", "timer:body0",
                  "timer:body1", "timer:body2", "timer:body3", "timer:cam", "collide", "collide",
                  "after:body0", "after:body1", "after:body2", "after:body3", "after:cam"}));
}

TEST_F(WorldTest, PausedWorldChangesNothing)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    instrument(b, 1);
    w->paused = 1;
    events().clear();
    // The timer is already due, so even one step that got past the pause would leave an event.
    for (int i = 0; i < 10; i++)
        world_step(w, L);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(b->step, 0u);
    EXPECT_EQ(w->static_body.step, 0u);
}

// Kept at file scope because a lambda that becomes a plain function pointer cannot capture locals;
// the tests below share state with their callbacks the same way.
static Body *spawned;

TEST_F(WorldTest, BodiesCreatedDuringAStepJoinFromTheNextStep)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    // The unary plus turns the lambda into a function pointer, which reinterpret_cast needs.
    b->step_func = reinterpret_cast<intptr_t>(+[](lua_State *, void *obj, intptr_t) {
        Body *self = static_cast<Body *>(obj);
        // Spawns only once, so the second step does not replace the body whose step count is being
        // checked.
        if (spawned == nullptr)
            spawned = body_new(&self->world->static_body, {0, 0}, 0);
    });
    b->flags |= BODY_STEP_C;
    spawned = nullptr;
    world_step(w, L);
    ASSERT_NE(spawned, nullptr);
    // Still 0 although the body was added while its siblings were being stepped: the newcomer is
    // not picked up midway.
    EXPECT_EQ(spawned->step, 0u);
    world_step(w, L);
    EXPECT_EQ(spawned->step, 1u);
}

static Body *doomed;

TEST_F(WorldTest, BodyDestroyedByEarlierCallbackIsSkipped)
{
    World *w = new_world();
    Body *killer = body_new(&w->static_body, {0, 0}, 0);
    doomed = body_new(&w->static_body, {0, 0}, 0);
    instrument(doomed, 2);
    // The killer was created before its victim and so steps first. It frees the victim on every
    // call, so this world must be stepped only once.
    killer->step_func =
        reinterpret_cast<intptr_t>(+[](lua_State *, void *, intptr_t) { body_free(doomed); });
    killer->flags |= BODY_STEP_C;
    events().clear();
    world_step(w, L);
    // The killer logs nothing itself, so an empty log shows that the freed body's step, timer and
    // after-step were all dropped.
    EXPECT_TRUE(events().empty());
}

TEST_F(WorldTest, PausedBodyLeavesOutItsShapesButNotItsChildren)
{
    World *w = new_world();
    Body *paused = body_new(&w->static_body, {0, 0}, 0);
    Body *child = body_new(paused, {0, 0}, 0);
    instrument(child, 5);
    Group *a = group_get(w, "a");
    Group *b = group_get(w, "b");
    group_set_handler(w, a, b, HANDLER_C, reinterpret_cast<intptr_t>(on_collision), 0, 0, 0);
    shape_new(paused, a, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
    Shape *sc = shape_new(child, a, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
    // Group b is only ever the second group: its shapes are never active.
    shape_new(body_new(&w->static_body, {0, 0}, 0), b, SHAPE_RECTANGLE, ShapeDef{BB{0, 5, 0, 5}});
    body_pause(paused);
    events().clear();
    world_step(w, L);
    EXPECT_EQ(paused->step, 0u);
    EXPECT_EQ(child->step, 1u);
    // Only the child's shape counts: the paused parent's is left out, although it would overlap
    // the b shape just as well. That is also why a single "collide" is expected below.
    EXPECT_EQ(g_num_active_shapes, 1u);
    EXPECT_EQ(g_active_shapes[0], sc);
    EXPECT_EQ(g_num_active_bodies, 2u); // the child and the b-group body
    EXPECT_EQ(events(),
              (std::vector<std::string>{"step:body5", "timer:body5", "collide", "after:body5"}));
}

TEST_F(WorldTest, DisabledCameraBodyIsNotSteppedButItsChildrenAre)
{
    World *w = new_world();
    Camera *cam = cam_new(w, {320, 240}, BB{0, 320, 240, 0});
    cam_insert(cam);
    instrument(&cam->body, 9);
    Body *under = body_new(&cam->body, {0, 0}, 0);
    body_set_pos(&cam->body, {3, 4});
    cam->disabled = 1;
    events().clear();
    world_step(w, L);
    EXPECT_EQ(cam->body.step, 0u);
    EXPECT_EQ(under->step, 1u);
    // The body was moved to x = 3 before the step, so a save would have changed this from its
    // initial 0.
    EXPECT_FLOAT_EQ(cam->body.prevstep_pos.x, 0); // not saved while disabled
    EXPECT_TRUE(events().empty());
    cam->disabled = 0;
    world_step(w, L);
    EXPECT_FLOAT_EQ(cam->body.prevstep_pos.x, 3);
}

TEST_F(WorldTest, EveryBodyStepsBeyondFourThousand)
{
    World *w = new_world();
    std::vector<Body *> bodies;
    for (int i = 0; i < 6000; i++)
        bodies.push_back(body_new(&w->static_body, {0, 0}, 0));
    world_step(w, L);
    // ASSERT rather than EXPECT stops at the first body missed instead of reporting thousands of
    // failures.
    for (Body *b : bodies)
        ASSERT_EQ(b->step, 1u);
    // The static body is stepped too but is not part of this count.
    EXPECT_EQ(g_num_active_bodies, 6000u);
}

TEST_F(WorldTest, KillRemovesOnlyItsOwnCamerasAndReleaseLogs)
{
    World *w1 = new_world();
    World *w2 = new_world();
    Camera *c1 = cam_new(w1, {10, 10}, BB{0, 10, 10, 0});
    cam_insert(c1);
    Camera *c2 = cam_new(w2, {10, 10}, BB{0, 10, 10, 0});
    cam_insert(c2);
    // A second camera of w1, inserted after w2's, so the kill has to remove more than one entry
    // and keep the one that belongs to another world.
    Camera *c3 = cam_new(w1, {10, 10}, BB{0, 10, 10, 0});
    cam_insert(c3);
    body_new(&w1->static_body, {0, 0}, 0);
    world_kill(w1);
    EXPECT_TRUE(w1->killme);
    EXPECT_EQ(cam_list, c2);
    EXPECT_EQ(c2->next, nullptr);
    EXPECT_EQ(w1->objtype, OBJTYPE_WORLD); // kept until released
    testing::internal::CaptureStderr();
    world_free(w1);
    std::string log = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, which leaves the varying
    // address after "0x" unchecked.
    EXPECT_EQ(log.rfind("Destroy world 'test' (0x", 0), 0u) << log;
    EXPECT_EQ(w1->objtype, 0);
    // A world must be killed before it is freed; w2 is still alive, so the release is refused with
    // a fatal error.
    EXPECT_FATAL(world_free(w2), "world->killme");
}

TEST_F(WorldTest, KillingTheWorldFromItsOwnStepCallbackEndsTheStepQuietly)
{
    World *w = new_world();
    instrument(&w->static_body, 0);
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    b->step_func = reinterpret_cast<intptr_t>(+[](lua_State *, void *obj, intptr_t) {
        events().push_back("killer");
        world_kill(static_cast<Body *>(obj)->world);
    });
    b->flags |= BODY_STEP_C;
    Body *later = body_new(&w->static_body, {0, 0}, 0);
    instrument(later, 7);
    events().clear();
    world_step(w, L);
    // The kill cuts the step short at once: the later body is not stepped, and even the static
    // body, which already ran its step callback, gets no timer or after-step.
    EXPECT_EQ(events(), (std::vector<std::string>{"step:body0", "killer"}));
    EXPECT_TRUE(w->killme);
    EXPECT_FATAL(world_step(w, L), "world && !world->killme");
}

static Body *to_pause;
static bool paused_once;

TEST_F(WorldTest, BodyPausedByEarlierCallbackIsSkippedForTheRestOfTheStep)
{
    World *w = new_world();
    Body *pauser = body_new(&w->static_body, {0, 0}, 0);
    to_pause = body_new(&w->static_body, {0, 0}, 0);
    instrument(to_pause, 4);
    paused_once = false;
    pauser->step_func = reinterpret_cast<intptr_t>(+[](lua_State *, void *, intptr_t) {
        // Without this guard the second step would pause the body again right after the test
        // resumed it.
        if (!paused_once)
            body_pause(to_pause);
        paused_once = true;
    });
    pauser->flags |= BODY_STEP_C;
    events().clear();
    world_step(w, L);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(to_pause->step, 0u);
    body_resume(to_pause);
    world_step(w, L);
    // The timer that came due during the paused step was held back, not lost, and fires once the
    // body is resumed.
    EXPECT_EQ(events(), (std::vector<std::string>{"step:body4", "timer:body4", "after:body4"}));
}

TEST_F(WorldTest, StepStartPositionIsSavedForActiveBodiesOnly)
{
    World *w = new_world();
    Body *moving = body_new(&w->static_body, {5, 6}, 0);
    moving->vel = {50, 0};
    moving->step_func = reinterpret_cast<intptr_t>(stepfunc_std);
    moving->flags |= BODY_STEP_C;
    Body *child = body_new(moving, {1, 1}, 0);
    Body *paused = body_new(&w->static_body, {7, 8}, 0);
    // Sets the flag directly; the move that follows then changes the position to 9 but leaves the
    // saved one at 7.
    paused->flags |= BODY_PAUSED;
    body_set_pos(paused, {9, 8}); // starts out saved as (7, 8)
    world_step(w, L);
    EXPECT_FLOAT_EQ(moving->prevstep_pos.x, 5); // where the step began
    EXPECT_FLOAT_EQ(body_pos(moving).x, 6);     // 50 units/s for 20 ms
    EXPECT_FLOAT_EQ(child->prevstep_pos.y, 1);
    EXPECT_FLOAT_EQ(paused->prevstep_pos.x, 7); // not saved again while paused
    world_step(w, L);
    // The second step starts where the first ended, at 5 + 50 * 0.02 = 6.
    EXPECT_FLOAT_EQ(moving->prevstep_pos.x, 6);
}
