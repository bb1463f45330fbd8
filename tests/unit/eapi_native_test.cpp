// The native API's own functions: their checks in the native failure form (the
// "[C]" line, the error line, abort), and what each does to the scene.
#include "eapi_fixture.h"

#include <cstring>
#include <functional>

#include "eapi_C.h"
#include "spritelist.h"
#include "texture.h"
#include "fatal_trap.h"

namespace
{

// A pattern matching `text` literally.
std::string literal(const std::string &text)
{
    // Puts a backslash before each character that is special in a regular expression, so "(4)"
    // becomes "\(4\)". A '-' needs none, since it has a meaning only inside brackets and those are
    // escaped too.
    std::string out;
    for (char c : text) {
        if (strchr("\\^$.|?*+()[]{}", c) != nullptr)
            out += '\\';
        out += c;
    }
    return out;
}

// The two lines of a failed native check.
std::string native_fail(const std::string &cond, const std::string &detail)
{
    // The first line stays a real pattern because the line number in it moves with every edit of
    // the source. Only the condition and detail are made literal. The newline at the end keeps a
    // longer message from passing.
    return "\\[C\\] Assertion failed in src/eapi_C:[0-9]+\n\\[ERROR\\] " +
           literal("Assertion (" + cond + ") failed: " + detail) + "\n";
}

// The fatal line for a handle of a kind the function does not take.
std::string unexpected(const std::string &kind)
{
    // This failure has no "[C]" line and no condition, so it cannot go through native_fail.
    return literal("[ERROR] Unexpected object type: " + kind + ".");
}

// A native failure case: what to call and the lines it must end with.
struct Fatal {
    const char *name;
    // Runs only inside EXPECT_FATAL. The lambdas capture locals of the test by reference, which
    // holds because expect_fatal returns before those locals go.
    std::function<void()> call;
    // A pattern, not plain text: whatever is not built by the helpers above must be escaped by
    // hand.
    std::string lines;
};

// Calls and data words seen by the native callbacks below.
std::vector<std::string> calls;

// A null owner changes the recorded word, so comparing with "timer 7" also proves that an owner
// was passed.
void note_timer(void *owner, intptr_t data)
{
    calls.push_back("timer " + std::to_string(data) + (owner != nullptr ? "" : " no owner"));
}

void note_step(lua_State *, void *, intptr_t data)
{
    calls.push_back("step " + std::to_string(data));
}

// Gives every test a world, a body, a camera and two sprite lists that differ only in their number
// of frames. The world steps 20 ms at a time, which the step counts below rely on.
class EapiNative : public EapiFixture
{
  protected:
    void SetUp() override
    {
        EapiFixture::SetUp();
        test_pool_resize(&mp_sprite, 16);
        test_pool_resize(&mp_texture, 4);
        // The list is shared by all tests of the process, and the tests compare it whole, so
        // entries left by an earlier one would fail them.
        calls.clear();
        // The script leaves w and b as Lua globals, so it has to run before they are read back as
        // native pointers.
        ok(WORLD_AND_BODY);
        w = global<World>("w");
        b = global<Body>("b");
        cam = NewCamera(w, vect_f{0, 0}, nullptr, nullptr, 0);
        // A sprite list of five 8 x 8 frames on a texture record that is never
        // drawn (frames and clamping need no pixels).
        TexFrag frames[5];
        // The edges are left, right, bottom, top in texels, with the top row at 0. The last frame
        // is {32, 40, 8, 0}, which ends at the texture's width of 40.
        for (int i = 0; i < 5; i++)
            frames[i] = TexFrag{static_cast<int16_t>(8 * i), static_cast<int16_t>(8 * i + 8), 8, 0};
        tex.w = 40;
        tex.h = 8;
        five = spritelist_new(&tex, frames, 5);
        four = spritelist_new(&tex, frames, 4);
    }
    void TearDown() override
    {
        // HASH_CLEAR drops uthash's table but frees no list. It reads the table through the first
        // list, so it must come before the lists are freed.
        HASH_CLEAR(hh, tex.sprites);
        spritelist_free(five);
        spritelist_free(four);
        EapiFixture::TearDown();
    }
    // The cases run in order in this same process and a trapped failure returns here, so whatever
    // a case changes is still changed for the ones after it.
    static void expect_fatal(const std::vector<Fatal> &cases)
    {
        for (const Fatal &c : cases) {
            // All cases fail at the same source line; the trace tells which one it was.
            SCOPED_TRACE(c.name);
            EXPECT_FATAL(c.call(), c.lines);
        }
    }

