// End-to-end: the appearance functions (colour, size, angle, depth, blending,
// camera backgrounds, Fractal) driven from a game's script through real
// frames, their refusals caught with pcall, and Fractal's values identical
// from one run to the next.
#include <gtest/gtest.h>

#include "run_pomyl.h"

static const std::string games = POMYL_E2E_GAMES;

// One run of the game at a fixed frame clock.
static RunResult run_appearance()
{
    RunOptions opt;
    opt.args = {"-L", games + "/appearance"};
    opt.env = drawing_env();
    opt.env.emplace_back("POMYL_FRAME_MS", "16");
    return run_pomyl(opt);
}

// The lines the game prints about itself, and how many script assertions the
// engine logged.
static std::vector<std::string> observed(const std::string &err, int *assertions)
{
    std::vector<std::string> out;
    *assertions = 0;
    for (const std::string &line : lines_of(err)) {
        if (line.rfind("appearance: ", 0) == 0)
            out.push_back(line.substr(12));
        if (line.rfind("Assertion failed in src/", 0) == 0)
            ++*assertions;
    }
    return out;
}

TEST(AppearanceFrames, ScriptsColourSizeTurnLayerAndBlendTilesThroughFrames)
{
    RunResult r = run_appearance();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    int assertions = 0;
    const std::vector<std::string> lines = observed(r.err, &assertions);
    const std::vector<std::string> expected = {
        "fresh color 1.0000 1.0000 1.0000 1.0000",
        // Truncated bytes: 127 / 255 and 63 / 255.
        "set color 0.4980 0.2471 0.0000 1.0000",
        "camera size 640 480 tile size 10 10",
        "set size 20 5",
        "depths 0 1",
        "set depth 2.5",
        "fractal lattice 0.25 0.4375",
        "fractal none 0",
        "@fractal", // run-dependent digits are compared between runs below
        // Out of range components are clamped; the value is read before the handle.
        "clamped color 1.0000 1.0000 1.0000 0.0000",
        "color order false Assertion `lua_istable(L, i)` failed: Argument 2: expected color "
        "table -- {r=?, g=?, b=?, a=?} -- color components default to 1.0, got `string`.",
        "zero size false Assertion `size.x != 0 && size.y != 0` failed: A tile's size cannot "
        "have a zero component: (0.00, 5.00).",
        "blend name false Invalid blending mode name: `ADD`.",
        "default blend false Assertion `mode != TILE_BLEND_DEFAULT` failed: 'default' is not a "
        "valid default blending mode.",
        "animating body false Unexpected object type: Body.",
        "eased angle false Assertion `type <= ANIM_REVERSE_CLAMP && (type < ANIM_CLAMP_EASEIN || "
        "type > ANIM_CLAMP_EASEINOUT)` failed: Invalid animation type: (2).",
        "loop duration false Assertion `duration > 0 || (type != ANIM_LOOP && type != "
        "ANIM_REVERSE_LOOP)` failed: A looping animation needs a positive duration, got 0.00.",
        "octaves false Assertion `octaves <= FRACTAL_OCTAVES_MAX` failed: Fractal sums at most "
        "128 octaves, got 129.",
        // Half-way from (0.5, 0.25, 0) to (0, 0, 1): 0.25 -> 63, 0.125 -> 31, 0.5 -> 127.
        "half-way at 0.160 color 0.2471 0.1216 0.4980 1.0000 animating true",
        "half-way size 30 5",
        "ended at 0.320 color 0.0000 0.0000 1.0000 1.0000 animating false",
        // A loop is back at its start after each pass.
        "size again 20 5",
    };
    ASSERT_EQ(lines.size(), expected.size()) << r.err;
    for (size_t i = 0; i < lines.size(); i++) {
        if (expected[i] == "@fractal")
            EXPECT_EQ(lines[i].rfind("fractal 0.", 0), 0u) << lines[i];
        else
            EXPECT_EQ(lines[i], expected[i]);
    }
    // Every refusal but the blend mode name logs its line.
    EXPECT_EQ(assertions, 7) << r.err;

    // A second run sees exactly the same, Fractal's digits included.
    RunResult again = run_appearance();
    int assertions_again = 0;
    EXPECT_EQ(observed(again.err, &assertions_again), lines);
}
