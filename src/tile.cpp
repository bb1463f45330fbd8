// Tiles: the drawable quads of a body. Their life cycle, the tile-specific rules
// of each animated property (accepted modes, rounding, default values that keep
// no record) and the body's tile list.
#include "tile.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "body.h"
#include "dlist.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "spritelist.h"
#include "world.h"

static_assert(std::is_trivially_copyable<Tile>::value && std::is_standard_layout<Tile>::value,
              "pooled record");
static_assert(offsetof(Tile, objtype) == 0, "tag first");

// ---- Module state ----------------------------------------------------------

int total_tile_count;

// ---- Helpers ---------------------------------------------------------------

// The body's tile list: the head's prev is the last tile, the last's next is null.
static void link_tile(Body *body, Tile *t)
{
    dlist_append(body->tiles, t);
}

static void unlink_tile(Body *body, Tile *t)
{
    ENGINE_CHECK(t->prev != nullptr);
    dlist_unlink(body->tiles, t);
}

static float tile_time(const Tile *t)
{
    return body_time(t->body);
}

// ---- Life cycle ------------------------------------------------------------

Tile *tile_new(Body *body, vect_f pos, vect_f size, float depth, int grid_store)
{
    (void)grid_store; // tiles are drawn only, never looked up through the grid
    Tile *t = static_cast<Tile *>(mp_alloc(&mp_tile));
    total_tile_count++;
    ENGINE_CHECK(t && body);
    t->objtype = OBJTYPE_TILE;
    t->body = body;
    t->depth = depth;
    t->pos = prop_new_vectf(pos);
    t->size = prop_new_vectf(size);
    link_tile(body, t);
    return t;
}

Tile *tile_clone(Body *parent, const Tile *orig)
{
    Tile *t = static_cast<Tile *>(mp_alloc(&mp_tile));
    total_tile_count++;
    t->objtype = OBJTYPE_TILE;
    t->body = parent;
    t->sprite_list = orig->sprite_list;
    t->depth = orig->depth;
    t->flags = orig->flags;
    // Shared, not copied: records are never changed once filled (copy-on-replace).
    t->pos = prop_share(orig->pos);
    t->size = prop_share(orig->size);
    if (orig->frame != nullptr)
        t->frame = prop_share(orig->frame);
    if (orig->color != nullptr)
        t->color = prop_share(orig->color);
    if (orig->angle != nullptr)
        t->angle = prop_share(orig->angle);
    link_tile(parent, t);
    return t;
}

void tile_free(Tile *t)
{
    ENGINE_CHECK(t && t->body);
    total_tile_count--;
    if (t->go.flags & GRIDFLAG_STORED)
        grid_remove(&t->body->world->grid, &t->go);
    unlink_tile(t->body, t);
    prop_free(t->pos);
    prop_free(t->size);
    if (t->frame != nullptr)
        prop_free(t->frame);
    if (t->color != nullptr)
        prop_free(t->color);
    if (t->angle != nullptr)
        prop_free(t->angle);
    mp_free(&mp_tile, t);
}

// ---- Getters (animated records) --------------------------------------------

vect_f tile_eval_pos(Tile *t)
{
    vect_f pos;
    if (prop_eval_vectf(t->pos, tile_time(t), PROP_MODES_TILE_POS, &pos))
        tile_set_pos(t, pos);
    return pos;
}

vect_f tile_eval_size(Tile *t)
{
    // Animated sizes are evaluated on magnitudes, so the collapsed value is
    // positive too and never trips the setter's zero check for a valid animation.
    vect_f size;
    if (prop_eval_size(t->size, tile_time(t), PROP_MODES_TILE_SIZE, &size))
        tile_set_size(t, size);
    return size;
}

unsigned tile_eval_frame(Tile *t)
{
    // ((void *)0), not nullptr: the reported condition text reads so on purpose.
    ENGINE_CHECK(t->sprite_list != ((void *)0));
    uint32_t frame;
    if (prop_eval_frame(t->frame, tile_time(t), PROP_MODES_TILE_FRAME, &frame))
        tile_set_frame(t, frame);
    return frame;
}

