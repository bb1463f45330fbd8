// Timers: ordering, stamps, stale handles and callbacks that change the batch.
#include "sim_fixture.h"

using TimerTest = SimFixture;

// The event text comes from the data value alone, so the event list shows the order in which
// timers fired.
static void record(void *, intptr_t data)
{
    events().push_back("t" + std::to_string(data));
}

// The body is passed both as holder of the timer list and as owner, so a callback may cast its
// owner argument back to Body.
static Timer *add(Body *b, float when, intptr_t data, TimerFunction f = record)
{
    return body_add_timer(b, b, when, OBJTYPE_TIMER_C, reinterpret_cast<intptr_t>(f), data);
}

static void run_step(Body *b, lua_State *L)
{
    // The count rises before the timers run, so a timer due at step 1 fires in the first call made
    // at step 0.
    b->step++;
    body_run_timers(b, L);
}

TEST_F(TimerTest, DueStepRoundsHalfAwayAndInsertionKeepsOrder)
{
    World *w = new_world(20);
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    // Steps are 20 ms, so a delay of 0.05 s is 2.5 steps counted from step 100.
    b->step = 100;
    EXPECT_EQ(add(b, 0.05f, 0)->scheduled, 103u); // 102.5 rounds up
    EXPECT_EQ(add(b, 0.0f, 0)->created, 100u);

    // Same due step on an empty list: the later one becomes the head.
    World *w2 = new_world(20);
    Body *c = body_new(&w2->static_body, {0, 0}, 0);
    events().clear();
    add(c, 0.02f, 1);
    add(c, 0.02f, 2);
    add(c, 0.04f, 3);
    add(c, 0.04f, 4); // last element's step, later than the head's: appended
    add(c, 0.06f, 6);
    add(c, 0.04f, 5); // in the middle: before the existing ones of its step
    // The list now holds 2, 1 for step 1, then 5, 3, 4 for step 2 and 6 for step 3; the three
    // calls fire one group each.
    run_step(c, L);
    run_step(c, L);
    run_step(c, L);
    EXPECT_EQ(events(), (std::vector<std::string>{"t2", "t1", "t5", "t3", "t4", "t6"}));
}

TEST_F(TimerTest, StampsStartAtOneAndSkipZero)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    timer_reset_ids(1);
    EXPECT_EQ(add(b, 1, 0)->timer_id, 1u);
    // The largest 32-bit stamp is still handed out; the next one wraps past 0, the value a cleared
    // handle holds.
    timer_reset_ids(0xFFFFFFFFu);
    EXPECT_EQ(add(b, 1, 0)->timer_id, 0xFFFFFFFFu);
    EXPECT_EQ(add(b, 1, 0)->timer_id, 1u);
}

// At file scope because a timer callback is a plain function pointer, so its lambda cannot capture
// locals.
static Timer *victim;
static unsigned victim_id;

TEST_F(TimerTest, CancelledOrDestroyedTimersOfTheBatchDoNotRun)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    events().clear();
    add(b, 0, 3);
    victim = add(b, 0, 2);
    victim_id = victim->timer_id;
    // All three timers are due together and a new one goes to the head, so this one runs first and
    // cancels the next in line.
    add(b, 0, 1, [](void *owner, intptr_t) {
        events().push_back("canceller");
        body_cancel_timer(static_cast<Body *>(owner), victim);
    });
    run_step(b, L);
    EXPECT_EQ(events(), (std::vector<std::string>{"canceller", "t3"}));
    EXPECT_FALSE(timer_alive(victim, victim_id));

    // A callback that destroys its own body: the rest of the batch is dropped.
    Body *doomed = body_new(&w->static_body, {0, 0}, 0);
    events().clear();
    add(doomed, 0, 9);
    add(doomed, 0, 8, [](void *owner, intptr_t) {
        events().push_back("destroyer");
        body_free(static_cast<Body *>(owner));
    });
    // The body is gone when this returns, so nothing below may touch it.
    run_step(doomed, L);
    EXPECT_EQ(events(), (std::vector<std::string>{"destroyer"}));
}

TEST_F(TimerTest, HandlesGoStaleAfterFiring)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    Timer *t = add(b, 0, 1);
    TimerPtr tp{OBJTYPE_TIMERPTR, t, t->timer_id};
    EXPECT_TRUE(timerptr_alive(&tp));
    run_step(b, L);
    // The failed check also wipes the handle, as the three fields show.
    EXPECT_FALSE(timerptr_alive(&tp));
    EXPECT_EQ(tp.ptr, nullptr);
    EXPECT_EQ(tp.timer_id, 0u);
    EXPECT_EQ(tp.objtype, 0);
}

TEST_F(TimerTest, TimersAddedByTheBatchWaitForTheNextRun)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    events().clear();
    add(b, 0, 0, [](void *owner, intptr_t) {
        events().push_back("adder");
        add(static_cast<Body *>(owner), 0, 7);
    });
    run_step(b, L);
    EXPECT_EQ(events(), (std::vector<std::string>{"adder"}));
    // The step does not rise here: the added timer was already due and had only been held back
    // from the running batch.
    body_run_timers(b, L);
    EXPECT_EQ(events(), (std::vector<std::string>{"adder", "t7"}));
}

TEST_F(TimerTest, EveryDueTimerRunsEvenBeyondFifty)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    events().clear();
    for (int i = 0; i < 300; i++)
        add(b, 0.02f, i);
    run_step(b, L);
    EXPECT_EQ(events().size(), 300u);
    EXPECT_EQ(b->timer_list, nullptr);
}

TEST_F(TimerTest, ScriptTimerGoesThroughDispatcherWithTimerFlag)
{
    World *w = new_world();
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    Timer *t = body_add_timer(b, w, 0, OBJTYPE_TIMER_LUA, 5, 6);
    t->clearfunc = [](Timer *) { events().push_back("cleared"); };
    events().clear();
    run_step(b, L);
    EXPECT_EQ(lua_eval("calls[1].f .. ',' .. calls[1].a .. ',' .. tostring(calls[1].is_timer)"),
              "5,6,true");
    EXPECT_TRUE(events().empty()); // firing does not call the clear function
}

TEST_F(TimerTest, PausedBodyTimersWaitForResume)
{
    World *w = new_world(20);
    Body *b = body_new(&w->static_body, {0, 0}, 0);
    events().clear();
    // Two steps of 20 ms. The five world steps made while paused do not advance the body's step,
    // so both are still owed after the resume.
    add(b, 0.04f, 1);
    body_pause(b);
    for (int i = 0; i < 5; i++)
        world_step(w, L);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(b->step, 0u);
    body_resume(b);
    world_step(w, L);
    EXPECT_TRUE(events().empty());
    world_step(w, L);
    EXPECT_EQ(events(), (std::vector<std::string>{"t1"}));
}
