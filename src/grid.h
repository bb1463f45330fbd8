// Records of the uniform spatial grid of a world.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct GridCell {
    int objtype;
};