    World *w = nullptr;
    Body *b = nullptr;
    Camera *cam = nullptr;
    // The braces zero the record, so its hash of sprite lists starts as the null head that uthash
    // requires.
    Texture tex{};
    SpriteList *five = nullptr, *four = nullptr;
};

// ---- Checks and their lines ----------------------------------------------------------

TEST_F(EapiNative, CreatingAndFindingRefuseInTheNativeForm)
{
    const vect_f size = {10, 10};
    Tile *t = NewTile(b, vect_f{0, 0}, &size, nullptr, 0);
    // A destroyed world still reads as type World, hence the odd "looks more like `World`" below:
    // the check fails on a later part of its condition, not on the type.
    World *gone = NewWorld("gone", 20, BB{-10, 10, -10, 10}, 8, 0);
    Destroy(gone);
    // The condition is compared as printed, spaces included, so a change to how the check is
    // written has to be repeated here.
    const std::string gone_world =
        "((world) && ((World *)(world))->objtype == OBJTYPE_WORLD && ((World *)(world))->step_ms "
        "> 0 && !((World *)(world))->killme)";
    expect_fatal({
        {"inverted area",
         [] {
             // Left is 10 and right is -10, so the first half of the condition already fails;
             // bottom and top are in order.
             NewWorld("x", 20, BB{10, -10, -10, 10}, 8, 0);
         },
         native_fail("area.l < area.r && area.b < area.t", "Invalid area box.")},
        {"world name",
         [] {
             NewWorld("", 20, BB{-10, 10, -10, 10}, 8, 0);
         },
         native_fail("name[0] != '\\0' && strlen(name) <= WORLD_NAME_MAX",
                     "World name must have 1 to 19 characters, got 0.")},
        {"body on a tile",
         [&] {
             NewBody(t, vect_f{0, 0});
         },
         unexpected("Tile")},
        {"camera in a destroyed world",
         [&] {
             NewCamera(gone, vect_f{0, 0}, nullptr, nullptr, 0);
         },
         native_fail(gone_world, "Invalid World object; looks more like `World`.")},
        {"empty group",
         [&] {
             NewShape(b, vect_f{0, 0}, BB{0, 1, 0, 1}, "");
         },
         native_fail("groupName && strlen(groupName) > 0", "Shape group name must not be empty.")},
        {"long group",
         [&] {
             // A literal: a trapped failure skips the destructor of a temporary.
             NewShape(b, vect_f{0, 0}, BB{0, 1, 0, 1}, "gggggggggggggggggggggggggggggg");
         },
         native_fail("strlen(groupName) < sizeof(group->name)",
                     "Shape group name length exceeds maximum value (30).")},
        {"group without a name", [&] { GetGroup(w, ""); },
         native_fail("name && name[0] != '\\0'", "Group name must not be empty.")},
        {"group of a body", [&] { GetGroup(reinterpret_cast<World *>(b), "g"); },
         native_fail("((world) && ((World *)(world))->objtype == OBJTYPE_WORLD && ((World "
                     "*)(world))->step_ms > 0 && !((World *)(world))->killme)",
                     "Invalid World object; looks more like `Body`.")},
        {"destroying a camera", [&] { Destroy(cam); }, unexpected("Camera")},
        {"destroying a static body", [&] { Destroy(&w->static_body); },
         native_fail("body->parent != NULL", "Cannot destroy a world's static body or a camera's "
                                             "body; destroy the world instead.")},
        {"tiles of a sprite list", [&] { GetFirstTile(five); }, unexpected("SpriteList")},
    });
}

TEST_F(EapiNative, AppearanceRefusesInTheNativeForm)
{
    const vect_f size = {10, 10};
    Tile *bare = NewTile(b, vect_f{0, 0}, &size, nullptr, 0);
    // The list has frames 0 to 3, which makes 4 the first index to be refused.
    Tile *t = NewTile(b, vect_f{0, 0}, nullptr, four, 0);
    const std::string no_list = "Cannot set frame because tile has no sprite-list.";
    // SetZoom refuses zero and below, but pulls a positive value that is out of range into it, as
    // ZoomIsKeptWithinItsRange shows.
    expect_fatal({
        {"zoom 0", [&] { SetZoom(cam, 0); },
         native_fail("zoom > 0.0", "Zoom value (0.000000) must be positive.")},
        {"negative zoom", [&] { SetZoom(cam, -2.5f); },
         native_fail("zoom > 0.0", "Zoom value (-2.500000) must be positive.")},
        {"zoom of a tile's camera", [&] { SetZoom(reinterpret_cast<Camera *>(t), 1); },
         native_fail("((cam) && ((Camera *)(cam))->objtype == OBJTYPE_CAMERA)",
                     "Invalid Camera object; looks more like `Tile`.")},
        {"clamped frame without a list", [&] { SetFrameClamp(bare, 2); },
         native_fail("t->sprite_list", no_list)},
        {"frame beyond the list", [&] { SetFrame(t, 4); },
         native_fail("frame_index < t->sprite_list->num_frames",
                     "Frame index (4) out of range [0..4]")},
        {"zero frames per second", [&] { Animate(t, ANIM_LOOP, 0, 0); },
         native_fail("FPS != 0.0", "Zero frames per second.")},
        {"centred size not positive",
         [&] {
             // One zero component is enough: x is 0, so the condition fails although y is 5.
             AnimateSizeCentered(t, ANIM_CLAMP, vect_f{0, 5}, 1, 0);
         },
         native_fail("end.x != 0 && end.y != 0",
                     "A tile's size cannot have a zero component: (0.00, 5.00).")},
        {"image that does not load", [] { GetImageSize("/nonexistent/none.png", 0); },
         native_fail("tex != NULL",
                     "Unable to load texture image `/nonexistent/none.png` (not found).")},
    });
}

TEST_F(EapiNative, NullNamesAndTilesAreRefusedNamingTheFunctionAndArgument)
{
    // The argument's name appears both in the condition and in the message: ("GetNextTile", "t")
    // gives the condition "t != NULL" and the detail "GetNextTile: `t` must not be NULL."
    const auto null_arg = [](const std::string &func, const std::string &arg) {
        return native_fail(arg + " != NULL", func + ": `" + arg + "` must not be NULL.");
    };
    expect_fatal({
        {"world", [] { NewWorld(nullptr, 20, BB{-10, 10, -10, 10}, 8, 0); },
         null_arg("NewWorld", "name")},
        {"sprite list", [] { NewSpriteList(nullptr, 0, nullptr); },
         null_arg("NewSpriteList", "texname")},
        {"chopped image", [] { ChopImage(nullptr, 0, vect_i{8, 8}, 0, 0, 0); },
         null_arg("ChopImage", "texname")},
        {"image size", [] { GetImageSize(nullptr, 0); }, null_arg("GetImageSize", "image")},
        {"drawing target", [] { DrawToTexture(nullptr, 0); }, null_arg("DrawToTexture", "name")},
        {"next tile", [] { GetNextTile(nullptr); }, null_arg("GetNextTile", "t")},
    });
}

TEST_F(EapiNative, TimersShapesAndActivityRefuseInTheNativeForm)
{
    Shape *s = NewShape(b, vect_f{0, 0}, BB{0, 4, 0, 4}, "g");
    Shape *gone = NewShape(b, vect_f{0, 0}, BB{0, 4, 0, 4}, "g");
    // Unlike a destroyed world, a destroyed shape no longer reads as its own type, so its message
    // says "(destroyed?)".
    Destroy(gone);
    // At 20 ms a step, 1e9 seconds are 5e10 steps, more than the limit of 4294967295. The case
    // that destroys the world has to stay last, because the others use its body and shape.
    expect_fatal({
        {"negative offset", [&] { AddTimer(b, -0.5f, note_timer, 0); },
         native_fail("when >= 0.0", "Negative time offset.")},
        {"no function", [&] { AddTimer(b, 1, nullptr, 0); },
         native_fail("func", "Timer function missing.")},
        {"offset beyond the step counter", [&] { AddTimer(b, 1e9f, note_timer, 0); },
         native_fail("due < 4294967295.0", "Time offset too large: 1000000000 seconds.")},
        {"timer on a shape", [&] { AddTimer(s, 1, note_timer, 0); }, unexpected("Shape")},
        {"pausing a body", [&] { Pause(b); }, unexpected("Body")},
        {"resuming a shape", [&] { Resume(s); }, unexpected("Shape")},
        {"a destroyed shape",
         [&] {
             SetShape(gone, BB{0, 1, 0, 1});
         },
         native_fail("((s) && ((Shape *)(s))->objtype == OBJTYPE_SHAPE && (((Shape "
                     "*)(s))->shape_type == SHAPE_RECTANGLE || ((Shape *)(s))->shape_type == "
                     "SHAPE_CIRCLE) && ((Shape *)s)->group != NULL)",
                     "Invalid Shape object; looks more like `(destroyed?)`.")},
        {"shape animation type",
         [&] {
             // This failure prints the accepted types on a line of its own before the "[C]" line,
             // so that line is put in front of the usual pattern.
             AnimateShape(s, ANIM_REVERSE_LOOP, BB{0, 1, 0, 1}, 1, 0);
         },
         "This value animates with ANIM_CLAMP, ANIM_LOOP\\.\n" +
             native_fail("type == ANIM_NONE || type == ANIM_CLAMP || type == ANIM_LOOP",
                         "Invalid animation type: (6).")},
        {"a destroyed world's activity",
         [&] {
             Destroy(w);
             Alive(w);
         },
         native_fail("((world) && ((World *)(world))->objtype == OBJTYPE_WORLD && ((World "
                     "*)(world))->step_ms > 0 && !((World *)(world))->killme)",
                     "Invalid World object; looks more like `World`.")},
    });
}

// ---- What the functions do -------------------------------------------------------------

TEST_F(EapiNative, ZoomIsKeptWithinItsRange)
{
    // Both ends of the range, 0.1 and 100.9, are kept as given; 0.05 rises to the lower and 500
    // falls to the upper.
    const struct {
        float zoom, stored;
    } cases[] = {{0.05f, 0.1f}, {0.1f, 0.1f}, {2.5f, 2.5f}, {100.9f, 100.9f}, {500, 100.9f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        SetZoom(cam, c.zoom);
        EXPECT_FLOAT_EQ(cam->zoom, c.stored);
    }
    SetZoom(cam, 2);
    // A camera shows its size divided by its zoom, so zoom 2 halves what is seen.
    EXPECT_FLOAT_EQ(GetSize(cam).x, cam->size.x / 2.0f);
}

TEST_F(EapiNative, ClampedFramesStayOnTheList)
{
    Tile *t = NewTile(b, vect_f{0, 0}, nullptr, four, 0);
    // The -1 comes after an index that showed frame 3, so a call that merely ignored it would
    // leave 3 and fail.
    const struct {
        int index;
        unsigned shown;
    } cases[] = {{-5, 0}, {2, 2}, {3, 3}, {4, 3}, {99, 3}, {-1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        SetFrameClamp(t, c.index);
        EXPECT_EQ(GetFrame(t), c.shown);
    }
    // A tile without a list takes a negative index: frame 0, its only one.
    const vect_f size = {4, 4};
    Tile *bare = NewTile(b, vect_f{0, 0}, &size, nullptr, 0);
    // Only a negative index passes here: index 2 on a tile without a list is fatal, as tested
    // above.
    SetFrameClamp(bare, -3);
    EXPECT_EQ(GetFrame(bare), 0u);
}

TEST_F(EapiNative, AnimatedFramesPassFromFirstToLastFrame)
{
    // Five frames at 10 frames per second: the native pass lasts 0.4 s, the
    // script's 0.5 s. 22 steps of 20 ms are 0.44 s.
    Tile *t = NewTile(b, vect_f{0, 0}, nullptr, five, 0);
    Tile *scripted = NewTile(b, vect_f{0, 0}, nullptr, five, 0);
    Animate(t, ANIM_LOOP, 10, 0);
    // The script takes its objects as light userdata, so a native pointer can be handed over as it
    // is.
    lua_pushlightuserdata(L, scripted);
    lua_setglobal(L, "scripted");
    ok("eapi.Animate(scripted, eapi.ANIM_LOOP, 10)");
    // At 0.3 s the native tile is at 4 * 0.3 / 0.4 = 3, and the scripted one at 4 * 0.3 / 0.5 =
    // 2.4, shown as 2.
    step("w", 15);
    EXPECT_EQ(GetFrame(t), 3u);
    EXPECT_EQ(GetFrame(scripted), 2u);
    // At 0.44 s the native tile is 0.04 s into its second pass, at 0.4, shown as 0. The scripted
    // one is still in its first, at 3.52, shown as 4.
    step("w", 7);
    EXPECT_EQ(GetFrame(t), 0u) << "a new pass began at 0.4 s";
    EXPECT_EQ(GetFrame(scripted), 4u);
}

TEST_F(EapiNative, CentredSizeAnimationKeepsTheCentre)
{
    const vect_f size = {10, 10};
    Tile *t = NewTile(b, vect_f{0, 0}, &size, nullptr, 0);
    AnimateSizeCentered(t, ANIM_CLAMP, vect_f{20, 20}, 1, 0);
    // Half of the second has passed: the size is 15, and the corner has moved back by half the
    // growth, 5 / 2. The centre stays at -2.5 + 7.5 = 5.
    step("w", 25);
    EXPECT_FLOAT_EQ(GetSize(t).x, 15);
    EXPECT_FLOAT_EQ(GetPos(t).x, -2.5f);
    // 55 steps are 1.1 s, past the end, so the values must hold at the final size.
    step("w", 30);
    EXPECT_FLOAT_EQ(GetSize(t).x, 20);
    EXPECT_FLOAT_EQ(GetSize(t).y, 20);
    EXPECT_FLOAT_EQ(GetPos(t).x, -5);
    EXPECT_FLOAT_EQ(GetPos(t).y, -5);
}

TEST_F(EapiNative, TimersFireOnceAndTheirHandlesDie)
{
    TimerPtr fires = AddTimer(b, 0.1f, note_timer, 7);
    TimerPtr cancelled = AddTimer(cam, 0.1f, note_timer, 8);
    TimerPtr on_world = AddTimer(w, 0.04f, note_timer, 9);
    EXPECT_EQ(fires.objtype, OBJTYPE_TIMERPTR);
    EXPECT_EQ(Alive(&fires), 1);
    // Cancelling clears the handle it is given, which is why the second call below finds nothing
    // to do.
    CancelTimer(&cancelled);
    EXPECT_EQ(cancelled.ptr, nullptr);
    EXPECT_EQ(Alive(&cancelled), 0);
    CancelTimer(&cancelled); // nothing left to cancel
    // 0.04 s is two steps and 0.1 s is five, so the world's timer comes alone, and the body's
    // after three more. The cancelled timer 8 must never appear.
    step("w", 2);
    EXPECT_EQ(calls, std::vector<std::string>{"timer 9"});
    step("w", 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"timer 9", "timer 7"}));
    // The handle is a local value, so only a call given its address can clear it. This call does
    // so on finding the timer gone, and the field checks below depend on it.
    EXPECT_EQ(Alive(&fires), 0);
    EXPECT_EQ(fires.objtype, 0) << "a fired timer's handle is cleared";
    EXPECT_EQ(fires.ptr, nullptr);
    EXPECT_EQ(fires.timer_id, 0u);
    EXPECT_EQ(Alive(&fires), 0);
    CancelTimer(&on_world); // fired already: nothing happens
    // A timer record reused by a newer timer does not revive an old handle.
    TimerPtr stale = AddTimer(b, 1, note_timer, 1);
    // Copied before the cancel, since CancelTimer clears only the handle passed to it; the copy
    // keeps the old pointer and id.
    TimerPtr copy = stale;
    CancelTimer(&stale);
    TimerPtr reused = AddTimer(b, 1, note_timer, 2);
    EXPECT_EQ(Alive(&copy), 0);
    EXPECT_EQ(Alive(&reused), 1);
}

TEST_F(EapiNative, StepsActivityAndFinding)
{
    SetStep(b, note_step, 5);
    step("w", 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"step 5", "step 5"}));
    EXPECT_FLOAT_EQ(GetTime(b), 0.04f);

    EXPECT_EQ(Alive(w), 1);
    Pause(w);
    EXPECT_EQ(Alive(w), 0);
    step("w", 2);
    EXPECT_EQ(calls.size(), 2u) << "a paused world does not step its bodies";
    Resume(w);
    EXPECT_EQ(Alive(w), 1);
    EXPECT_EQ(Alive(cam), 1);
    Pause(cam);
    EXPECT_TRUE(cam->disabled);
    EXPECT_EQ(Alive(cam), 0);
    Resume(cam);
    EXPECT_EQ(Alive(cam), 1);
    EXPECT_EQ(Alive(b), 0) << "a body has no activity of its own here";

    const vect_f size = {4, 4};
    Tile *t1 = NewTile(b, vect_f{0, 0}, &size, nullptr, 0);
    Tile *t2 = NewTile(b, vect_f{1, 0}, &size, nullptr, 0);
    std::vector<Tile *> walked;
    // The order of the walk is not promised here: the checks ask only that both tiles are met and
    // nothing else.
    for (Tile *t = GetFirstTile(b); t != nullptr; t = GetNextTile(t))
        walked.push_back(t);
    EXPECT_EQ(walked.size(), 2u);
    EXPECT_NE(std::find(walked.begin(), walked.end(), t1), walked.end());
    EXPECT_NE(std::find(walked.begin(), walked.end(), t2), walked.end());
    EXPECT_EQ(GetFirstTile(t1), walked[0]) << "a tile leads to its body's tiles";
    EXPECT_EQ(GetFirstTile(w), nullptr);

    // Counted before the lookup, to show that asking for an unknown group does not make one.
    const unsigned groups = in_use(&mp_group);
    EXPECT_EQ(GetGroup(w, "g"), nullptr);
    EXPECT_EQ(in_use(&mp_group), groups) << "nothing is created";
    Shape *s = NewShape(b, vect_f{2, 0}, BB{0, 4, 0, 4}, "g");
    EXPECT_EQ(GetGroup(w, "g"), s->group);
    EXPECT_EQ(GetBody(s), b);

    Body *child = NewBody(b, vect_f{3, 4});
    // The parent moves after the child was made at (3, 4), so the child's absolute position must
    // follow it to (13, 24).
    SetPos(b, vect_f{10, 20});
    EXPECT_EQ(GetAbsolutePos(child).x, 13);
    EXPECT_EQ(GetAbsolutePos(child).y, 24);
    SetAccX(child, 2);
    SetAccY(child, -3);
    EXPECT_EQ(GetAcc(child).x, 2);
    EXPECT_EQ(GetAcc(child).y, -3);
    EXPECT_EQ(child->step_func, 0) << "setting the acceleration installs no step function";

    vect3d axes = {1, 2, 3};
    // With the accelerometer stopped the read returns 0 and leaves the caller's values alone, so x
    // is still 1.
    StopAccelerometer();
    EXPECT_EQ(GetAccelerometerAxes(&axes), 0);
    EXPECT_EQ(axes.x, 1);
}

TEST_F(EapiNative, ShapesTakeNewOutlinesAndAnimateThem)
{
    Shape *s = NewShape(b, vect_f{0, 0}, BB{0, 4, 0, 4}, "g");
    EXPECT_EQ(SelectShape(w, vect_i{10, 10}, "g"), nullptr);
    // The new outline spans 8 to 12 both ways: it takes in (10, 10), which the old one missed, and
    // gives up (2, 2).
    SetShape(s, BB{8, 12, 8, 12});
    EXPECT_EQ(SelectShape(w, vect_i{10, 10}, "g"), s);
    EXPECT_EQ(SelectShape(w, vect_i{2, 2}, "g"), nullptr);
    AnimateShape(s, ANIM_CLAMP, BB{28, 32, 8, 12}, 0.2f, 0);
    // Ten steps are exactly the 0.2 s of the animation, so the outline has reached x 28 to 32 and
    // left its old place.
    step("w", 10);
    EXPECT_EQ(SelectShape(w, vect_i{30, 10}, "g"), s);
    EXPECT_EQ(SelectShape(w, vect_i{10, 10}, "g"), nullptr);
}

} // namespace
