// Input: script and native bindings, joystick buttons, hats and axes, the
// debug hot-keys, the quit request and the key name table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "event.h"
#include "render.h"
#include "sdl_events.h"
#include "sim_fixture.h"
#include "fatal_trap.h"

// Feeds hand-made SDL events through `process_events` and checks where each ends up: in a script
// callback, in a native handler, in a debug-drawing switch or nowhere. A test sets one of the
// global bindings, queues events, drains the queue, then compares text: script calls gather in the
// Lua table `calls`, native ones in `events()`. Bindings, layer switches and the debug camera are
// globals, so the fixtures reset them before each test. The hot-key tests add debug mode and three
// cameras to the same set-up. The joystick and key name tests at the end need no fixture and call
// their functions directly.
class EventTest : public SimFixture
{
  protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sdl_events_init();
        // A zeroed EventFunc is the unbound state, in which input is dropped; a binding left from
        // another test would record calls that the tests do not expect.
        key_bind = joybutton_bind = joyaxis_bind = EventFunc{};
        drawBodies = drawShapeBBs = drawGrid = outsideView = drawShapes = drawTileBBs = 0;
        events().clear();
        // One line per recorded callback: "func arg is_timer values...", a key
        // table shown as {scancode,keycode}.
        run_lua("function show_calls()\n"
                "  local out = {}\n"
                "  for i, c in ipairs(calls) do\n"
                "    local parts = {c.f, c.a, tostring(c.is_timer)}\n"
                "    for k = 1, c.n do\n"
                "      local v = c[k]\n"
                "      if type(v) == 'table' then v = '{' .. v.scancode .. ',' .. v.keycode .. '}' "
                "end\n"
                "      parts[#parts + 1] = tostring(v)\n"
                "    end\n"
                "    out[i] = table.concat(parts, ' ')\n"
                "  end\n"
                "  return table.concat(out, '; ')\n"
                "end\n");
    }
    // Undoes SetUp in reverse: SDL goes first, taking any events still queued with it, then the
    // simulation underneath.
    void TearDown() override
    {
        SDL_Quit();
        SimFixture::TearDown();
    }

    // Reading also empties the record, so each expectation covers just the calls since the
    // previous one. With no calls the result is "".
    std::string calls_made()
    {
        std::string s = lua_eval("show_calls()");
        run_lua("calls = {}");
        return s;
    }

    // The id and the data come back as the first two values of a recorded line: lua_bind(7, 9)
    // gives lines starting "7 9 false".
    static EventFunc lua_bind(unsigned id, intptr_t data)
    {
        EventFunc b{};
        b.type = EVFUNC_TYPE_LUA;
        b.func.lua_func_id = id;
        b.callback_data = data;
        return b;
    }
};

// SDL_Event is a union, so it is zeroed before the fields for this event type are filled in;
// otherwise the rest would hold stack garbage.
static SDL_Event joy_button(bool down, int which, int button)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.which = static_cast<Uint8>(which);
    e.jbutton.button = static_cast<Uint8>(button);
    e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// `value` is a mask of SDL_HAT_* bits, so a diagonal such as SDL_HAT_RIGHTUP has two bits set.
static SDL_Event joy_hat(int which, int hat, int value)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_JOYHATMOTION;
    e.jhat.which = static_cast<Uint8>(which);
    e.jhat.hat = static_cast<Uint8>(hat);
    e.jhat.value = static_cast<Uint8>(value);
    return e;
}

static SDL_Event joy_axis(int which, int axis, Sint16 value)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = static_cast<Uint8>(which);
    e.jaxis.axis = static_cast<Uint8>(axis);
    e.jaxis.value = value;
    return e;
}

// ---- Bindings ----------------------------------------------------------------

TEST_F(EventTest, KeysReachTheScriptBindingWithSymbolAndState)
{
    push_key(true, SDLK_a); // before any binding: dropped
    process_events(L);
    EXPECT_EQ(calls_made(), "");

    key_bind = lua_bind(7, 9);
    push_key(true, SDLK_a);
    push_key(false, SDLK_a);
    // Shift is held here, yet the expected line has the same shape as the others: the script gets
    // the key and its state, not the modifiers.
    push_key(true, SDLK_LEFT, KMOD_LSHIFT);
    process_events(L);
    EXPECT_EQ(calls_made(),
              "7 9 false {97,97} true; 7 9 false {97,97} false; 7 9 false {276,276} true");
    EXPECT_EQ(lua_gettop(L), 3) << "the fixed slots alone stay on the stack";
}

