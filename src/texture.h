// Records of the texture cache.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct Texture {
    int objtype;
};

