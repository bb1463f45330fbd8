// Input: the event queue, keyboard and joystick bindings, debug hot-keys and
// the key name table.
#include "event.h"

#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "capture.h"
#include "config_Lua.h"
#include "gameloop.h"
#include "log.h"
#include "misc.h"
#include "pooldebug.h"
#include "profiler.h"
#include "render.h"
#include "replay.h"
#include "restart.h"
#include "util_lua.h"

// ---- Constants -------------------------------------------------------------

// Hat directions become buttons JOYHAT_BUTTON_BASE + 4 * hat + direction.
constexpr int JOYHAT_BUTTON_BASE = 1000;

static constexpr std::array<const char *, KEY_NAMES_MAX> make_key_names()
{
    std::array<const char *, KEY_NAMES_MAX> n{};
    const char *const digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    const char *const letters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                     "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                     "S", "T", "U", "V", "W", "X", "Y", "Z"};
    const char *const keypad[10] = {"Keypad 0", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4",
                                    "Keypad 5", "Keypad 6", "Keypad 7", "Keypad 8", "Keypad 9"};
    const char *const fkeys[15] = {"F1", "F2",  "F3",  "F4",  "F5",  "F6",  "F7", "F8",
                                   "F9", "F10", "F11", "F12", "F13", "F14", "F15"};
    n[8] = "Backspace";
    n[9] = "Tab";
    n[12] = "Clear";
    n[13] = "Return";
    n[19] = "Pause";
    n[27] = "Escape";
    n[32] = "Space";
    n[39] = "'";
    n[44] = ",";
    n[45] = "-";
    n[46] = ".";
    n[47] = "/";
    for (int i = 0; i < 10; i++)
        n[48 + i] = digits[i];
    n[59] = ";";
    n[61] = "=";
    n[91] = "[";
    n[92] = "\\";
    n[93] = "]";
    n[96] = "`";
    // Letter keys have lower-case symbols; their names are upper case.
    for (int i = 0; i < 26; i++)
        n[97 + i] = letters[i];
    n[127] = "Delete";
    for (int i = 0; i < 10; i++)
        n[256 + i] = keypad[i];
    n[266] = "Keypad .";
    n[267] = "Keypad /";
    n[268] = "Keypad *";
    n[269] = "Keypad -";
    n[270] = "Keypad +";
    n[271] = "Keypad Enter";
    n[273] = "Up";
    n[274] = "Down";
    n[275] = "Right";
    n[276] = "Left";
    n[277] = "Insert";
    n[278] = "Home";
    n[279] = "End";
    n[280] = "PageUp";
    n[281] = "PageDown";
    for (int i = 0; i < 15; i++)
        n[282 + i] = fkeys[i];
    n[300] = "Numlock";
    n[301] = "CapsLock";
    n[303] = "Right Shift";
    n[304] = "Left Shift";
    n[305] = "Right Ctrl";
    n[306] = "Left Ctrl";
    n[307] = "Right Alt";
    n[308] = "Left Alt";
    return n;
}

// ---- Module state ----------------------------------------------------------

EventFunc key_bind, joybutton_bind, joyaxis_bind;
const std::array<const char *, KEY_NAMES_MAX> SDL_scancode_names = make_key_names();

static bool joysticks_opened;
// Last hat value seen; one value shared by every hat of every joystick, so
// events of two different hats are compared against each other's values.
static uint8_t prev_hat_value;

// ---- Script calls ----------------------------------------------------------

// Pushes eapi.__CallFunc, the function id, the callback data and false;
// `kind` names the callback in the log line of a failure.
static void callfunc_prepare(lua_State *L, const EventFunc &bind, CallbackKind kind)
{
    L_callback_begin(L, static_cast<intptr_t>(bind.func.lua_func_id), bind.callback_data, false,
                     kind);
}

// Calls with the num_args event values pushed since callfunc_prepare; an error
// is fatal ("[Lua] %s").
static void callfunc_call(lua_State *L, int num_args, int num_ret)
{
    L_callback_end(L, num_args, num_ret);
}

// ---- Keyboard ----------------------------------------------------------------

static bool debug_cam_set(void)
{
    return debug_cam != nullptr && debug_cam->objtype == OBJTYPE_CAMERA;
}

// Switches a debug layer: toggles it while the overlay shows a camera, else
// shows the first camera with the layer on.
static void debug_layer(int *layer)
{
    if (debug_cam_set()) {
        *layer = !*layer;
    } else {
        debug_cam = cam_list;
        *layer = 1;
    }
}

static void debug_hotkey(SDLKey sym)
{
    switch (sym) {
    case SDLK_b:
        debug_layer(&drawBodies);
        break;
    case SDLK_c:
        // Walks the camera list; past the last camera the overlay is off.
        debug_cam = debug_cam_set() ? debug_cam->next : cam_list;
        break;
    case SDLK_d:
        debug_layer(&drawShapeBBs);
        break;
    case SDLK_g:
        debug_layer(&drawGrid);
        break;
    case SDLK_o:
        debug_layer(&outsideView);
        break;
    case SDLK_s:
        debug_layer(&drawShapes);
        break;
    case SDLK_t:
        debug_layer(&drawTileBBs);
        break;
    case SDLK_p:
        capture_request_screenshot(); // saved once the frame is drawn
        break;
    case SDLK_r:
        restart_request(); // at the end of the frame
        break;
    case SDLK_f:
        prof_toggle_graph();
        break;
    case SDLK_m:
        pooldebug_toggle_overlay();
        break;
    case SDLK_SPACE:
        gameloop_toggle_pause();
        break;
    case SDLK_n:
        gameloop_step_frame();
        break;
    case SDLK_LEFTBRACKET:
        gameloop_change_speed(-1);
        break;
    case SDLK_RIGHTBRACKET:
        gameloop_change_speed(1);
        break;
    default:
        break;
    }
}

