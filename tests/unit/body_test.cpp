// Bodies: tree positions, sweeping, cloning, destruction and stepping.
#include "sim_fixture.h"
#include "fatal_trap.h"

using BodyTest = SimFixture;

// The sums are 10 + 1 and 20 + 2; the static body at the root adds nothing.
TEST_F(BodyTest, AbsolutePositionSumsTheChain)
{
    World *w = new_world();
    Body *parent = body_new(&w->static_body, {10, 20}, 0);
    Body *child = body_new(parent, {1, 2}, 0);
    vect_f abs = body_absolute_pos(child);
    EXPECT_FLOAT_EQ(abs.x, 11);
    EXPECT_FLOAT_EQ(abs.y, 22);
    EXPECT_EQ(parent->children, child);
    EXPECT_EQ(child->parent, parent);
}

// The box must hold the body at the start and at the end of its animation. Fractions round
// outwards: the right edge goes to 2 + 11 for 10.4 and the bottom to -4 for -3.2, while the left
// and top edges keep their start values.
TEST_F(BodyTest, SweptBoxCoversRunningPositionAnimations)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    body_anim_pos(b, ANIM_CLAMP, {10.4f, -3.2f}, 1.0f, 0.0f);
    BB box{0, 2, 0, 2};
    body_sweep_bb(b, &box);
    EXPECT_EQ(box.l, 0);
    EXPECT_EQ(box.r, 13);
    EXPECT_EQ(box.b, -4);
    EXPECT_EQ(box.t, 2);

    // Start positions are rounded and ancestors' animations stretch the box too.
    Body *child = body_new(b, {0.6f, -0.4f}, 0);
    // The child's start (0.6, -0.4) rounds to (1, 0), which shifts the box to 1..2 by 0..1. The
    // parent's sweep then adds 11 on the right and 4 below.
    BB small{0, 1, 0, 1};
    body_sweep_bb(child, &small);
    EXPECT_EQ(small.l, 1);
    EXPECT_EQ(small.r, 2 + 11);
    EXPECT_EQ(small.b, 0 - 4);
    EXPECT_EQ(small.t, 1);
}

// With a step of 100, a duration of 1.0 takes 10 steps, so step 5 is halfway. Reading the position
// has a side effect: at the end of the animation body_pos leaves a plain position in b->pos.
TEST_F(BodyTest, ClampAnimationCollapsesToPlainPositionAtItsEnd)
{
    World *w = new_world(100);
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    body_anim_pos(b, ANIM_CLAMP, {10, 0}, 1.0f, 0.0f);
    // Kept to show that a read halfway through leaves the animation record in place.
    Property *anim = b->pos;
    b->step = 5;
    EXPECT_FLOAT_EQ(body_pos(b).x, 5);
    EXPECT_EQ(b->pos, anim);
    b->step = 10;
    EXPECT_FLOAT_EQ(body_pos(b).x, 10);
    EXPECT_EQ(b->pos->anim_type, ANIM_NONE);
}

// Setting the animation succeeds; the stop comes only when body_pos works out a value from it.
TEST_F(BodyTest, ReverseModesAreRefusedWhenEvaluated)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    body_anim_pos(b, ANIM_REVERSE_LOOP, {10, 0}, 1.0f, -0.5f);
    EXPECT_FATAL(body_pos(b), "Invalid animation type: \\(6\\)\\.");
}

// A clone gets tile and shape records of its own, but these point to the same properties as the
// source's. Timers and children are not carried over, so the source is given one of each to prove
// it.
TEST_F(BodyTest, CloneCopiesTilesAndShapesAndSharesProperties)
{
    World *w = new_world();
    Body *parent = body_new(&w->static_body, {5, 5}, 0);
    Body *src = body_new(parent, {1, 1}, 0);
    Tile *tiles[3];
    for (int i = 0; i < 3; i++)
        tiles[i] = tile_new(src, {float(i), 0}, {8, 8}, float(i), 0);
    Group *g = group_get(w, "g");
    Shape *s1 = shape_new(src, g, SHAPE_RECTANGLE, ShapeDef{BB{0, 4, 0, 4}});
    Shape *s2 = shape_new(src, g, SHAPE_RECTANGLE, ShapeDef{BB{4, 8, 0, 4}});
    // The unary plus turns the lambda into a plain function pointer, which can then be cast to an
    // integer.
    body_add_timer(src, src, 1.0f, OBJTYPE_TIMER_C,
                   reinterpret_cast<intptr_t>(+[](void *, intptr_t) {}), 0);
    body_new(src, {0, 0}, 0);
    src->step = 7;

    Body *c = body_clone(src);
    EXPECT_EQ(c->parent, parent);
    // The clone is linked in directly after its source among the parent's children.
    EXPECT_EQ(src->next, c);
    EXPECT_EQ(c->pos, src->pos);
    EXPECT_EQ(c->step, 7u);
    EXPECT_EQ(c->timer_list, nullptr);
    EXPECT_EQ(c->children, nullptr);
    int i = 0;
    for (Tile *t = c->tiles; t != nullptr; t = t->next, i++) {
        // Stops the test before a surplus tile would index past the end of tiles.
        ASSERT_LT(i, 3);
        EXPECT_EQ(t->pos, tiles[i]->pos);
        EXPECT_EQ(t->size, tiles[i]->size);
        EXPECT_FLOAT_EQ(t->depth, float(i));
    }
    EXPECT_EQ(i, 3);
    ASSERT_NE(c->shapes, nullptr);
    // Shapes keep the source's order, s1 before s2, and the list ends after them.
    EXPECT_EQ(c->shapes->def, s1->def);
    ASSERT_NE(c->shapes->next, nullptr);
    EXPECT_EQ(c->shapes->next->def, s2->def);
    EXPECT_EQ(c->shapes->next->next, nullptr);
}

