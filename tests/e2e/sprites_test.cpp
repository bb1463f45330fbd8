// End-to-end: sprite lists, frames, flips and drawing into a texture driven
// from Lua through real frames at a fixed frame clock, refusals caught with
// pcall, and the one path that ends the program.
#include <gtest/gtest.h>

#include <csignal>

#include "run_pomyl.h"

static const std::string games = POMYL_E2E_GAMES;

// The lines the game prints ("sprites: ...") and the engine's lines about
// assertions and quitting, in the order written.
static std::vector<std::string> observed(const std::string &err)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(err)) {
        if (line.rfind("sprites: ", 0) == 0 || line.rfind("[C] ", 0) == 0 ||
            line.rfind("[ERROR] ", 0) == 0 || line.rfind("[WARNING] Animating", 0) == 0 ||
            line == "User script called Quit()")
            out.push_back(line);
    }
    return out;
}

static RunOptions sprites_run()
{
    RunOptions opt;
    opt.args = {"-L", games + "/sprites"};
    opt.env = drawing_env();
    opt.env.emplace_back("POMYL_FRAME_MS", "16");
    return opt;
}

TEST(Sprites, ListsFramesFlipsAndTexturesThroughTheFrameLoop)
{
    RunResult r = run_pomyl(sprites_run());
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;

    const std::vector<std::string> expected = {
        // Interned: the same frames of the same image are one list, however
        // they were asked for.
        "sprites: lists SpriteList true true true true",
        "sprites: missing false Assertion `tex != NULL` failed: Unable to load texture image "
        "`<sheet>-none` (not found).",
        "sprites: texture arg false Texture name should either be a filename string (e.g., "
        "\"path/to/file.png\") or a table with both filename and filter setting (e.g., "
        "{\"path/to/file.png\", filter=true}.",
        "sprites: cells false Assertion `sentinel <= num_rows * num_cols && first < sentinel` "
        "failed: Image is missing frames.",
        "sprites: cell size false Assertion `size.x > 0 && size.y > 0` failed: Cell size must "
        "be positive, got {8, 0}.",
        "sprites: frame false Assertion `frame_index < t->sprite_list->num_frames` failed: "
        "Frame index (5) out of range [0..5]",
        "sprites: fps false Assertion `FPS != 0.0` failed: Zero frames per second.",
        "sprites: eased false Assertion `type <= ANIM_REVERSE_CLAMP && ((PROP_MODES_TILE_FRAME "
        ">> type) & 1)` failed: Invalid animation type: (2).",
        "sprites: end false Assertion `end < num_frames` failed: End frame number (5) out of "
        "range. SpriteList has 5 frames.",
        "sprites: list false Assertion `((sz_sprite_list) && ((SpriteList "
        "*)(sz_sprite_list))->objtype == OBJTYPE_SPRITELIST && ((SpriteList "
        "*)(sz_sprite_list))->tex && ((SpriteList *)(sz_sprite_list))->frames && ((SpriteList "
        "*)(sz_sprite_list))->num_frames > 0)` failed: Invalid SpriteList object; looks more "
        "like `Body`",
        "sprites: flip true true false true false true",
        // t loops from frame 0; u runs from 2 (now) to 4, ending 0.6 s later.
        "sprites: start 0 true 2",
        "sprites: 0.24 2 true 3 true", // round(1.92); round(2.56)
        "sprites: 0.40 3 true 3 true", // round(3.2); round(3.2)
        // t was stopped at 0.4 s; u ended and rests at its last frame.
        "sprites: 0.64 3 false 4 false",
        "sprites: position 2",
        "sprites: canvas SpriteList 2",
        "sprites: canvas arg false Assertion `lua_isnil(L, -1) || lua_isboolean(L, -1)` "
        "failed: `filter` flag should be a boolean value.",
        "sprites: done",
        "User script called Quit()",
    };
    EXPECT_EQ(observed(r.err), expected) << r.err;
    // Every caught refusal that is an assertion left its log line.
    EXPECT_NE(r.err.find("Assertion failed in src/eapi_Lua:"), std::string::npos);
}

TEST(Sprites, StoppingTheAnimationOfATileWithoutASpriteListEndsTheProgram)
{
    RunOptions opt = sprites_run();
    opt.env.emplace_back("SPRITES_FATAL", "1");
    RunResult r = run_pomyl(opt);
    ASSERT_FALSE(r.exited) << r.err;
    EXPECT_EQ(r.signal, SIGABRT) << r.err;
    std::vector<std::string> lines = observed(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "sprites: stopping an animation on a tile without a sprite list");
    EXPECT_EQ(lines[1].rfind("[C] Assertion failed in src/eapi_C:", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "[ERROR] Assertion (t->sprite_list) failed: Cannot set frame because "
                        "tile has no sprite-list.");
}