uint32_t tile_eval_color(Tile *t)
{
    uint32_t color;
    if (prop_eval_color(t->color, tile_time(t), PROP_MODES_TILE_COLOR, &color))
        tile_set_color(t, color);
    return color;
}

float tile_eval_angle(Tile *t)
{
    // The setter releases the record that holds the pivot: read it first.
    vect_f pivot = t->angle->_.angle.pivot;
    float angle;
    if (prop_eval_angle(t->angle, tile_time(t), PROP_MODES_TILE_ANGLE, &angle))
        tile_set_angle(t, pivot, angle);
    return angle;
}

// ---- Setters ---------------------------------------------------------------

void tile_set_pos(Tile *t, vect_f pos)
{
    prop_replace(&t->pos, prop_new_vectf(pos));
}

void tile_set_size(Tile *t, vect_f size)
{
    ENGINE_CHECK(size.x != 0 && size.y != 0);
    prop_refill(&t->size)->_.vectf.start = size;
}

// The plain setters refill a record the tile alone holds (prop_refill): a
// game that sets a frame, colour or angle every frame costs no pool traffic.

void tile_set_frame(Tile *t, unsigned frame)
{
    if (frame == TILE_DEFAULT_FRAME)
        prop_replace(&t->frame, nullptr);
    else
        prop_refill(&t->frame)->_.frame.start = frame;
}

void tile_set_color(Tile *t, uint32_t color)
{
    if (color == TILE_DEFAULT_COLOR)
        prop_replace(&t->color, nullptr);
    else
        prop_refill(&t->color)->_.color.start = color;
}

void tile_set_angle(Tile *t, vect_f pivot, float angle)
{
    if (angle == 0.0f && pivot.x == 0.0f && pivot.y == 0.0f) {
        prop_replace(&t->angle, nullptr);
        return;
    }
    Property *p = prop_refill(&t->angle);
    p->_.angle.pivot = pivot;
    p->_.angle.start = angle;
}

// ---- Animations ------------------------------------------------------------

void tile_anim_pos(Tile *t, uint8_t type, vect_f end, float duration, float start_time)
{
    vect_f start = tile_pos(t);
    prop_replace(&t->pos,
                 prop_new_anim_vectf(type, start, end, tile_time(t) + start_time, duration));
}

void tile_anim_size(Tile *t, uint8_t type, vect_f end, float duration, float start_time)
{
    ENGINE_CHECK(end.x > 0 && end.y > 0);
    vect_f start_value = tile_size(t);
    if (start_value.x < 0) // sized from the frames: start from the magnitudes
        start_value = vect_f{-start_value.x, -start_value.y};
    ENGINE_CHECK(start_value.x > 0 && start_value.y > 0);
    prop_replace(&t->size,
                 prop_new_anim_vectf(type, start_value, end, tile_time(t) + start_time, duration));
}

void tile_anim_frame(Tile *t, uint8_t type, unsigned end, float duration, float start_time)
{
    unsigned start = tile_frame(t);
    prop_replace(&t->frame,
                 prop_new_anim_frame(type, start, end, tile_time(t) + start_time, duration));
}

void tile_anim_color(Tile *t, uint8_t type, uint32_t end, float duration, float start_time)
{
    uint32_t start = tile_color(t);
    prop_replace(&t->color,
                 prop_new_anim_color(type, start, end, tile_time(t) + start_time, duration));
}

void tile_anim_angle(Tile *t, uint8_t type, vect_f pivot, float end, float duration,
                     float start_time)
{
    float start = tile_angle(t);
    prop_replace(&t->angle,
                 prop_new_anim_angle(type, pivot, start, end, tile_time(t) + start_time, duration));
}

// ---- Sprite lists and frames -------------------------------------------------

