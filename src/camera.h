// Cameras: views into worlds, each with an embedded root body whose position is
// the view centre, kept in one global list ordered by sort key.
#pragma once

#include <cstdint>

#include "body.h"
#include "geometry.h"

struct Property;
struct World;

// ---- Types -----------------------------------------------------------------

// Pooled record.
struct Camera {
    int objtype;          // OBJTYPE_CAMERA
    Body body;            // root body: no parent; position = view centre
    Property *bg_color;   // null: 0, no background
    vect_i size;          // view size at zoom 1, both positive
    float zoom;           // visible extent = size / zoom
    BB viewport;          // window pixels, y down: l < r, t < b
    BB box;               // view limits when valid; all zero: none
    int sort;             // drawing order key, lower first
    int disabled;         // not drawn; body not stepped, timed or saved
    Camera *prev, *next;  // links in cam_list
};

// ---- Public functions ------------------------------------------------------

int cmp_cameras(const Camera *lh, const Camera *rh);
// A camera of world (not yet in cam_list).
Camera *cam_new(World *world, vect_i size, BB viewport);
// Puts a new camera into cam_list at its place (front, then a stable sort).
void cam_insert(Camera *cam);
// Unlinks a camera from cam_list.
void cam_unlink(Camera *cam);
// Destroys the body's contents and the colour and returns the record; the
// caller has unlinked the camera from cam_list.
void cam_free(Camera *cam);

uint32_t cam_color(Camera *cam);
void cam_set_color(Camera *cam, uint32_t color);
void cam_anim_color(Camera *cam, uint8_t type, uint32_t end, float duration, float start_time);
// Sets the view centre, kept inside the camera's box when it has one.
void cam_set_pos(Camera *cam, vect_f pos);
