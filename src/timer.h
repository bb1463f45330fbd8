// Records of timers carried by bodies.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct Timer {
    int objtype;
};

