// Records of shapes, collision groups and contact records.
#pragma once

// Pooled record; the simulation and graphics modules complete its fields.
struct Shape {
    int objtype;
};

// Pooled record; the simulation and graphics modules complete its fields.
struct Group {
    int objtype;
};

// Pooled record; the simulation and graphics modules complete its fields.
struct Collision {
    int objtype;
};