static void record_key(SDL_Keysym key, int key_down, intptr_t data)
{
    events().push_back(std::to_string(key.sym) + (key_down ? " down " : " up ") +
                       std::to_string(data));
}

TEST_F(EventTest, NativeKeyHandlerGetsTheWholeKeyRecord)
{
    // `type` tells which member of `func` is in use, so it has to agree with the member set on the
    // next line.
    key_bind.type = EVFUNC_TYPE_C;
    key_bind.func.key_func = record_key;
    key_bind.callback_data = 42;
    push_key(true, SDLK_SPACE);
    push_key(false, SDLK_SPACE);
    process_events(L);
    EXPECT_EQ(events(), (std::vector<std::string>{"32 down 42", "32 up 42"}));
    // A native binding takes the place of the script one; the same key must not reach both.
    EXPECT_EQ(calls_made(), "");
}

TEST_F(EventTest, JoystickButtonsAndAxes)
{
    push_event(joy_button(true, 1, 3)); // unbound: dropped
    push_event(joy_axis(0, 0, 100));
    process_events(L);
    EXPECT_EQ(calls_made(), "");

    joybutton_bind = lua_bind(4, 0);
    joyaxis_bind = lua_bind(5, 6);
    push_event(joy_button(true, 1, 3));
    push_event(joy_button(false, 1, 3));
    // Both extremes give exactly -1 and 1.
    for (Sint16 v : {Sint16(-32768), Sint16(32767), Sint16(0), Sint16(-16384)})
        push_event(joy_axis(2, 1, v));
    process_events(L);
    // The two signs scale differently: -16384 / 32768 is exactly -0.5, while 32767 has to be
    // divided by 32767 to reach 1. A single divisor would miss one of these values.
    EXPECT_EQ(calls_made(), "4 0 false 1 3 true; 4 0 false 1 3 false; "
                            "5 6 false 2 1 -1; 5 6 false 2 1 1; 5 6 false 2 1 0; "
                            "5 6 false 2 1 -0.5");
}

TEST_F(EventTest, HatDirectionsAreSyntheticButtons)
{
    // Unbound hat motion is ignored and not remembered either.
    push_event(joy_hat(0, 0, SDL_HAT_UP));
    process_events(L);
    joybutton_bind = lua_bind(3, 0);
    // Had the unbound "up" been remembered, centring the hat now would report button 1000 as
    // released.
    push_event(joy_hat(0, 0, SDL_HAT_CENTERED));
    process_events(L);
    EXPECT_EQ(calls_made(), "");

    // Directions count up 0, right 1, down 2, left 3, so hat 2 going up is 1000 + 4 * 2 + 0 = 1008
    // and going right is 1009. Just the directions that changed are reported, in that order.
    struct Step {
        int which, hat, value;
        const char *calls;
    } steps[] = {
        // A diagonal presses two buttons: 1000 + 4 * hat + direction.
        {1, 2, SDL_HAT_RIGHTUP, "3 0 false 1 1008 true; 3 0 false 1 1009 true"},
        {1, 2, SDL_HAT_RIGHT, "3 0 false 1 1008 false"},
        {1, 2, SDL_HAT_LEFTDOWN,
         "3 0 false 1 1009 false; 3 0 false 1 1010 true; 3 0 false 1 1011 true"},
        {1, 2, SDL_HAT_CENTERED, "3 0 false 1 1010 false; 3 0 false 1 1011 false"},
        {0, 0, SDL_HAT_UP, "3 0 false 0 1000 true"},
        // One remembered value for all hats: hat 1 going up looks like no change.
        {0, 1, SDL_HAT_UP, ""},
        {0, 1, SDL_HAT_CENTERED, "3 0 false 0 1004 false"},
    };
    // Each step is compared with the hat value left by the one before, so the rows cannot be
    // reordered or run alone.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.calls);
        push_event(joy_hat(s.which, s.hat, s.value));
        process_events(L);
        EXPECT_EQ(calls_made(), s.calls);
    }
}

TEST_F(EventTest, OtherEventsAreIgnored)
{
    // Bound on purpose: with no binding, a wrongly handled event would be dropped and the test
    // would pass anyway.
    key_bind = lua_bind(1, 0);
    joybutton_bind = lua_bind(2, 0);
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    push_event(e);
    e.type = SDL_ACTIVEEVENT;
    push_event(e);
    e.type = SDL_USEREVENT;
    push_event(e);
    process_events(L);
    EXPECT_EQ(calls_made(), "");
    SDL_Event left;
    EXPECT_EQ(SDL_PollEvent(&left), 0) << "the queue is drained";
}

