// Tiles: drawable quads carried by bodies, with animated position, size,
// frame, colour and angle.
//
// The getters are read by the renderer for every tile in every frame, so their
// common cases (no property record, or a plain one) are inline here and touch
// neither the body's clock nor anything outside the tile's own records. Only an
// animated property goes through the tile_eval_* functions, which evaluate it at
// the body's time and collapse an ended clamp animation through its setter.
#pragma once

#include <cstdint>

#include "geometry.h"
#include "grid.h"
#include "log.h"
#include "property.h"

struct Body;
struct SpriteList;

// ---- Constants -------------------------------------------------------------

enum : unsigned {
    TILE_BLEND = 7, // mask of the blend mode bits
    TILE_FLIP_X = 8,
    TILE_FLIP_Y = 16,
    TILE_SMOOTH = 32,    // drawn without rounding to whole units
    TILE_VISITED = 64,   // reserved
    TILE_REPORTED = 128, // the renderer has logged why it cannot draw this tile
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

// Values a tile has while the matching property slot is empty.
constexpr unsigned TILE_DEFAULT_FRAME = 0;
constexpr uint32_t TILE_DEFAULT_COLOR = 0xFFFFFFFFu; // opaque white

// ---- Types -----------------------------------------------------------------

// Pooled record.
struct Tile {
    int objtype; // OBJTYPE_TILE
    Body *body;
    SpriteList *sprite_list; // null: untextured
    Property *pos;           // lower-left corner relative to the body; always present
    Property *size;          // always present; negative: the sprite list's own frame sizes
    Property *frame;         // null: frame 0
    Property *color;         // null: 0xFFFFFFFF
    Property *angle;         // null: no rotation (angle 0, pivot (0, 0))
    float depth;             // drawing order key
    unsigned flags;          // TILE_*
    GridObject go;           // never entered into the grid
    Tile *prev, *next;       // links in the body's tile list
};

// Number of live tiles (tile_new and tile_clone add one, tile_free takes one).
extern int total_tile_count;
// Sets the tile count back to 0 (the tiles went with their worlds).
void tile_reset(void);

// ---- Life cycle ------------------------------------------------------------

// A tile at the tail of body's tile list with plain pos and size properties and
// no frame, colour or angle record. grid_store is accepted for the callers'
// sake; tiles are never entered into the grid.
Tile *tile_new(Body *body, vect_f pos, vect_f size, float depth, int grid_store);
// A copy of orig at the tail of parent's tile list, sharing orig's property
// records (each gains a holder) and taking its sprite list, depth and flags.
Tile *tile_clone(Body *parent, const Tile *orig);
// Unlinks the tile from its body, releases its properties, returns the record.
void tile_free(Tile *t);

// ---- Getters ---------------------------------------------------------------

// Values of animated properties at the body's time; an ended clamp animation is
// replaced by a plain value through the matching setter. Use the getters below.
vect_f tile_eval_pos(Tile *t);
vect_f tile_eval_size(Tile *t);
unsigned tile_eval_frame(Tile *t);
uint32_t tile_eval_color(Tile *t);
float tile_eval_angle(Tile *t);

// Position of the lower-left corner relative to the body; all modes.
inline vect_f tile_pos(Tile *t)
{
    const Property *p = t->pos;
    if (p->anim_type == ANIM_NONE)
        return p->_.vectf.start;
    return tile_eval_pos(t);
}

// Size: a plain size as stored (negative: from the frames); an animated size
// is always positive. All modes.
inline vect_f tile_size(Tile *t)
{
    const Property *p = t->size;
    if (p->anim_type == ANIM_NONE)
        return p->_.vectf.start;
    return tile_eval_size(t);
}

// Frame index; 0 without a frame record. A tile with a frame record must have a
// sprite list. Modes 0, 1, 5, 6, 7; rounded to nearest, halves away from zero.
inline unsigned tile_frame(Tile *t)
{
    const Property *p = t->frame;
    if (p == nullptr)
        return TILE_DEFAULT_FRAME;
    // ((void *)0), not nullptr: the reported condition text reads so on purpose.
    ENGINE_CHECK(t->sprite_list != ((void *)0));
    if (p->anim_type == ANIM_NONE)
        return p->_.frame.start;
    return tile_eval_frame(t);
}

// Packed colour; opaque white without a colour record. All modes.
inline uint32_t tile_color(Tile *t)
{
    const Property *p = t->color;
    if (p == nullptr)
        return TILE_DEFAULT_COLOR;
    if (p->anim_type == ANIM_NONE)
        return p->_.color.start;
    return tile_eval_color(t);
}

// Rotation in radians about tile_pivot; 0 without an angle record. Modes 0, 1, 5, 6, 7.
inline float tile_angle(Tile *t)
{
    const Property *p = t->angle;
    if (p == nullptr)
        return 0.0f;
    if (p->anim_type == ANIM_NONE)
        return p->_.angle.start;
    return tile_eval_angle(t);
}

// The pivot of the tile's rotation ((0, 0) without an angle property).
inline vect_f tile_pivot(const Tile *t)
{
    return t->angle != nullptr ? t->angle->_.angle.pivot : vect_f{0.0f, 0.0f};
}

// ---- Setters ---------------------------------------------------------------
//
// Each releases the slot's record and attaches a fresh plain one (never edits a
// shared record). The default frame, colour and angle attach no record at all.

void tile_set_pos(Tile *t, vect_f pos);
// Neither component may be 0 (negative: drawn at each frame's own size).
void tile_set_size(Tile *t, vect_f size);
// Frame 0 removes the frame record.
void tile_set_frame(Tile *t, unsigned frame);
// Opaque white removes the colour record.
void tile_set_color(Tile *t, uint32_t color);
// Angle 0 about pivot (0, 0) removes the angle record.
void tile_set_angle(Tile *t, vect_f pivot, float angle);

// ---- Animations ------------------------------------------------------------
//
// Each starts from the current value, at body time now + start_time (a positive
// offset delays, a negative one starts part-way through).

void tile_anim_pos(Tile *t, uint8_t type, vect_f end, float duration, float start_time);
// Both components of end must be positive; a size taken from the frames
// (negative) starts from its magnitudes.
void tile_anim_size(Tile *t, uint8_t type, vect_f end, float duration, float start_time);
// tile_anim_size, with a position animation of the same timing that keeps the
// tile's centre where it is: to pos + (size - end) / 2, size taken (signs
// dropped) once the size animation has started.
void tile_anim_size_centered(Tile *t, uint8_t type, vect_f end, float duration, float start_time);
// The frame a clamped index shows: 0 for a negative index, else the index,
// lowered to the last frame of list s (which must be given) when beyond it.
unsigned tile_clamp_frame(const SpriteList *s, int index);
void tile_anim_frame(Tile *t, uint8_t type, unsigned end, float duration, float start_time);
void tile_anim_color(Tile *t, uint8_t type, uint32_t end, float duration, float start_time);
// The new record carries pivot; only the angle animates.
void tile_anim_angle(Tile *t, uint8_t type, vect_f pivot, float end, float duration,
                     float start_time);

// ---- Sprite lists and frames -------------------------------------------------
//
// A tile's sprite list is always mirrored as its TILE_FLIP_X and TILE_FLIP_Y
// flags say: setting a list or a flag swaps in the list's mirrored twin
// (spritelist_mirror), which the renderer draws like any other list.

// Gives the tile sprite list s (null: none), mirrored as its flip flags say,
// and shows frame 0 (a frame animation ends). A tile without a positive size
// takes the negated size of s's largest frame, so that it is drawn at each
// frame's own size.
void tile_set_sprite_list(Tile *t, SpriteList *s);
// Sets (on) or clears the flag TILE_FLIP_X or TILE_FLIP_Y; when that changes
// it and the tile has a sprite list, the list is mirrored along that axis.
void tile_set_flip(Tile *t, unsigned flag, bool on);
// Runs the frames of the tile's sprite list from the first to the last (fps
// negative: from the last to the first) at |fps| frames per second, one pass
// lasting cycle_frames / |fps| seconds, and shows the first of them now. A
// positive start_time s places the animation so that a new pass begins s
// seconds from now; 0 or less is an offset as for tile_anim_frame. When the
// pass takes no time or forever (cycle_frames 0, |fps| beyond the float range
// or below it) only the first frame is shown.
void tile_anim_fps(Tile *t, uint8_t type, float fps, float start_time, unsigned cycle_frames);
// Runs the frames from start to end in `duration` seconds, placed so that it
// shows frame `from` now (from may lie outside start..end: the animation is
// then that far along, or ended).
void tile_anim_frames(Tile *t, uint8_t type, unsigned start, unsigned end, int from,
                      float duration);
// Whether the frame is animated. An ended clamp animation is collapsed first,
// so it no longer counts.
bool tile_animating_frame(Tile *t);
// Shows the frame at position pos of the list, taking only its fractional
// part f: frame floor((frames - 1) * f). The tile must have a sprite list.
void tile_set_anim_pos(Tile *t, float pos);

// ---- Appearance ------------------------------------------------------------

// Stores a TILE_BLEND_* mode in the tile's blend bits, the other flags unchanged.
void tile_set_blend(Tile *t, unsigned mode);
// 1 while the colour is animating. An ended clamp animation is collapsed first,
// so the answer does not depend on whether anything has read the colour since.
int tile_color_animating(Tile *t);
