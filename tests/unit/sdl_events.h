// Media-layer set-up for tests that push events: SDL's dummy video driver
// gives an event queue without a display.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline void sdl_events_init()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
}

inline void push_event(SDL_Event e)
{
    ASSERT_EQ(SDL_PushEvent(&e), 0) << SDL_GetError();
}

inline void push_key(bool down, SDLKey sym, int mod = KMOD_NONE)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = 38;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = static_cast<SDLMod>(mod);
    push_event(e);
}
