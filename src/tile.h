// Records of tiles, the drawable quads carried by bodies.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct Tile {
    int objtype;
};

