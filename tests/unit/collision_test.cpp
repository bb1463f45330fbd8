// The collision phase: the handler protocol over moving bodies (first contact,
// continuing contact, separation, silencing), handling order, and handlers that
// destroy shapes, pause bodies, remove handlers or kill the world mid-phase.
#include "sim_fixture.h"
#include "fatal_trap.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace
{

// One handler call as the handler saw it.
struct Call {
    std::string handler;
    Shape *A, *B;
    int is_new; // -1 for calls that are not collision handlers
    bool has_box;
    BB box;
};

std::vector<Call> &calls()
{
    static std::vector<Call> log;
    return log;
}

// A native handler's behaviour, passed as its data word.
struct Plan {
    explicit Plan(std::string n, int r = 0) : name(std::move(n)), result(r) {}
    std::string name;
    int result;                               // returned to the engine
    std::function<void(const Call &)> action; // runs after the call is logged
};

int on_contact(Shape *A, Shape *B, int is_new, BB *resolve, intptr_t data)
{
    Plan *plan = reinterpret_cast<Plan *>(data);
    Call c{plan->name, A, B, is_new, resolve != nullptr, resolve ? *resolve : BB{}};
    calls().push_back(c);
    if (plan->action)
        plan->action(c);
    return plan->result;
}

std::string describe(const Call &c)
{
    if (c.is_new < 0)
        return c.handler;
    std::string s = c.handler + (c.is_new ? " new" : " old");
    if (c.has_box)
        s += " [" + std::to_string(c.box.l) + " " + std::to_string(c.box.r) + " " +
             std::to_string(c.box.b) + " " + std::to_string(c.box.t) + "]";
    return s;
}

std::vector<std::string> described()
{
    std::vector<std::string> out;
    for (const Call &c : calls())
        out.push_back(describe(c));
    return out;
}

std::vector<std::pair<Shape *, Shape *>> pairs()
{
    std::vector<std::pair<Shape *, Shape *>> out;
    for (const Call &c : calls())
        out.emplace_back(c.A, c.B);
    return out;
}

class CollisionTest : public SimFixture
{
  protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        calls().clear();
        w = new_world();
        a = group_get(w, "a");
        b = group_get(w, "b");
    }

    Body *body_at(float x, float y) { return body_new(&w->static_body, vect_f{x, y}, 0); }
    // A 10 x 10 box of group g on a new body at (x, y).
    Shape *box_at(float x, float y, Group *g)
    {
        return shape_new(body_at(x, y), g, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
    }
    void handle(World *world, Group *ga, Group *gb, Plan *plan, int update = 0, int priority = 0)
    {
        group_set_handler(world, ga, gb, HANDLER_C, reinterpret_cast<intptr_t>(on_contact), update,
                          priority, reinterpret_cast<intptr_t>(plan));
    }
    // Runs one world step and returns the calls it made.
    std::vector<std::string> step()
    {
        calls().clear();
        world_step(w, L);
        return described();
    }

    World *w = nullptr;
    Group *a = nullptr, *b = nullptr;
};

using Calls = std::vector<std::string>;

} // namespace

// ---- Protocol --------------------------------------------------------------------

