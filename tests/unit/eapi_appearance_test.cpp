// The script functions for colour, size, angle, depth, blending and noise:
// their arguments, checks and messages, what they store, their native twins,
// and what they make the renderer draw (pixels read back from a 64 x 64
// window, where a camera at (0, 0) maps world (0, 0) to pixel (32, 32)).
#include "eapi_fixture.h"
#include "gl_fixture.h"

#include <cmath>
#include <functional>

#include "eapi_C.h"
#include "noise.h"
#include "render.h"
#include "fatal_trap.h"

namespace
{

using Appearance = EapiFixture;

// A sprite list record good enough for the checks and the sizing rule.
struct TwoFrames {
    TexFrag frames[2] = {{0, 24, 8, 0}, {24, 8, 32, 0}}; // 24 x 8 and 16 x 32 (mirrored)
    SpriteList list{};
    TwoFrames()
    {
        list.objtype = OBJTYPE_SPRITELIST;
        list.tex = reinterpret_cast<Texture *>(this); // only tested for being set
        list.num_frames = 2;
        list.frames = frames;
    }
};

// A world "w" (20 ms steps), a body "b", a 10 x 10 tile "t" on it, a camera
// "cam" of 640 x 480, and a destroyed tile "gone".
constexpr const char *SCENE = "w = eapi.NewWorld('w', 20, {l=-1000, r=1000, b=-1000, t=1000}, 64)\n"
                              "b = eapi.NewBody(w, {0, 0})\n"
                              "t = eapi.NewTile(b, nil, {10, 10}, nil, 1.5)\n"
                              "cam = eapi.NewCamera(w, nil, {640, 480})\n"
                              "gone = eapi.NewTile(b, nil, {1, 1}) eapi.Destroy(gone)\n";

// The Tile check's failure naming the handle `var`, for a record of kind `found`.
std::string tile_check(const std::string &var, const std::string &found)
{
    return "Assertion `((" + var + ") && ((Tile *)(" + var +
           "))->objtype == OBJTYPE_TILE)` failed: Invalid Tile object; looks more like `" + found +
           "`.";
}

// ---- Arguments, checks and messages ---------------------------------------------

TEST_F(Appearance, RefusalsComeInOrderWithTheirMessages)
{
    blend_mode_default = TILE_BLEND_SOURCE;
    ok(SCENE);
    const std::string LOOP_DURATION =
        "Assertion `duration > 0 || (type != ANIM_LOOP && type != ANIM_REVERSE_LOOP)` failed: A "
        "looping animation needs a positive duration, got ";
    struct Case {
        const char *chunk;
        std::string message;
    } cases[] = {
        // Counts first, an explicit nil counting.
        {"eapi.GetColor()", "Received 0 arguments, expected 1."},
        {"eapi.SetColor(t, {}, nil)", "Received 3 arguments, expected 2."},
        {"eapi.AnimateColor(t, 1, {})",
         "Received 3 arguments, excpected at least 4 and at most 5."},
        {"eapi.SetAngle(t)", "Received 1 arguments, excpected at least 2 and at most 3."},
        {"eapi.AnimateAngle(t, 1, {0, 0}, 1, 1, 0, 0)",
         "Received 7 arguments, excpected at least 5 and at most 6."},
        {"eapi.Fractal(1, 2, 3, 4)", "Received 4 arguments, expected 5."},
        // Tile checks name the tile `t`, except where the handle is `obj`.
        {"eapi.GetColor(b)", tile_check("t", "Body")},
        {"eapi.GetDepth(cam)", tile_check("t", "Camera")},
        {"eapi.SetDepth(b, 'deep')", tile_check("t", "Body")},           // before the depth is read
        {"eapi.AnimateSize(b, -1, {1, 1}, 1)", tile_check("t", "Body")}, // before the type
        {"eapi.AnimateAngle(gone, 1, {0, 0}, 1, 1)", tile_check("t", "(destroyed?)")},
        {"eapi.SetAngle(b, 1)", tile_check("obj", "Body")},
        {"eapi.Blend(b, 'add')", tile_check("t", "Body")},
        // Functions that dispatch on the kind read the tag first.
        {"eapi.SetColor(b, {})", "Unexpected object type: Body."},
        {"eapi.AnimateColor(b, 1, {}, 1)", "Unexpected object type: Body."},
        {"eapi.AnimatingColor(b)", "Unexpected object type: Body."},
        {"eapi.AnimatingColor(gone)", "Unexpected object type: (destroyed?)."},
        {"eapi.GetSize(b)", "Unexpected object type: Body."},
        {"eapi.SetSize(cam, {1, 1})", "Unexpected object type: Camera."},
        // Arguments read before the handle is checked.
        {"eapi.SetSize(b, 5)", "Assertion `lua_istable(L, index)` failed: Argument 2: expected "
                               "vector table -- {x, y} or {x=?, y=?}, got `number`."},
        {"eapi.SetAngle(b, 'x')",
         "Assertion `lua_isnumber(L, index)` failed: Argument 2: expected number, got `string`."},
        // Colours are read before the handle.
        {"eapi.SetColor(b, {a='x'})",
         "Assertion `lua_isnil(L, -1) || lua_isnumber(L, -1)` failed: Argument 2: invalid ALPHA "
         "value."},
        {"eapi.AnimateColor(b, 1, {b='blue'}, 1)",
         "Assertion `lua_isnil(L, -1) || lua_isnumber(L, -1)` failed: Argument 3: invalid BLUE "
         "value."},
        // Animation types the value does not take, and looping without a duration.
        {"eapi.AnimateColor(t, 8, {}, 1)",
         "Assertion `type <= ANIM_REVERSE_CLAMP` failed: Invalid animation type: (8)."},
        {"eapi.AnimateSize(t, 256, {1, 1}, 1)", // not narrowed to 0 first
         "Assertion `type <= ANIM_REVERSE_CLAMP` failed: Invalid animation type: (256)."},
        {"eapi.AnimateColor(cam, eapi.ANIM_LOOP, {}, 0)", LOOP_DURATION + "0.00."},
        {"eapi.AnimateSize(t, eapi.ANIM_REVERSE_LOOP, {1, 1}, -2)", LOOP_DURATION + "-2.00."},
        {"eapi.AnimateAngle(t, 1, nil, 1, 1)",
         "Assertion `lua_istable(L, index)` failed: Argument 3: expected vector table -- {x, y} "
         "or {x=?, y=?}, got `nil`."},
        // Blend: 'default' is no default mode.
        {"eapi.Blend(false, 'default')", "Assertion `mode != TILE_BLEND_DEFAULT` failed: "
                                         "'default' is not a valid default blending mode."},
        // Fractal arguments that would overflow.
        {"eapi.Fractal(1, 2, 3, 0.5, 129)", "Assertion `octaves <= FRACTAL_OCTAVES_MAX` failed: "
                                            "Fractal sums at most 128 octaves, got 129."},
        {"eapi.Fractal(65536, 0, 0, 1, 113)",
         "Assertion `fractal_fits(x, y, z, s, octaves)` failed: The last octave overflows: max(1, "
         "|x|, |y|, |z|) * |s| * 2^(octaves - 1) must not exceed the largest float; got x=65536, "
         "y=0, z=0, s=1, octaves=113."},
        {"eapi.Fractal(0, 0, 0, 1e38, 3)",
         "Assertion `fractal_fits(x, y, z, s, octaves)` failed: The last octave overflows: max(1, "
         "|x|, |y|, |z|) * |s| * 2^(octaves - 1) must not exceed the largest float; got x=0, "
         "y=0, z=0, s=9.9999996802857e+37, octaves=3."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(err(c.chunk), "t:1: " + c.message);
        EXPECT_NE(log.find("Assertion failed in src/"), std::string::npos) << log;
    }
    // An unknown mode name is a plain error, without the log line.
    for (const char *chunk : {"eapi.Blend(t, 'ADD')", "eapi.Blend(true, 'ADD')"}) {
        EXPECT_EQ(err(chunk), "t:1: Invalid blending mode name: `ADD`.");
        EXPECT_EQ(log, "");
    }
    // Nothing refused was stored.
    Tile *t = global<Tile>("t");
    EXPECT_EQ(t->color, nullptr);
    EXPECT_EQ(t->angle, nullptr);
    EXPECT_EQ(t->size->anim_type, ANIM_NONE);
    EXPECT_FLOAT_EQ(tile_size(t).x, 10);
    EXPECT_EQ(t->flags, 0u);
    EXPECT_EQ(global<Camera>("cam")->bg_color, nullptr);
    EXPECT_EQ(blend_mode_default, static_cast<unsigned>(TILE_BLEND_SOURCE));
}

// ---- Values the calls take, and the order they read them ---------------------------

// Each case runs on fresh tiles: "t" (10 x 10, no frames) and "n" (sized from
// a two-frame list whose largest frame is 24 x 32). A chunk that fails gives
// its message; one that runs is followed by `steps` world steps and `query`.
TEST_F(Appearance, ColoursSizesFramesOrderAndMovedChecks)
{
    ok(SCENE);
    TwoFrames sprites;
    lua_pushlightuserdata(L, &sprites.list);
    lua_setglobal(L, "sl");
    const char *COLOR = "local c = eapi.GetColor(t) return c.r, c.g, c.b, c.a";
    const char *SIZE_N = "local s = eapi.GetSize(n) return s.x, s.y";
    struct Case {
        const char *chunk;
        int steps;
        const char *query;
        std::string expected;
    } cases[] = {
        // Colour components outside 0..1 are clamped, not refused.
        {"eapi.SetColor(t, {r = 2, a = -1})", 0, COLOR, "1 1 1 0"},
        {"eapi.SetColor(t, {r = 255, g = 128, b = -3})", 0, COLOR, "1 1 0 1"},
        {"eapi.AnimateColor(t, eapi.ANIM_CLAMP, {g = 7, b = -7, a = 0.5}, 0.02)", 2, COLOR,
         "1 1 0 " + ok("return 127 / 255")},
        // A negative size on a tile with frames: it follows its frames again.
        {"eapi.SetSize(n, {5, 5}) eapi.SetSize(n, {-64, -32})", 0, SIZE_N, "64 32"},
        {"eapi.AnimateSize(n, eapi.ANIM_CLAMP, {-48, -64}, 0.04)", 1, SIZE_N, "36 48"},
        // What cannot work is refused, saying which.
        {"eapi.SetSize(t, {-3, -3})", 0, nullptr,
         "t:1: Assertion `size.x > 0 || t->sprite_list` failed: A negative size makes a tile "
         "follow its frames' sizes, but the tile has no sprite list: (-3.00, -3.00)."},
        {"eapi.SetSize(n, {0, 5})", 0, nullptr,
         "t:1: Assertion `size.x != 0 && size.y != 0` failed: A tile's size cannot have a zero "
         "component: (0.00, 5.00)."},
        {"eapi.AnimateSize(n, 1, {5, -1}, 1)", 0, nullptr,
         "t:1: Assertion `(end.x > 0) == (end.y > 0)` failed: A tile's size is positive in both "
         "components, or negative in both to follow its frames' sizes: (5.00, -1.00)."},
        {"eapi.AnimateSize(t, 1, {-5, -1}, 1)", 0, nullptr,
         "t:1: Assertion `end.x > 0 || t->sprite_list` failed: A negative size makes a tile "
         "follow its frames' sizes, but the tile has no sprite list: (-5.00, -1.00)."},
        // A clamped frame animation of no length (or less) is at its end frame.
        {"eapi.AnimateFrame(n, eapi.ANIM_CLAMP, 0, 1, 0, 0)", 1, "return eapi.GetFrame(n)", "1"},
        {"eapi.AnimateFrame(n, eapi.ANIM_CLAMP, 0, 1, 0, -1)", 1, "return eapi.GetFrame(n)", "1"},
        {"eapi.AnimateFrame(n, eapi.ANIM_REVERSE_CLAMP, 0, 1, 0, 0)", 1,
         "return eapi.GetFrame(n), eapi.AnimatingFrame(n)", "0 false"},
        {"eapi.AnimateFrame(n, eapi.ANIM_LOOP, 0, 1, 0, 0)", 0, nullptr,
         "t:1: Assertion `duration > 0 || (type != ANIM_LOOP && type != ANIM_REVERSE_LOOP)` "
         "failed: A looping animation needs a positive duration, got 0.00."},
        // The value is read before the handle: a call wrong in both places
        // names argument 2 (3 for SetAngle's pivot).
        {"eapi.SetColor(5, 'x')", 0, nullptr,
         "t:1: Assertion `lua_istable(L, i)` failed: Argument 2: expected color table -- {r=?, "
         "g=?, b=?, a=?} -- color components default to 1.0, got `string`."},
        {"eapi.SetSize(5, 'x')", 0, nullptr,
         "t:1: Assertion `lua_istable(L, index)` failed: Argument 2: expected vector table -- "
         "{x, y} or {x=?, y=?}, got `string`."},
        {"eapi.SetAngle(5, 'x')", 0, nullptr,
         "t:1: Assertion `lua_isnumber(L, index)` failed: Argument 2: expected number, got "
         "`string`."},
        {"eapi.SetAngle(5, 1, 'x')", 0, nullptr,
         "t:1: Assertion `lua_istable(L, index)` failed: Argument 3: expected vector table -- "
         "{x, y} or {x=?, y=?}, got `string`."},
        {"eapi.SetFrame(5, -1)", 0, nullptr,
         "t:1: Assertion `lua_isnumber(L, index) && value >= 0` failed: Argument 2: expected "
         "unsigned integer, got -1."},
        // Checks made at the call keep the texts of the failure they prevent.
        {"eapi.SetStepC(b, eapi.STEPFUNC_ROT, {1, 0, 2})", 0, nullptr,
         "t:1: Assertion `acc.y > 0.0 && acc.y <= 1.0` failed: Acceleration multiplier out of "
         "range."},
        {"eapi.SetStepC(b, eapi.STEPFUNC_ROT, {1, 0, 0})", 0, nullptr,
         "t:1: Assertion `acc.y > 0.0 && acc.y <= 1.0` failed: Acceleration multiplier out of "
         "range."},
        {"eapi.AnimateAngle(t, eapi.ANIM_CLAMP_EASEIN, {0, 0}, 1, 1)", 0, nullptr,
         "t:1: Assertion `type <= ANIM_REVERSE_CLAMP && (type < ANIM_CLAMP_EASEIN || type > "
         "ANIM_CLAMP_EASEINOUT)` failed: Invalid animation type: (2)."},
        {"eapi.Animate(n, eapi.ANIM_CLAMP_EASEOUT, 10)", 0, nullptr,
         "t:1: Assertion `type <= ANIM_REVERSE_CLAMP && ((PROP_MODES_TILE_FRAME >> type) & 1)` "
         "failed: Invalid animation type: (3)."},
        {"eapi.AnimatePos(b, eapi.ANIM_REVERSE_LOOP, {0, 0}, 1)", 0, nullptr,
         "t:1: Assertion `type >= ANIM_CLAMP && type <= ANIM_LOOP` failed: Invalid animation "
         "type: (6)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        ok("n = eapi.NewTile(b, nil, nil, sl) t = eapi.NewTile(b, nil, {10, 10})");
        std::string result = run(c.chunk);
        if (result.rfind("error: ", 0) == 0) {
            result = result.substr(7);
        } else {
            step("w", c.steps);
            result = c.query != nullptr ? ok(c.query) : result;
        }
        EXPECT_EQ(result, c.expected);
    }
    // The native SetSize takes the same sizes (its refusals are among the
    // native twins' below).
    ok("n = eapi.NewTile(b, nil, nil, sl)");
    Tile *n = global<Tile>("n");
    SetSize(n, vect_f{-64, -32});
    EXPECT_FLOAT_EQ(tile_size(n).x, -64);
    EXPECT_FLOAT_EQ(GetSize(n).y, 32);
}

// ---- What the functions store ----------------------------------------------------

TEST_F(Appearance, ColoursOfTilesAndCameraBackgrounds)
{
    ok(SCENE);
    Tile *t = global<Tile>("t");
    Camera *cam = global<Camera>("cam");
    // A tile never coloured is opaque white without a colour record.
    EXPECT_EQ(ok("local c = eapi.GetColor(t) return c.r, c.g, c.b, c.a"), "1 1 1 1");
    ok("eapi.SetColor(t, {r=0.5, b=0})");
    EXPECT_EQ(tile_color(t), rgba(127, 255, 0)); // truncated: 0.5 packs as 127
    EXPECT_EQ(ok("local c = eapi.GetColor(t) return c.r, c.g, c.b, c.a"),
              ok("return 127 / 255, 1, 0, 1"));
    ok("eapi.SetColor(t, {})"); // opaque white again: no record
    EXPECT_EQ(t->color, nullptr);

    // A clamp animation from white to blue, read half-way and after its end.
    ok("eapi.AnimateColor(t, eapi.ANIM_CLAMP, {r=0, g=0, b=1}, 1)");
    step("w", 25);
    EXPECT_EQ(tile_color(t), rgba(127, 127, 255));
    EXPECT_EQ(ok("return eapi.AnimatingColor(t)"), "true");
    step("w", 25);
    // Ended, it is collapsed by AnimatingColor itself: nothing has read it since.
    EXPECT_EQ(t->color->anim_type, ANIM_CLAMP);
    EXPECT_EQ(ok("return eapi.AnimatingColor(t)"), "false");
    EXPECT_EQ(t->color->anim_type, ANIM_NONE);
    EXPECT_EQ(tile_color(t), rgba(0, 0, 255));
    // A delayed animation has not begun; SetColor ends a running one.
    ok("eapi.AnimateColor(t, eapi.ANIM_LOOP, {r=1}, 0.5, 0.2)");
    step("w", 5);
    EXPECT_EQ(tile_color(t), rgba(0, 0, 255));
    ok("eapi.SetColor(t, {g=0})");
    EXPECT_EQ(ok("return eapi.AnimatingColor(t)"), "false");

    // The camera's background: none at first; a reverse loop at 1.5 durations
    // shows the value of 0.5; all components 0 remove it.
    EXPECT_EQ(cam_color(cam), 0u);
    ok("eapi.AnimateColor(cam, eapi.ANIM_REVERSE_LOOP, {r=1, g=0, b=0}, 1)");
    step("w", 75);
    EXPECT_EQ(cam_color(cam), rgba(127, 0, 0, 127));
    ok("eapi.SetColor(cam, {r=0, g=0, b=0, a=0})");
    EXPECT_EQ(cam->bg_color, nullptr);
    ok("eapi.SetColor(cam, {r=0, g=0, b=0})"); // opaque black is a background
    EXPECT_EQ(cam_color(cam), rgba(0, 0, 0));
}

TEST_F(Appearance, SizesOfTilesSpriteListsAndCameras)
{
    ok(SCENE);
    TwoFrames sprites;
    lua_pushlightuserdata(L, &sprites.list);
    lua_setglobal(L, "sl");
    Camera *cam = global<Camera>("cam");
    // A camera's size over its zoom, rounded to whole units.
    struct Case {
        float zoom;
        const char *size;
    } cases[] = {
        {1, "640 480"}, {2, "320 240"}, {3, "213 160"}, {0.4f, "1600 1200"}, {1.5f, "427 320"}};
    for (const Case &c : cases) {
        cam->zoom = c.zoom;
        EXPECT_EQ(ok("local s = eapi.GetSize(cam) return s.x, s.y"), c.size) << c.zoom;
    }
    // A sprite list, and a tile sized from it, report the largest frame
    // (each side over all frames); an explicit size is reported as it is.
    EXPECT_EQ(ok("local s = eapi.GetSize(sl) return s.x, s.y"), "24 32");
    ok("n = eapi.NewTile(b, nil, nil, sl)");
    EXPECT_EQ(ok("local s = eapi.GetSize(n) return s.x, s.y"), "24 32");
    EXPECT_EQ(ok("local s = eapi.GetSize(t) return s.x, s.y"), "10 10");

    // Growing from the frames' size: half-way at half the duration, then
    // SetSize ends the animation.
    Tile *n = global<Tile>("n");
    ok("eapi.AnimateSize(n, eapi.ANIM_CLAMP, {48, 64}, 1)");
    step("w", 25);
    EXPECT_EQ(ok("local s = eapi.GetSize(n) return s.x, s.y"), "36 48");
    ok("eapi.SetSize(n, {3, 4.5})");
    EXPECT_EQ(n->size->anim_type, ANIM_NONE);
    EXPECT_EQ(ok("local s = eapi.GetSize(n) return s.x, s.y"), "3 4.5");
    // A delayed eased animation.
    ok("eapi.AnimateSize(n, eapi.ANIM_CLAMP_EASEIN, {13, 4.5}, 1, 1)");
    step("w", 75);
    EXPECT_FLOAT_EQ(tile_size(n).x, 5.5f); // a quarter of the way at half the time
}

TEST_F(Appearance, AnglesDepthsAndBlendModes)
{
    ok(SCENE);
    Tile *t = global<Tile>("t");
    // The pivot defaults to (0, 0); angle 0 about (0, 0) keeps no record.
    ok("eapi.SetAngle(t, 1.25)");
    EXPECT_FLOAT_EQ(tile_angle(t), 1.25f);
    EXPECT_FLOAT_EQ(tile_pivot(t).x, 0);
    ok("eapi.SetAngle(t, 0)");
    EXPECT_EQ(t->angle, nullptr);
    ok("eapi.SetAngle(t, -0.5, {5, 6})");
    EXPECT_FLOAT_EQ(tile_pivot(t).y, 6);
    // An animation to the end angle about its own pivot, from the current angle.
    ok("eapi.AnimateAngle(t, eapi.ANIM_CLAMP, {1, 2}, 1.5, 2)");
    step("w", 50);
    EXPECT_FLOAT_EQ(tile_angle(t), 0.5f);
    EXPECT_FLOAT_EQ(tile_pivot(t).x, 1);
    EXPECT_FLOAT_EQ(tile_pivot(t).y, 2);

    EXPECT_EQ(ok("return eapi.GetDepth(t)"), "1.5");
    ok("eapi.SetDepth(t, -2.25)");
    EXPECT_EQ(ok("return eapi.GetDepth(t)"), "-2.25");

    // Each name stores its mode in the blend bits; the other flags stay.
    t->flags = TILE_FLIP_X | TILE_SMOOTH;
    const char *names[] = {"default", "source", "multiply", "mask", "destination", "add", "alpha"};
    for (unsigned mode = 0; mode < 7; mode++) {
        ok(std::string("eapi.Blend(t, '") + names[mode] + "')");
        EXPECT_EQ(t->flags, mode | TILE_FLIP_X | TILE_SMOOTH) << names[mode];
    }
    // A boolean, either value, sets the engine-wide default.
    ok("eapi.Blend(true, 'add')");
    EXPECT_EQ(blend_mode_default, static_cast<unsigned>(TILE_BLEND_ADD));
    ok("eapi.Blend(false, 'source')");
    EXPECT_EQ(blend_mode_default, static_cast<unsigned>(TILE_BLEND_SOURCE));
}

TEST_F(Appearance, FractalIsTheNoiseModulesSum)
{
    // Lattice points give 0.5 per octave before the halving.
    EXPECT_EQ(ok("return eapi.Fractal(0, 0, 0, 1, 1), eapi.Fractal(3, -2, 7, 1, 3)"),
              "0.25 0.4375");
    EXPECT_EQ(ok("return eapi.Fractal(0.3, 0.6, 0.9, 0.5, 0), eapi.Fractal(0.3, 0.6, 0.9, 0.5, "
                 "-4)"),
              "0 0");
    lua_getglobal(L, "eapi");
    lua_getfield(L, -1, "Fractal");
    const float args[] = {12.3f, -4.56f, 0.789f, 0.37f};
    for (float a : args)
        lua_pushnumber(L, a);
    lua_pushinteger(L, 6);
    lua_call(L, 5, 1);
    EXPECT_EQ(lua_tonumber(L, -1), fractal(args[0], args[1], args[2], args[3], 6));
    lua_pop(L, 2);
    // The largest arguments that still fit are accepted.
    EXPECT_EQ(ok("return eapi.Fractal(65536, 0, 0, 1, 112) > 0, eapi.Fractal(0, 0, 0, 1, 128)"),
              ok("return true, 0.5"));
}

// ---- Native twins ----------------------------------------------------------------

TEST_F(Appearance, NativeTwinsStoreTheSameAndFailInTheirOwnForm)
{
    ok(SCENE);
    Tile *t = global<Tile>("t");
    Camera *cam = global<Camera>("cam");
    SetColor(t, rgba(1, 2, 3, 4));
    EXPECT_EQ(GetColor(t), rgba(1, 2, 3, 4));
    SetColor(cam, rgba(9, 9, 9));
    AnimateColor(cam, ANIM_CLAMP, rgba(9, 9, 9, 0), 2, 0);
    step("w", 50);
    EXPECT_EQ(cam_color(cam), rgba(9, 9, 9, 127));
    SetSize(t, vect_f{4, 2});
    AnimateSize(t, ANIM_LOOP, vect_f{8, 2}, 2, 0);
    step("w", 50);
    EXPECT_FLOAT_EQ(GetSize(t).x, 6);
    SetAngle(t, vect_f{1, 1}, 2);
    AnimateAngle(t, ANIM_REVERSE_CLAMP, vect_f{1, 1}, 4, 1, 0);
    step("w", 75);
    EXPECT_FLOAT_EQ(tile_angle(t), 3);
    SetDepth(t, 7);
    EXPECT_EQ(ok("return eapi.GetDepth(t)"), "7");

    void *b = global<void>("b");
    struct Case {
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {[&] { GetColor(b); },
         "^\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n\\[ERROR\\] Assertion \\(\\(\\(obj\\) "
         "&& \\(\\(Tile \\*\\)\\(obj\\)\\)->objtype == OBJTYPE_TILE\\)\\) failed: Invalid Tile "
         "object; looks more like `Body`\\."},
        {[&] { SetColor(b, 0); }, "\\[ERROR\\] Unexpected object type: Body\\."},
        {[&] {
             SetSize(t, vect_f{0, 1});
         },
         "\\[ERROR\\] Assertion \\(size\\.x != 0 && size\\.y != 0\\) failed: A tile's size "
         "cannot have a zero component: \\(0\\.00, 1\\.00\\)\\."},
        {[&] {
             SetSize(t, vect_f{-1, -1});
         },
         "\\[ERROR\\] Assertion \\(size\\.x > 0 \\|\\| t->sprite_list\\) failed: A negative "
         "size makes a tile follow its frames' sizes, but the tile has no sprite list: "
         "\\(-1\\.00, -1\\.00\\)\\."},
        {[&] {
             AnimateSize(t, ANIM_CLAMP, vect_f{-1, 1}, 1, 0);
         },
         "\\[ERROR\\] Assertion \\(\\(end\\.x > 0\\) == \\(end\\.y > 0\\)\\) failed"},
        {[&] {
             AnimateAngle(t, ANIM_CLAMP_EASEOUT, vect_f{0, 0}, 1, 1, 0);
         },
         "This value animates with ANIM_CLAMP, ANIM_LOOP, ANIM_REVERSE_LOOP, "
         "ANIM_REVERSE_CLAMP\\.\n"
         "\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n"
         "\\[ERROR\\] Assertion \\(.*\\) failed: Invalid animation type: \\(3\\)\\.\n"},
        {[&] { AnimateColor(t, ANIM_LOOP, 0, 0, 0); },
         "failed: A looping animation needs a positive duration, got 0\\.00\\."},
        {[&] { SetDepth(static_cast<Tile *>(b), 1); },
         "Assertion \\(\\(\\(t\\) && \\(\\(Tile \\*\\)\\(t\\)\\)->objtype == OBJTYPE_TILE\\)\\) "
         "failed"},
    };
    for (const Case &c : cases)
        EXPECT_FATAL(c.call(), c.message);
}

// ---- Pictures ------------------------------------------------------------------------

const uint32_t BLACK = rgba(0, 0, 0), RED = rgba(255, 0, 0), GREEN = rgba(0, 255, 0);

// The script API with a 64 x 64 window in the engine's drawing state, and a
// world "w" (20 ms steps) seen by a camera "cam" over the whole window.
class AppearancePictures : public EapiFixture
{
  protected:
    void SetUp() override
    {
        EapiFixture::SetUp();
        config.screen_width = 64;
        config.screen_height = 64;
        test_pool_resize(&mp_texture, 16);
        test_pool_resize(&mp_sprite, 16);
        unsetenv("SDL_VIDEODRIVER"); // the X driver, not a dummy left by an input test
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_OPENGL), nullptr) << SDL_GetError();
        pin_gl_driver();
        int alpha = 0;
        SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha);
        ASSERT_GE(alpha, 8) << "the tests need a framebuffer with alpha";
        glGenerateMipmap = reinterpret_cast<PFNGLGENERATEMIPMAPEXTPROC>(
            SDL_GL_GetProcAddress("glGenerateMipmapEXT"));
        init_drawing_state();
        height_offset = 0;
        outsideView = 0;
        blend_mode_current = TILE_BLEND_SOURCE;
        blend_mode_default = TILE_BLEND_SOURCE;
        // px(r, g, b [, a]): the colour table of bytes 0..255, each packing back
        // to the same byte.
        ok("w = eapi.NewWorld('w', 20, {l=-1000, r=1000, b=-1000, t=1000}, 64)\n"
           "cam = eapi.NewCamera(w)\n"
           "local function ch(v) return v == 255 and 1 or (v + 0.5) / 255 end\n"
           "function px(r, g, b, a) return {r=ch(r), g=ch(g), b=ch(b), a=ch(a or 255)} end");
    }
    void TearDown() override
    {
        EapiFixture::TearDown();
        engine_reset(); // textures go while the context is open
        SDL_Quit();
    }
    void frame()
    {
        render_clear();
        render(global<Camera>("cam"));
    }
    // The window pixel at (x, y), GL's bottom-left origin, packed like a colour.
    static uint32_t pixel(int x, int y)
    {
        uint8_t b[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, b);
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    static uint32_t rgb(uint32_t c) { return c & 0xFFFFFFu; }
    // A sprite list held in the Lua global `name`: one frame over a w x h
    // texture of one colour.
    void sprites(const char *name, int w, int h, uint32_t colour)
    {
        SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x000000FF, 0x0000FF00,
                                              0x00FF0000, 0xFF000000);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                reinterpret_cast<uint32_t *>(static_cast<char *>(s->pixels) + y * s->pitch)[x] =
                    colour;
        Texture *tex = texture_preload_surface(name, 0, s);
        SDL_FreeSurface(s);
        TexFrag f = {0, static_cast<int16_t>(w), static_cast<int16_t>(h), 0};
        lua_pushlightuserdata(L, spritelist_new(tex, &f, 1));
        lua_setglobal(L, name);
    }
};

