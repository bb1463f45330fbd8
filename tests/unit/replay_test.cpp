// World digests: what they see, that they change nothing, and that they do not
// depend on where the pools happen to lie in memory.
#include "sim_fixture.h"

#include <functional>

#include "replay.h"
#include "stepfunc.h"

namespace
{

int touch(Shape *, Shape *, int, BB *, intptr_t)
{
    return 0;
}

void no_timer(void *, intptr_t) {}

class ReplayDigest : public SimFixture
{
  protected:
    // Two boxes that overlap (a contact once stepped), a tile on the first, a
    // child under the second, and a camera with a body of its own.
    void build()
    {
        w = new_world(16);
        Group *g = group_get(w, "box");
        group_set_handler(w, g, g, HANDLER_C, reinterpret_cast<intptr_t>(touch), 1, 0, 0);
        a = body_new(&w->static_body, {0, 0}, 0);
        b = body_new(&w->static_body, {5, 5}, 0);
        child = body_new(b, {1, 1}, 0);
        shape_new(a, g, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
        shape_new(b, g, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
        tile = tile_new(a, {0, 0}, {8, 8}, 0, 0);
        cam = cam_create(w, {64, 64}, BB{0, 64, 64, 0}, {0, 0}, 0);
        cam_child = body_new(&cam->body, {2, 2}, 0);
    }

    World *w = nullptr;
    Body *a = nullptr, *b = nullptr, *child = nullptr, *cam_child = nullptr;
    Tile *tile = nullptr;
    Camera *cam = nullptr;
};

} // namespace

TEST_F(ReplayDigest, EveryPartOfTheStateChangesTheDigest)
{
    build();
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"step and contact", [&] { world_step(w, L); }},
        {"position",
         [&] {
             body_set_pos(a, {0.5f, 0});
         }},
        {"velocity",
         [&] {
             a->vel = {1, 0};
         }},
        {"acceleration",
         [&] {
             a->acc = {0, -1};
         }},
        {"pause", [&] { body_pause(child); }},
        {"child position",
         [&] {
             body_set_pos(child, {1, 2});
         }},
        {"camera body's child",
         [&] {
             body_set_pos(cam_child, {3, 2});
         }},
        {"tile position",
         [&] {
             tile_set_pos(tile, {1, 0});
         }},
        {"tile size",
         [&] {
             tile_set_size(tile, {8, 9});
         }},
        {"tile frame", [&] { tile_set_frame(tile, 2); }},
        {"tile colour", [&] { tile_set_color(tile, 0xFF0000FFu); }},
        {"tile angle",
         [&] {
             tile_set_angle(tile, {0, 0}, 0.25f);
         }},
        {"timer",
         [&] {
             body_add_timer(b, b, 1.0f, OBJTYPE_TIMER_C, reinterpret_cast<intptr_t>(no_timer), 0);
         }},
        {"contact silenced", [&] { w->collisions->ignore = 1; }},
        {"world paused", [&] { w->paused = 1; }},
    };
    uint64_t before = replay_world_digest(w);
    for (const auto &change : changes) {
        change.second();
        const uint64_t after = replay_world_digest(w);
        EXPECT_NE(after, before) << change.first;
        EXPECT_EQ(replay_world_digest(w), after) << change.first << ": read twice";
        before = after;
    }
    ASSERT_GT(w->num_contacts, 0u);
}

// An ended clamp animation (a tile's: the step itself evaluates body
// positions) is hashed as its resting value without being collapsed: the
// digest leaves the property and the pools as they were.
TEST_F(ReplayDigest, AnEndedAnimationIsReadNotCollapsed)
{
    build();
    tile_anim_color(tile, ANIM_CLAMP, 0x80402010u, 0.032f, 0);
    for (int i = 0; i < 4; i++)
        world_step(w, L);
    const unsigned properties = in_use(&mp_property);
    const uint64_t animated = replay_world_digest(w);
    EXPECT_NE(tile->color->anim_type, ANIM_NONE);
    EXPECT_EQ(in_use(&mp_property), properties);

    // Collapsing (what a getter does) gives the same values, so the same digest.
    EXPECT_EQ(tile_eval_color(tile), 0x80402010u);
    EXPECT_EQ(tile->color->anim_type, ANIM_NONE);
    EXPECT_EQ(replay_world_digest(w), animated);
}

// The contact table is hashed by the shapes' places in their pool, not their
// addresses: the same scene in freshly made pools hashes alike.
TEST_F(ReplayDigest, TheSameSceneInOtherPoolsHashesAlike)
{
    build();
    a->vel = {10, 0};
    a->step_func = reinterpret_cast<intptr_t>(stepfunc_std);
    a->flags |= BODY_STEP_C;
    for (int i = 0; i < 3; i++)
        world_step(w, L);
    const uint64_t first = replay_world_digest(w);
    ASSERT_GT(w->num_contacts, 0u);

    world_kill(w); // takes the camera too
    world_free(w);
    // New pools made while the old ones still hold their memory, so that every
    // record lands at another address.
    std::vector<mem_pool> old;
    for (const EnginePool &p : engine_pools) {
        old.push_back(*p.mp);
        p.mp->block = nullptr;
    }
    test_pools_init(20000);
    ASSERT_NE(mp_shape.block, old[3].block);
    build();
    a->vel = {10, 0};
    a->step_func = reinterpret_cast<intptr_t>(stepfunc_std);
    a->flags |= BODY_STEP_C;
    for (int i = 0; i < 3; i++)
        world_step(w, L);
    EXPECT_EQ(replay_world_digest(w), first);
    for (mem_pool &p : old)
        mem_free(p.block);
}

// A world killed by its own step callback still gets its digest line: the
// frame loop hashes it after that step, when its tree is gone.
TEST_F(ReplayDigest, AWorldKilledByItsOwnStepHashesWithoutItsTree)
{
    build();
    const uint64_t live = replay_world_digest(w);
    w->static_body.step_func = reinterpret_cast<intptr_t>(
        +[](lua_State *, void *obj, intptr_t) { world_kill(static_cast<Body *>(obj)->world); });
    w->static_body.flags |= BODY_STEP_C;
    world_step(w, L);
    ASSERT_TRUE(w->killme);
    ASSERT_EQ(w->static_body.pos, nullptr);
    const uint64_t killed = replay_world_digest(w);
    EXPECT_NE(killed, live);
    EXPECT_EQ(replay_world_digest(w), killed);
}
