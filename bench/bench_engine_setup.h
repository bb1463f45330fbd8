// Shared by the whole-program benchmarks: engine settings for a window that
// shows the picture at its own size, and pools for a scene of `tiles` tiles
// with up to `textures` textures.
#pragma once

#include "config_Lua.h"
#include "init.h"

inline void bench_engine_setup(int width, int height, unsigned tiles, unsigned textures)
{
    config = Config{};
    config.pixel_scale = 1;
    config.grid_many = 10;
    config.screen_width = config.window_width = width;
    config.screen_height = config.window_height = height;
    config.FPSUpdateInterval = 1000;
    poolsize_t &ps = config.poolsize;
    ps.world = 4;
    ps.body = 16;
    ps.tile = tiles + 16;
    ps.shape = 16;
    ps.group = 16;
    ps.camera = 4;
    ps.texture = textures;
    ps.spritelist = 8;
    ps.timer = 16;
    ps.gridcell = 1024;
    ps.property = 4 * tiles + 64;
    ps.collision = 16;
    setup_memory();
}