// Lives outside the test because the clearing lambda captures nothing. It keeps its value between
// runs, so the test sets it to 0 first.
static int cleared_timers;

// Freeing a must reach c two levels down, with its tile, its shape in the grid and the timer on
// each body.
TEST_F(BodyTest, DestroyReleasesWholeSubtreeAndClearsTimers)
{
    World *w = new_world();
    Body *a = body_new(&w->static_body, {0, 0}, 0);
    Body *b = body_new(a, {0, 0}, 0);
    Body *c = body_new(b, {0, 0}, 0);
    tile_new(c, {0, 0}, {1, 1}, 0, 0);
    shape_new(c, group_get(w, "g"), SHAPE_RECTANGLE, ShapeDef{BB{0, 1, 0, 1}});
    cleared_timers = 0;
    for (Body *x : {a, b, c}) {
        Timer *t = body_add_timer(x, x, 1.0f, OBJTYPE_TIMER_LUA, 1, 0);
        t->clearfunc = [](Timer *) { cleared_timers++; };
    }
    body_free(a);
    EXPECT_EQ(cleared_timers, 3);
    // The records are still readable after the free; an objtype of 0 marks them as released.
    for (Body *x : {a, b, c})
        EXPECT_EQ(x->objtype, 0);
    EXPECT_EQ(w->static_body.children, nullptr);
    EXPECT_EQ(total_tile_count, 0);
    EXPECT_EQ(w->grid.num_objects, 0u);
    EXPECT_EQ(mp_first(&mp_timer), nullptr);
}

TEST_F(BodyTest, StaticBodyCannotBeMovedOrFreed)
{
    World *w = new_world();
    EXPECT_FATAL(body_set_pos(&w->static_body, {1, 1}), "b != &b->world->static_body");
    EXPECT_FATAL(body_free(&w->static_body), "body != &body->world->static_body");
}

// The first step has no script function and only advances the clock. The count of 2 calls thus
// comes from the second step and the after-step, and the latter leaves the clock at 2.
TEST_F(BodyTest, StepAdvancesClockAndCallsScriptThroughDispatcher)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    body_step(b, L, b);
    EXPECT_EQ(b->step, 1u);
    b->step_func = 7;
    b->step_cb_data = 9;
    b->afterstep_func = 11;
    body_step(b, L, b);
    body_afterstep(b, L, b);
    EXPECT_EQ(b->step, 2u);
    EXPECT_EQ(lua_eval("#calls"), "2");
    EXPECT_EQ(lua_eval("calls[1].f .. ',' .. calls[1].a .. ',' .. tostring(calls[1].is_timer)"),
              "7,9,false");
    // Both calls must pass the same object as their first argument, and it must be a userdata.
    EXPECT_EQ(lua_eval("calls[1][1] == calls[2][1] and type(calls[1][1])"), "userdata");
    EXPECT_EQ(lua_eval("calls[2].f"), "11");

    // Pausing is a precondition breach for body_step: it stops on its check instead of skipping
    // the body.
    body_pause(b);
    EXPECT_FATAL(body_step(b, L, b), "\\(!\\(\\(body\\)->flags & BODY_PAUSED\\)\\)");
}

// The function is placed in the map under id 3, where the dispatcher finds it. The pattern's .*
// leaves room for the position Lua puts before the error text.
TEST_F(BodyTest, FailingScriptStepIsFatalWithLuaMessage)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    run_lua("eapi.idToObjectMap[3] = function() error('step broke') end");
    b->step_func = 3;
    EXPECT_FATAL(body_step(b, L, b), "\\[ERROR\\] \\[Lua\\] .*step broke");
}

// Positions are shared by reference count. Moving one of two holders gives it a record of its own
// and drops the old count from 2 to 1; writing into the shared record would move the source too.
TEST_F(BodyTest, MovingACloneLeavesTheSharedPositionOfItsSourceAlone)
{
    World *w = new_world();
    Body *src = body_new(&w->static_body, {1, 2}, 0);
    Body *c = body_clone(src);
    ASSERT_EQ(c->pos, src->pos);
    EXPECT_EQ(src->pos->refc, 2);
    body_set_pos(c, {7, 8});
    EXPECT_FLOAT_EQ(body_pos(src).x, 1);
    EXPECT_FLOAT_EQ(body_pos(c).x, 7);
    EXPECT_NE(c->pos, src->pos);
    EXPECT_EQ(src->pos->refc, 1);
    // The sole holder now moves its own record again and again.
    body_set_pos(src, {3, 4});
    body_set_pos(src, {5, 6});
    EXPECT_FLOAT_EQ(body_pos(src).y, 6);
    EXPECT_EQ(src->pos->anim_type, ANIM_NONE);
}