TEST_F(AppearancePictures, ColoursAndAColourAnimationAtAKnownTime)
{
    ok("a = eapi.NewTile(w, {-20, 0}, {4, 4})\n"
       "c = eapi.NewTile(w, {0, 0}, {4, 4}) eapi.SetColor(c, {r=1, g=0, b=0})\n"
       "d = eapi.NewTile(w, {20, 0}, {4, 4})\n"
       "eapi.AnimateColor(d, eapi.ANIM_CLAMP_EASEOUT, {r=0, g=0, b=1}, 1)");
    frame();
    EXPECT_EQ(pixel(13, 33), rgba(255, 255, 255)); // never coloured: white
    EXPECT_EQ(pixel(33, 33), RED);
    EXPECT_EQ(pixel(53, 33), rgba(255, 255, 255)); // the animation has not advanced
    // Ease-out at half the time is three quarters of the way: 1 - 0.75 = 0.25.
    step("w", 25);
    frame();
    EXPECT_EQ(pixel(53, 33), rgba(63, 63, 255));
    // Transparent tiles are not drawn; half-transparent ones blend.
    ok("eapi.SetColor(c, {r=1, g=0, b=0, a=0}) eapi.SetColor(a, {r=0, g=1, b=0, a=0.5})");
    frame();
    EXPECT_EQ(pixel(33, 33), BLACK);
    EXPECT_TRUE(colour_near(pixel(13, 33), rgba(0, 127, 0), 1, 0xFFFFFF));
}