static void exec_key_binding(lua_State *L, SDL_Keysym key, int key_down)
{
    // Hot-keys are not consumed: the key still reaches its binding.
    if (key_down && (key.mod & KMOD_LALT) && config.debug)
        debug_hotkey(key.sym);

    switch (key_bind.type) {
    case EVFUNC_TYPE_NONE:
        break;
    case EVFUNC_TYPE_C:
        ENGINE_CHECK(key_bind.func.key_func != nullptr);
        key_bind.func.key_func(key, key_down, key_bind.callback_data);
        break;
    case EVFUNC_TYPE_LUA:
        callfunc_prepare(L, key_bind, CALLBACK_KEY);
        // Both fields carry the key symbol, the index of the key name table.
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, key.sym);
        lua_setfield(L, -2, "scancode");
        lua_pushinteger(L, key.sym);
        lua_setfield(L, -2, "keycode");
        lua_pushboolean(L, key_down);
        callfunc_call(L, 2, 0);
        break;
    default:
        ENGINE_CHECK(!"unknown keyboard binding type");
    }
}

// ---- Joysticks -----------------------------------------------------------------

static void exec_joybutton(lua_State *L, int joystick, int button, bool pressed)
{
    if (joybutton_bind.type == EVFUNC_TYPE_NONE)
        return;
    callfunc_prepare(L, joybutton_bind, CALLBACK_JOYSTICK);
    lua_pushinteger(L, joystick);
    lua_pushinteger(L, button);
    lua_pushboolean(L, pressed);
    callfunc_call(L, 3, 0);
}

static void exec_joyaxis(lua_State *L, int joystick, int axis, Sint16 value)
{
    if (joyaxis_bind.type == EVFUNC_TYPE_NONE)
        return;
    // Divided by the magnitude of its own extreme, so both ends give exactly -1 and 1.
    float pos =
        value < 0 ? static_cast<float>(value) / 32768.0f : static_cast<float>(value) / 32767.0f;
    callfunc_prepare(L, joyaxis_bind, CALLBACK_JOYSTICK);
    lua_pushinteger(L, joystick);
    lua_pushinteger(L, axis);
    lua_pushnumber(L, pos);
    callfunc_call(L, 3, 0);
}

// One hat direction (0 up, 1 right, 2 down, 3 left) as a synthetic button.
static void exec_joyhat_dir(lua_State *L, int joystick, int hat, int dir, bool pressed)
{
    exec_joybutton(L, joystick, JOYHAT_BUTTON_BASE + 4 * hat + dir, pressed);
}

static void exec_joyhat(lua_State *L, int joystick, int hat, uint8_t value)
{
    if (joybutton_bind.type == EVFUNC_TYPE_NONE)
        return;
    const uint8_t bits[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};
    for (int dir = 0; dir < 4; dir++) {
        if ((prev_hat_value ^ value) & bits[dir])
            exec_joyhat_dir(L, joystick, hat, dir, (value & bits[dir]) != 0);
    }
    prev_hat_value = value;
}

void open_joysticks(void)
{
    if (joysticks_opened)
        return;
    SDL_JoystickEventState(SDL_ENABLE);
    int n = SDL_NumJoysticks();
    log_msg("Number of joysticks: %d", n);
    for (int i = 0; i < n; i++) {
        const char *name = SDL_JoystickName(i);
        if (name == nullptr)
            name = "";
        if (SDL_JoystickOpen(i) != nullptr)
            log_msg("    Opened joystick `%s`.", name);
        else
            log_warn("    Could not open joystick `%s`.", name);
    }
    joysticks_opened = true;
}

void joysticks_closed(void)
{
    joysticks_opened = false;
}

// ---- Event queue -----------------------------------------------------------------

// Hands one event to its binding; a quit request ends the process.
static void deliver(lua_State *L, const SDL_Event &event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        exec_key_binding(L, event.key.keysym, 1);
        break;
    case SDL_KEYUP:
        exec_key_binding(L, event.key.keysym, 0);
        break;
    case SDL_JOYAXISMOTION:
        exec_joyaxis(L, event.jaxis.which, event.jaxis.axis, event.jaxis.value);
        break;
    case SDL_JOYHATMOTION:
        exec_joyhat(L, event.jhat.which, event.jhat.hat, event.jhat.value);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        exec_joybutton(L, event.jbutton.which, event.jbutton.button,
                       event.type == SDL_JOYBUTTONDOWN);
        break;
    case SDL_QUIT:
        exit(0); // the window was closed; the exit hook shuts down
    default:
        break;
    }
}

void process_events(lua_State *L)
{
    // A replay feeds the recorded events instead of the devices' (closing the
    // window still ends the run).
    if (replay_playing)
        replay_feed(L, deliver);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (replay_playing && event.type != SDL_QUIT)
            continue;
        if (replay_recording)
            replay_record_event(event);
        deliver(L, event);
    }
}

// ---- Key names -------------------------------------------------------------------

const char *SDL_GetScancodeName(SDL_Scancode scancode)
{
    if (scancode < 0 || scancode >= KEY_NAMES_MAX || SDL_scancode_names[scancode] == nullptr)
        return "";
    return SDL_scancode_names[scancode];
}

SDL_Scancode SDL_GetScancodeFromName(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    for (int i = 0; i < KEY_NAMES_MAX; i++) {
        if (SDL_scancode_names[i] != nullptr && strcmp(SDL_scancode_names[i], name) == 0)
            return i;
    }
    return 0;
}

void event_reset(void)
{
    key_bind = EventFunc{};
    joybutton_bind = EventFunc{};
    joyaxis_bind = EventFunc{};
}
