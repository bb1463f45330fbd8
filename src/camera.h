// Records of cameras looking into worlds.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct Camera {
    int objtype;
};