TEST_F(CollisionTest, ProtocolOverContactAndSeparation)
{
    // B slides along x against A at (0..10, 0..10): apart, edge contact, overlap
    // for three more steps, then one unit apart (within the search distance,
    // so still a candidate), then far away.
    const float xs[] = {30, 10, 5, 8, 5, 11, 40};
    struct Case {
        int update;
        std::vector<Calls> per_step;
    } cases[] = {
        {0, {{}, {"ab new [0 20 -10 10]"}, {}, {}, {}, {"ab old"}, {}}},
        {1,
         {{},
          {"ab new [0 20 -10 10]"},
          {"ab old [-5 15 -10 10]"},
          {"ab old [-2 18 -10 10]"},
          {"ab old [-5 15 -10 10]"},
          {"ab old"},
          {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("update " + std::to_string(c.update));
        Plan plan{"ab"};
        handle(w, a, b, &plan, c.update);
        Shape *A = box_at(0, 0, a);
        Shape *B = box_at(xs[0], 0, b);
        for (size_t i = 0; i < std::size(xs); i++) {
            SCOPED_TRACE("step " + std::to_string(i));
            body_set_pos(B->body, vect_f{xs[i], 0});
            EXPECT_EQ(step(), c.per_step[i]);
            for (const Call &call : calls()) {
                EXPECT_EQ(call.A, A);
                EXPECT_EQ(call.B, B);
            }
            const bool touching = xs[i] <= 10;
            EXPECT_EQ((A->flags & SHAPE_INTERSECT) != 0, touching);
            EXPECT_EQ((B->flags & SHAPE_INTERSECT) != 0, touching);
        }
        EXPECT_EQ(mp_first(&mp_collision), nullptr);
        body_free(A->body);
        body_free(B->body);
    }
}

TEST_F(CollisionTest, EveryPairTheExactTestCallsTouchingReachesItsHandler)
{
    // Without search widening the grid boxes alone decide which pairs are
    // tested, so they must round a position exactly as the test does. At
    // x = 0.49999997, x + 0.5 is 1 in single precision and 0.99999997 in
    // double: a grid box rounded one way and a test rounded the other once
    // lost this pair (touching by the test, never handled).
    config.collision_dist = 0;
    // A's box lies 5 units right of its body, so that the edges meet inside a
    // grid cell: boxes meeting on a cell border share no cell.
    const struct {
        float x;
        bool touching; // A's left edge, 5 + round_half_up(x), meets B's right edge at 5
    } cases[] = {{0.49000001f, true}, {0.49999997f, false}, {0.5f, false}, {-0.5f, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        Plan plan{"ab"};
        handle(w, a, b, &plan);
        Shape *A = shape_new(body_at(c.x, 0), a, SHAPE_RECTANGLE, ShapeDef{BB{5, 15, 0, 10}});
        Shape *B = box_at(-5, 0, b);
        BB resolve;
        EXPECT_EQ(shape_vs_shape(A, B, &resolve) != 0, c.touching);
        EXPECT_EQ(step(), c.touching ? Calls{"ab new [-20 0 -10 10]"} : Calls{});
        body_free(A->body);
        body_free(B->body);
        step(); // the separation call of a contact, if there was one
    }
}

TEST_F(CollisionTest, NonzeroResultSilencesUntilThePairParts)
{
    Plan plan{"ab", 1};
    handle(w, a, b, &plan, 1);
    box_at(0, 0, a);
    Shape *B = box_at(5, 0, b);
    EXPECT_EQ(step(), Calls{"ab new [-5 15 -10 10]"});
    EXPECT_EQ(step(), Calls{}); // silenced while touching...
    EXPECT_EQ(step(), Calls{});
    body_set_pos(B->body, vect_f{30, 0});
    EXPECT_EQ(step(), Calls{}); // ...and no separation call
    EXPECT_EQ(mp_first(&mp_collision), nullptr);
    body_set_pos(B->body, vect_f{5, 0});
    EXPECT_EQ(step(), Calls{"ab new [-5 15 -10 10]"}); // a new contact again
}

TEST_F(CollisionTest, ShapesOfOneBodyNeverCollide)
{
    Plan ab{"ab"}, ba{"ba"}, aa{"aa"};
    handle(w, a, b, &ab);
    handle(w, b, a, &ba);
    handle(w, a, a, &aa);
    Body *one = body_at(0, 0);
    Shape *A1 = shape_new(one, a, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
    shape_new(one, a, SHAPE_RECTANGLE, ShapeDef{BB{2, 8, 2, 8}});
    shape_new(one, b, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
    EXPECT_EQ(step(), Calls{});

    // A shape of another body touching A1's left edge is reported, both ways.
    Shape *X = shape_new(body_at(-1, 0), b, SHAPE_RECTANGLE, ShapeDef{BB{0, 1, 0, 10}});
    step();
    std::vector<std::pair<Shape *, Shape *>> got = pairs(), want = {{A1, X}, {X, A1}};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// ---- Order -------------------------------------------------------------------

TEST_F(CollisionTest, HigherPriorityFirstAndItsHandlerCanPreventLowerCalls)
{
    Group *hi = group_get(w, "hi"), *lo = group_get(w, "lo"), *x = group_get(w, "x");
    Plan hi_plan{"hi"}, lo_plan{"lo"};
    handle(w, hi, x, &hi_plan, 1, 5);
    handle(w, lo, x, &lo_plan, 1, 1);
    Shape *H = box_at(0, 0, hi);
    Shape *Lo = box_at(0, 0, lo);
    Shape *X = box_at(5, 5, x);
    // By address alone Lo would come first: priority must decide.
    ASSERT_GT(reinterpret_cast<uintptr_t>(Lo), reinterpret_cast<uintptr_t>(H));
    EXPECT_EQ(step(), (Calls{"hi new [-5 15 -5 15]", "lo new [-5 15 -5 15]"}));
    body_set_pos(X->body, vect_f{100, 0});
    EXPECT_EQ(step(), (Calls{"hi old", "lo old"})); // oldest contact first

    // The priority-5 handler destroys X on first contact: the priority-1 pair
    // is never handled, so it has no contact to end either.
    hi_plan.action = [](const Call &c) { shape_free(c.B); };
    body_set_pos(X->body, vect_f{5, 5});
    EXPECT_EQ(step(), Calls{"hi new [-5 15 -5 15]"});
    hi_plan.action = nullptr;
    EXPECT_EQ(step(), Calls{"hi old"});
    EXPECT_EQ(pairs(), (std::vector<std::pair<Shape *, Shape *>>{{H, nullptr}}));
    EXPECT_EQ(step(), Calls{});
}

TEST_F(CollisionTest, SelfGroupPairsAreTwoContactsOrderedByAddress)
{
    Plan plan{"aa"};
    handle(w, a, a, &plan);
    Shape *s[3] = {box_at(0, 0, a), box_at(5, 0, a), box_at(8, 3, a)};
    step();
    // Every ordered pair once, higher shape_A first, then higher shape_B.
    std::vector<std::pair<Shape *, Shape *>> want;
    for (Shape *p : s)
        for (Shape *q : s)
            if (p != q)
                want.emplace_back(p, q);
    std::sort(want.begin(), want.end(), [](auto &l, auto &r) {
        if (l.first != r.first)
            return reinterpret_cast<uintptr_t>(l.first) > reinterpret_cast<uintptr_t>(r.first);
        return reinterpret_cast<uintptr_t>(l.second) > reinterpret_cast<uintptr_t>(r.second);
    });
    EXPECT_EQ(pairs(), want);
    for (const Call &c : calls())
        EXPECT_EQ(c.is_new, 1);

    // s[0] leaves: its four contacts end, in the order they were made.
    std::vector<std::pair<Shape *, Shape *>> ending;
    for (auto &p : want)
        if (p.first == s[0] || p.second == s[0])
            ending.push_back(p);
    body_set_pos(s[0]->body, vect_f{-100, 0});
    step();
    EXPECT_EQ(pairs(), ending);
    for (const Call &c : calls())
        EXPECT_FALSE(c.is_new || c.has_box);
}

// ---- Who takes part ---------------------------------------------------------------

TEST_F(CollisionTest, OnlyAnActiveFirstGroupShapeSearches)
{
    Plan plan{"ab"};
    handle(w, a, b, &plan); // no (b, a)
    Shape *A = box_at(0, 0, a);
    Shape *B = box_at(5, 0, b);
    body_pause(A->body);
    EXPECT_EQ(step(), Calls{});
    EXPECT_EQ(step(), Calls{});
    EXPECT_FALSE(B->flags & SHAPE_INTERSECT);

    // B need not be active.
    body_resume(A->body);
    body_pause(B->body);
    EXPECT_EQ(step(), Calls{"ab new [-5 15 -10 10]"});
}

TEST_F(CollisionTest, ContactEndsWhenAIsPausedOrTheHandlerIsRemoved)
{
    Plan plan{"ab"};
    handle(w, a, b, &plan);
    Shape *A = box_at(0, 0, a);
    Shape *B = box_at(5, 0, b);
    EXPECT_EQ(step(), Calls{"ab new [-5 15 -10 10]"});

    body_pause(A->body);
    EXPECT_EQ(step(), Calls{"ab old"});
    EXPECT_EQ(pairs(), (std::vector<std::pair<Shape *, Shape *>>{{A, B}}));
    EXPECT_EQ(step(), Calls{});
    body_resume(A->body);
    EXPECT_EQ(step(), Calls{"ab new [-5 15 -10 10]"});

    // Removed: the separation call goes to the handler of the first contact.
    group_set_handler(w, a, b, HANDLER_C, 0, 0, 0, 0);
    EXPECT_EQ(step(), Calls{"ab old"});
    EXPECT_EQ(step(), Calls{});
    EXPECT_EQ(mp_first(&mp_collision), nullptr);
}

TEST_F(CollisionTest, DestroyedOrRegroupedSideArrivesEmptyInTheSeparationCall)
{
    Plan plan{"ab"};
    plan.action = [](const Call &c) { body_free(c.B->body); };
    handle(w, a, b, &plan);
    Shape *A = box_at(0, 0, a);
    box_at(5, 0, b);
    EXPECT_EQ(step(), Calls{"ab new [-5 15 -10 10]"});
    plan.action = nullptr;
    EXPECT_EQ(step(), Calls{"ab old"});
    EXPECT_EQ(pairs(), (std::vector<std::pair<Shape *, Shape *>>{{A, nullptr}}));

    // A shape moved to another group is no longer the recorded shape.
    Shape *B = box_at(5, 0, b);
    EXPECT_EQ(step(), Calls{"ab new [-5 15 -10 10]"});
    B->group = group_get(w, "c");
    EXPECT_EQ(step(), Calls{"ab old"});
    EXPECT_EQ(pairs(), (std::vector<std::pair<Shape *, Shape *>>{{A, nullptr}}));
}

// ---- Re-entrancy and limits ---------------------------------------------------

TEST_F(CollisionTest, KillingTheWorldInAHandlerEndsThePhaseSafely)
{
    for (bool on_separation : {false, true}) {
        SCOPED_TRACE(on_separation ? "on separation" : "on contact");
        World *world = w = new_world();
        Group *ga = group_get(world, "a"), *gb = group_get(world, "b");
        Plan plan{"ab"};
        handle(world, ga, gb, &plan);
        Shape *A1 = box_at(0, 0, ga), *A2 = box_at(100, 0, ga);
        box_at(5, 0, gb);
        box_at(105, 0, gb);
        // An after-step callback that must not run once the world is gone.
        Body *watch = body_at(0, 0);
        watch->afterstep_func = reinterpret_cast<intptr_t>(+[](lua_State *, void *, intptr_t) {
            calls().push_back(Call{"afterstep", nullptr, nullptr, -1, false, {}});
        });
        watch->flags |= BODY_AFTERSTEP_C;

        plan.action = [world, on_separation](const Call &c) {
            if (c.is_new != on_separation)
                world_kill(world);
        };
        if (on_separation) {
            EXPECT_EQ(step(),
                      (Calls{"ab new [-5 15 -10 10]", "ab new [-5 15 -10 10]", "afterstep"}));
            body_set_pos(A1->body, vect_f{-50, 0});
            body_set_pos(A2->body, vect_f{-100, 0});
            EXPECT_EQ(step(), Calls{"ab old"});
        } else {
            EXPECT_EQ(step(), Calls{"ab new [-5 15 -10 10]"});
        }
        EXPECT_TRUE(world->killme);
        EXPECT_EQ(world->groups, nullptr);
        EXPECT_EQ(world->collisions, nullptr);
        EXPECT_EQ(mp_first(&mp_collision), nullptr);
        EXPECT_EQ(mp_first(&mp_shape), nullptr);
        world_free(world);
    }
}

TEST_F(CollisionTest, NoLimitOnGridResultsOrCandidates)
{
    Plan plan{"ab"};
    handle(w, a, b, &plan);
    Shape *A = shape_new(body_at(0, 0), a, SHAPE_RECTANGLE, ShapeDef{BB{-900, 900, 0, 10}});
    const unsigned n = 2500;
    for (unsigned i = 0; i < n; i++)
        box_at(-900.0f + static_cast<float>(i % 1790), static_cast<float>(i % 7), b);
    step();
    ASSERT_EQ(calls().size(), n);
    std::vector<uintptr_t> order;
    for (const Call &c : calls()) {
        EXPECT_EQ(c.A, A);
        order.push_back(reinterpret_cast<uintptr_t>(c.B));
    }
    EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
}

TEST_F(CollisionTest, HandlerMayRunAnotherWorldsPhaseButNotItsOwn)
{
    // World 2: one shape touching 5000 others, enough to move the candidate buffer.
    World *w2 = new_world();
    Group *g2a = group_get(w2, "a"), *g2b = group_get(w2, "b");
    Plan inner{"inner"};
    handle(w2, g2a, g2b, &inner);
    Shape *big = shape_new(body_new(&w2->static_body, vect_f{0, 0}, 0), g2a, SHAPE_RECTANGLE,
                           ShapeDef{BB{-900, 900, 0, 10}});
    for (int i = 0; i < 5000; i++)
        shape_new(body_new(&w2->static_body, vect_f{static_cast<float>(i % 1800 - 900), 0}, 0), g2b,
                  SHAPE_RECTANGLE, ShapeDef{BB{0, 1, 0, 1}});

    // World 1: two contacts; the first one handled runs world 2's phase.
    Plan outer{"outer"};
    handle(w, a, b, &outer, 1);
    Shape *A[2] = {box_at(0, 0, a), box_at(100, 0, a)};
    Shape *B[2] = {box_at(5, 0, b), box_at(105, 0, b)};
    bool nested_done = false;
    outer.action = [&](const Call &) {
        if (!nested_done) {
            nested_done = true;
            resolve_collisions(w2, &big, 1, L);
        }
    };
    resolve_collisions(w, A, 2, L);
    ASSERT_EQ(calls().size(), 5002u);
    EXPECT_EQ(calls().front().handler, "outer");
    EXPECT_EQ(calls().back().handler, "outer");
    // Both outer contacts were handled, each once, the higher A first.
    Shape *first = std::max(A[0], A[1]), *second = std::min(A[0], A[1]);
    EXPECT_EQ(calls().front().A, first);
    EXPECT_EQ(calls().back().A, second);
    EXPECT_EQ(calls().back().B, second == A[0] ? B[0] : B[1]);

    outer.action = [&](const Call &) { resolve_collisions(w, A, 2, L); };
    EXPECT_FATAL(resolve_collisions(w, A, 2, L), "Internal check `!phase_running\\(world\\)`");
}

// ---- Script handlers ----------------------------------------------------------------

TEST_F(CollisionTest, ScriptHandlerGetsShapesBoxAndNewFlagThroughTheDispatcher)
{
    // The dispatcher records (f, a, is_timer, ...) and calls idToObjectMap[f].
    run_lua("answer = nil\n"
            "eapi.idToObjectMap[7] = function(arg, A, B, box, new) return answer end\n");
    group_set_handler(w, a, b, HANDLER_LUA, 7, 0, 0, 9);
    Shape *A = box_at(0, 0, a);
    Shape *B = box_at(4, 3, b);
    world_step(w, L);
    EXPECT_EQ(lua_eval("#calls"), "1");
    EXPECT_EQ(lua_eval("calls[1].f"), "7");
    EXPECT_EQ(lua_eval("calls[1].a"), "9");
    EXPECT_EQ(lua_eval("calls[1].is_timer"), "false");
    EXPECT_EQ(lua_eval("calls[1].n"), "4");
    EXPECT_EQ(lua_eval("type(calls[1][1]) .. type(calls[1][2])"), "userdatauserdata");
    EXPECT_EQ(lua_eval("calls[1][3].l .. ' ' .. calls[1][3].r .. ' ' .. calls[1][3].b .. ' ' .. "
                       "calls[1][3].t"),
              "-6 14 -7 13");
    EXPECT_EQ(lua_eval("calls[1][4]"), "true");
    lua_getglobal(L, "calls");
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(lua_touserdata(L, -1), A);
    lua_rawgeti(L, -2, 2);
    EXPECT_EQ(lua_touserdata(L, -1), B);
    lua_pop(L, 4);
    const int top = lua_gettop(L);

    // B destroyed: the separation call has nil for B and for the box.
    shape_free(B);
    world_step(w, L);
    EXPECT_EQ(lua_gettop(L), top); // the result was popped
    EXPECT_EQ(lua_eval("#calls"), "2");
    EXPECT_EQ(lua_eval("calls[2].n"), "4");
    EXPECT_EQ(lua_eval("type(calls[2][1])"), "userdata");
    EXPECT_EQ(lua_eval("calls[2][2] == nil and calls[2][3] == nil and calls[2][4] == false"),
              "true");

    // Any value but nil and false silences: 0 is true for scripts.
    run_lua("answer = 0");
    B = box_at(4, 3, b);
    world_step(w, L);
    EXPECT_EQ(lua_eval("#calls"), "3");
    shape_free(B);
    world_step(w, L);
    EXPECT_EQ(lua_eval("#calls"), "3");

    run_lua("eapi.idToObjectMap[7] = function() error('boom') end");
    box_at(4, 3, b);
    EXPECT_FATAL(world_step(w, L), "\\[ERROR\\] \\[Lua\\] .*boom");
}

// ---- Candidates and the contact table against a model ---------------------------

// Many boxes of two groups wander in a small area while bodies pause and
// resume, so contacts are made and broken by the hundred in every step and the
// contact table grows, probes and closes gaps all the time. Each step's calls
// must match a model that knows only the protocol: a shape searches when its
// body is active and its group has a handler; it finds a shape of another body
// listed in a cell of its search box (its grid box widened by collision_dist)
// whose box touches that search box; the handled pairs that are found and
// touch are handled in handling order: a first-contact call for a pair that
// was not in contact, a continuing call for one that was if its handler asks
// for updates; then the contacts that ended are announced oldest first. The scenes cover both
// ways the engine gathers candidates (searching shape by shape, and pairing
// the shapes of each cell when boxes are not widened) and cell sizes that are
// and are not powers of two.
TEST_F(CollisionTest, CandidatesAndContactTableFollowAModelOfTheProtocol)
{
    // With one priority for every handler, the phase orders its many
    // candidates by their shapes' places alone.
    struct Scene {
        int dist;
        unsigned cell;
        int ab_priority;
    } scenes[] = {{1, 64, 1}, {0, 64, 1}, {0, 48, 1}, {2, 48, 1}, {0, 64, 0}, {1, 48, 0}};
    for (const Scene &scene : scenes) {
        SCOPED_TRACE("dist " + std::to_string(scene.dist) + ", cell " + std::to_string(scene.cell) +
                     ", ab priority " + std::to_string(scene.ab_priority));
        world_kill(w);
        world_free(w);
        config.collision_dist = scene.dist;
        w = new_world(20, BB{-1000, 1000, -1000, 1000}, scene.cell);
        a = group_get(w, "a");
        b = group_get(w, "b");
        Group *quiet = group_get(w, "quiet"); // found by others, searches nothing
        Group *c = group_get(w, "c");
        Plan aa{"aa"}, ab{"ab"}, cc{"cc"};
        handle(w, a, a, &aa);
        handle(w, a, b, &ab, 1, scene.ab_priority); // with update; b shapes search nothing either
        handle(w, c, c, &cc, 1);                    // searching on both sides, with update
        Group *const groups[] = {a, a, b, quiet, c};

        srand_eglibc(99);
        const int n = 300, span = 200;
        std::vector<Shape *> shapes;
        for (int i = 0; i < n; i++) {
            const float x = static_cast<float>(rand_eglibc() % span) - 100.0f;
            const float y = static_cast<float>(rand_eglibc() % span) - 100.0f;
            Shape *s = box_at(x, y, groups[rand_eglibc() % 5]);
            shapes.push_back(s);
            if (i % 10 == 0) // a second shape on some bodies
                shapes.push_back(
                    shape_new(s->body, a, SHAPE_RECTANGLE, ShapeDef{BB{5, 12, 5, 12}}));
        }
        using Pair = std::pair<Shape *, Shape *>;
        std::vector<Pair> contacts; // the model's table, oldest first
        const int dist = scene.dist;
        auto found = [&](Shape *s, Shape *o) {
            const BB &box = s->go.area, &other = o->go.area;
            const BB search = {box.l - dist, box.r + dist, box.b - dist, box.t + dist};
            const BB cs = grid_cell_range(&w->grid, search);
            const BB co = grid_cell_range(&w->grid, other);
            const bool share_cell = std::max(cs.l, co.l) <= std::min(cs.r, co.r) &&
                                    std::max(cs.b, co.b) <= std::min(cs.t, co.t);
            const bool near = other.l <= search.r && other.r >= search.l && other.b <= search.t &&
                              other.t >= search.b;
            BB resolve;
            return share_cell && near && shape_vs_shape(o, s, &resolve);
        };
        auto handled = [&](Shape *s, Shape *o) {
            return body_active(s->body) && s->body != o->body &&
                   w->handler_map[s->group->index][o->group->index].func != 0;
        };
        auto handler = [&](const Pair &p) -> const Handler & {
            return w->handler_map[p.first->group->index][p.second->group->index];
        };
        auto priority = [&](const Pair &p) { return handler(p).priority; };
        auto name = [&](const Shape *A, const Shape *B) {
            return std::string(A->group == c ? "cc" : B->group == b ? "ab" : "aa");
        };
        size_t most_contacts = 0, total_new = 0, total_parted = 0;
        for (int stepno = 0; stepno < 40; stepno++) {
            SCOPED_TRACE("step " + std::to_string(stepno));
            for (Shape *s : shapes) {
                Body *body = s->body;
                if (s != body->shapes)
                    continue; // moved with its body's first shape
                vect_f p = body_pos(body);
                const float dx = static_cast<float>(static_cast<int>(rand_eglibc() % 7) - 3);
                const float dy = static_cast<float>(static_cast<int>(rand_eglibc() % 7) - 3);
                p.x = std::clamp(p.x + dx, -100.0f, 100.0f);
                p.y = std::clamp(p.y + dy, -100.0f, 100.0f);
                body_set_pos(body, p);
                if (rand_eglibc() % 40 == 0)
                    (body_active(body) ? body_pause : body_resume)(body);
            }
            std::vector<Pair> touching;
            for (Shape *s : shapes) {
                for (Shape *o : shapes) {
                    if (handled(s, o) && found(s, o))
                        touching.emplace_back(s, o);
                }
            }
            auto in = [](const std::vector<Pair> &v, const Pair &p) {
                return std::find(v.begin(), v.end(), p) != v.end();
            };
            std::sort(touching.begin(), touching.end(), [&](const Pair &x, const Pair &y) {
                if (priority(x) != priority(y))
                    return priority(x) > priority(y);
                return x > y;
            });
            std::vector<Pair> fresh, parted, kept, expected;
            std::vector<int> expected_new;
            for (const Pair &p : touching) {
                const bool is_new = !in(contacts, p);
                if (is_new)
                    fresh.push_back(p);
                if (is_new || handler(p).update) {
                    expected.push_back(p);
                    expected_new.push_back(is_new);
                }
            }
            for (const Pair &p : contacts)
                (in(touching, p) ? kept : parted).push_back(p);
            expected.insert(expected.end(), parted.begin(), parted.end());
            expected_new.resize(expected.size(), 0);

            step();
            ASSERT_EQ(pairs(), expected);
            for (size_t i = 0; i < calls().size(); i++) {
                EXPECT_EQ(calls()[i].is_new, expected_new[i]);
                EXPECT_EQ(calls()[i].handler, name(calls()[i].A, calls()[i].B));
            }

            contacts = kept;
            contacts.insert(contacts.end(), fresh.begin(), fresh.end());
            EXPECT_EQ(in_use(&mp_collision), contacts.size());
            most_contacts = std::max(most_contacts, contacts.size());
            total_new += fresh.size();
            total_parted += parted.size();
        }
        // The scene did what it is for.
        EXPECT_GT(most_contacts, 150u);
        EXPECT_GT(total_parted, 500u);
        EXPECT_GT(total_new, 500u);
    }
}
