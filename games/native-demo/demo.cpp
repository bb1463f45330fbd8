// A small game written in C++ against the engine's native interface only: a
// runner cut from a sprite sheet walks along a row of coins and collects them.
// The arrow keys steer it, Escape quits. Everything is built in GameStart; the
// engine then runs the frames.
//
// With NATIVE_DEMO_SECONDS=N in the environment the game quits by itself after
// N seconds of world time (the end-to-end test runs it so).
#include <pomyl.h>

#include <stdio.h>
#include <stdlib.h>

namespace
{

constexpr unsigned STEP_MS = 16;
constexpr float STEP_S = STEP_MS / 1000.0f;
constexpr int COINS = 5;
constexpr float SPEED = 120; // units per second

World *world;
Body *runner;
Tile *runner_tile;
int collected;
float dir_x = 1, dir_y = 0;

// The runner's step: moves it along its direction.
void runner_step(lua_State *, void *obj, intptr_t)
{
    vect_f pos = GetPos(obj);
    SetPos(obj, vect_f{pos.x + dir_x * SPEED * STEP_S, pos.y + dir_y * SPEED * STEP_S});
}

// A coin's timer: it comes back where it was, slowly blinking into view.
void coin_returns(void *owner, intptr_t)
{
    Tile *t = GetFirstTile(owner);
    SetColor(t, 0x00FFFFFFu);
    AnimateColor(t, ANIM_CLAMP, 0xFFFFFFFFu, 0.5f, 0);
}

// Runner meets coin: the coin is collected and hides for a while.
int runner_meets_coin(Shape *runner_shape, Shape *coin, int new_contact, BB *, intptr_t)
{
    if (!new_contact || runner_shape == nullptr || coin == nullptr)
        return 0;
    Body *coin_body = GetBody(coin);
    SetColor(GetFirstTile(coin_body), 0);
    collected++;
    fprintf(stderr, "native-demo: coin %d collected at x=%.0f\n", collected,
            static_cast<double>(GetPos(runner).x));
    AddTimer(coin_body, 3, coin_returns, 0);
    return 1; // silent until they part
}

// Every second the runner turns round at the ends of the row.
void turn(void *owner, intptr_t)
{
    const float x = GetPos(runner).x;
    if ((x > 260 && dir_x > 0) || (x < -260 && dir_x < 0)) {
        dir_x = -dir_x;
        FlipX(runner_tile, dir_x < 0);
    }
    AddTimer(owner, 1, turn, 0);
}

void quit_now(void *, intptr_t)
{
    fprintf(stderr, "native-demo: %d coins collected, quitting\n", collected);
    Quit();
}

void on_key(SDL_keysym key, int key_down, intptr_t)
{
    if (!key_down)
        return;
    const char *name = GetKeyName(key.sym);
    if (key.sym == GetKeyFromName("Escape"))
        Quit();
    fprintf(stderr, "native-demo: key %s\n", name);
    if (key.sym == GetKeyFromName("Left") || key.sym == GetKeyFromName("Right")) {
        dir_x = key.sym == GetKeyFromName("Left") ? -1.0f : 1.0f;
        dir_y = 0;
        FlipX(runner_tile, dir_x < 0);
    } else if (key.sym == GetKeyFromName("Up") || key.sym == GetKeyFromName("Down")) {
        dir_y = key.sym == GetKeyFromName("Up") ? 1.0f : -1.0f;
        dir_x = 0;
    }
}

} // namespace

void GameStart(void)
{
    world = NewWorld("demo", STEP_MS, BB{-1000, 1000, -1000, 1000}, 64, 0);
    Camera *cam = NewCamera(world, vect_f{0, 0}, nullptr, nullptr, 0);
    SetColor(cam, 0xFF402010u);

    // Four 16 x 16 frames side by side.
    const vect_i sheet = GetImageSize("sheet.bmp", 0);
    SpriteList *frames = ChopImage("sheet.bmp", 0, vect_i{16, 16}, 0, 0, 0);
    SpriteList *coin_frame = ChopImage("sheet.bmp", 0, vect_i{16, 16}, 3, 1, 0);

    runner = NewBody(world, vect_f{-300, 0});
    const vect_f runner_size = {32, 32};
    runner_tile = NewTileCentered(runner, vect_f{0, 0}, &runner_size, frames, 1);
    Animate(runner_tile, ANIM_LOOP, 6, 0);
    NewShape(runner, vect_f{0, 0}, BB{-12, 12, -12, 12}, "runner");
    SetStep(runner, runner_step, 0);

    for (int i = 0; i < COINS; i++) {
        Body *coin = NewBody(world, vect_f{-200.0f + 100.0f * i, 0});
        NewTileCentered(coin, vect_f{0, 0}, nullptr, coin_frame, 0);
        NewShape(coin, vect_f{0, 0}, BB{-8, 8, -8, 8}, "coin");
    }
    Collide(world, "runner", "coin", runner_meets_coin, 0, 0, 0);

    // A ground strip, growing out of its centre.
    Body *ground = NewBody(world, vect_f{0, -40});
    const vect_f strip = {40, 8};
    Tile *ground_tile = NewTileCentered(ground, vect_f{0, 0}, &strip, nullptr, -1);
    SetColor(ground_tile, 0xFF20A040u);
    AnimateSizeCentered(ground_tile, ANIM_CLAMP, vect_f{640, 8}, 2, 0);

    AddTimer(world, 1, turn, 0);
    BindKeyboard(on_key, 0);

    const char *seconds = getenv("NATIVE_DEMO_SECONDS");
    if (seconds != nullptr)
        AddTimer(world, static_cast<float>(atof(seconds)), quit_now, 0);
    fprintf(stderr, "native-demo: scene built, sheet %dx%d, %d coins\n", sheet.x, sheet.y, COINS);
}