TEST_F(AppearancePictures, SizesAndNaturalSizes)
{
    sprites("sl", 6, 3, GREEN);
    ok("n = eapi.NewTile(w, {0, 0}, nil, sl)\n"
       "r = eapi.NewTile(w, {-20, -20}, {2, 2}) eapi.SetColor(r, {r=1, g=0, b=0})\n"
       "eapi.SetSize(r, {5, 7})");
    frame();
    // Drawn at the frame's own 6 x 3.
    EXPECT_EQ(pixel(37, 34), GREEN);
    EXPECT_EQ(pixel(38, 32), BLACK);
    EXPECT_EQ(pixel(32, 35), BLACK);
    EXPECT_EQ(pixel(16, 18), RED);
    EXPECT_EQ(pixel(17, 12), BLACK);
    EXPECT_EQ(pixel(12, 19), BLACK);
    // Stretched to 12 x 6 by an animation, half-way to 18 x 9.
    ok("eapi.AnimateSize(n, eapi.ANIM_CLAMP, {18, 9}, 1)");
    step("w", 25);
    frame();
    EXPECT_EQ(pixel(43, 37), GREEN);
    EXPECT_EQ(pixel(44, 32), BLACK);
    EXPECT_EQ(pixel(32, 38), BLACK);
}

TEST_F(AppearancePictures, RotationAboutThePivot)
{
    ok("p = eapi.NewTile(w, {0, 0}, {10, 2}) eapi.SetColor(p, {r=1, g=0, b=0})\n"
       "q = eapi.NewTile(w, {0, -20}, {10, 2}) eapi.SetColor(q, {r=0, g=1, b=0})\n"
       "eapi.SetAngle(p, math.pi / 2)\n"       // about (0, 0): now x -2..0, y 0..10
       "eapi.SetAngle(q, math.pi, {5, -19})"); // a half turn about its centre
    frame();
    EXPECT_EQ(pixel(31, 40), RED);
    EXPECT_EQ(pixel(36, 32), BLACK);
    EXPECT_EQ(pixel(33, 12), GREEN);
    EXPECT_EQ(pixel(40, 13), GREEN);
    // A quarter turn about the right end, half-way: an eighth of a turn
    // counter-clockwise, so the tile hangs down and to the left of (10, -20).
    ok("eapi.SetAngle(q, 0) eapi.AnimateAngle(q, eapi.ANIM_CLAMP, {10, -20}, math.pi / 2, 1)");
    step("w", 25);
    frame();
    EXPECT_EQ(pixel(37, 9), GREEN);  // (5.5, -22.5): 4.95 along the tile, 1.41 across
    EXPECT_EQ(pixel(37, 13), BLACK); // inside the unturned tile only
    EXPECT_EQ(pixel(39, 16), BLACK); // where a clockwise turn would put it
}