void tile_set_sprite_list(Tile *t, SpriteList *s)
{
    if (s != nullptr) {
        if (tile_size(t).x <= 0) {
            vect_i m = texfrag_maxsize(s->frames, s->num_frames);
            tile_set_size(t, vect_f{-static_cast<float>(m.x), -static_cast<float>(m.y)});
        }
        s = spritelist_mirror(s, (t->flags & TILE_FLIP_X) != 0, (t->flags & TILE_FLIP_Y) != 0);
    }
    t->sprite_list = s;
    tile_set_frame(t, 0);
}

void tile_set_flip(Tile *t, unsigned flag, bool on)
{
    ENGINE_CHECK(flag == TILE_FLIP_X || flag == TILE_FLIP_Y);
    if (((t->flags & flag) != 0) == on)
        return;
    t->flags ^= flag;
    if (t->sprite_list != nullptr)
        t->sprite_list =
            spritelist_mirror(t->sprite_list, flag == TILE_FLIP_X, flag == TILE_FLIP_Y);
}

void tile_anim_fps(Tile *t, uint8_t type, float fps, float start_time, unsigned cycle_frames)
{
    ENGINE_CHECK(t->sprite_list != nullptr && fps != 0.0f);
    const unsigned last = t->sprite_list->num_frames - 1;
    tile_set_frame(t, fps > 0 ? 0 : last);
    const float duration = static_cast<float>(cycle_frames) / std::fabs(fps);
    // Interpolating over no time, or over an infinite one with an offset,
    // would give no frame number at all.
    if (!(duration > 0.0f) || !std::isfinite(duration))
        return;
    if (start_time > 0.0f)
        start_time = std::fmod(start_time, duration) - duration;
    tile_anim_frame(t, type, fps > 0 ? last : 0, duration, start_time);
}

void tile_anim_frames(Tile *t, uint8_t type, unsigned start, unsigned end, int from, float duration)
{
    tile_set_frame(t, start);
    const float span = std::fabs(static_cast<float>(end) - static_cast<float>(start)) + 1.0f;
    const float passed =
        std::fabs(static_cast<float>(from) - static_cast<float>(start)) * duration / span;
    tile_anim_frame(t, type, end, duration, -passed);
}

bool tile_animating_frame(Tile *t)
{
    tile_frame(t); // collapses an ended clamp animation
    return t->frame != nullptr && t->frame->anim_type != ANIM_NONE;
}

void tile_set_anim_pos(Tile *t, float pos)
{
    ENGINE_CHECK(t->sprite_list != nullptr);
    const float f = pos - std::floor(pos);
    const float last = static_cast<float>(t->sprite_list->num_frames - 1);
    tile_set_frame(t, static_cast<unsigned>(std::floor(last * f)));
}

// ---- Appearance ------------------------------------------------------------

void tile_set_blend(Tile *t, unsigned mode)
{
    t->flags = (t->flags & ~static_cast<unsigned>(TILE_BLEND)) | (mode & TILE_BLEND);
}

int tile_color_animating(Tile *t)
{
    tile_color(t); // collapses an ended clamp animation
    return t->color != nullptr && t->color->anim_type != ANIM_NONE;
}

void tile_anim_size_centered(Tile *t, uint8_t type, vect_f end, float duration, float start_time)
{
    tile_anim_size(t, type, end, duration, start_time);
    const vect_f size = tile_size(t);
    const vect_f pos = tile_pos(t);
    const vect_f to = {pos.x + (std::fabs(size.x) - end.x) / 2,
                       pos.y + (std::fabs(size.y) - end.y) / 2};
    tile_anim_pos(t, type, to, duration, start_time);
}

unsigned tile_clamp_frame(const SpriteList *s, int index)
{
    if (index < 0)
        return 0;
    const unsigned i = static_cast<unsigned>(index);
    return i < s->num_frames ? i : s->num_frames - 1;
}

void tile_reset(void)
{
    total_tile_count = 0;
}
