// End-to-end: a game's script uses key names and input bindings, collision
// handlers with priorities, silencing and a destroyed side, shape selection,
// random numbers and cameras through real frames, and catches refusals.
#include <gtest/gtest.h>

#include <cstdlib>

#include "run_pomyl.h"

static const std::string games = POMYL_E2E_GAMES;

TEST(InputCollide, TheGameSeesContactsSelectionsAndItsOwnRefusals)
{
    RunOptions opt;
    opt.args = {"-L", games + "/input_collide"};
    opt.env = drawing_env();
    opt.env.emplace_back("POMYL_FRAME_MS", "16");
    RunResult r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;

    // The engine's generator from seed 42 is glibc's rand_r from state 42.
    unsigned state = 42;
    std::string random = "ic: random";
    for (int i = 0; i < 3; i++)
        random += " " + std::to_string(rand_r(&state));

    std::vector<std::string> seen;
    bool joysticks_logged = false;
    for (const std::string &line : lines_of(r.err)) {
        if (line.rfind("ic: ", 0) == 0)
            seen.push_back(line);
        joysticks_logged |= line.rfind("Number of joysticks: ", 0) == 0;
    }
    EXPECT_TRUE(joysticks_logged) << r.err;
    const std::vector<std::string> expected = {
        "ic: keys 32 Left Ctrl nil nil",
        random + " true",
        "ic: cameras true true",
        // Kept inside {-1000, 1000} x {-1000, 1000} with a 640 x 480 view.
        "ic: camera at 680 -760",
        "ic: select floor nil sensor nil",
        "ic: bind false Input handler must be a function, got number.",
        "ic: remove false Assertion `cf != 0 || (!update && priority == 0)` failed: Removing a "
        "collision handler takes no update flag and no priority.",
        "ic: long false Assertion `strlen(groupname_a) < sizeof(groupA->name)` failed: Shape group "
        "name length exceeds maximum value (30).",
        "ic: boundary false Assertion `cam->size.x <= bb->r-bb->l && cam->size.y <= bb->t-bb->b` "
        "failed: Bounding box must be bigger than camera-visible area size.",
        "ic: random false Received 2 arguments, expected 0.",
        "ic: next false Assertion `((cam) && ((Camera *)(cam))->objtype == OBJTYPE_CAMERA)` "
        "failed: Invalid Camera object; looks more like `(unknown: NULL)`.",
        "ic: point false Assertion `lua_tonumber(L, -2) == (float)v.x && lua_tonumber(L, -1) == "
        "(float)v.y` failed: Integer vector was expected, got this: {x=0.5, y=0}.",
        // One unit per step from y = 20: the ball lands in step 20, the
        // priority-5 sensor first. The sensor's silenced contact parts without
        // a call; the floor's parts in the next step.
        "ic: step 20 sensor ball sensor -10,10,-15,0 true",
        "ic: step 20 floor ball floor -60,50,-20,0 true",
        "ic: step 21 floor ball floor nil false",
        // Up for ten steps, down for ten: the second landing destroys the
        // floor, which arrives as nil in the separation call.
        "ic: step 40 sensor ball sensor -10,10,-15,0 true",
        "ic: step 40 floor ball floor -60,50,-20,0 true",
        "ic: step 41 floor ball nil nil false",
        "ic: after 43 floor (destroyed?) select nil",
    };
    EXPECT_EQ(seen, expected) << r.err;
}
