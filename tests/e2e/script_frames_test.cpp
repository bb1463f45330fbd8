// End-to-end: the script API through real frames at a fixed frame clock, where
// its effects cross into the simulation (motion, timers, hierarchy, pausing,
// starting over) and the program quits with status 0.
#include <gtest/gtest.h>

#include "run_pomyl.h"

static const std::string games = POMYL_E2E_GAMES;

// The lines the game prints about itself ("frames: ..."), and the engine's
// lines about worlds and quitting, in the order written.
static std::vector<std::string> observed(const std::string &err)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(err)) {
        if (line.rfind("frames: ", 0) == 0 || line.rfind("Destroy world '", 0) == 0 ||
            line.rfind("Create world '", 0) == 0 || line == "User script called Quit()")
            out.push_back(line.rfind("Destroy world '", 0) == 0 ? line.substr(0, line.find(" ("))
                                                                : line);
    }
    return out;
}

TEST(ScriptFrames, TheApiDrivesTheSimulationThroughTheFrameLoop)
{
    RunOptions opt;
    opt.args = {"-L", games + "/script_frames"};
    opt.env = drawing_env();
    opt.env.emplace_back("POMYL_FRAME_MS", "16");
    RunResult r = run_pomyl(opt);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;

    // The world steps every 16 ms, one step per frame. Velocities of 62.5
    // units/s move a body one unit per step.
    const std::vector<std::string> expected = {
        "Create world 'frames'",
        // Link keeps the child where it is: (130, 90) under a parent at (100, 100).
        "frames: linked child at 30.000,-10.000",
        "Create world 'paused'",
        "frames: stale GetPos false Unexpected object type: (destroyed?).",
        "frames: stale Destroy false Unexpected object type: (destroyed?).",
        "frames: stale Link false Assertion `((parent) && ((Body *)(parent))->objtype == "
        "OBJTYPE_BODY)` failed: Invalid Body object; looks more like `(destroyed?)`.",
        "frames: negative timer false Assertion `when >= 0.0` failed: Negative time offset.",
        "frames: count false Received 1 arguments, expected 2.",
        "frames: step args false Assertion `sf != 0 || argID == 0` failed: Step-function "
        "missing but user arguments present.",
        "frames: unlink static false Assertion `parent` failed: Body has no parent.",
        // The 0.8 s timer fires in step 50, after that step's step functions.
        "frames: steps 50 time 0.800",
        "frames: mover at 100.000,-50.000",
        "frames: walker at 50.000,0.000",
        // The parent rose 50 units and took the child along.
        "frames: child at 30.000,-10.000 absolute 130.000,140.000",
        "frames: held at 0.000,0.000",
        "frames: drifter at 0.000,0.000 time 0",
        // Due order. b and c share step 10; c, set for the last element's
        // step, later than the head's, goes after b. The cancelled timer and
        // the destroyed body's timer never fire.
        "frames: order a@3 b@10 c@10",
        "frames: ticks 10 20 30 40 50",
        // Resumed, the paused world takes its first step; it did not catch up.
        "frames: paused world timer at 1.000,0.000 0.016000000759959 0.016000000759959",
        "frames: steps 60",
        "frames: held at 10.000,0.000",
        // Clear forgets every id; the killed world stays readable until the
        // frame ends, then both old worlds are released.
        "frames: cleared nil World",
        "Create world 'again'",
        "Destroy world 'paused'",
        "Destroy world 'frames'",
        "frames: again at 0.032000001519918 old world (destroyed?)",
        "User script called Quit()",
    };
    EXPECT_EQ(observed(r.err), expected) << r.err;
}
