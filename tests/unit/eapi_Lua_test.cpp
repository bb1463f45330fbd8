// The script API driven from Lua: registration, argument counts, handle
// checks, objects, motion, timers, step functions, hierarchy and activity, and
// the support library's id bookkeeping.
#include "eapi_fixture.h"
#include "event.h"

#include <set>

#include "eapi_C.h"
#include "stepfunc.h"
#include "fatal_trap.h"

using Eapi = EapiFixture;

// ---- Frame ---------------------------------------------------------------------

TEST_F(Eapi, RegistrationFollowsTheOrderAndFillsTheTable)
{
    // The complete registration order; functions still to be built are left
    // out of the array, which must keep the others in this order.
    static const char *const order[] = {
        "__BindKeyboard",
        "GetKeyName",
        "GetKeyFromName",
        "__BindJoystickButton",
        "__BindJoystickAxis",
        "NewWorld",
        "NewBody",
        "NewCamera",
        "NewShape",
        "NewTile",
        "NewTileCentered",
        "NewSpriteList",
        "ChopImage",
        "Clone",
        "__Clear",
        "Destroy",
        "Quit",
        "__AddTimer",
        "CancelTimer",
        "__SetStep",
        "__SetAfterStep",
        "__GetStep",
        "__GetAfterStep",
        "__SetStepC",
        "Link",
        "Unlink",
        "__Collide",
        "GetGroup",
        "SelectShape",
        "Random",
        "RandomSeed",
        "SetPos",
        "SetPosX",
        "SetPosY",
        "SetPosCentered",
        "GetPos",
        "GetPrevPos",
        "GetDeltaPos",
        "AnimatePos",
        "GetVel",
        "SetVel",
        "SetVelX",
        "SetVelY",
        "SetAcc",
        "Blend",
        "FlipX",
        "FlipY",
        "GetDepth",
        "SetDepth",
        "GetColor",
        "SetColor",
        "AnimateColor",
        "AnimatingColor",
        "GetSize",
        "SetSize",
        "AnimateSize",
        "SetAngle",
        "AnimateAngle",
        "GetFrame",
        "SetFrame",
        "Animate",
        "AnimateFrame",
        "AnimatingFrame",
        "StopAnimation",
        "SetAnimPos",
        "GetWorld",
        "GetBody",
        "GetShape",
        "GetTiles",
        "GetTime",
        "GetSpriteList",
        "SetSpriteList",
        "Pause",
        "Resume",
        "Record",
        "Snapshot",
        "Rewind",
        "ShowCursor",
        "HideCursor",
        "Enable",
        "Disable",
        "DrawToTexture",
        "NextCamera",
        "SetBoundary",
        "What",
        "Log",
        "Fractal",
        "PlaySound",
        "FadeSound",
        "SetVolume",
        "BindVolume",
        "PlayMusic",
        "FadeMusic",
        "SetMusicVolume",
        "PauseMusic",
        "ResumeMusic",
    };
    const size_t n_order = sizeof order / sizeof order[0];
    // The cursor moves forward and is never reset, so a name registered too early or too late runs
    // it off the end. With NewBody matched at index 6, a following NewWorld (index 5) would be
    // searched for from 6 on and not be found. Names in the array that are not registered are
    // skipped over.
    size_t pos = 0;
    std::set<std::string> registered;
    for (const Registration *r = eapi_registrations(); r->name != nullptr; r++) {
        // The bound is tested first, so order[pos] is not read past the end. Building a
        // std::string makes this a comparison of text, not of two pointers.
        while (pos < n_order && r->name != std::string(order[pos]))
            pos++;
        // ASSERT rather than EXPECT: once the cursor has run out, each later name would fail as
        // well and bury the one that matters.
        ASSERT_LT(pos, n_order) << r->name << " is out of order or unknown";
        registered.insert(r->name);
        // Pushes the table's field, which the pop below takes off again. eapi_index is used at
        // different stack depths in this test, so it has to be an index that pushes do not shift.
        lua_getfield(L, eapi_index, r->name);
        EXPECT_EQ(lua_tocfunction(L, -1), r->func) << r->name;
        lua_pop(L, 1);
    }
    // Every native function in the table is one of the array's.
    lua_pushnil(L);
    // The nil pushed above starts the traversal. Each round leaves the key at -2 and the value at
    // -1. Reading the key with lua_tostring relies on native functions sitting under string keys:
    // a number key would be converted in place and confuse the next lua_next.
    while (lua_next(L, eapi_index) != 0) {
        if (lua_iscfunction(L, -1)) {
            EXPECT_EQ(registered.count(lua_tostring(L, -2)), 1u) << lua_tostring(L, -2);
        }
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
    // The global eapi is the table at eapi_index.
    lua_getglobal(L, "eapi");
    // Raw equality compares the table's identity, so a copy with the same fields would not do.
    EXPECT_TRUE(lua_rawequal(L, -1, eapi_index));
    lua_pop(L, 1);

    // ANIM_NONE reads as nil, so scripts have no such constant. The numbers matter elsewhere:
    // position animations accept ANIM_CLAMP (1) to ANIM_LOOP (5), and a later test uses 6 as a
    // refused type.
    EXPECT_EQ(ok("return eapi.ANIM_CLAMP, eapi.ANIM_CLAMP_EASEIN, eapi.ANIM_CLAMP_EASEOUT, "
                 "eapi.ANIM_CLAMP_EASEINOUT, eapi.ANIM_LOOP, eapi.ANIM_REVERSE_LOOP, "
                 "eapi.ANIM_REVERSE_CLAMP, eapi.ANIM_NONE"),
              "1 2 3 4 5 6 7 nil");
    lua_getfield(L, eapi_index, "STEPFUNC_STD");
    // Scripts get the native step functions as light userdata, which compare equal by address.
    // That is what lets a script test the result of __GetStep against eapi.STEPFUNC_STD.
    EXPECT_EQ(lua_touserdata(L, -1), reinterpret_cast<void *>(stepfunc_std));
    lua_getfield(L, eapi_index, "STEPFUNC_ROT");
    EXPECT_EQ(lua_touserdata(L, -1), reinterpret_cast<void *>(stepfunc_rot));
    lua_pop(L, 2);
    // The no-op entries take anything and return nothing.
    EXPECT_EQ(ok("return select('#', eapi.PlaySound(true, 1, {}, nil, 5, 6)), "
                 "select('#', eapi.Rewind())"),
              "0 0");
}

// Several calls here are wrong in their types too, yet must be refused for their count, which
// shows that counting happens before an argument is looked at.
TEST_F(Eapi, ArgumentCountsComeFirstAndNilCounts)
{
    EXPECT_EQ(err("eapi.GetPos()"),
              "t:1: Received 0 arguments, excpected at least 1 and at most 2.");
    // rfind with position 0 is a starts-with test. The text stops before the source line number,
    // so edits to the engine file do not disturb it.
    EXPECT_EQ(log.rfind("Assertion failed in src/eapi_Lua:", 0), 0u) << log;
    // Nils passed explicitly count as arguments: two of them make 2, not 0.
    EXPECT_EQ(err("eapi.GetTime(nil, nil)"), "t:1: Received 2 arguments, expected 1.");
    EXPECT_EQ(err("eapi.Destroy()"), "t:1: Received 0 arguments, expected 1.");
    // The third argument is a number where an area table belongs, but six arguments are already
    // one too many, so the table check is not reached.
    EXPECT_EQ(err("eapi.NewWorld('a', 1, 2, 3, 4, 5)"),
              "t:1: Received 6 arguments, excpected at least 4 and at most 5.");
    // NewTileCentered counts as NewTile does.
    EXPECT_EQ(err("eapi.NewTileCentered(1)"),
              "t:1: Received 1 arguments, excpected at least 3 and at most 5.");
}

// The expected texts hold the check's condition as written out by the preprocessor, with the
// caller's variable names in it. Renaming a variable in an API function or reordering a check's
// terms therefore changes these strings.
TEST_F(Eapi, HandleChecksNameTheConditionAndWhatWasFound)
{
    ok(WORLD_AND_BODY);
    ok("cam = eapi.NewCamera(w)\n s = eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, 'g')");
    // Each chunk passes a live handle of the wrong kind. The message first names the kind wanted
    // and then the kind found in the record.
    struct Case {
        const char *chunk, *message;
    } cases[] = {
        {"eapi.GetShape(b)",
         "Assertion `((s) && ((Shape *)(s))->objtype == OBJTYPE_SHAPE && (((Shape "
         "*)(s))->shape_type == "
         "SHAPE_RECTANGLE || ((Shape *)(s))->shape_type == SHAPE_CIRCLE) && ((Shape *)s)->group != "
         "NULL)` failed: Invalid Shape object; looks more like `Body`."},
        {"eapi.Link(b, cam)", "Assertion `((parent) && ((Body *)(parent))->objtype == "
                              "OBJTYPE_BODY)` failed: Invalid Body "
                              "object; looks more like `Camera`."},
        {"eapi.Unlink(s)",
         "Assertion `((child) && ((Body *)(child))->objtype == OBJTYPE_BODY)` failed: Invalid Body "
         "object; looks more like `Shape`."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(err(c.chunk), std::string("t:1: ") + c.message);
    }

    // A killed world fails its own check, and the checks that go through it.
    World *w = global<World>("w");
    // The flag is set by hand instead of calling eapi.Destroy, which would also take down the
    // camera and body. They have to stay valid so that the refusals below come from the world
    // check reached through them.
    w->killme = 1;
    // The record's type is the expected one here, so the message changes from "looks more like" to
    // "looks like" and points at the other terms of the condition.
    EXPECT_EQ(err("eapi.NewCamera(w)"),
              "t:1: Assertion `((world) && ((World *)(world))->objtype == OBJTYPE_WORLD && ((World "
              "*)(world))->step_ms > 0 && !((World *)(world))->killme)` failed: Invalid World "
              "object; looks like `World` (if it is a World, then there is something else wrong).");
    // The camera check itself passes. The condition text then goes through the body embedded in
    // the camera to that body's world, where killme fails it.
    EXPECT_EQ(err("eapi.SetVel(cam, {1, 1})"),
              "t:1: Assertion `((((Body *)(&((Camera *)(cam))->body))->world) && ((World "
              "*)(((Body *)(&((Camera *)(cam))->body))->world))->objtype == OBJTYPE_WORLD && "
              "((World *)(((Body *)(&((Camera *)(cam))->body))->world))->step_ms > 0 && !((World "
              "*)(((Body *)(&((Camera *)(cam))->body))->world))->killme)` failed: Invalid World "
              "object; looks like `World` (if it is a World, then there is something else wrong).");
    // The same world check reached from a plain body, with one step less in the path.
    EXPECT_EQ(err("eapi.SetVel(b, {1, 1})"),
              "t:1: Assertion `((((Body *)(body))->world) && ((World *)(((Body "
              "*)(body))->world))->objtype == OBJTYPE_WORLD && ((World *)(((Body "
              "*)(body))->world))->step_ms > 0 && !((World *)(((Body *)(body))->world))->killme)` "
              "failed: Invalid World object; looks like `World` (if it is a World, then there is "
              "something else wrong).");
    // Takes the hand-set mark back, so the world ends the test in the state it was created in.
    w->killme = 0;
}

TEST_F(Eapi, WhatNamesAnyHandleAndLogFillsTheRing)
{
    ok(WORLD_AND_BODY);
    // GetBody on a world yields its static body, which is a Body record like the others.
    EXPECT_EQ(ok("return eapi.What(b), eapi.What(eapi.GetBody(w)), eapi.What(w)"),
              "Body Body World");
    // The handle still points at the pool record after Destroy, and What reports on what it now
    // finds there.
    EXPECT_EQ(ok("eapi.Destroy(b) return eapi.What(b)"), "(destroyed?)");
    EXPECT_EQ(err("eapi.What(5)"), "t:1: Assertion `lua_islightuserdata(L, index)` failed: "
                                   "Argument 1: expected userdata, got `number`.");

    // Fixes the clock that log lines are stamped with, so the stamp can be compared below.
    game_time = 1234;
    ok("eapi.Log('first') eapi.Log(string.rep('x', 100))");
    // The ring moves on before it writes: starting from 0, the first line lands in slot 1.
    EXPECT_STREQ(console.buffer[1], "first");
    // The second text had 100 characters, and the slot keeps the first 79.
    EXPECT_EQ(std::string(console.buffer[2]), std::string(79, 'x'));
    EXPECT_EQ(console.log_time[2], 1234u);
    // A refused text still moves the ring on, over an unchanged line.
    err("eapi.Log({})");
    // The two accepted lines used slots 1 and 2, and the refused call advanced to 3 before its
    // argument was checked.
    EXPECT_EQ(console.last_line, 3u);
    EXPECT_STREQ(console.buffer[3], "");
    ok("for i = 1, 3 do eapi.Log('line ' .. i) end");
    EXPECT_EQ(console.last_line, 1u);
    EXPECT_STREQ(console.buffer[0], "line 2");
    EXPECT_STREQ(console.buffer[1], "line 3");
}

// ---- Creating, finding and destroying objects ----------------------------------

TEST_F(Eapi, NewWorldRefusesBadSettingsBeforeCreatingAnything)
{
    // Each row breaks one setting and leaves the others valid. Limits are tried just outside the
    // range: 20 characters against 19, steps of 0 and 1000 against 1 to 999, and 2^31 against
    // 2147483647. The step of -20 is stopped earlier, while the argument is read as unsigned, so
    // it gets a different message.
    struct Case {
        const char *args, *message;
    } cases[] = {
        {"'w', 20, {l=0, r=0, b=0, t=10}, 64",
         "Assertion `area.l < area.r && area.b < area.t` failed: Invalid area box."},
        {"'', 20, {l=0, r=1, b=0, t=1}, 64",
         "Assertion `name[0] != '\\0' && strlen(name) <= WORLD_NAME_MAX` failed: World name must "
         "have 1 to 19 characters, got 0."},
        {"string.rep('n', 20), 20, {l=0, r=1, b=0, t=1}, 64",
         "World name must have 1 to 19 characters, got 20."},
        {"'w', 0, {l=0, r=1, b=0, t=1}, 64",
         "Assertion `step > 0 && step <= WORLD_STEP_MS_MAX` failed: World step must be from 1 to "
         "999 milliseconds, got 0."},
        {"'w', 1000, {l=0, r=1, b=0, t=1}, 64",
         "World step must be from 1 to 999 milliseconds, got 1000."},
        {"'w', 20, {l=0, r=1, b=0, t=1}, 0",
         "Assertion `cellsz > 0 && cellsz <= INT32_MAX` failed: Grid cell size must be from 1 to "
         "2147483647, got 0."},
        {"'w', 20, {l=0, r=1, b=0, t=1}, 2^31", "Grid cell size must be from 1 to 2147483647"},
        {"'w', -20, {l=0, r=1, b=0, t=1}, 64", "Argument 2: expected unsigned integer, got -20."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        std::string got = err(std::string("eapi.NewWorld(") + c.args + ")");
        // A substring search, because some rows give only the part of the message that is special
        // to them.
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
    // None of the refused calls may have taken a world record from the pool.
    EXPECT_EQ(in_use(&mp_world), 0u);
    // The accepted side of the limits: a 19-character name, a step of 999 and a cell size of 1.
    // The optional fifth argument ends up in trace_skip.
    EXPECT_EQ(ok("w = eapi.NewWorld(string.rep('n', 19), 999, {l=0, r=1, b=0, t=1}, 1, 3) "
                 "return eapi.What(w)"),
              "World");
    EXPECT_EQ(global<World>("w")->trace_skip, 3u);
    EXPECT_NE(log.find("Create world 'nnnnnnnnnnnnnnnnnnn'"), std::string::npos);
}

// A world or camera handle given as parent stands for the body embedded in that record. The test
// compares parent pointers directly to see which body was chosen.
TEST_F(Eapi, BodiesHangUnderTheResolvedParent)
{
    ok(WORLD_AND_BODY);
    ok("cam = eapi.NewCamera(w)\n c = eapi.NewBody(b, {1, 2}, 'ignored')\n"
       "k = eapi.NewBody(cam, {0, 0})");
    World *w = global<World>("w");
    Body *b = global<Body>("b");
    // Compares with the address of the member inside the world record; the static body is not a
    // separate pool record.
    EXPECT_EQ(b->parent, &w->static_body);
    EXPECT_EQ(global<Body>("c")->parent, b);
    EXPECT_EQ(global<Body>("k")->parent, &global<Camera>("cam")->body);
    // GetWorld gives the same world for a nested body, for the static body and for a camera. The
    // last value is false because k is a child of the camera's body, not that body itself.
    EXPECT_EQ(ok("return eapi.GetWorld(c) == w, eapi.GetWorld(eapi.GetBody(w)) == w, "
                 "eapi.GetWorld(cam) == w, eapi.GetBody(cam) == eapi.GetBody(k) "),
              "true true true false");
    EXPECT_EQ(err("eapi.NewBody(w, 5)"), "t:1: Assertion `lua_istable(L, index)` failed: Argument "
                                         "2: expected vector table -- {x, y} or {x=?, y=?}, got "
                                         "`number`.");
    // The inner NewShape succeeds, so the refusal is about the kind of the parent: a shape cannot
    // carry bodies.
    EXPECT_EQ(err("eapi.NewBody(eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, 'g'), {0, 0})"),
              "t:1: Unexpected object type: Shape.");
}

TEST_F(Eapi, CamerasTakeTheirSizeFromViewportAndScreen)
{
    ok(WORLD_AND_BODY);
    // The arguments after the world are position, size, viewport and sort value. Each camera
    // leaves out a different set of them, so that each way of deriving a size or a viewport is
    // used.
    ok("c1 = eapi.NewCamera(w)\n"
       "c2 = eapi.NewCamera(w, {5, 6}, {0, 240}, {l=0, r=320, b=480, t=240}, 1)\n"
       "c3 = eapi.NewCamera(w, nil, {100, 50}, nil, 1)\n"
       "c4 = eapi.NewCamera(w, nil, nil, nil, -1)");
    Camera *c1 = global<Camera>("c1"), *c2 = global<Camera>("c2"), *c3 = global<Camera>("c3"),
           *c4 = global<Camera>("c4");
    // With neither size nor viewport given, both come from the 640 by 480 screen.
    EXPECT_EQ(c1->size.x, 640);
    EXPECT_EQ(c1->size.y, 480);
    EXPECT_EQ(c1->viewport.r, 640);
    EXPECT_EQ(c1->viewport.b, 480);
    // The zero width of c2 is worked out from the viewport's proportions. The viewport is 320 wide
    // and 480 - 240 = 240 high, so a height of 240 gives 240 * 320 / 240 = 320.
    EXPECT_EQ(c2->size.x, 320);
    EXPECT_EQ(c2->size.y, 240);
    EXPECT_EQ(ok("local p = eapi.GetPos(c2) return p.x, p.y"), "5 6");
    // With a size but no viewport, the viewport takes the size: 100 by 50.
    EXPECT_EQ(c3->viewport.r, 100);
    EXPECT_EQ(c3->viewport.b, 50);
    // Drawing order: ascending sort, newest first among equals.
    EXPECT_EQ(cam_list, c4);
    // c4 was given -1 and comes first, then c1, which was given no sort value. c3 and c2 both have
    // 1, and c3 is the newer.
    EXPECT_EQ(c4->next, c1);
    EXPECT_EQ(c1->next, c3);
    EXPECT_EQ(c3->next, c2);

    // A zero in the size asks for that side to be derived, which needs a viewport, so {320, 0} is
    // refused without one and {0, 0} even with one. In the row with a 1 by 1000 viewport, a height
    // of 1 gives a width of 0.001, which becomes 0 in the integer size, and the derived size is
    // refused.
    struct Case {
        const char *args, *message;
    } cases[] = {
        {"w, nil, {320, 0}",
         "Assertion `size_arg->x > 0 && size_arg->y > 0` failed: Without a "
         "viewport both camera size components must be positive, got {320, 0}."},
        {"w, nil, nil, {l=10, r=10, b=480, t=0}",
         "Assertion `viewport.l < viewport.r && viewport.t < viewport.b` failed: Invalid viewport "
         "{l=10, r=10, b=480, t=0}"},
        {"w, nil, {0, 0}, {l=0, r=10, b=10, t=0}",
         "Assertion `size_arg->x >= 0 && size_arg->y >= 0 && (size_arg->x > 0 || size_arg->y > 0)` "
         "failed: Invalid camera size {0, 0}"},
        {"w, nil, {-5, 10}, {l=0, r=10, b=10, t=0}", "Invalid camera size {-5, 10}"},
        {"w, nil, {0, 1}, {l=0, r=1, b=1000, t=0}",
         "Assertion `size.x > 0 && size.y > 0` failed: Camera size {0, 1} derived from the "
         "viewport's proportions is empty."},
        {"b", "Invalid World object; looks like `Body`"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        std::string got = err(std::string("eapi.NewCamera(") + c.args + ")");
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
    // Only the four cameras made at the top hold records; the refused calls left none behind.
    EXPECT_EQ(in_use(&mp_camera), 4u);
}

TEST_F(Eapi, ShapesShareGroupsByNameAndRespectTheGroupLimits)
{
    ok(WORLD_AND_BODY);
    // The offset of half a unit shows how edges become whole numbers. Relative to the body they
    // are 0.5, 10.5, -0.5 and 9.5, and lose their fraction towards zero: 0, 10, 0 and 9. Adding
    // the body's {100, 200} gives 100, 110, 200 and 209, so this shape is 9 high, not 10.
    ok("eapi.SetPos(b, {100, 200})\n"
       "s1 = eapi.NewShape(b, {0.5, -0.5}, {l=0, r=10, b=0, t=10}, 'G')\n"
       "s2 = eapi.NewShape(w, nil, {l=-1, r=1, b=-1, t=1}, 'G')");
    EXPECT_EQ(ok("local r = eapi.GetShape(s1) return r.l, r.r, r.b, r.t"), "100 110 200 209");
    Shape *s1 = global<Shape>("s1"), *s2 = global<Shape>("s2");
    // The two shapes hang on different bodies, but the name 'G' leads both to one group record.
    EXPECT_EQ(s1->group, s2->group);
    EXPECT_EQ(s1->color, 0x11223344u);
    EXPECT_EQ(in_use(&mp_group), 1u);

    // Left and right are equal, so the rectangle has no width and is refused.
    EXPECT_EQ(err("eapi.NewShape(b, nil, {l=0, r=0, b=0, t=1}, 'G')"),
              "t:1: Assertion `bb_valid(rect)` failed: Shape rectangle invalid.");
    // The comparison with the array's size is strict because the array must hold the terminating
    // zero too.
    EXPECT_EQ(err("eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, string.rep('g', 30))"),
              "t:1: Assertion `strlen(groupName) < sizeof(group->name)` failed: Shape group name "
              "length exceeds maximum value (30).");
    EXPECT_EQ(err("eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, '')"),
              "t:1: Assertion `name[0] != '\\0'` failed: Shape group name must not be empty.");
    // Adds 18 new names to the existing 'G', which fills the world's 19 groups exactly. One name
    // fewer and the refusal below would not happen.
    ok("for i = 2, 19 do eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, 'g' .. i) end");
    EXPECT_EQ(in_use(&mp_group), 19u);
    EXPECT_EQ(err("eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, 'twentieth')"),
              "t:1: Assertion `group_room(w)` failed: World 'w' already has the most shape groups "
              "a world can hold (19).");
    ok("eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, 'g7')"); // known names still work
}

// A sprite list record good enough for the checks and the sizing rule.
struct FakeSprites {
    // Neither frame is largest on both axes: the first is taller, the second wider. A size of 24
    // by 32 therefore shows that the maximum is taken for each axis on its own.
    TexFrag frames[2] = {{0, 16, 32, 0}, {40, 16, 0, 8}}; // 16 x 32 and 24 x 8 (mirrored)
    SpriteList list{};
    // list.frames points into this same object, so a copy's list would still point at the
    // original's frames. Use the record in place and keep it alive while tiles refer to it.
    FakeSprites()
    {
        list.objtype = OBJTYPE_SPRITELIST;
        list.tex = reinterpret_cast<Texture *>(this); // only tested for being set
        list.num_frames = 2;
        list.frames = frames;
    }
};

TEST_F(Eapi, TilesNeedASizeOrASpriteList)
{
    ok(WORLD_AND_BODY);
    FakeSprites sprites;
    // Scripts hold engine objects as light userdata, so pushing the record's address makes a
    // handle the API accepts like one of its own.
    lua_pushlightuserdata(L, &sprites.list);
    lua_setglobal(L, "sl");
    // The arguments after the body are position, size, sprite list and depth. The four tiles cover
    // an explicit size and a size taken from the frames, each placed by corner and by centre.
    ok("t1 = eapi.NewTile(b, {1, 2}, {10, 20}, nil, 3)\n"
       "t2 = eapi.NewTile(b, nil, nil, sl)\n"
       "t3 = eapi.NewTileCentered(b, {0, 0}, nil, sl)\n"
       "t4 = eapi.NewTileCentered(b, {100, 100}, {10, 4})");
    Tile *t1 = global<Tile>("t1"), *t2 = global<Tile>("t2");
    EXPECT_FLOAT_EQ(t1->depth, 3);
    EXPECT_EQ(t1->sprite_list, nullptr);
    EXPECT_EQ(t2->sprite_list, &sprites.list);
    // Sized from the frames: the negated size of the largest frame.
    EXPECT_FLOAT_EQ(tile_size(t2).x, -24);
    EXPECT_FLOAT_EQ(tile_size(t2).y, -32);
    // Centring subtracts half the size. For t3 that is half of 24 by 32, taken without the
    // negative sign of the stored size: -12 and -16. For t4 it is 100 - 5 and 100 - 2.
    EXPECT_EQ(ok("local p = eapi.GetPos(t3) local q = eapi.GetPos(t4) return p.x, p.y, q.x, q.y"),
              "-12 -16 95 98");
    // GetTiles lists tiles in the order they were created, so scripts can index into the result.
    EXPECT_EQ(ok("local t = eapi.GetTiles(b) return #t, t[1] == t1, t[4] == t4"), "4 true true");
    // A world handle means its static body here, which has no tiles. The answer is an empty table,
    // and the tiles of other bodies are not gathered.
    EXPECT_EQ(ok("return #eapi.GetTiles(w)"), "0");

    EXPECT_EQ(err("eapi.NewTile(b, nil, nil)"),
              "t:1: Assertion `size_arg` failed: Missing size argument. If sprite-list is not "
              "given, then size must be.");
    // A zero component is refused just as a negative one would be, since the check asks for more
    // than 0.
    EXPECT_EQ(err("eapi.NewTile(b, nil, {0, 5})"),
              "t:1: Assertion `size_arg->x > 0 && size_arg->y > 0` failed: Negative size "
              "value(s): (0.00, 5.00).");
    // Spoils the record in place. Its type field is still right, so the message names SpriteList
    // as the kind found while the frame count is what fails.
    sprites.list.num_frames = 0;
    EXPECT_NE(err("eapi.NewTile(b, nil, nil, sl)")
                  .find("->num_frames > 0)` failed: Invalid SpriteList object; looks more like "
                        "`SpriteList`"),
              std::string::npos);
    // A tile whose sprite list went bad fails the Tile check through it.
    EXPECT_NE(err("eapi.GetPos(t2)").find("((((Tile *)(obj))->sprite_list) && "),
              std::string::npos);
    // Makes the list valid again, because t2 still points at it and is checked through it.
    sprites.list.num_frames = 2;
    // The refused calls took no tile records.
    EXPECT_EQ(in_use(&mp_tile), 4u);
}

TEST_F(Eapi, CloneAndDestroyByKind)
{
    ok(WORLD_AND_BODY);
    ok("cam = eapi.NewCamera(w)\n t = eapi.NewTile(b, {0, 0}, {1, 1})\n"
       "s = eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, 'g')\n c = eapi.NewBody(b, {0, 0})");
    // The order matters for the counts below: b is cloned while it has one tile, and only then is
    // that tile cloned.
    ok("b2 = eapi.Clone(b) t2 = eapi.Clone(t) s2 = eapi.Clone(s)");
    // The clone of t was put on t's own body, so b now has 2 tiles and b2 keeps the 1 it was made
    // with. A cloned shape also stays on its source's body.
    EXPECT_EQ(ok("return eapi.What(b2), #eapi.GetTiles(b2), #eapi.GetTiles(b), "
                 "eapi.GetBody(s2) == b, eapi.GetWorld(b2) == w"),
              "Body 1 2 true true");
    EXPECT_EQ(err("eapi.Clone(cam)"), "t:1: Unexpected object type: Camera.");
    // A static body is recognised by having no parent. The bodies embedded in cameras have none
    // either, so the one condition covers both.
    EXPECT_EQ(err("eapi.Clone(eapi.GetBody(w))"),
              "t:1: Assertion `body->parent != NULL` failed: Cannot clone a world's static body "
              "or a camera's body.");

    // Cameras are refused both as camera handles and through their body, for two different
    // reasons.
    EXPECT_EQ(err("eapi.Destroy(cam)"), "t:1: Unexpected object type: Camera.");
    EXPECT_EQ(err("eapi.Destroy(eapi.GetBody(cam))"),
              "t:1: Assertion `body->parent != NULL` failed: Cannot destroy a world's static body "
              "or a camera's body; destroy the world instead.");
    // Destroying b takes along what hangs on it: the tile t, the shape s and the child body c. b2
    // has its own place under the world and survives.
    ok("eapi.Destroy(t2) eapi.Destroy(s2) eapi.Destroy(b)");
    EXPECT_EQ(ok("return eapi.What(t), eapi.What(s), eapi.What(c), eapi.What(b2)"),
              "(destroyed?) (destroyed?) (destroyed?) Body");
    // Stale handles get the ordinary wrong-kind error, with the freed record reported as
    // "(destroyed?)".
    EXPECT_EQ(err("eapi.Clone(t)"), "t:1: Unexpected object type: (destroyed?).");
    EXPECT_EQ(err("eapi.Destroy(b)"), "t:1: Unexpected object type: (destroyed?).");

    // A destroyed world: its objects are gone at once, its record stays until
    // the end of the frame but fails the World check.
    ok("eapi.Destroy(w)");
    EXPECT_EQ(err("eapi.GetWorld(b2)"), "t:1: Unexpected object type: (destroyed?).");
    EXPECT_NE(err("eapi.GetBody(w)").find("failed: Invalid World object; looks like `World`"),
              std::string::npos);
    EXPECT_EQ(ok("return eapi.What(w), eapi.What(cam)"), "World (destroyed?)");
    // Reaches 0 although the world's record still exists, because static and camera bodies are
    // embedded in their owners and not taken from this pool.
    EXPECT_EQ(in_use(&mp_body), 0u);
    EXPECT_EQ(cam_list, nullptr);
}

TEST_F(Eapi, ClearKillsEveryWorld)
{
    ok(WORLD_AND_BODY);
    // A second world with its own camera, body and shape, so that clearing just the first one
    // would leave records in use.
    ok("w2 = eapi.NewWorld('w2', 10, {l=0, r=100, b=0, t=100}, 10)\n"
       "eapi.NewCamera(w2)\n eapi.NewShape(eapi.NewBody(w2, {5, 5}), nil, {l=0, r=1, b=0, t=1}, "
       "'g')\n"
       "eapi.AnimatePos(b, eapi.ANIM_LOOP, {5, 5}, 1)");
    ok("eapi.__Clear()");
    // The world records themselves stay readable after the clear and are merely marked, so
    // mp_world is not among the pools checked below.
    EXPECT_TRUE(global<World>("w")->killme);
    EXPECT_TRUE(global<World>("w2")->killme);
    for (mem_pool *mp :
         {&mp_body, &mp_camera, &mp_group, &mp_gridcell, &mp_property, &mp_collision})
        EXPECT_EQ(in_use(mp), 0u);
    // The native __Clear takes no argument; the support library's Clear wraps it with its own
    // bookkeeping.
    EXPECT_EQ(err("eapi.__Clear(1)"), "t:1: Received 1 arguments, expected 0.");
}

TEST_F(Eapi, ClearRemovesInputBindingsAndTheSupportLibraryForgetsItsIds)
{
    ok(WORLD_AND_BODY);
    // Puts ids into the map through the library, so that the empty map at the end means they were
    // dropped.
    ok("eapi.SetStep(b, function() end, 1)\n eapi.AddTimer(w, 5, function() end)");
    // The bindings are filled in directly, with different mixes of function id and callback data.
    // Each field must be reset whatever the others hold.
    key_bind = EventFunc{EVFUNC_TYPE_LUA, {}, 4};
    key_bind.func.lua_func_id = 3;
    joybutton_bind = EventFunc{EVFUNC_TYPE_LUA, {}, 0};
    joyaxis_bind = EventFunc{EVFUNC_TYPE_LUA, {}, 9};
    // The key binding above was not made through the library, so the entry for its function id 3
    // has to be put into the map by hand.
    ok("eapi.idToObjectMap[3] = print");
    ok("eapi.Clear()");
    // Type, function id and callback data are all checked: an id left behind in a binding would
    // refer to an entry the fresh map may give to something else.
    for (const EventFunc *e : {&key_bind, &joybutton_bind, &joyaxis_bind}) {
        EXPECT_EQ(e->type, EVFUNC_TYPE_NONE);
        EXPECT_EQ(e->func.lua_func_id, 0u);
        EXPECT_EQ(e->callback_data, 0);
    }
    EXPECT_TRUE(global<World>("w")->killme);
    // Nothing in the engine holds an id any more: the map starts afresh.
    EXPECT_EQ(ok("return ids()"), "0");
}

TEST_F(Eapi, QuitEndsTheProcessWithStatusZero)
{
    // The chunk runs in a child process, so the exit does not end the test program. The pattern is
    // matched against the child's error output, and the exit status must be 0.
    EXPECT_EXIT(run("eapi.Quit()", false), testing::ExitedWithCode(0),
                "User script called Quit\\(\\)");
}

// ---- Position and motion -------------------------------------------------------

TEST_F(Eapi, SetPosActsPerKind)
{
    ok(WORLD_AND_BODY);
    // The shape starts with its left and bottom edges at 0. Each of the two moves below adds 3 and
    // -2, because halves round upwards (2.5 to 3, -2.5 to -2). The result is 6 and -4, where
    // unrounded moves would give 5 and -5.
    ok("cam = eapi.NewCamera(w)\n t = eapi.NewTile(b, {1, 1}, {4, 4})\n"
       "s = eapi.NewShape(b, nil, {l=0, r=10, b=0, t=10}, 'g')\n c = eapi.NewBody(b, {0, 0})");
    // A shape moves relative to where it is, by rounded amounts.
    EXPECT_EQ(ok("eapi.SetPos(s, {2.5, -2.5}) eapi.SetPos(s, {2.5, -2.5}) "
                 "local r = eapi.GetShape(s) return r.l, r.r, r.b, r.t"),
              "6 16 -4 6");
    // A tile's position animation ends at the new position.
    EXPECT_EQ(ok("eapi.AnimatePos(t, eapi.ANIM_LOOP, {50, 50}, 1) eapi.SetPos(t, {7, 8})"), "");
    // Ten steps give a looping animation time to pull the tile away, if SetPos had left it
    // running.
    step("w", 10);
    EXPECT_EQ(ok("local p = eapi.GetPos(t, 'ignored') return p.x, p.y"), "7 8");
    // c is a child of b, so its position stays 3 and 4 although b has moved to {10, 20}. Setting X
    // and Y one after the other also shows that neither call touches the other component.
    EXPECT_EQ(ok("eapi.SetPos(b, {10, 20}) eapi.SetPosX(c, 3) eapi.SetPosY(c, 4) "
                 "eapi.SetPos(cam, {-1, -2}) local p, q = eapi.GetPos(c), eapi.GetPos(cam) "
                 "return p.x, p.y, q.x, q.y"),
              "3 4 -1 -2");
    EXPECT_EQ(ok("eapi.SetPosCentered(t, {0, 0}) local p = eapi.GetPos(t) return p.x, p.y"),
              "-2 -2");
    EXPECT_EQ(err("eapi.SetPos(w, {0, 0})"), "t:1: Unexpected object type: World.");
    // Three different entry points lead to the same refusal. The static body has no parent and
    // carries everything else in the world, so each mover has to check for it.
    for (const char *call :
         {"eapi.SetPos(eapi.GetBody(w), {1, 1})", "eapi.SetPosX(eapi.GetBody(w), 1)",
          "eapi.AnimatePos(eapi.GetBody(w), 1, {1, 1}, 1)"}) {
        SCOPED_TRACE(call);
        EXPECT_NE(err(call).find("failed: A world's static body cannot be moved."),
                  std::string::npos);
    }
    // 6 is ANIM_REVERSE_LOOP, a real animation type, but positions accept the range from
    // ANIM_CLAMP (1) to ANIM_LOOP (5).
    EXPECT_EQ(err("eapi.AnimatePos(b, 6, {1, 1}, 1)"),
              "t:1: Assertion `type >= ANIM_CLAMP && type <= ANIM_LOOP` failed: Invalid animation "
              "type: (6).");
}

// A fatal error inside a running script function leaves the script state
// unusable, so these end a child process rather than trap in-process.
TEST_F(Eapi, NativeBackedSettersEndTheProgramOnWrongKinds)
{
    ok(WORLD_AND_BODY);
    ok("s = eapi.NewShape(b, nil, {l=0, r=10, b=0, t=10}, 'g')");
    // The message has the native form: "[ERROR]" in front and no script position such as "t:1:".
    // Backslashes escape the brackets and dots because the text is a regular expression.
    EXPECT_DEATH(run("eapi.SetPosX(s, 1)", false), "\\[ERROR\\] Unexpected object type: Shape\\.");
    EXPECT_DEATH(run("eapi.SetPosCentered(b, {1, 1})", false), "Unexpected object type: Body\\.");
    // The destruction happens in the child process along with the failing call, so b is still
    // alive in the parent.
    EXPECT_DEATH(run("eapi.Destroy(b) eapi.SetVelY(b, 1)", false),
                 "Unexpected object type: \\(destroyed\\?\\)\\.");
}

TEST_F(Eapi, GetPosRelativeToAnotherObject)
{
    ok(WORLD_AND_BODY);
    // In world coordinates b is at {10, 20}, c at {10 + 1, 20 + 2} = {11, 22} and d at {-5, 5}.
    // The results below follow from these.
    ok("eapi.SetPos(b, {10, 20}) c = eapi.NewBody(b, {1, 2}) d = eapi.NewBody(w, {-5, 5})");
    EXPECT_EQ(ok("local p = eapi.GetPos(c, b) return p.x, p.y"), "1 2");
    EXPECT_EQ(ok("local p = eapi.GetPos(c, w) return p.x, p.y"), "11 22");
    // c and d are not related, so both are taken to world coordinates and subtracted: 11 - (-5) =
    // 16 and 22 - 5 = 17.
    EXPECT_EQ(ok("local p = eapi.GetPos(c, d) return p.x, p.y"), "16 17");
    // An explicit nil works like leaving the argument out and gives the position within the
    // parent.
    EXPECT_EQ(ok("local p = eapi.GetPos(c, nil) return p.x, p.y"), "1 2");
    EXPECT_EQ(err("eapi.GetPos(w)"), "t:1: Unexpected object type: World.");
    EXPECT_EQ(err("eapi.GetPos(b, 3)"), "t:1: Assertion `lua_islightuserdata(L, index)` failed: "
                                        "Argument 2: expected userdata, got `number`.");
}

TEST_F(Eapi, VelocityTakesEffectThroughTheStandardStepFunction)
{
    ok(WORLD_AND_BODY);
    // Three ways of setting motion: b gets a whole velocity, c just one component of it and the
    // camera an acceleration. They differ in whether a step function is installed, which the next
    // checks bring out.
    ok("c = eapi.NewBody(w, {0, 0}) cam = eapi.NewCamera(w)\n"
       "eapi.SetVel(b, {10, 0}) eapi.SetVelX(c, 10) eapi.SetAcc(cam, {0, 100})");
    EXPECT_EQ(ok("local f, a = eapi.__GetStep(b) return f == eapi.STEPFUNC_STD, a"), "true 0");
    // SetVelX stores the velocity but installs no step function, unlike SetVel on b.
    EXPECT_EQ(ok("return eapi.__GetStep(c)"), "nil 0");
    step("w", 50); // one second
    // b has moved 10 units, and is formatted because its position is a sum of many small float
    // steps. c still stands at 0 with its velocity of 10, since nothing applies it. The camera's
    // acceleration of 100 has added up to a velocity of 100 after the one second.
    EXPECT_EQ(ok("local p, q, r = eapi.GetPos(b), eapi.GetPos(c), eapi.GetVel(cam) "
                 "return string.format('%.3f', p.x), q.x, eapi.GetVel(c).x, r.y"),
              "10.000 0 10 100");
    // A body with a script step function keeps it.
    ok("eapi.__SetStep(c, 77, 0) eapi.SetVel(c, {1, 1})");
    // SetVel installs the standard step function only where there is none, so id 77 is still in
    // place.
    EXPECT_EQ(ok("return eapi.__GetStep(c)"), "77 0");
    EXPECT_EQ(err("eapi.GetVel(eapi.NewTile(b, nil, {1, 1}))"),
              "t:1: Unexpected object type: Tile.");
    EXPECT_EQ(err("eapi.SetAcc(w, {1, 1})"), "t:1: Unexpected object type: World.");
}

TEST_F(Eapi, DeltaAndPreviousPositionsOfTheLastStep)
{
    ok(WORLD_AND_BODY);
    ok("cam = eapi.NewCamera(w) eapi.SetPos(b, {0.4, 0}) eapi.SetVel(b, {10, 0})");
    step("w"); // 0.4 -> 0.6
    // The difference is taken between rounded positions: 0.6 rounds to 1 and 0.4 to 0, so the body
    // counts as moved by 1 although it went just 0.2. The previous position itself is not rounded.
    EXPECT_EQ(ok("local d, p = eapi.GetDeltaPos(b), eapi.GetPrevPos(b) "
                 "return d.x, d.y, string.format('%.3f', p.x)"),
              "1 0 0.400");
    // With this flag the same step reports the plain difference, 0.200.
    global<Body>("b")->flags |= BODY_SMOOTH_POS;
    EXPECT_EQ(ok("return string.format('%.3f', eapi.GetDeltaPos(b).x)"), "0.200");
    // The two functions accept different kinds: GetDeltaPos refuses a camera, while GetPrevPos
    // answers for one.
    EXPECT_EQ(err("eapi.GetDeltaPos(cam)"), "t:1: Unexpected object type: Camera.");
    EXPECT_EQ(ok("return eapi.GetPrevPos(cam).x"), "0");
}

// ---- Timers ----------------------------------------------------------------------

TEST_F(Eapi, ScriptTimersFireThroughTheDispatcherInDueOrder)
{
    ok(WORLD_AND_BODY);
    // The functions are put straight into the map under ids 7 to 9, as __AddTimer deals in ids and
    // not in functions. Each call is noted with its id and the kinds of its arguments. The timers
    // are set out of due order on purpose.
    ok("calls = {}\n"
       "for id = 7, 9 do eapi.idToObjectMap[id] = function(...) "
       "calls[#calls + 1] = id .. ':' .. table.concat({eapi.What(...)}, ',') end end\n"
       "h = eapi.__AddTimer(w, 0, 7, 0)\n"
       "eapi.__AddTimer(b, 0.04, 8, 0)\n"
       "eapi.__AddTimer(b, 0.02, 9, 0)");
    // A handle is a table of two: the timer record and a number. The number is what tells this
    // timer from a later one that reuses the record.
    EXPECT_EQ(ok("return type(h), #h, eapi.What(h[1]), type(h[2])"), "table 2 Timer (Lua) number");
    // One step is 0.02 seconds, so the timers due at 0 and at 0.02 fire now, in that order, and
    // the one due at 0.04 waits for the second step.
    step("w");
    EXPECT_EQ(ok("return table.concat(calls, ' ')"), "7:World 9:Body");
    step("w");
    EXPECT_EQ(ok("return table.concat(calls, ' ')"), "7:World 9:Body 8:Body");
    // Firing left the ids to the support library, which dropped them.
    EXPECT_EQ(ok("return eapi.idToObjectMap[7], eapi.idToObjectMap[8], eapi.idToObjectMap[9]"),
              "nil nil nil");
    // Fired timers give their records back without being cancelled.
    EXPECT_EQ(in_use(&mp_timer), 0u);
    // What the dispatcher itself receives for a timer: function id, argument
    // id, true, then the handle the timer was set on.
    ok("function record(...) seen = {...} end\n"
       "eapi.__AddTimer(w, 0, 7, 0)");
    lua_getglobal(L, "record");
    // Puts the recording function into the stack slot the engine calls for script callbacks, and
    // pops it from the top. From here on ids are no longer looked up or dropped, only noted.
    lua_replace(L, callfunc_index);
    step("w");
    EXPECT_EQ(ok("return #seen, seen[1], seen[2], seen[3], seen[4] == w"), "4 7 0 true true");

    EXPECT_EQ(err("eapi.__AddTimer(b, -0.5, 7, 0)"),
              "t:1: Assertion `when >= 0.0` failed: Negative time offset.");
    // Both the handle and the time are bad, and the handle is reported: it is checked first.
    EXPECT_EQ(err("eapi.__AddTimer(5, -0.5, 7, 0)"),
              "t:1: Assertion `lua_islightuserdata(L, index)` failed: Argument 1: expected "
              "userdata, got `number`.");
    // The limit is the largest unsigned 32-bit value. 1e9 itself lies below it, so the refusal
    // shows that the due time is held in a finer unit than seconds.
    EXPECT_EQ(err("eapi.__AddTimer(b, 1e9, 7, 0)"),
              "t:1: Assertion `due < 4294967295.0` failed: Time offset too large: 1000000000 "
              "seconds.");
    // Id 0 stands for "no function", so a timer with it would have nothing to call.
    EXPECT_EQ(err("eapi.__AddTimer(b, 1, 0, 0)"),
              "t:1: Assertion `func != 0` failed: Timer function id must not be 0.");
    EXPECT_EQ(err("eapi.__AddTimer(eapi.NewTile(b, nil, {1, 1}), 1, 7, 0)"),
              "t:1: Unexpected object type: Tile.");
}

TEST_F(Eapi, CancellingReleasesIdsOnceAndStaleHandlesDoNothing)
{
    ok(WORLD_AND_BODY);
    // Each id maps to itself, so an entry that turns nil shows exactly which ids were released. h1
    // carries a function and an argument id, h2 a function id alone, and h3 is due in the next
    // step.
    ok("cam = eapi.NewCamera(w)\n"
       "m = eapi.idToObjectMap for id = 1, 9 do m[id] = id end\n"
       "h1 = eapi.__AddTimer(cam, 1, 7, 8)\n"
       "h2 = eapi.__AddTimer(b, 1, 5, 0)\n"
       "h3 = eapi.__AddTimer(w, 0, 3, 4)");
    // Cancelling nil is allowed and does nothing. Cancelling h1 releases its two ids, 7 and 8, and
    // leaves the neighbouring 6 alone.
    EXPECT_EQ(ok("eapi.CancelTimer(nil) eapi.CancelTimer(h1) return m[7], m[8], m[6]"),
              "nil nil 6");
    EXPECT_EQ(ok("eapi.CancelTimer(h2) return m[5], m[4]"), "nil 4");
    // Cancelling twice cancels once: the record was freed (and may hold another timer).
    EXPECT_EQ(ok("m[5] = 5 h4 = eapi.__AddTimer(b, 1, 6, 0) eapi.CancelTimer(h2) "
                 "return m[5], m[6]"),
              "5 6");
    // The two left are h3 and h4; the repeated cancel of h2 did not hit h4, even if h4 took over
    // the freed record.
    EXPECT_EQ(in_use(&mp_timer), 2u);
    // After firing, cancelling leaves the map alone.
    ok("eapi.idToObjectMap[3] = function() end");
    // The step fires h3. Its entry was replaced by a function just before because the map held the
    // number 3 there, which cannot be called.
    step("w");
    // The entries are put back first, so that a cancel which released ids a second time would be
    // seen.
    EXPECT_EQ(ok("m[3] = 3 m[4] = 4 eapi.CancelTimer(h3) return m[3], m[4]"), "3 4");
    // Destroying the owner clears the ids too.
    EXPECT_EQ(ok("eapi.Destroy(b) eapi.CancelTimer(h4) return m[6]"), "nil");

    // A plain number is neither a handle table nor nil, so it is refused before its contents are
    // looked for.
    EXPECT_EQ(err("eapi.CancelTimer(5)"),
              "t:1: Assertion `lua_istable(L, 1)` failed: Timer handle (as returned by AddTimer) "
              "or nil expected, got `number`.");
    // The message speaks of argument 2 because the table's elements are pushed behind the table
    // itself: element 1 is read at stack position 2, element 2 at position 3.
    EXPECT_EQ(err("eapi.CancelTimer({5, 1})"),
              "t:1: Assertion `lua_islightuserdata(L, index)` failed: Argument 2: expected "
              "userdata, got `number`.");
    EXPECT_EQ(
        err("eapi.CancelTimer({cam, 1})"),
        "t:1: Assertion `timer != NULL && (timer->objtype == 0 || timer->objtype == "
        "OBJTYPE_TIMER_LUA || timer->objtype == OBJTYPE_TIMER_C)` failed: Not a timer handle: "
        "element 1 is `Camera`.");
    // h1[1] is a record that has been freed, which the record check permits, so it is the negative
    // number in the second element that is refused.
    EXPECT_EQ(err("eapi.CancelTimer({h1[1], -1})"),
              "t:1: Assertion `lua_isnumber(L, index) && value >= 0` failed: Argument 3: expected "
              "unsigned integer, got -1.");
}

// ---- Step functions --------------------------------------------------------------

TEST_F(Eapi, StepCallbacksAreStoredAsIds)
{
    ok(WORLD_AND_BODY);
    // An argument id without a function would never be released or used, so the pair is refused
    // together.
    EXPECT_EQ(err("eapi.__SetStep(b, nil, 5)"),
              "t:1: Assertion `sf != 0 || argID == 0` failed: Step-function missing but "
              "user arguments present.");
    // Step and after-step callbacks are kept separately, and a world handle stands for its static
    // body.
    EXPECT_EQ(ok("eapi.__SetStep(b, 4, 5) eapi.__SetAfterStep(w, 6, 0) "
                 "local f, a = eapi.__GetStep(b) local g, c = eapi.__GetAfterStep(w) "
                 "return f, a, g, c"),
              "4 5 6 0");
    EXPECT_EQ(ok("eapi.__SetStep(b, nil, 0) return eapi.__GetStep(b)"), "nil 0");
    // A native step function comes back as the pointer itself and not as an id. Left out, the
    // argument id is 0.
    EXPECT_EQ(ok("eapi.__SetStepC(b, eapi.STEPFUNC_STD) local f, a = eapi.__GetStep(b) "
                 "return f == eapi.STEPFUNC_STD, a"),
              "true 0");
    // The static body's address is light userdata like the real constants, so the type alone does
    // not admit it. The pointer must be one of the two known functions, as the engine is going to
    // call it.
    EXPECT_EQ(err("eapi.__SetStepC(b, eapi.GetBody(w), 1)"),
              "t:1: Assertion `sf == (void *)stepfunc_std || sf == (void *)stepfunc_rot` failed: "
              "Unknown native step function; use eapi.STEPFUNC_STD or eapi.STEPFUNC_ROT.");
    // Writes a combination that __SetStep refuses, to reach the matching check on the reading
    // side.
    global<Body>("b")->step_func = 0;
    global<Body>("b")->step_cb_data = 3;
    EXPECT_EQ(err("eapi.__GetStep(b)"),
              "t:1: Assertion `body->step_cb_data == 0` failed: Step-function missing but user "
              "arguments present.");
}

TEST_F(Eapi, StepFunctionsMoveBodiesInEveryStep)
{
    ok(WORLD_AND_BODY);
    // The stored argument is passed first and the object second. The after-step callback receives
    // the camera handle it was set on, not the camera's body, as the recorded kinds show.
    ok("cam = eapi.NewCamera(w)\n"
       "seen = {}\n"
       "eapi.SetStep(b, function(speed, body) local p = eapi.GetPos(body) "
       "eapi.SetPos(body, {p.x + speed, p.y}) end, 3)\n"
       "eapi.SetAfterStep(cam, function(obj) seen[#seen + 1] = eapi.What(obj) end)");
    // Four steps of 3 units give 12, and the after-step runs once in each.
    step("w", 4);
    EXPECT_EQ(ok("return eapi.GetPos(b).x, table.concat(seen, ',')"),
              "12 Camera,Camera,Camera,Camera");
    // Paused bodies do not step; the paused camera's body runs no after-step.
    ok("eapi.Pause(b) eapi.Pause(cam)");
    step("w", 2);
    // GetTime returns two values, so the end of the expected line is taken from the same call and
    // not spelled out as numbers.
    EXPECT_EQ(ok("return eapi.GetPos(b).x, #seen, eapi.GetTime(b)"),
              "12 4 " + ok("return eapi.GetTime(b)"));
    // Only b is resumed: it moves on from 12 to 15, while the camera's count stays at 4.
    ok("eapi.Resume(b)");
    step("w");
    EXPECT_EQ(ok("return eapi.GetPos(b).x, #seen"), "15 4");
}

// Callback ids leave the id map once no body holds them: bodies made and
// destroyed with step functions every frame leave the map as it was.
TEST_F(Eapi, StepIdsLeaveTheMapWhenNoBodyHoldsThem)
{
    ok(WORLD_AND_BODY);
    // A baseline is taken instead of assuming an empty map, so the test is about what is left
    // over.
    const std::string before = ok("return ids()");
    // Each body gets a step function with an argument and an after-step function. Every second one
    // then has its step replaced by a native function with a table argument, so ids are released
    // both by replacement and by destruction.
    ok("count = 0\n"
       "function churn()\n"
       "  local made = {}\n"
       "  for i = 1, 20 do\n"
       "    local x = eapi.NewBody(w, {0, 0})\n"
       "    eapi.SetStep(x, function(n) count = count + n end, 1)\n"
       "    eapi.SetAfterStep(x, function() end)\n"
       "    if i % 2 == 0 then eapi.SetStepC(x, eapi.STEPFUNC_ROT, {1, 0, 1}) end\n"
       "    made[i] = x\n"
       "  end\n"
       "  return made\n"
       "end");
    // Makes and destroys 1000 bodies in all. They are destroyed before the step, so their
    // callbacks do not run; a single id kept per body would show clearly in the count.
    for (int frame = 0; frame < 50; frame++) {
        ok("for _, x in ipairs(churn()) do eapi.Destroy(x) end");
        step("w");
    }
    EXPECT_EQ(ok("return ids()"), before);
    // A destroyed world takes the ids of its static body's and its bodies' callbacks.
    ok("w2 = eapi.NewWorld('w2', 20, {l=-100, r=100, b=-100, t=100}, 16)\n"
       "eapi.SetStep(w2, function() end, 'arg')\n"
       "eapi.SetStep(eapi.NewBody(w2, {0, 0}), function() end)\n"
       "eapi.Destroy(w2)");
    // The setup above destroyed the world and not its bodies one by one, so the release has to
    // come from taking the world down.
    EXPECT_EQ(ok("return ids()"), before);
}

// A clone shares its source's callback ids: they stay while either holds them.
TEST_F(Eapi, ClonesShareStepIdsUntilTheLastHolderLetsGo)
{
    ok(WORLD_AND_BODY);
    const std::string before = ok("return ids()");
    // Both clones are made while the source still has its callback, so three bodies hold the same
    // two ids.
    ok("hits = {}\n"
       "src = eapi.NewBody(w, {0, 0})\n"
       "eapi.SetStep(src, function(tag, body) hits[#hits + 1] = tag end, 'x')\n"
       "c1 = eapi.Clone(src) c2 = eapi.Clone(src)");
    // Replacing the source's step leaves the clones theirs.
    ok("eapi.SetStep(src, nil) eapi.Destroy(src)");
    // The source is gone, and each clone calls the shared function once with the shared argument.
    step("w");
    EXPECT_EQ(ok("return #hits, hits[1], hits[2]"), "2 x x");
    ok("eapi.Destroy(c1)");
    step("w");
    // Two calls from the first step and one from the remaining clone.
    EXPECT_EQ(ok("return #hits"), "3");
    // c2 still holds the ids, so the map must not have shrunk back yet.
    EXPECT_NE(ok("return ids()"), before);
    ok("eapi.Destroy(c2)");
    EXPECT_EQ(ok("return ids()"), before);
    // Setting the same ids again (as a script keeping its own ids may) keeps them.
    ok("m = eapi.idToObjectMap m[900] = function() end\n"
       "eapi.__SetStep(b, 900, 0) eapi.__SetStep(b, 900, 0)");
    // Here the id being replaced is also the new one. If the old id were released without regard
    // to the new holder, entry 900 would vanish while b still uses it.
    EXPECT_EQ(ok("return type(m[900])"), "function");
    ok("eapi.__SetStep(b, nil, 0)");
    EXPECT_EQ(ok("return type(m[900])"), "nil");
}

// ---- Hierarchy -------------------------------------------------------------------

TEST_F(Eapi, LinkKeepsAbsolutePositions)
{
    ok(WORLD_AND_BODY);
    ok("eapi.SetPos(b, {100, 50})\n a = eapi.NewBody(w, {30, 40})\n"
       "s = eapi.NewShape(a, nil, {l=0, r=10, b=0, t=10}, 'g')\n"
       "other = eapi.NewWorld('o', 20, {l=0, r=100, b=0, t=100}, 10) ob = eapi.NewBody(other, {0, "
       "0})");
    // A copy, not a reference, since linking could change the record.
    const BB before = global<Shape>("s")->go.area;
    // The position becomes relative to b: 30 - 100 = -70 and 40 - 50 = -10. The shape's rectangle
    // and the position relative to the world stay at 30 and 40.
    EXPECT_EQ(ok("eapi.Link(a, b) local p = eapi.GetPos(a) local r = eapi.GetShape(s) "
                 "return p.x, p.y, r.l, r.b, eapi.GetPos(a, w).x"),
              "-70 -10 30 40 30");
    Body *a = global<Body>("a"), *b = global<Body>("b");
    EXPECT_EQ(a->parent, b);
    EXPECT_EQ(b->children, a);
    // The shape's grid entry stays where the shape stands, and it is found there.
    const BB after = global<Shape>("s")->go.area;
    EXPECT_EQ(after.l, before.l);
    EXPECT_EQ(after.r, before.r);
    EXPECT_EQ(after.b, before.b);
    EXPECT_EQ(after.t, before.t);
    void *found[4];
    // The box covers x from 34 to 36 and y from 44 to 46, inside the shape's 30 to 40 by 40 to 50.
    // Finding exactly one object shows the grid cells still match the shape's place.
    EXPECT_EQ(grid_lookup(&global<World>("w")->grid, BB{34, 36, 44, 46}, found, 4, shape_filter),
              1u);
    // Linking to the current parent changes nothing; new children go first.
    ok("c = eapi.NewBody(b, {0, 0}) eapi.Link(a, b)");
    // c was added in front of a. If Link(a, b) had detached and attached a again, a would now be
    // first.
    EXPECT_EQ(b->children->next, global<Body>("c"));
    // Moves a one level deeper. c stands at b's origin, so a's relative position stays the same,
    // and the ancestor check below has to look past the direct parent.
    ok("eapi.Link(a, c)");
    EXPECT_EQ(ok("local p = eapi.GetPos(a) return p.x, p.y, eapi.GetPos(a, w).y"), "-70 -10 40");

    // The tree is now b, then c, then a. Linking b under a would close a loop, and walking up the
    // parents would not end. A body also counts as its own ancestor, which covers the second row.
    struct Case {
        const char *chunk, *message;
    } cases[] = {
        {"eapi.Link(b, a)", "Assertion `!body_is_ancestor(child, parent)` failed: Linking would "
                            "make the body its own ancestor."},
        {"eapi.Link(b, b)", "Linking would make the body its own ancestor."},
        {"eapi.Link(a, ob)", "Assertion `child->world == parent->world` failed: Bodies of "
                             "different worlds cannot be linked."},
        {"eapi.Link(eapi.GetBody(w), b)",
         "Assertion `child->parent != NULL` failed: A world's static body or a camera's body "
         "cannot be linked to another body."},
        {"eapi.Unlink(eapi.GetBody(w))", "Assertion `parent` failed: Body has no parent."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunk);
        std::string got = err(c.chunk);
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }

    // Without a parent chain through b, the position relative to the parent is the world position
    // again.
    EXPECT_EQ(ok("eapi.Unlink(a) local p = eapi.GetPos(a) return p.x, p.y, eapi.GetBody(w) == "
                 "nil"),
              "30 40 false");
    // Unlinking does not leave a body without a parent, which would make it look like a static or
    // camera body; it goes under the world's static body, at the front of its children.
    EXPECT_EQ(a->parent, &global<World>("w")->static_body);
    EXPECT_EQ(a->parent->children, a);
    ok("eapi.Unlink(a)");
    // The second Unlink finds the body already there. It warns and carries on instead of failing,
    // and the whole log is compared, so nothing else may be reported.
    EXPECT_EQ(log, "[WARNING] Unlink() has no effect: body already attached to world directly.\n");
}

// ---- Activity --------------------------------------------------------------------

TEST_F(Eapi, PausedWorldsDoNotAdvance)
{
    ok(WORLD_AND_BODY);
    ok("cam = eapi.NewCamera(w) eapi.SetVel(b, {50, 0})");
    // At 50 units a second, a step of 0.02 seconds moves the body by 1, so 100 steps give 100.
    step("w", 100);
    EXPECT_EQ(ok("return eapi.GetPos(b).x"), "100");
    ok("eapi.Pause(w)");
    step("w", 10);
    // Neither the position nor the clock may run on: the body's time still agrees with its
    // world's.
    EXPECT_EQ(ok("return eapi.GetPos(b).x, eapi.GetTime(b) == eapi.GetTime(w)"), "100 true");
    ok("eapi.Resume(w)");
    step("w");
    // The step after resuming adds a single unit; the ten paused steps are not made up for.
    EXPECT_EQ(ok("return eapi.GetPos(b).x"), "101");

    // Enabling is a flag on cameras only, separate from pausing, and other kinds are refused.
    ok("eapi.Disable(cam)");
    EXPECT_EQ(global<Camera>("cam")->disabled, 1);
    ok("eapi.Enable(cam)");
    EXPECT_EQ(global<Camera>("cam")->disabled, 0);
    EXPECT_EQ(err("eapi.Enable(b)"), "t:1: Unexpected object type: Body.");
    EXPECT_EQ(err("eapi.Pause(eapi.NewTile(b, nil, {1, 1}))"),
              "t:1: Unexpected object type: Tile.");
}

TEST_F(Eapi, GetTimeIsStepsTimesStepLengthInSinglePrecision)
{
    ok(WORLD_AND_BODY);
    step("w", 100);
    // The division is done in float on purpose. Lua's numbers are doubles, so the script gets the
    // float widened, and that is not equal to the literal 0.02.
    const float step_sec = 20 / 1000.0f;
    const float t = static_cast<float>(100u) * step_sec;
    // The expected values travel as globals, not as text, so the script can compare them exactly.
    // The formatted values only show that they are near 2 and 0.02.
    lua_pushnumber(L, t);
    lua_setglobal(L, "expected_t");
    lua_pushnumber(L, step_sec);
    lua_setglobal(L, "expected_s");
    EXPECT_EQ(ok("local t, s = eapi.GetTime(b) return t == expected_t, s == expected_s, "
                 "string.format('%.4f %.4f', t, s)"),
              "true true 2.0000 0.0200");
}

// ---- Support library -------------------------------------------------------------

TEST_F(Eapi, SupportLibraryTimersPassTheirArgumentFirstAndReleaseIds)
{
    ok(WORLD_AND_BODY);
    // The first timer has an argument, which comes before the owner, and the second has none and
    // gets the owner alone. The third is due much later and is there to be cancelled.
    ok("got = {}\n"
       "eapi.AddTimer(b, 0, function(arg, owner) got[#got + 1] = arg .. eapi.What(owner) end, "
       "'x')\n"
       "eapi.AddTimer(w, 0, function(owner) got[#got + 1] = eapi.What(owner) end)\n"
       "h = eapi.AddTimer(b, 5, function() end, {})");
    // Two ids for each timer with an argument and one for the timer without: 2 + 1 + 2 = 5.
    EXPECT_EQ(ok("return ids()"), "5");
    step("w");
    // Both timers are due at once, and the world's runs before the body's. Their three ids are
    // gone, which leaves the two of h.
    EXPECT_EQ(ok("return table.concat(got, ' '), ids()"), "World xBody 2");
    EXPECT_EQ(ok("eapi.CancelTimer(h) return ids()"), "0");
    // A refused call releases the ids it made and reports the game's own line.
    EXPECT_EQ(err("\neapi.AddTimer(b, -1, function() end, 1)"),
              "t:2: Assertion `when >= 0.0` failed: Negative time offset.");
    // The library checks the function's type itself, and the error still carries the position of
    // the calling line.
    EXPECT_EQ(err("eapi.AddTimer(b, 1, 5)"), "t:1: Timer function must be a function, got number.");
    EXPECT_EQ(ok("return ids()"), "0");
}

TEST_F(Eapi, SupportLibraryStepFunctionsReleaseWhatTheyReplace)
{
    ok(WORLD_AND_BODY);
    ok("n = 0 f = function(k, body) n = n + k end");
    ok("eapi.SetStep(b, f, 2)");
    // GetStep turns the stored ids back into the function and the argument. Each of them takes one
    // id.
    EXPECT_EQ(ok("local g, a = eapi.GetStep(b) return g == f, a, ids()"), "true 2 2");
    step("w", 3);
    EXPECT_EQ(ok("return n"), "6");
    ok("eapi.SetStep(b, function() end)");
    // The function and the argument that were replaced are released, and the new function has no
    // argument, so one id is left.
    EXPECT_EQ(ok("return ids()"), "1");
    ok("eapi.SetStepC(b, eapi.STEPFUNC_ROT, {1})");
    // A native function needs no id; the one counted belongs to the argument table.
    EXPECT_EQ(ok("local g, a = eapi.GetStep(b) return g == eapi.STEPFUNC_ROT, a[1], ids()"),
              "true 1 1");
    ok("eapi.SetStep(b, nil)");
    EXPECT_EQ(ok("local g, a = eapi.GetStep(b) return g, a, ids()"), "nil nil 0");
    ok("eapi.SetAfterStep(w, f, 1) eapi.SetAfterStep(w, f, 1)");
    // Setting the same function again makes new ids and releases the previous pair, so the count
    // is 2 and not 4.
    EXPECT_EQ(ok("return ids()"), "2");
    EXPECT_EQ(err("\n\neapi.SetStep(b, nil, 5)"),
              "t:3: Assertion `sf != 0 || argID == 0` failed: Step-function missing but "
              "user arguments present.");
    EXPECT_EQ(err("eapi.SetAfterStep(b, 5)"), "t:1: Step function must be a function, got number.");
    // Both refused calls leave the after-step's two ids in place and add none of their own.
    EXPECT_EQ(ok("return ids()"), "2");
}

TEST_F(Eapi, SupportLibraryReportsRefusalsAtTheGamesLine)
{
    ok(WORLD_AND_BODY);
    ok("t = eapi.NewTile(b, nil, {1, 1})");
    for (const char *call :
         {"eapi.GetStep(t)", "eapi.GetAfterStep(t)", "eapi.SetStep(t, nil)",
          "eapi.SetAfterStep(t, print)", "eapi.SetStepC(t, eapi.STEPFUNC_STD)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(err(std::string("\n") + call), "t:2: Unexpected object type: Tile.");
    }
    // Some of the refused calls were given a function to store, and none may leave an id behind.
    EXPECT_EQ(ok("return ids()"), "0");
}

TEST_F(Eapi, CallbacksMayDestroyWhatRunsThem)
{
    ok(WORLD_AND_BODY);
    // Three owners vanish under their own callbacks: c during its step function, b (the parent of
    // c) during its timer, and a whole world during a timer set on it. The engine must not touch
    // the owner's record as if it were alive once the callback returns.
    ok("c = eapi.NewBody(b, {0, 0}) eapi.NewShape(c, nil, {l=0, r=1, b=0, t=1}, 'g')\n"
       "eapi.SetStep(c, function(body) eapi.Destroy(body) end)\n"
       "eapi.AddTimer(b, 0, function(body) eapi.Destroy(body) end)\n"
       "other = eapi.NewWorld('o', 20, {l=0, r=100, b=0, t=100}, 10)\n"
       "eapi.AddTimer(other, 0, function(owner) eapi.Destroy(eapi.GetWorld(owner)) end)");
    step("w");
    EXPECT_EQ(ok("return eapi.What(c), eapi.What(b)"), "(destroyed?) (destroyed?)");
    // Kills the world while it is being stepped. The check below calls GetBody directly through
    // pcall, so its message has no script position in front.
    step("other");
    // The killed world stays readable until the frame loop releases it.
    EXPECT_EQ(ok("return eapi.What(other), pcall(eapi.GetBody, other)")
                  .rfind("World false Assertion `((obj) && ((World *)(obj))->objtype", 0),
              0u);
    EXPECT_EQ(in_use(&mp_body), 0u);
}

// ---- Native operations behind the script functions -----------------------------

TEST_F(Eapi, NativeSizesAndTilesCheckInTheirOwnForm)
{
    ok(WORLD_AND_BODY);
    ok("cam = eapi.NewCamera(w, nil, {640, 480})");
    Camera *cam = global<Camera>("cam");
    // A zoom that does not divide 640 evenly, so that rounding would show in the result.
    cam->zoom = 3;
    vect_f size = GetSize(cam);
    EXPECT_FLOAT_EQ(size.x, 640 / 3.0f); // unrounded, unlike the script's GetSize
    EXPECT_FLOAT_EQ(size.y, 160);
    vect_f tile_size_arg{10, 4};
    // The native function accepts a camera too and puts the tile on its embedded body. The size is
    // passed by pointer, so null can mean "not given".
    Tile *t = NewTileCentered(cam, vect_f{100, 100}, &tile_size_arg, nullptr, 0);
    EXPECT_EQ(t->body, &cam->body);
    // The given point is the centre: 100 - 10 / 2 = 95 and 100 - 4 / 2 = 98.
    EXPECT_FLOAT_EQ(tile_pos(t).x, 95);
    EXPECT_FLOAT_EQ(tile_pos(t).y, 98);
    EXPECT_FLOAT_EQ(GetAbsolutePos(cam).x, 0);

    // Native checks write the condition in parentheses where the script's use a backquote, and
    // start with "[C]" and the source position. The pattern accepts any line number there.
    EXPECT_FATAL(NewTile(cam, vect_f{0, 0}, nullptr, nullptr, 0),
                 "\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n\\[ERROR\\] Assertion "
                 "\\(size_arg\\) failed: Missing size argument\\. If sprite-list is not given, "
                 "then size must be\\.");
    vect_f bad{0, 5};
    EXPECT_FATAL(NewTile(cam, vect_f{0, 0}, &bad, nullptr, 0),
                 "Assertion \\(size_arg->x > 0 && size_arg->y > 0\\) failed: Negative size "
                 "value\\(s\\): \\(0\\.00, 5\\.00\\)\\.");
    // A plain body has no size of its own, so it is refused by kind.
    EXPECT_FATAL(GetSize(global<Body>("b")), "Unexpected object type: Body\\.");
}

TEST_F(Eapi, NativeChecksUseTheSharedTextsInTheNativeForm)
{
    ok(WORLD_AND_BODY);
    ok("s = eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, 'g')\n"
       "t = eapi.NewTile(b, nil, {1, 1})");
    // Held as void pointers because the native functions take untyped handles and find out the
    // kind from the record.
    void *b = global<void>("b");
    void *s = global<void>("s");
    // A hand-made record, zeroed and then given a valid type and shape type, so that the null
    // group is the only term of the shape check that fails.
    Shape groupless{};
    groupless.objtype = OBJTYPE_SHAPE;
    groupless.shape_type = SHAPE_RECTANGLE;
    // The native World message differs from the script's; the condition texts
    // are the same, with the native variable's name.
    global<World>("w")->killme = 1;
    // GetVel names its parameter obj, and that name appears in the condition. The ".*" passes over
    // the middle terms, and the anchored end of the condition shows that killme is among them.
    EXPECT_FATAL(GetVel(b),
                 "^\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n\\[ERROR\\] "
                 "Assertion \\(\\(\\(\\(\\(Body \\*\\)\\(obj\\)\\)->world\\) && .*"
                 "->killme\\)\\) failed: Invalid World object; looks more like `World`\\.");
    // The world has to be live again for the cases below, which are about the kinds of the
    // objects.
    global<World>("w")->killme = 0;
    // Each row stores its call in a function object, so the failing call runs inside EXPECT_FATAL
    // and not while the table is being built. The cast of a body to Tile hands the check a record
    // of the wrong kind.
    struct Case {
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {[&] { GetPos(s); }, "\\[ERROR\\] Unexpected object type: Shape\\."},
        {[&] { SetSpriteList(static_cast<Tile *>(b), nullptr); },
         "\\[ERROR\\] Assertion \\(\\(\\(t\\) && \\(\\(Tile \\*\\)\\(t\\)\\)->objtype == "
         "OBJTYPE_TILE\\)\\) failed: Invalid Tile object; looks more like `Body`\\."},
        {[&] { GetSize(s); }, "\\[ERROR\\] Unexpected object type: Shape\\."},
        // A shape record without a group fails the shape test's last term.
        {[&] {
             SetPos(&groupless, vect_f{1, 1});
         },
         "\\(\\(Shape \\*\\)obj\\)->group != NULL\\)\\) failed: Invalid Shape object; looks "
         "more like `Shape`\\."},
    };
    for (const Case &c : cases)
        EXPECT_FATAL(c.call(), c.message);
}
