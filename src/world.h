// Records of worlds and the world step.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct World {
    int objtype;
};

