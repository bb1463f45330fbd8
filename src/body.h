// Records of bodies, the scene tree of a world.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct Body {
    int objtype;
};

