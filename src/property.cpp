// Animated properties and the packed colour format.
#include "property.h"

// ---- Colours ---------------------------------------------------------------

static uint32_t channel_byte(float v)
{
    if (!(v >= 0.0f)) // below 0, or not a number
        v = 0.0f;
    else if (v > 1.0f)
        v = 1.0f;
    // Truncation, not rounding: 0.5 packs as 127.
    return static_cast<uint32_t>(v * 255.0f);
}

uint32_t color_32bit(float r, float g, float b, float a)
{
    return channel_byte(r) | (channel_byte(g) << 8) | (channel_byte(b) << 16) |
           (channel_byte(a) << 24);
}