TEST_F(AppearancePictures, DepthOrderAfterSetDepth)
{
    ok("lo = eapi.NewTile(w, {0, 0}, {8, 8}, nil, 1) eapi.SetColor(lo, {r=1, g=0, b=0})\n"
       "hi = eapi.NewTile(w, {4, 4}, {8, 8}, nil, 2) eapi.SetColor(hi, {r=0, g=1, b=0})");
    frame();
    EXPECT_EQ(pixel(38, 38), GREEN);
    ok("eapi.SetDepth(lo, 3)");
    frame();
    EXPECT_EQ(pixel(38, 38), RED);
    EXPECT_EQ(pixel(42, 42), GREEN);
    EXPECT_EQ(pixel(33, 33), RED);
}

TEST_F(AppearancePictures, EveryBlendModeThroughBlend)
{
    // Background (200, 100, 50), its framebuffer alpha set to 64 by a "mask"
    // tile; texture of one opaque (10, 20, 30) texel and one transparent one.
    sprites("tex", 2, 1, rgba(10, 20, 30));
    ok("bg = eapi.NewTile(w, {-32, -32}, {64, 64}, nil, 0) eapi.SetColor(bg, px(200, 100, 50))\n"
       "m = eapi.NewTile(w, {-32, -32}, {64, 64}, nil, 1) eapi.SetColor(m, px(0, 0, 0, 64))\n"
       "eapi.Blend(m, 'mask')");
    frame();
    EXPECT_EQ(pixel(10, 10), rgba(200, 100, 50, 64));
    struct Case {
        const char *mode, *colour;
        bool textured;
        uint32_t want, mask; // at the tile, bytes compared
    } cases[] = {
        {"source", "px(255, 0, 0, 128)", false, rgba(228, 50, 25), 0xFFFFFF},
        {"multiply", "px(128, 255, 0)", false, rgba(100, 100, 0), 0xFFFFFF},
        {"mask", "px(0, 255, 0, 128)", false, rgba(200, 100, 50, 128), 0xFFFFFFFF},
        // Green weighted by the framebuffer's alpha (64/255); alpha untouched.
        {"destination", "px(0, 255, 0)", false, rgba(150, 139, 37, 64), 0xFFFFFFFF},
        {"add", "px(100, 0, 0, 128)", false, rgba(250, 100, 50), 0xFFFFFF},
        // Texture colour times vertex colour, against the vertex colour alone.
        {"source", "px(0, 255, 0)", true, rgba(0, 20, 0), 0xFFFFFF},
        {"alpha", "px(0, 255, 0)", true, rgba(0, 255, 0), 0xFFFFFF},
        // "default" follows the engine-wide default, "source" here.
        {"default", "px(255, 0, 0, 128)", false, rgba(228, 50, 25), 0xFFFFFF},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.mode) + (k.textured ? " textured" : ""));
        ok(std::string("k = eapi.NewTile(w, {0, 0}, {2, 1}, ") + (k.textured ? "tex" : "nil") +
           ", 2) eapi.SetColor(k, " + k.colour + ") eapi.Blend(k, '" + k.mode + "')");
        frame();
        EXPECT_TRUE(colour_near(pixel(32, 32), k.want, 1, k.mask));
        ok("eapi.Destroy(k)");
    }
    // The engine-wide default reaches every tile whose mode is "default".
    ok("eapi.Blend(true, 'add')\n"
       "k = eapi.NewTile(w, {0, 0}, {2, 1}, nil, 2) eapi.SetColor(k, px(100, 0, 0, 128))");
    frame();
    EXPECT_TRUE(colour_near(pixel(32, 32), rgba(250, 100, 50), 1, 0xFFFFFF));
    ok("eapi.Blend(k, 'multiply') eapi.Blend(k, 'default')");
    frame();
    EXPECT_TRUE(colour_near(pixel(32, 32), rgba(250, 100, 50), 1, 0xFFFFFF));
}

TEST_F(AppearancePictures, CameraBackgroundColour)
{
    ok("t = eapi.NewTile(w, {0, 0}, {4, 4}) eapi.SetColor(t, {r=1, g=0, b=0})\n"
       "eapi.SetColor(cam, {r=0, g=0, b=1})");
    frame();
    EXPECT_EQ(rgb(pixel(5, 5)), rgb(rgba(0, 0, 255)));
    EXPECT_EQ(pixel(33, 33), RED); // tiles are drawn over it
    // Half-way through an animation to transparent green: blended over black.
    ok("eapi.AnimateColor(cam, eapi.ANIM_CLAMP, {r=0, g=1, b=0, a=0}, 1)");
    step("w", 25);
    frame();
    EXPECT_TRUE(colour_near(pixel(5, 5), rgba(0, 63, 63), 1, 0xFFFFFF));
    // All components 0: no background, the cleared picture shows.
    ok("eapi.SetColor(cam, {r=0, g=0, b=0, a=0})");
    frame();
    EXPECT_EQ(rgb(pixel(5, 5)), 0u);
}

} // namespace
