// The script functions for input bindings and key names, collision handlers
// and shape selection, random numbers, the mouse cursor and cameras, with the
// support library's wrappers and the native operations they stand on.
#include "eapi_fixture.h"

#include <climits>
#include <cstdlib>

#include "eapi_C.h"
#include "event.h"
#include "sdl_events.h"
#include "fatal_trap.h"

using EapiCollide = EapiFixture;

// ---- Arguments, checks and messages -------------------------------------------

TEST_F(EapiCollide, RefusedArgumentsNameTheConditionAndTheDetail)
{
    // Leaves w and b as Lua globals. Several rows below hand over b, a Body, where a world, shape
    // or camera is expected, to see what the check reports.
    ok(WORLD_AND_BODY);
    // The view of 320 x 240 sets the limit for the boundary rows: a box 319 wide or 239 high is
    // one unit too small. The shape creates group G, which counts as one of the two groups after
    // the loop.
    ok("cam = eapi.NewCamera(w, nil, {320, 240})\n"
       "s = eapi.NewShape(b, nil, {l=0, r=10, b=0, t=10}, 'G')");
    // The text names the type found in the object, so passing b must yield `Body`. The part in
    // brackets is a condition on three things: the type, a positive step and a world that is not
    // marked for destruction.
    const std::string world_check =
        "Assertion `((w) && ((World *)(w))->objtype == OBJTYPE_WORLD && ((World *)(w))->step_ms > "
        "0 && !((World *)(w))->killme)` failed: Invalid World object; looks like `Body` (if it is "
        "a World, then there is something else wrong).";
    // The message is looked up as a fragment, so a row may give a whole assertion or just its
    // tail. The rows share one script state and run in order; a row that registered or bound
    // something before failing would show up in the counts after the loop.
    struct Case {
        const char *chunk;
        std::string message;
    } cases[] = {
        // Input.
        {"eapi.__BindKeyboard(1)", "Received 1 arguments, expected 2."},
        {"eapi.__BindKeyboard(-1, 0)", "Assertion `lua_isnumber(L, index) && value >= 0` failed: "
                                       "Argument 1: expected unsigned integer, got -1."},
        {"eapi.__BindKeyboard(0, 3)", "Assertion `funcID != 0 || argID == 0` failed: Binding "
                                      "function missing but user arguments present."},
        {"eapi.__BindJoystickButton(0, 3)", "Assertion `funcID != 0 || argID == 0` failed: "
                                            "Binding function missing but user arguments present."},
        {"eapi.__BindJoystickAxis(1, 'x')", "Assertion `lua_isnumber(L, index)` failed: Argument "
                                            "2: expected number, got `string`."},
        {"eapi.GetKeyName()", "Received 0 arguments, expected 1."},
        {"eapi.GetKeyName(-5)", "Argument 1: expected unsigned integer, got -5."},
        {"eapi.GetKeyFromName({})",
         "Assertion `lua_isstring(L, index)` failed: Argument 1: expected string, got `table`."},
        {"eapi.ShowCursor(true)", "Received 1 arguments, expected 0."},
        {"eapi.HideCursor(nil)", "Received 1 arguments, expected 0."},
        // Collisions and shape selection.
        {"eapi.__Collide(w, 'a', 'b')",
         "Received 3 arguments, excpected at least 4 and at most 7."},
        {"eapi.__Collide(w, 'a', 'b', 1, false, 0, 0, 0)",
         "Received 8 arguments, excpected at least 4 and at most 7."},
        {"eapi.__Collide(w, 'a', 'b', nil, true)",
         "Assertion `cf != 0 || (!update && priority == 0)` failed: Removing a collision handler "
         "takes no update flag and no priority."},
        {"eapi.__Collide(w, 'a', 'b', 0, false, -2)",
         "Assertion `cf != 0 || (!update && priority == 0)` failed"},
        {"eapi.__Collide(w, 'a', 'b', 1, 1)",
         "Assertion `lua_isboolean(L, index)` failed: Argument 5: expected boolean, got `number`."},
        {"eapi.__Collide(w, 'a', 'b', -1)", "Argument 4: expected unsigned integer, got -1."},
        {"eapi.__Collide(b, 'a', 'b', 1)", world_check},
        {"eapi.__Collide(w, '', 'b', 1)",
         "Assertion `name[0] != '\\0'` failed: Shape group name must not be empty."},
        {"eapi.__Collide(w, string.rep('a', 30), 'b', 1)",
         "Assertion `strlen(groupname_a) < sizeof(groupA->name)` failed: Shape group name length "
         "exceeds maximum value (30)."},
        {"eapi.__Collide(w, 'a', string.rep('b', 30), 1)",
         "Assertion `strlen(groupname_b) < sizeof(groupB->name)` failed: Shape group name length "
         "exceeds maximum value (30)."},
        {"eapi.GetGroup(b)",
         "Assertion `((s) && ((Shape *)(s))->objtype == OBJTYPE_SHAPE && (((Shape "
         "*)(s))->shape_type == SHAPE_RECTANGLE || ((Shape *)(s))->shape_type == SHAPE_CIRCLE) && "
         "((Shape *)s)->group != NULL)` failed: Invalid Shape object; looks more like `Body`."},
        {"eapi.SelectShape(w)", "Received 1 arguments, excpected at least 2 and at most 3."},
        {"eapi.SelectShape(w, {0.5, 0})",
         "Assertion `lua_tonumber(L, -2) == (float)v.x && lua_tonumber(L, -1) == (float)v.y` "
         "failed: Integer vector was expected, got this: {x=0.5, y=0}."},
        {"eapi.SelectShape(w, {0, 0}, {})", "Argument 3: expected string, got `table`."},
        // Random numbers: Random takes no range.
        {"eapi.Random(1, 10)", "Received 2 arguments, expected 0."},
        {"eapi.RandomSeed()", "Received 0 arguments, excpected at least 1 and at most 2."},
        {"eapi.RandomSeed(-1)", "Argument 1: expected unsigned integer, got -1."},
        {"eapi.RandomSeed(1, 'yes')", "Argument 2: expected boolean, got `string`."},
        // Cameras.
        {"eapi.NextCamera(nil)",
         "Assertion `((cam) && ((Camera *)(cam))->objtype == OBJTYPE_CAMERA)` failed: Invalid "
         "Camera object; looks more like `(unknown: NULL)`."},
        {"eapi.NextCamera(b)", "Invalid Camera object; looks more like `Body`."},
        {"eapi.SetBoundary(cam)", "Received 1 arguments, expected 2."},
        {"eapi.SetBoundary(b, nil)", "Invalid Camera object; looks more like `Body`."},
        {"eapi.SetBoundary(cam, {l=0, r=0, b=0, t=1000})",
         "Assertion `bb_valid(*bb)` failed: Invalid bounding box."},
        {"eapi.SetBoundary(cam, {l=0, r=1000, b=10, t=0})", "Invalid bounding box."},
        {"eapi.SetBoundary(cam, {l=0, r=319, b=0, t=1000})",
         "Assertion `cam->size.x <= bb->r-bb->l && cam->size.y <= bb->t-bb->b` failed: Bounding "
         "box must be bigger than camera-visible area size."},
        {"eapi.SetBoundary(cam, {l=0, r=1000, b=0, t=239})",
         "Bounding box must be bigger than camera-visible area size."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        // err also records a failure when the chunk succeeds, and strips "error: ", so the text
        // left starts with the position Lua put before the message.
        std::string got = err(c.chunk);
        // Chunks are named "t" and each row is a single line, so the position must be the script's
        // own call, not a place inside the engine.
        EXPECT_EQ(got.rfind("t:1: ", 0), 0u) << got;
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
        // run refills log for each chunk, so this looks at the standard error of the current row
        // and not at what earlier rows printed.
        EXPECT_NE(log.find("Assertion failed in src/"), std::string::npos) << log;
    }
    // A refused group B leaves group A created; nothing else was registered.
    EXPECT_EQ(in_use(&mp_group), 2u); // G and a
    World *w = global<World>("w");
    EXPECT_NE(group_find(w, "a"), nullptr);
    // Group a comes from the row whose group B name has 30 letters: a was created before b's
    // length was checked. The handler count shows that the refusal came before the table was
    // written.
    EXPECT_EQ(group_find(w, "a")->num_handlers, 0u);
    EXPECT_EQ(key_bind.type, EVFUNC_TYPE_NONE);
    // Some refused rows passed r=1000. A right edge still at 0 shows that the box is checked
    // before it is stored in the camera.
    EXPECT_EQ(global<Camera>("cam")->box.r, 0);
}

TEST_F(EapiCollide, CollideWritesOnlyItsOrderedPairAndCountsHandlers)
{
    ok(WORLD_AND_BODY);
    World *w = global<World>("w");
    // The raw call takes the function as a plain id. No step runs in this test, so 5 need not
    // stand for anything in eapi.idToObjectMap.
    ok("eapi.__Collide(w, 'H', 'W', 5)");
    Group *H = group_find(w, "H"), *W = group_find(w, "W");
    // These stop the test on failure, because both pointers are dereferenced for their index just
    // below.
    ASSERT_NE(H, nullptr);
    ASSERT_NE(W, nullptr);
    // A reference, not a copy: the checks further down read the same table entry after later calls
    // have changed it, with func going from 5 to 7 to 0.
    const Handler &hw = w->handler_map[H->index][W->index];
    EXPECT_EQ(hw.type, HANDLER_LUA);
    EXPECT_EQ(hw.func, 5);
    EXPECT_EQ(hw.update, 0);
    EXPECT_EQ(hw.priority, 0);
    EXPECT_EQ(hw.data, 0);
    // The row is the first group and the column the second, so W-H is a different entry from H-W
    // and must still be empty.
    EXPECT_EQ(w->handler_map[W->index][H->index].func, 0);
    // The count belongs to the first group of the pair. Registering H-W therefore raises H to 1
    // and leaves W at 0.
    EXPECT_EQ(H->num_handlers, 1u);
    EXPECT_EQ(W->num_handlers, 0u);

    // The reverse order with all the optional arguments given: update is stored as 1, and a
    // negative priority is accepted as long as there is a function.
    ok("eapi.__Collide(w, 'W', 'H', 6, true, -3, 9)");
    const Handler &wh = w->handler_map[W->index][H->index];
    EXPECT_EQ(wh.func, 6);
    EXPECT_EQ(wh.update, 1);
    EXPECT_EQ(wh.priority, -3);
    EXPECT_EQ(wh.data, 9);
    EXPECT_EQ(W->num_handlers, 1u);

    // Registering again replaces; nil removes and lowers the count once.
    ok("eapi.__Collide(w, 'H', 'W', 5) eapi.__Collide(w, 'H', 'W', 7, nil, nil, nil)");
    // The entry was already filled, so overwriting it must leave the count at 1. The trailing nils
    // are accepted as absent options.
    EXPECT_EQ(hw.func, 7);
    EXPECT_EQ(H->num_handlers, 1u);
    // Both nil and 0 mean removal. The second call finds the entry already empty and must not
    // lower the count again, or it would drop below zero.
    ok("eapi.__Collide(w, 'H', 'W', nil) eapi.__Collide(w, 'H', 'W', 0)");
    EXPECT_EQ(hw.func, 0);
    EXPECT_EQ(H->num_handlers, 0u);
    // One group with itself.
    ok("eapi.__Collide(w, 'H', 'H', 8)");
    // A group paired with itself sits on the diagonal of the table, so one entry and one count
    // cover it, and no third group is created.
    EXPECT_EQ(w->handler_map[H->index][H->index].func, 8);
    EXPECT_EQ(H->num_handlers, 1u);
    EXPECT_EQ(in_use(&mp_group), 2u);

    // A world holds 19 groups; the 20th is refused like NewShape refuses it.
    ok("for i = 3, 19 do eapi.__Collide(w, 'g' .. i, 'H', 1) end");
    // H and W plus g3 to g19 make 2 + 17 = 19 groups, so the next new name has no room.
    EXPECT_EQ(err("eapi.__Collide(w, 'H', 'twentieth', 1)"),
              "t:1: Assertion `group_room(w)` failed: World 'w' already has the most shape groups "
              "a world can hold (19).");

    // A full world still takes shapes of a group it already has, since W is found and not created.
    EXPECT_EQ(ok("return eapi.GetGroup(eapi.NewShape(b, nil, {l=0, r=1, b=0, t=1}, 'W'))"), "W");
}

// ---- Collisions from Lua ---------------------------------------------------------

// Shapes a (group A) and o (group B), 10 x 10 each, on bodies ba at (0, 0) and
// bo at (100, 0); handle(tag, ...) records one line per call, returning
// result[tag].
static const char *const CONTACT_SCENE =
    "ba = eapi.NewBody(w, {0, 0}) sa = eapi.NewShape(ba, nil, {l=0, r=10, b=0, t=10}, 'A')\n"
    "bo = eapi.NewBody(w, {100, 0}) so = eapi.NewShape(bo, nil, {l=0, r=10, b=0, t=10}, 'B')\n"
    "names = {[sa] = 'a', [so] = 'o'} result = {} got = {}\n"
    "local function name(s) return s == nil and 'nil' or names[s] or eapi.What(s) end\n"
    "local function box(r) return r == nil and 'nil' or (r.l..','..r.r..','..r.b..','..r.t) end\n"
    "function handle(tag, A, B, r, new)\n"
    "  got[#got + 1] = table.concat({tag, name(A), name(B), box(r), tostring(new)}, ' ')\n"
    "  return result[tag]\n"
    "end\n"
    "function seen() local s = table.concat(got, '; ') got = {} return s end\n";

TEST_F(EapiCollide, HandlersFollowUpdateAndSilencingThroughTheSupportLibrary)
{
    ok(WORLD_AND_BODY);
    ok(CONTACT_SCENE);
    // The last argument is handed to handle as its tag. With update false the handler runs when a
    // contact begins and when it ends, not in the steps between.
    ok("eapi.Collide(w, 'A', 'B', handle, false, 0, 'once')");
    // The support library keeps one id for the function and one for its argument.
    EXPECT_EQ(ok("return ids()"), "2");
    // The shapes span 0 to 10 and 100 to 110 in x, so this step must record nothing.
    step("w");
    EXPECT_EQ(ok("return seen()"), "");
    // Edges touching count; three more steps in contact make no call.
    ok("eapi.SetPos(bo, {10, 0})");
    step("w", 4);
    // The box holds o's edges minus a's opposite edges. With o at 10 to 20 in x and 0 to 10 in y:
    // l = 10 - 10 = 0, r = 20 - 0 = 20, b = 0 - 10 = -10, t = 10 - 0 = 10. An edge at 0 is the
    // touching case.
    EXPECT_EQ(ok("return seen()"), "once a o 0,20,-10,10 true");
    ok("eapi.SetPos(bo, {30, 0})");
    // The first step apart reports the separation, with no box and new as false. The second shows
    // that it is reported once.
    step("w", 2);
    EXPECT_EQ(ok("return seen()"), "once a o nil false");

    // Replaced by an updating handler: a call in every step in contact.
    ok("eapi.Collide(w, 'A', 'B', handle, true, 0, 'every')");
    // Replacing the handler releases the two ids of the old one, so the count stays at 2 and does
    // not grow to 4.
    EXPECT_EQ(ok("return ids()"), "2");
    ok("eapi.SetPos(bo, {5, 3})");
    step("w", 3);
    ok("eapi.SetPos(bo, {50, 0})");
    step("w");
    // Three steps in contact give three calls, of which the first has new as true, and the step
    // apart gives the fourth. With o at (5, 3) the box is 5 - 10, 15 - 0, 3 - 10 and 13 - 0.
    EXPECT_EQ(ok("return seen()"),
              "every a o -5,15,-7,13 true; every a o -5,15,-7,13 false; every a o -5,15,-7,13 "
              "false; every a o nil false");

    // A true result silences the contact until the shapes part, separation
    // call included; the next touch is a new contact.
    ok("result.quiet = true eapi.Collide(w, 'A', 'B', handle, true, 0, 'quiet')");
    ok("eapi.SetPos(bo, {5, 0})");
    // handle returns result.quiet, which is true, from the first of these steps, so the other two
    // make no call even though the handler asks for updates.
    step("w", 3);
    ok("eapi.SetPos(bo, {50, 0})");
    step("w", 2);
    EXPECT_EQ(ok("return seen()"), "quiet a o -5,15,-10,10 true");
    ok("eapi.SetPos(bo, {5, 0})");
    step("w");
    // Parting ended the silence: the same handler is called again, with new as true, although it
    // returned true the last time.
    EXPECT_EQ(ok("return seen()"), "quiet a o -5,15,-10,10 true");

    // Without an argument the handler gets the shapes first; removing it
    // releases its ids.
    ok("eapi.SetPos(bo, {50, 0})");
    step("w");
    // select('#', ...) counts nil values as well, so it gives the real number of arguments and not
    // the length up to a nil.
    ok("step_args = nil\n"
       "eapi.Collide(w, 'A', 'B', function(...) step_args = select('#', ...) end)");
    ok("eapi.SetPos(bo, {5, 0})");
    step("w");
    // Four arguments: both shapes, the box and the new flag, with no tag in front. One id, because
    // no user argument had to be kept.
    EXPECT_EQ(ok("return step_args, ids()"), "4 1");
    // With no function there is nothing to pass an argument to, so 'ignored' must not take up an
    // id either.
    ok("eapi.Collide(w, 'A', 'B', nil, nil, nil, 'ignored')");
    EXPECT_EQ(ok("return ids()"), "0");
    EXPECT_EQ(group_find(global<World>("w"), "A")->num_handlers, 0u);
}

TEST_F(EapiCollide, HigherPriorityIsHandledFirstAndMayPreventLowerCalls)
{
    ok(WORLD_AND_BODY);
    ok(CONTACT_SCENE);
    // o (B) and r (R) both touch a; the handlers are registered lowest first.
    ok("br = eapi.NewBody(w, {0, 5}) sr = eapi.NewShape(br, nil, {l=0, r=10, b=0, t=10}, 'R')\n"
       "names[sr] = 'r'\n"
       "eapi.Collide(w, 'A', 'R', handle, false, 1, 'low')\n"
       "eapi.Collide(w, 'A', 'B', handle, false, 5, 'high')\n"
       "eapi.SetPos(bo, {5, 0})");
    // Both contacts begin in this step, so their order comes from the priorities, 5 before 1, and
    // not from the order of registration.
    step("w");
    // The box for r, at (0, 5), is 0 - 10, 10 - 0, 5 - 10 and 15 - 0, that is -10,10,-5,15.
    EXPECT_EQ(ok("return seen()"), "high a o -5,15,-10,10 true; low a r -10,10,-5,15 true");
    ok("eapi.SetPos(bo, {50, 0}) eapi.SetPos(br, {0, 50})");
    step("w");
    // Separations found in one step follow the same order of priority as new contacts.
    EXPECT_EQ(ok("return seen()"), "high a o nil false; low a r nil false");

    // Now the high handler destroys r's body: the low call never comes, and
    // with no contact made there is no separation call either.
    ok("eapi.Collide(w, 'A', 'B', function(...) handle('high', ...) eapi.Destroy(br) end, false, "
       "5)\n"
       "eapi.SetPos(bo, {5, 0}) eapi.SetPos(br, {0, 5})");
    // In the first step the high handler destroys br while the contact of a and r is still waiting
    // for its call. The second step would show a call that came late.
    step("w", 2);
    EXPECT_EQ(ok("return seen(), eapi.What(sr)"), "high a o -5,15,-10,10 true (destroyed?)");
}

TEST_F(EapiCollide, DestroyedSidesArriveAsNilInTheSeparationCall)
{
    ok(WORLD_AND_BODY);
    ok(CONTACT_SCENE);
    ok("eapi.Collide(w, 'A', 'B', handle, false, 0, 'h') eapi.SetPos(bo, {5, 0})");
    step("w");
    EXPECT_EQ(ok("return seen()"), "h a o -5,15,-10,10 true");
    // Destroyed between steps: B comes as nil.
    ok("eapi.Destroy(so)");
    step("w", 2);
    // The separation call is still made when one side is gone. The survivor keeps its place as A,
    // and nil stands where the destroyed shape was.
    EXPECT_EQ(ok("return seen()"), "h a nil nil false");

    // A handler that destroys its own body, shape A with it: the call that did
    // it returns normally, and the next step separates with A as nil.
    ok("so = eapi.NewShape(bo, nil, {l=0, r=10, b=0, t=10}, 'B') names[so] = 'o'\n"
       "eapi.Collide(w, 'A', 'B', function(tag, A, B, r, new)\n"
       "  handle(tag, A, B, r, new)\n"
       "  if new then eapi.Destroy(eapi.GetBody(A)) end\n"
       "end, false, 0, 'self')");
    // The first step calls with new as true and destroys the body; the second makes the separation
    // call. The handler tests new first because A is nil in that second call and has no body to
    // ask for.
    step("w", 2);
    EXPECT_EQ(ok("return seen(), eapi.What(ba), eapi.What(so)"),
              "self a o -5,15,-10,10 true; self nil o nil false (destroyed?) Shape");
    // Once the separation has been handled, the contact's record is back in its pool, even though
    // one of its shapes was destroyed.
    EXPECT_EQ(in_use(&mp_collision), 0u);
}

TEST_F(EapiCollide, IdsOfGoneWorldsAreReleasedAndClearForgetsTheRest)
{
    ok(WORLD_AND_BODY);
    ok("w2 = eapi.NewWorld('w2', 20, {l=0, r=100, b=0, t=100}, 10)\n"
       "eapi.Collide(w, 'A', 'B', print, false, 0, {}) eapi.Collide(w, 'B', 'A', print)");
    // The first call takes two ids, for print and the table, and the second takes one. The
    // function print is the same in both, yet gets an id of its own each time.
    EXPECT_EQ(ok("return ids()"), "3");
    EXPECT_EQ(err("\neapi.Collide(w, 'A', 'B', 5)"),
              "t:2: Collision handler must be a function, got number.");
    EXPECT_EQ(err("\n\neapi.Collide(w, 'A', 'B', print, 1)"),
              "t:3: Assertion `lua_isboolean(L, index)` failed: Argument 5: expected boolean, got "
              "`number`.");
    // Neither refused call may leave an id behind, whether the library or the native check refused
    // it.
    EXPECT_EQ(ok("return ids()"), "3");

    // The world is released at the end of its frame; the next Collide
    // forgets its handlers' ids.
    ok("eapi.Destroy(w)");
    World *w = global<World>("w");
    // No frame loop runs here, so the release that ends a frame is done by hand.
    world_free(w);
    ok("eapi.Collide(w2, 'x', 'x', print, false, 0, 1)");
    // The three ids of w are gone, and the two left belong to the new handler: print and its
    // argument 1.
    EXPECT_EQ(ok("return ids()"), "2");
    // The keyboard binding brings the ids to four. Clear must drop them together with the native
    // binding, or key_bind would go on holding ids that the map no longer knows.
    ok("eapi.BindKeyboard(print, 2) eapi.Clear()");
    EXPECT_EQ(ok("return ids()"), "0");
    EXPECT_EQ(key_bind.type, EVFUNC_TYPE_NONE);
}

// ---- Native collision handlers ---------------------------------------------------

static int count_contacts(Shape *, Shape *, int new_contact, BB *, intptr_t data)
{
    // Recorded as "new data", so a first contact with data 42 reads "1 42" and an update of it "0
    // 42".
    events().push_back(std::to_string(new_contact) + " " + std::to_string(data));
    return 0;
}

TEST_F(EapiCollide, NativeCollideRegistersOneOrderOfAPair)
{
    ok(WORLD_AND_BODY);
    ok(CONTACT_SCENE);
    events().clear();
    World *w = global<World>("w");
    // The arguments after the function are update, priority and data. With update set, the two
    // steps below give two calls.
    Collide(w, "A", "B", count_contacts, 1, 0, 42);
    ok("eapi.SetPos(bo, {5, 0})");
    step("w", 2);
    EXPECT_EQ(events(), (std::vector<std::string>{"1 42", "0 42"}));
    // A group with itself may be registered again and removed.
    Collide(w, "C", "C", count_contacts, 0, 0, 0);
    // A null function removes the entry, as nil does in the script call.
    Collide(w, "C", "C", nullptr, 0, 0, 0);
    EXPECT_EQ(group_find(w, "C")->num_handlers, 0u);

    // The native call refuses B-A while A-B has a handler, whereas eapi.__Collide accepts both
    // orders of a pair as separate entries.
    EXPECT_FATAL(Collide(w, "B", "A", count_contacts, 0, 0, 0),
                 "\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n\\[ERROR\\] Assertion "
                 "\\(w->handler_map\\[groupB->index\\]\\[groupA->index\\]\\.type == "
                 "HANDLER_NONE\\) failed");
    // A pair a script registered counts as written.
    ok("eapi.__Collide(w, 'P', 'Q', 3)");
    EXPECT_FATAL(Collide(w, "Q", "P", count_contacts, 0, 0, 0), "HANDLER_NONE\\) failed");
    const std::string long_name(30, 'n'); // outside the call: a trapped failure skips destructors
    EXPECT_FATAL(Collide(w, "A", long_name.c_str(), count_contacts, 0, 0, 0),
                 "Assertion \\(strlen\\(groupname_b\\) < sizeof\\(groupB->name\\)\\) failed: "
                 "Shape group name length exceeds maximum value \\(30\\)\\.");
    ok("eapi.Destroy(w)");
    // The message names `World` because a destroyed world still has its object type. It is a later
    // part of the condition that refuses it.
    EXPECT_FATAL(Collide(w, "A", "B", count_contacts, 0, 0, 0),
                 "Assertion \\(\\(\\(w\\) && \\(\\(World \\*\\)\\(w\\)\\)->objtype == "
                 "OBJTYPE_WORLD.*failed: Invalid World object; looks more like `World`\\.");
}

// ---- Shape selection ---------------------------------------------------------------

TEST_F(EapiCollide, SelectShapeFindsTheShapeAtAPointOrNil)
{
    ok(WORLD_AND_BODY);
    // g covers 100..110 x 100..110 in the world, h 120..130 x 100..110.
    ok("eapi.SetPos(b, {100, 100})\n"
       "g = eapi.NewShape(b, nil, {l=0, r=10, b=0, t=10}, 'G')\n"
       "h = eapi.NewShape(b, {20, 0}, {l=0, r=10, b=0, t=10}, 'H')\n"
       "function at(x, y, group)\n"
       "  local s = eapi.SelectShape(w, {x, y}, group)\n"
       "  return s == g and 'g' or s == h and 'h' or tostring(s)\n"
       "end");
    // Counted before the selections, so that looking for 'nosuch' can be shown not to create a
    // group of that name.
    const unsigned groups = in_use(&mp_group);
    struct Case {
        const char *args, *found;
    } cases[] = {
        {"105, 105", "g"},
        {"110, 105", "g"}, // on the right edge
        {"100, 100", "g"}, // on the corner
        {"105, 110", "g"}, // on the top edge
        {"111, 105", "nil"},
        {"99, 105", "nil"},
        {"115, 105", "nil"}, // between the two
        {"125, 105", "h"},
        {"125, 105, 'H'", "h"},
        {"125, 105, 'G'", "nil"},
        {"105, 105, 'H'", "nil"},
        {"105, 105, 'nosuch'", "nil"},
        {"105, 105, nil", "g"},
        {"5000, 5000", "nil"},   // outside the world's area
        {"-2^31, -2^31", "nil"}, // the box stops at the end of the int range
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // The row's text is pasted in as the argument list. A row with two numbers leaves group
        // nil, which selects from all groups.
        EXPECT_EQ(ok(std::string("return at(") + c.args + ")"), c.found);
    }
    EXPECT_EQ(in_use(&mp_group), groups) << "a selection creates no group";
    // A moved body moves what is selected.
    EXPECT_EQ(ok("eapi.SetPos(b, {0, 0}) return at(5, 5), at(105, 105)"), "g nil");
}

TEST_F(EapiCollide, NativeSelectShapesFillsAtMostItsRoom)
{
    ok(WORLD_AND_BODY);
    ok("for i = 1, 5 do eapi.NewShape(b, nil, {l=0, r=10, b=0, t=10}, 'G') end\n"
       "other = eapi.NewShape(b, nil, {l=0, r=10, b=0, t=10}, 'O')");
    World *w = global<World>("w");
    Shape *buf[10] = {};
    // Five shapes match but the buffer has room for three: the result is the number written, not
    // the number found.
    EXPECT_EQ(SelectShapes(w, vect_i{5, 5}, "G", buf, 3), 3u);
    EXPECT_EQ(SelectShapes(w, vect_i{5, 5}, "G", buf, 10), 5u);
    for (int i = 0; i < 5; i++) {
        // A selection by group must return shapes of that group, and the inner loop checks that no
        // shape was entered twice.
        EXPECT_STREQ(buf[i]->group->name, "G");
        for (int j = 0; j < i; j++)
            EXPECT_NE(buf[i], buf[j]);
    }
    // A null group name matches all groups: the five shapes of G and the one of O.
    EXPECT_EQ(SelectShapes(w, vect_i{5, 5}, nullptr, buf, 10), 6u);
    EXPECT_EQ(SelectShape(w, vect_i{5, 5}, "O"), global<Shape>("other"));
    EXPECT_EQ(SelectShape(w, vect_i{50, 5}, nullptr), nullptr);
    // At the ends of the int range the search box cannot extend past the point, so the edges must
    // be held back and must not wrap round to where the shapes are.
    EXPECT_EQ(SelectShape(w, vect_i{INT_MAX, INT_MAX}, nullptr), nullptr);
    EXPECT_EQ(SelectShape(w, vect_i{INT_MIN, INT_MAX}, nullptr), nullptr);

    // A buffer without room is refused outright and not answered with 0.
    EXPECT_FATAL(SelectShapes(w, vect_i{0, 0}, nullptr, buf, 0),
                 "Assertion \\(shape_buf && max_shapes >= 1\\) failed");
    // The script function inherits the native failure form: the program ends.
    EXPECT_DEATH(run("eapi.SelectShape(b, {0, 0})", false),
                 "\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n\\[ERROR\\] Assertion "
                 "\\(\\(\\(world\\) && \\(\\(World \\*\\)\\(world\\)\\)->objtype == "
                 "OBJTYPE_WORLD.*failed: Invalid World object; looks more like `Body`\\.");
}

// ---- Random numbers ----------------------------------------------------------------

TEST_F(EapiCollide, RandomReproducesTheChosenGenerator)
{
    // The engine's generator is glibc's rand_r from the seeded state.
    unsigned state = 7;
    // The expected numbers are drawn here from a separate state that starts at the same seed, so
    // the comparison covers the values and their order.
    std::string engine;
    for (int i = 0; i < 3; i++)
        engine += (i ? " " : "") + std::to_string(rand_r(&state));
    EXPECT_EQ(ok("eapi.RandomSeed(7) return eapi.Random(), eapi.Random(), eapi.Random()"), engine);
    // An explicit false chooses the same generator as leaving the argument out.
    EXPECT_EQ(ok("eapi.RandomSeed(7, false) return eapi.Random(), eapi.Random(), eapi.Random()"),
              engine);

    // This draws three numbers from the process-wide generator that the script will use too. The
    // script matches them only if its RandomSeed seeds it again; otherwise it would go on with the
    // fourth number.
    srandom(7);
    std::string system;
    for (int i = 0; i < 3; i++)
        system += (i ? " " : "") + std::to_string(random());
    // If the two sequences were equal, the checks below could not tell which generator had run.
    ASSERT_NE(system, engine);
    EXPECT_EQ(ok("eapi.RandomSeed(7, true) return eapi.Random(), eapi.Random(), eapi.Random()"),
              system);
    EXPECT_EQ(random_func, &random);
    // Back to the engine's own generator, which the system seed left alone.
    EXPECT_EQ(ok("eapi.RandomSeed(7) return eapi.Random(), eapi.Random(), eapi.Random()"), engine);
    EXPECT_EQ(random_func, &rand_eglibc);
}

// ---- Cameras -----------------------------------------------------------------------

TEST_F(EapiCollide, NextCameraWalksTheDrawingOrderAndWraps)
{
    ok(WORLD_AND_BODY);
    ok("c1 = eapi.NewCamera(w, nil, nil, nil, 2)");
    // With a single camera the walk wraps at once and returns the camera it was given.
    EXPECT_EQ(ok("return eapi.NextCamera(c1) == c1"), "true");
    // Drawing order: c2 (sort 1), c3 (sort 2, newer), c1.
    ok("c2 = eapi.NewCamera(w, nil, nil, nil, 1) c3 = eapi.NewCamera(w, nil, nil, nil, 2)\n"
       "names = {[c1] = 'c1', [c2] = 'c2', [c3] = 'c3'}");
    // Starting from c2, four calls go to c3 and c1, wrap round to c2 and reach c3 again. The names
    // table turns the returned pointers into readable text.
    EXPECT_EQ(ok("local out, c = {}, c2\n"
                 "for i = 1, 4 do c = eapi.NextCamera(c) out[i] = names[c] end\n"
                 "return table.concat(out, ' ')"),
              "c3 c1 c2 c3");
    // Cameras of a destroyed world leave the walk.
    ok("w2 = eapi.NewWorld('w2', 20, {l=0, r=10, b=0, t=10}, 10)\n"
       "c4 = eapi.NewCamera(w2, nil, nil, nil, 3) names[c4] = 'c4'");
    // The walk crosses worlds: c4 has sort 3 and so follows c1, although it belongs to w2, and
    // from c4 it wraps to c2.
    EXPECT_EQ(ok("return names[eapi.NextCamera(c1)], names[eapi.NextCamera(c4)]"), "c4 c2");
    ok("eapi.Destroy(w2)");
    // The world is marked for destruction but no step has run since, so its cameras are skipped
    // from that moment on.
    EXPECT_EQ(ok("return names[eapi.NextCamera(c1)]"), "c2");
}

TEST_F(EapiCollide, SetBoundaryKeepsLaterPositionsInsideTheBox)
{
    ok(WORLD_AND_BODY);
    // The camera starts outside the box set next, which makes it visible whether setting a
    // boundary moves it.
    ok("cam = eapi.NewCamera(w, {-500, -500}, {320, 240})\n"
       "function pos() local p = eapi.GetPos(cam) return p.x .. ',' .. p.y end");
    // The call itself does not move the camera.
    EXPECT_EQ(ok("eapi.SetBoundary(cam, {l=0, r=1000, b=0, t=800}) return pos()"), "-500,-500");
    // A position is the centre of the view, so half of it, 160 x 120, is kept from each edge. In a
    // box of 1000 x 800 the centre may lie at 160 to 840 and 120 to 680, so {990, 790} ends at
    // 840,680.
    struct Case {
        const char *to, *at;
    } cases[] = {
        {"100, 100", "160,120"},
        {"990, 790", "840,680"},
        {"500, 400", "500,400"},
        {"-1e6, 1e6", "160,680"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(ok(std::string("eapi.SetPos(cam, {") + c.to + "}) return pos()"), c.at);
    }
    // A box exactly the camera's size leaves one place; nil removes the box.
    EXPECT_EQ(ok("eapi.SetBoundary(cam, {l=10, r=330, b=20, t=260}) eapi.SetPos(cam, {0, 0}) "
                 "return pos()"),
              "170,140");
    // The point lies outside both earlier boxes, so reaching it proves that no limit is left.
    EXPECT_EQ(ok("eapi.SetBoundary(cam, nil) eapi.SetPos(cam, {-50, -60}) return pos()"),
              "-50,-60");
    const BB box = global<Camera>("cam")->box;
    // The edges joined by OR give 0 only if all four are 0, which is how a camera without a
    // boundary is stored.
    EXPECT_EQ(box.l | box.r | box.b | box.t, 0);
}

// ---- Input through the event queue -------------------------------------------------

class EapiInput : public EapiFixture
{
  protected:
    void SetUp() override
    {
        // The base comes first because it creates L, which the ok call below needs.
        EapiFixture::SetUp();
        sdl_events_init();
        // The bindings are globals that outlive a test, so they are emptied before a test starts
        // as well as after it ends.
        key_bind = joybutton_bind = joyaxis_bind = EventFunc{};
        // One line per call: its values through tostring, a key table as
        // scancode/keycode.
        ok("got = {}\n"
           "function rec(...)\n"
           "  local t = {}\n"
           "  for i = 1, select('#', ...) do\n"
           "    local v = select(i, ...)\n"
           "    t[i] = type(v) == 'table' and (v.scancode .. '/' .. v.keycode) or tostring(v)\n"
           "  end\n"
           "  got[#got + 1] = table.concat(t, ' ')\n"
           "end\n"
           "function seen() local s = table.concat(got, '; ') got = {} return s end");
    }
    void TearDown() override
    {
        // Cleared before the base closes L, so that no binding is left with ids of a script state
        // that is gone.
        key_bind = joybutton_bind = joyaxis_bind = EventFunc{};
        SDL_Quit();
        EapiFixture::TearDown();
    }
    // Dispatches the queued events, then returns what rec noted and empties the list, so each call
    // reports just what came since the previous one.
    std::string process()
    {
        process_events(L);
        return ok("return seen()");
    }
};

// Builds a joystick event for push_event. The index is the hat, the axis or the button, depending
// on the type; value is not used for buttons, whose state follows from the type.
static SDL_Event joy_event(Uint8 type, int which, int index, int value)
{
    SDL_Event e;
    // Clears the whole union, so that fields not set below are zero and not whatever was on the
    // stack.
    memset(&e, 0, sizeof e);
    e.type = type;
    switch (type) {
    case SDL_JOYHATMOTION:
        e.jhat.which = static_cast<Uint8>(which);
        e.jhat.hat = static_cast<Uint8>(index);
        e.jhat.value = static_cast<Uint8>(value);
        break;
    case SDL_JOYAXISMOTION:
        e.jaxis.which = static_cast<Uint8>(which);
        e.jaxis.axis = static_cast<Uint8>(index);
        // The signed 16-bit field holds the full axis range, -32768 to 32767, which the axis test
        // uses to both ends.
        e.jaxis.value = static_cast<Sint16>(value);
        break;
    default:
        e.jbutton.which = static_cast<Uint8>(which);
        e.jbutton.button = static_cast<Uint8>(index);
        e.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        break;
    }
    return e;
}

TEST_F(EapiInput, KeysReachTheBoundFunctionUntilItIsReplacedOrRemoved)
{
    ok("eapi.BindKeyboard(rec, 'first')");
    EXPECT_EQ(ok("return ids()"), "2");
    push_key(true, SDLK_a);
    push_key(false, SDLK_a);
    // rec writes the bound argument first, then scancode/keycode of the key table, then the down
    // flag. A press and a release both reach the function.
    EXPECT_EQ(process(), "first 97/97 true; first 97/97 false");

    // Rebinding: only the new function is called, the old ids are released.
    ok("eapi.BindKeyboard(function(key, down) rec(eapi.GetKeyName(key.keycode), down) end)");
    // The two ids for rec and 'first' are gone, and the new function was bound without an
    // argument, so one id is left.
    EXPECT_EQ(ok("return ids()"), "1");
    push_key(true, SDLK_LEFT);
    push_key(true, SDLK_F15);
    EXPECT_EQ(process(), "Left true; F15 true");

    ok("eapi.BindKeyboard(nil)");
    EXPECT_EQ(ok("return ids()"), "0");
    EXPECT_EQ(key_bind.type, EVFUNC_TYPE_NONE);
    push_key(true, SDLK_a);
    // The event is still taken from the queue, but no function is there to receive it.
    EXPECT_EQ(process(), "");

    // The engine's side: the dispatcher gets the ids as they were bound.
    ok("m = eapi.idToObjectMap m[105] = rec m[109] = 'arg' eapi.__BindKeyboard(105, 109)");
    push_key(true, SDLK_z);
    // The function was found under id 105 and its argument under 109, the numbers given to the raw
    // call.
    EXPECT_EQ(process(), "arg 122/122 true");
    // The two map entries were made by hand, so they are taken out by hand; left in, they would
    // add to the id count checked at the end of the test.
    ok("eapi.__BindKeyboard(0, 0) m[105] = nil m[109] = nil");
    EXPECT_EQ(key_bind.type, EVFUNC_TYPE_NONE);

    // A refusal names the game's line and keeps the binding as it was.
    ok("eapi.BindKeyboard(rec, 'kept')");
    EXPECT_EQ(err("\neapi.BindKeyboard(5)"), "t:2: Input handler must be a function, got number.");
    push_key(true, SDLK_b);
    EXPECT_EQ(process(), "kept 98/98 true");
    // The two ids are those of rec and 'kept': the refused call neither released them nor added
    // one.
    EXPECT_EQ(ok("return ids()"), "2");
}

TEST_F(EapiInput, KeyNamesAndKeysRoundTrip)
{
    // Every named key comes back from its name; there are 103 names.
    EXPECT_EQ(ok("local n = 0\n"
                 "for k = 0, 600 do\n"
                 "  local name = eapi.GetKeyName(k)\n"
                 "  if name then\n"
                 "    n = n + 1\n"
                 "    assert(eapi.GetKeyFromName(name) == k, name)\n"
                 "  end\n"
                 "end\n"
                 "return n"),
              "103");
    // Codes without a name give nil, and so does the largest unsigned 32-bit value, which must not
    // be taken for a negative index.
    EXPECT_EQ(ok("return eapi.GetKeyName(97), eapi.GetKeyName(308), eapi.GetKeyName(92), "
                 "eapi.GetKeyName(272), eapi.GetKeyName(0), eapi.GetKeyName(2^32 - 1)"),
              "A Left Alt \\ nil nil nil");
    // Names are matched by case, so 'a' finds nothing where 'A' gives 97. The number 1 passes as a
    // string in Lua and is looked up as the key '1', whose code is 49.
    EXPECT_EQ(ok("return eapi.GetKeyFromName('A'), eapi.GetKeyFromName('Left Alt'), "
                 "eapi.GetKeyFromName('a'), eapi.GetKeyFromName(''), eapi.GetKeyFromName(1)"),
              "97 308 nil nil 49");
}

TEST_F(EapiInput, JoystickButtonsHatsAndAxesReachTheirBindings)
{
    ok("eapi.BindJoystickButton(rec, 'button') eapi.BindJoystickAxis(rec)");
    // The hat's last value is shared by every test in the process: centre it.
    push_event(joy_event(SDL_JOYHATMOTION, 0, 0, SDL_HAT_CENTERED));
    // Takes centring the hat out of the way: anything it caused to be recorded is read here and
    // thrown away.
    process();

    push_event(joy_event(SDL_JOYBUTTONDOWN, 1, 3, 0));
    push_event(joy_event(SDL_JOYBUTTONUP, 1, 3, 0));
    // A diagonal hat position counts as two directions, so this one event yields two button
    // presses, 1004 and 1005, and centring the hat releases both.
    push_event(joy_event(SDL_JOYHATMOTION, 0, 1, SDL_HAT_RIGHTUP));
    push_event(joy_event(SDL_JOYHATMOTION, 0, 1, SDL_HAT_CENTERED));
    push_event(joy_event(SDL_JOYAXISMOTION, 0, 2, -32768));
    push_event(joy_event(SDL_JOYAXISMOTION, 0, 2, 32767));
    push_event(joy_event(SDL_JOYAXISMOTION, 0, 2, 0));
    // Both ends of the axis must come out as exactly -1 and 1. Dividing by 32768 alone would give
    // 1 for neither: 32767 / 32768 is about 0.99997.
    EXPECT_EQ(process(), "button 1 3 true; button 1 3 false; button 0 1004 true; "
                         "button 0 1005 true; button 0 1004 false; button 0 1005 false; "
                         "0 2 -1; 0 2 1; 0 2 0");
    // Two ids for the button binding, rec and 'button', and one for the axis binding, which has no
    // argument.
    EXPECT_EQ(ok("return ids()"), "3");

    // Removing the button binding stops buttons and hats, not axes.
    ok("eapi.BindJoystickButton(nil)");
    EXPECT_EQ(ok("return ids()"), "1");
    push_event(joy_event(SDL_JOYBUTTONDOWN, 0, 0, 0));
    push_event(joy_event(SDL_JOYHATMOTION, 0, 0, SDL_HAT_UP));
    push_event(joy_event(SDL_JOYAXISMOTION, 0, 0, -16384));
    // Of the three events just the axis one is reported, as -16384 / 32768 = -0.5. Hats go through
    // the button binding, so they fall silent with it.
    EXPECT_EQ(process(), "0 0 -0.5");
}

TEST_F(EapiInput, CursorVisibilityFollowsShowAndHide)
{
    ok("eapi.HideCursor()");
    // SDL_QUERY reads the cursor's state without changing it: 0 for hidden and 1 for shown.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 0);
    ok("eapi.ShowCursor()");
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 1);
}

static void record_key(SDL_Keysym key, int key_down, intptr_t data)
{
    // Gives lines such as "113 down 12": the key code, the direction and the data the function was
    // bound with.
    events().push_back(std::to_string(key.sym) + (key_down ? " down " : " up ") +
                       std::to_string(data));
}

TEST_F(EapiInput, NativeKeyBindingAndNamesUseTheirOwnForms)
{
    events().clear();
    BindKeyboard(record_key, 12);
    push_key(true, SDLK_q);
    process();
    EXPECT_EQ(events(), std::vector<std::string>{"113 down 12"});
    // The native call accepts data next to a null function and simply unbinds, whereas
    // eapi.__BindKeyboard(0, 3) is refused.
    BindKeyboard(nullptr, 12);
    EXPECT_EQ(key_bind.type, EVFUNC_TYPE_NONE);
    push_key(true, SDLK_q);
    process();
    // The count is still 1, so the second press of q was dispatched without reaching record_key.
    EXPECT_EQ(events().size(), 1u);

    EXPECT_STREQ(GetKeyName(97), "A");
    EXPECT_STREQ(GetKeyName(272), "???");
    EXPECT_STREQ(GetKeyName(-1), "???");
    EXPECT_EQ(GetKeyFromName("Left Alt"), 308);
    // An unknown name is fatal in the native call, while eapi.GetKeyFromName answers nil for the
    // same 'a'.
    EXPECT_FATAL(GetKeyFromName("a"), "^\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n\\[ERROR\\] "
                                      "Assertion \\(scancode != SDL_SCANCODE_UNKNOWN\\) failed: "
                                      "Unknown scancode name `a`\\.");
}
