// Cameras: the order of the camera list (ascending key, newest first among
// equals) and its links, new-camera defaults, the debug camera hand-over, the
// view limits of cam_set_pos, the background colour and what freeing releases.
#include <gtest/gtest.h>

#include "sim_fixture.h"

#include <string>
#include <vector>

#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "gameloop.h"
#include "grid.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "shape.h"
#include "tile.h"
#include "timer.h"
#include "world.h"
#include "fatal_trap.h"

namespace
{

const vect_i VIEW = {320, 240};
const BB SCREEN = {0, 320, 240, 0}; // window pixels, y down: t = 0 above b = 240

// Fresh pools, an empty camera list and one world (steps of a quarter second)
// for every test; whatever is left is released afterwards.
class CameraTest : public testing::Test
{
  protected:
    World *world = nullptr;

    void SetUp() override
    {
        log_open(nullptr);
        config.grid_expand = 1;
        config.grid_info = 0;
        config.grid_many = 10;
        test_pools_init(64);
        engine_reset();
        world = world_new("view", 250, BB{0, 1000, 0, 1000}, 100, 0);
    }
    void TearDown() override
    {
        world_kill(world); // unlinks and frees this world's cameras
        world_free(world);
        engine_reset();
        test_pools_release();
    }

    // A camera put into the list with the given key, as the creators do.
    Camera *inserted(int sort, World *w = nullptr)
    {
        Camera *cam = cam_new(w != nullptr ? w : world, VIEW, SCREEN);
        cam->sort = sort;
        cam_insert(cam);
        return cam;
    }
};

using CameraDeathTest = CameraTest;

// cam_list head first, checking the links both ways on the way.
std::vector<Camera *> listed()
{
    std::vector<Camera *> cams;
    for (Camera *c = cam_list; c != nullptr; c = c->next) {
        if (!cams.empty()) {
            EXPECT_EQ(c->prev, cams.back());
        }
        cams.push_back(c);
    }
    if (!cams.empty()) {
        EXPECT_EQ(cam_list->prev, cams.back()) << "head's prev is the last";
    }
    return cams;
}

std::string check_failure(const char *cond_regex)
{
    return std::string("\\[ERROR\\] Internal check `") + cond_regex + "` failed at .*src/camera";
}

// ---- Order -----------------------------------------------------------------

TEST_F(CameraTest, CompareOrdersByKeyOnly)
{
    Camera a{}, b{};
    a.sort = -5;
    b.sort = 7;
    EXPECT_EQ(cmp_cameras(&a, &b), -1);
    EXPECT_EQ(cmp_cameras(&b, &a), 1);
    b.sort = -5;
    EXPECT_EQ(cmp_cameras(&a, &b), 0);
}

TEST_F(CameraTest, ListIsAscendingWithTheNewestFirstAmongEqualKeys)
{
    struct {
        std::vector<int> keys;  // in insertion order
        std::vector<int> order; // expected list, as indices into keys
    } cases[] = {
        {{2, 1, 2}, {1, 2, 0}},
        {{2, 1, 2, 0, 1}, {3, 4, 1, 2, 0}},
        {{5, 5, 5, 5}, {3, 2, 1, 0}},
        {{1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}},
        {{6, 5, 4, 3, 2, 1, 0, -1, -2}, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto &c : cases) {
        std::vector<Camera *> cams;
        for (int key : c.keys)
            cams.push_back(inserted(key));
        std::vector<Camera *> expected;
        for (int i : c.order)
            expected.push_back(cams[i]);
        EXPECT_EQ(listed(), expected) << "case with " << c.keys.size() << " cameras";
        for (Camera *cam : cams) {
            cam_unlink(cam);
            cam_free(cam);
        }
        EXPECT_EQ(cam_list, nullptr);
    }
}

TEST_F(CameraTest, UnlinkingFromAnyPlaceKeepsTheOthersInOrder)
{
    Camera *a = inserted(1), *b = inserted(2), *c = inserted(3), *d = inserted(4);
    cam_unlink(b); // middle
    EXPECT_EQ(listed(), (std::vector<Camera *>{a, c, d}));
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(b->next, nullptr);
    cam_unlink(d); // last: the head's prev must follow
    EXPECT_EQ(listed(), (std::vector<Camera *>{a, c}));
    cam_unlink(a); // head
    EXPECT_EQ(listed(), (std::vector<Camera *>{c}));
    Camera *e = inserted(0); // the list still works after the removals
    EXPECT_EQ(listed(), (std::vector<Camera *>{e, c}));
}

TEST_F(CameraTest, KillingAWorldRemovesExactlyItsOwnCameras)
{
    World *other = world_new("other", 250, BB{0, 100, 0, 100}, 10, 0);
    Camera *a = inserted(3), *x = inserted(2, other), *b = inserted(1), *y = inserted(2, other);
    Camera *z = inserted(0, other);
    EXPECT_EQ(listed(), (std::vector<Camera *>{z, b, y, x, a}));
    world_kill(other);
    world_free(other);
    EXPECT_EQ(listed(), (std::vector<Camera *>{b, a}));
    EXPECT_EQ(in_use(&mp_camera), 2u);
}

// ---- Creation and release --------------------------------------------------

TEST_F(CameraTest, NewCameraHasDefaultsAndIsNotListed)
{
    Camera *cam = cam_new(world, vect_i{400, 300}, BB{10, 410, 320, 20});
    EXPECT_EQ(cam->objtype, OBJTYPE_CAMERA);
    EXPECT_EQ(cam->body.objtype, OBJTYPE_BODY);
    EXPECT_EQ(cam->body.world, world);
    EXPECT_EQ(cam->body.parent, nullptr);
    EXPECT_EQ(cam->body.flags, 0u);
    EXPECT_EQ(body_pos(&cam->body).x, 0.0f);
    EXPECT_EQ(body_pos(&cam->body).y, 0.0f);
    EXPECT_EQ(cam->size.x, 400);
    EXPECT_EQ(cam->size.y, 300);
    EXPECT_EQ(cam->viewport.l, 10);
    EXPECT_EQ(cam->viewport.r, 410);
    EXPECT_EQ(cam->viewport.b, 320);
    EXPECT_EQ(cam->viewport.t, 20);
    EXPECT_EQ(cam->zoom, 1.0f);
    EXPECT_EQ(cam->bg_color, nullptr);
    EXPECT_EQ(cam_color(cam), 0u);
    EXPECT_FALSE(bb_valid(cam->box));
    EXPECT_EQ(cam->box.l | cam->box.r | cam->box.b | cam->box.t, 0);
    EXPECT_EQ(cam->sort, 0);
    EXPECT_EQ(cam->disabled, 0);
    EXPECT_EQ(cam_list, nullptr) << "cam_new leaves inserting to its caller";
    EXPECT_EQ(world->static_body.children, nullptr) << "the camera's body has no parent";
    cam_insert(cam);
}

TEST_F(CameraTest, DebugCameraFollowsANewCameraOnlyWhenItsOwnIsGone)
{
    Camera *first = inserted(0);
    EXPECT_EQ(debug_cam, nullptr) << "no debug camera: nothing changes";

    debug_cam = first;
    inserted(0);
    EXPECT_EQ(debug_cam, first) << "a live debug camera stays";

    // Destroyed the way a world kill does it: the record reads zeros.
    cam_unlink(first);
    cam_free(first);
    ASSERT_EQ(debug_cam->objtype, 0);
    Camera *next = inserted(0);
    EXPECT_EQ(debug_cam, next);
}

TEST_F(CameraTest, FreeingReleasesTheBodysContentsAndTheColour)
{
    const int tiles = total_tile_count;
    const unsigned props = in_use(&mp_property);
    Camera *cam = inserted(0);
    Body *child = body_new(&cam->body, vect_f{5, 5}, 0);
    tile_new(child, vect_f{0, 0}, vect_f{4, 4}, 0, 0);
    tile_new(&cam->body, vect_f{0, 0}, vect_f{4, 4}, 0, 0);
    cam_anim_color(cam, ANIM_LOOP, 0xFF0000FFu, 1.0f, 0.0f);

    cam_unlink(cam);
    cam_free(cam);
    EXPECT_EQ(total_tile_count, tiles);
    EXPECT_EQ(in_use(&mp_body), 0u);
    EXPECT_EQ(in_use(&mp_tile), 0u);
    EXPECT_EQ(in_use(&mp_property), props);
    EXPECT_EQ(in_use(&mp_camera), 0u);
}

TEST_F(CameraDeathTest, BadSizesViewportsAndListMisuseAreRefused)
{
    EXPECT_FATAL(cam_new(world, vect_i{0, 240}, SCREEN), check_failure("size.x > 0 && size.y > 0"));
    EXPECT_FATAL(cam_new(world, vect_i{320, -1}, SCREEN),
                 check_failure("size.x > 0 && size.y > 0"));
    const char *viewport = "viewport.r - viewport.l > 0 && viewport.b - viewport.t > 0";
    EXPECT_FATAL(cam_new(world, VIEW, BB{10, 10, 240, 0}), check_failure(viewport));
    // y grows downwards on screen: t must be above b.
    EXPECT_FATAL(cam_new(world, VIEW, BB{0, 320, 0, 240}), check_failure(viewport));

    Camera *cam = inserted(0);
    EXPECT_FATAL(cam_free(cam), check_failure("cam && cam->prev == nullptr"));
    EXPECT_FATAL(cam_insert(cam), check_failure("cam && cam->prev == nullptr"));
    cam_unlink(cam);
    EXPECT_FATAL(cam_unlink(cam), check_failure("cam->prev != nullptr"));
    cam_insert(cam);
    EXPECT_FATAL(cam_set_pos(nullptr, vect_f{0, 0}), check_failure("cam"));
}

// ---- View limits -----------------------------------------------------------

TEST_F(CameraTest, SetPosKeepsTheVisibleExtentInsideTheBox)
{
    struct {
        BB box;
        float zoom;
        vect_f pos, expected;
    } cases[] = {
        {{0, 1000, 0, 800}, 1, {100, 100}, {160, 120}}, // left and bottom edges
        {{0, 1000, 0, 800}, 1, {990, 790}, {840, 680}}, // right and top edges
        {{0, 1000, 0, 800}, 1, {500, 400}, {500, 400}}, // inside
        {{0, 1000, 0, 800}, 1, {160, 120}, {160, 120}}, // exactly on the edges
        {{0, 1000, 0, 800}, 2, {50, 50}, {80, 60}},     // half the extent when zoomed in
        {{0, 1000, 0, 800}, 0.5f, {500, 400}, {500, 400}},
        {{0, 1000, 0, 800}, 0.5f, {0, 0}, {320, 240}},
        {{0, 200, 0, 800}, 1, {100, 400}, {160, 400}}, // too narrow: the left edge wins
        {{0, 1000, 0, 100}, 1, {500, 50}, {500, 120}}, // too low: the bottom edge wins
        {{-500, -100, -300, 300}, 1, {0, -290}, {-260, -180}},
        {{0, 0, 0, 0}, 1, {-5000, 9000}, {-5000, 9000}},      // no box: no limits
        {{0, 1000, 800, 0}, 1, {-5000, 9000}, {-5000, 9000}}, // invalid box: no limits
    };
    Camera *cam = inserted(0);
    for (const auto &c : cases) {
        cam->box = c.box;
        cam->zoom = c.zoom;
        cam_set_pos(cam, c.pos);
        vect_f got = body_pos(&cam->body);
        EXPECT_EQ(got.x, c.expected.x) << "from (" << c.pos.x << ", " << c.pos.y << ")";
        EXPECT_EQ(got.y, c.expected.y) << "from (" << c.pos.x << ", " << c.pos.y << ")";
    }
}

TEST_F(CameraTest, BodyMovesOutsideCamSetPosIgnoreTheBox)
{
    Camera *cam = inserted(0);
    cam->box = BB{0, 1000, 0, 800};
    body_set_pos(&cam->body, vect_f{0, 0});
    EXPECT_EQ(body_pos(&cam->body).x, 0.0f);
    EXPECT_EQ(body_pos(&cam->body).y, 0.0f);
}

// ---- Background colour -----------------------------------------------------

TEST_F(CameraTest, BackgroundColourZeroRemovesTheRecord)
{
    Camera *cam = inserted(0);
    const unsigned props = in_use(&mp_property);
    cam_set_color(cam, 0x80FF0000u);
    EXPECT_EQ(cam_color(cam), 0x80FF0000u);
    EXPECT_EQ(in_use(&mp_property), props + 1);
    cam_set_color(cam, 0);
    EXPECT_EQ(cam->bg_color, nullptr);
    EXPECT_EQ(cam_color(cam), 0u);
    EXPECT_EQ(in_use(&mp_property), props);
}

TEST_F(CameraTest, BackgroundAnimatesOnTheCameraBodysClockAndCollapses)
{
    Camera *cam = inserted(0);
    cam->body.step = 4;                                       // 1 s
    cam_anim_color(cam, ANIM_CLAMP, 0xFF0000FFu, 1.0f, 0.0f); // from no background
    EXPECT_EQ(cam->bg_color->start_time, 1.0f);
    world->static_body.step += 2; // the world's clock is not the camera's
    EXPECT_EQ(cam_color(cam), 0u);
    cam->body.step += 2;
    EXPECT_EQ(cam_color(cam), 0x7F00007Fu); // 0.5 * 255 truncated
    cam->body.step += 2;
    EXPECT_EQ(cam_color(cam), 0xFF0000FFu);
    ASSERT_NE(cam->bg_color, nullptr);
    EXPECT_EQ(cam->bg_color->anim_type, ANIM_NONE);

    // Looping and eased modes run too; an animation that comes to rest at 0 leaves no record.
    cam_anim_color(cam, ANIM_REVERSE_LOOP, 0u, 1.0f, 0.0f);
    cam->body.step += 6; // 1.5 passes: half way back
    EXPECT_EQ(cam_color(cam), 0x7F00007Fu);
    cam_anim_color(cam, ANIM_CLAMP_EASEINOUT, 0u, 1.0f, -1.0f); // started a second ago
    EXPECT_EQ(cam_color(cam), 0u);
    EXPECT_EQ(cam->bg_color, nullptr);
}

} // namespace
