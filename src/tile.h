// Tiles: drawable quads carried by bodies, with animated position, size,
// frame, colour and angle.
#pragma once

#include <cstdint>

#include "geometry.h"
#include "grid.h"

struct Body;
struct Property;
struct SpriteList;

// ---- Constants -------------------------------------------------------------

enum : unsigned {
    TILE_BLEND = 7,     // mask of the blend mode bits
    TILE_FLIP_X = 8,
    TILE_FLIP_Y = 16,
    TILE_SMOOTH = 32,   // drawn without rounding to whole units
    TILE_VISITED = 64,  // reserved
};

enum : unsigned {
    TILE_BLEND_DEFAULT = 0,
    TILE_BLEND_SOURCE = 1,
    TILE_BLEND_MULTIPLY = 2,
    TILE_BLEND_MASK = 3,
    TILE_BLEND_DESTINATION = 4,
    TILE_BLEND_ADD = 5,
    TILE_BLEND_ALPHA = 6,
};

// ---- Types -----------------------------------------------------------------

// Pooled record.
struct Tile {
    int objtype;              // OBJTYPE_TILE
    Body *body;
    SpriteList *sprite_list;  // null: untextured
    Property *pos;            // lower-left corner relative to the body; always present
    Property *size;           // always present; negative: the sprite list's own frame sizes
    Property *frame;          // null: frame 0
    Property *color;          // null: 0xFFFFFFFF
    Property *angle;          // null: no rotation
    float depth;              // drawing order key
    unsigned flags;           // TILE_*
    GridObject go;            // never entered into the grid
    Tile *prev, *next;        // links in the body's tile list
};

// Number of live tiles.
extern int total_tile_count;

// ---- Public functions ------------------------------------------------------

Tile *tile_new(Body *body, vect_f pos, vect_f size, float depth, int grid_store);
Tile *tile_clone(Body *parent, const Tile *orig);
void tile_free(Tile *t);

vect_f tile_pos(Tile *t);
vect_f tile_size(Tile *t);
unsigned tile_frame(Tile *t);
uint32_t tile_color(Tile *t);
float tile_angle(Tile *t);
// The pivot of the tile's rotation ((0, 0) without an angle property).
vect_f tile_pivot(const Tile *t);

void tile_set_pos(Tile *t, vect_f pos);
void tile_set_size(Tile *t, vect_f size);
void tile_set_frame(Tile *t, unsigned frame);
void tile_set_color(Tile *t, uint32_t color);
void tile_set_angle(Tile *t, vect_f pivot, float angle);

void tile_anim_pos(Tile *t, uint8_t type, vect_f end, float duration, float start_time);
void tile_anim_size(Tile *t, uint8_t type, vect_f end, float duration, float start_time);
void tile_anim_frame(Tile *t, uint8_t type, unsigned end, float duration, float start_time);
void tile_anim_color(Tile *t, uint8_t type, uint32_t end, float duration, float start_time);
void tile_anim_angle(Tile *t, uint8_t type, vect_f pivot, float end, float duration,
                     float start_time);
