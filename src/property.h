// Animated properties: reference-counted values that may animate over body
// time, and the packed colour format they share with the renderer.
#pragma once

#include <cstdint>

// Pooled record; completed with the animation fields by the property module.
struct Property {
    int objtype;
};

// Packs four channels (each clamped to 0..1, times 255, truncated) into a colour
// with red in the low byte, then green, blue, and alpha in the high byte.
uint32_t color_32bit(float r, float g, float b, float a);
