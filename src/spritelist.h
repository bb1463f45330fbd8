// Records of sprite lists cut out of textures.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct SpriteList {
    int objtype;
};