using EventDeathTest = EventTest;

TEST_F(EventDeathTest, WindowCloseEndsWithStatusZeroSilently)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_QUIT;
    push_event(e);
    // The exit happens in a child process, so the test run survives it; "^$" demands that nothing
    // was written to standard error.
    EXPECT_EXIT(process_events(L), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(EventDeathTest, ScriptErrorInAnInputCallbackIsFatal)
{
    // Binding id 8 is looked up in this map when the key arrives, so the error is raised inside
    // the callback, not here.
    run_lua("eapi.idToObjectMap[8] = function() error('no keys today') end");
    key_bind = lua_bind(8, 0);
    push_key(true, SDLK_x);
    EXPECT_FATAL(process_events(L), "\\[ERROR\\] \\[Lua\\] .*no keys today");
}

// ---- Debug hot-keys ----------------------------------------------------------

class HotKeyTest : public EventTest
{
  protected:
    void SetUp() override
    {
        EventTest::SetUp();
        config.debug = 1;
        World *w = new_world();
        for (int i = 0; i < 3; i++) {
            cams[i] = cam_new(w, vect_i{320, 240}, BB{0, 320, 240, 0});
            // The sort key fixes the list order, which makes cams[0] the first camera whatever
            // order they are inserted in.
            cams[i]->sort = i;
            cam_insert(cams[i]);
        }
        debug_cam = nullptr; // cam_new does not set it while it is null
    }
    // Queues a key-down alone and handles it at once, so each call is one complete hot-key action.
    void press(SDLKey sym, int mod = KMOD_LALT)
    {
        push_key(true, sym, mod);
        process_events(L);
    }
    Camera *cams[3] = {};
};

TEST_F(HotKeyTest, LayersSwitchOnWithFirstCameraThenToggle)
{
    struct Case {
        SDLKey key;
        int *layer;
    } cases[] = {{SDLK_b, &drawBodies},  {SDLK_d, &drawShapeBBs}, {SDLK_g, &drawGrid},
                 {SDLK_o, &outsideView}, {SDLK_s, &drawShapes},   {SDLK_t, &drawTileBBs}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Each key has to start without a debug camera, or its first press would be a plain toggle
        // and would not pick cams[0].
        debug_cam = nullptr;
        *c.layer = 0;
        press(c.key);
        EXPECT_EQ(debug_cam, cams[0]);
        EXPECT_EQ(*c.layer, 1);
        press(c.key);
        EXPECT_EQ(*c.layer, 0);
        press(c.key);
        EXPECT_EQ(*c.layer, 1);
        EXPECT_EQ(debug_cam, cams[0]);
    }
}

TEST_F(HotKeyTest, CameraKeyWalksTheListThenSwitchesOff)
{
    // Starting from no camera, the walk passes through null after the last one, so a fifth press
    // begins again at cams[0].
    Camera *expected[] = {cams[0], cams[1], cams[2], nullptr, cams[0]};
    for (Camera *cam : expected) {
        press(SDLK_c);
        EXPECT_EQ(debug_cam, cam);
    }
}

TEST_F(HotKeyTest, DestroyedDebugCameraCountsAsUnset)
{
    static Camera destroyed; // a released record reads tag 0
    debug_cam = &destroyed;
    // The layer is already on, which tells the two outcomes apart: a plain toggle would leave 0.
    drawGrid = 1;
    press(SDLK_g); // switched on with the first camera, not toggled off
    EXPECT_EQ(debug_cam, cams[0]);
    EXPECT_EQ(drawGrid, 1);
    debug_cam = &destroyed;
    // The walk restarts at the head of the list instead of following links out of the dead record.
    press(SDLK_c);
    EXPECT_EQ(debug_cam, cams[0]);
}

TEST_F(HotKeyTest, OnlyLeftAltPressesInDebugModeAndTheKeyStillReachesItsBinding)
{
    key_bind = lua_bind(1, 0);
    press(SDLK_b, KMOD_RALT);
    press(SDLK_b, KMOD_NONE);
    push_key(false, SDLK_b, KMOD_LALT); // a release
    process_events(L);
    press(SDLK_x); // not a hot-key
    config.debug = 0;
    press(SDLK_b);
    // None of the five key events above may touch the debug state, though each one appears in the
    // calls below.
    EXPECT_EQ(debug_cam, nullptr);
    EXPECT_EQ(drawBodies, 0);
    EXPECT_EQ(calls_made(), "1 0 false {98,98} true; 1 0 false {98,98} true; "
                            "1 0 false {98,98} false; 1 0 false {120,120} true; "
                            "1 0 false {98,98} true");

    config.debug = 1;
    // Left Alt is tested as one bit of the modifiers, so holding Ctrl as well does not disable the
    // hot-key.
    press(SDLK_b, KMOD_LALT | KMOD_LCTRL);
    EXPECT_EQ(drawBodies, 1);
    EXPECT_EQ(calls_made(), "1 0 false {98,98} true");
}

// ---- Joysticks -----------------------------------------------------------------

TEST(Joysticks, OpenedOnceWithTheirCountLogged)
{
    char tmpl[] = "/tmp/pomyl-joy-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    log_open(tmpl);
    SDL_Quit(); // a fresh run of the media layer, whatever ran before
    joysticks_closed();
    sdl_events_init();
    // The count is taken from SDL itself, so the test holds on a machine with any number of
    // joysticks, zero included.
    int n = SDL_NumJoysticks();
    open_joysticks();
    // The repeated call must do nothing; a second opening would log the count again.
    open_joysticks();
    SDL_Quit();
    log_open(nullptr);
    std::ifstream f(tmpl);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(tmpl);
    std::string log = ss.str();
    std::string head = "Number of joysticks: " + std::to_string(n) + "\n";
    ASSERT_EQ(log.substr(0, head.size()), head);
    // Searching from position 1 skips the heading at position 0, so any match is a second report.
    EXPECT_EQ(log.find("Number of joysticks", 1), std::string::npos) << log;
    EXPECT_EQ(SDL_JoystickEventState(SDL_QUERY), SDL_ENABLE);
}

// ---- Key names -----------------------------------------------------------------

TEST(KeyNames, LookupsBothWays)
{
    // Codes for printable keys are the ASCII values of the unshifted characters: "A" is 97, the
    // code of 'a', although the name is upper case.
    struct Case {
        const char *name;
        SDL_Scancode code;
    } named[] = {{"A", 97},
                 {"Z", 122},
                 {"0", 48},
                 {"9", 57},
                 {"Backspace", 8},
                 {"Space", 32},
                 {"\\", 92},
                 {"`", 96},
                 {"'", 39},
                 {"Delete", 127},
                 {"Keypad 0", 256},
                 {"Keypad 9", 265},
                 {"Keypad Enter", 271},
                 {"Up", 273},
                 {"PageDown", 281},
                 {"F1", 282},
                 {"F15", 296},
                 {"Numlock", 300},
                 {"CapsLock", 301},
                 {"Right Shift", 303},
                 {"Left Alt", 308}};
    for (const Case &c : named) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SDL_GetScancodeFromName(c.name), c.code);
        EXPECT_STREQ(SDL_GetScancodeName(c.code), c.name);
    }
    // Names must match in full and in case: "a" and "left alt" fail, as does the bare prefix
    // "Keypad". 0 means not found, and null is accepted as an unknown name.
    for (const char *unknown :
         std::vector<const char *>{"a", "left alt", "", "F16", "Keypad", nullptr})
        EXPECT_EQ(SDL_GetScancodeFromName(unknown), 0) << (unknown ? unknown : "(null)");
    // Gaps between named keys (272 follows "Keypad Enter" at 271) and numbers outside the table,
    // negative ones included, give an empty string, not null.
    for (SDL_Scancode none : {0, 272, 297, 299, 302, 309, 511, -1, 512, 100000})
        EXPECT_STREQ(SDL_GetScancodeName(none), "") << none;
}

TEST(KeyNames, TableHoldsOneHundredThreeDistinctNames)
{
    int named = 0;
    for (int i = 0; i < KEY_NAMES_MAX; i++) {
        if (SDL_scancode_names[i] == nullptr)
            continue;
        named++;
        // The round trip also proves the names distinct: a lookup returns one index, so if two
        // slots shared a name, at least one of them would fail here.
        EXPECT_EQ(SDL_GetScancodeFromName(SDL_scancode_names[i]), i) << SDL_scancode_names[i];
    }
    EXPECT_EQ(named, 103);
}
