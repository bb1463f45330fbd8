// Cameras: views into worlds, each with an embedded root body whose position is
// the view centre, kept in one global list ordered by sort key.
//
// cam_list is intrusive and doubly linked like every scene list (dlist.h):
// the head's prev is the last camera, the last one's next is null. Its order is
// ascending `sort`, and among equal keys the most recently inserted camera
// first; the frame loop draws the cameras in that order.
#pragma once

#include <cstdint>

#include "body.h"
#include "geometry.h"

struct Property;
struct World;

// ---- Types -----------------------------------------------------------------

// Pooled record.
struct Camera {
    int objtype;         // OBJTYPE_CAMERA
    Body body;           // root body: no parent; position = view centre
    Property *bg_color;  // null: 0, no background
    vect_i size;         // view size at zoom 1, both positive
    float zoom;          // visible extent = size / zoom
    BB viewport;         // window pixels, y down: l < r, t < b
    BB box;              // view limits when valid; all zero: none
    int sort;            // drawing order key, lower first
    int disabled;        // not drawn; body not stepped, timed or saved
    Camera *prev, *next; // links in cam_list
};

// ---- Module state ----------------------------------------------------------

// First camera of the ordered camera list (ascending sort key); the frame loop
// draws the cameras in this order.
extern Camera *cam_list;
// Empties cam_list (the cameras went with their worlds), as at start-up.
void camera_reset(void);

// ---- Public functions ------------------------------------------------------

// -1, 0 or 1 as lh->sort is below, equal to or above rh->sort.
int cmp_cameras(const Camera *lh, const Camera *rh);
// A camera of world (not yet in cam_list): body at (0, 0), zoom 1, no
// background, no limits, sort 0, enabled. Becomes debug_cam when debug_cam
// names a destroyed camera.
Camera *cam_new(World *world, vect_i size, BB viewport);
// Puts a camera that is not in cam_list at the front of it, then stable-sorts
// the whole list by cmp_cameras, so it lands before the cameras of equal key.
void cam_insert(Camera *cam);
// Unlinks a camera from cam_list.
void cam_unlink(Camera *cam);
// Destroys the body's contents and the colour and returns the record; the
// caller has unlinked the camera from cam_list.
void cam_free(Camera *cam);

// Background colour at the camera body's time; 0 (none) without a record. All
// modes; an ended clamp animation collapses through cam_set_color.
uint32_t cam_color(Camera *cam);
// 0 removes the background record.
void cam_set_color(Camera *cam, uint32_t color);
// Background animation from the current colour, starting at body time now + start_time.
void cam_anim_color(Camera *cam, uint8_t type, uint32_t end, float duration, float start_time);
// Sets the view centre, kept inside the camera's box when it has one.
void cam_set_pos(Camera *cam, vect_f pos);
// The extent of world the camera shows: its size divided by its zoom, unrounded.
vect_f cam_view_size(const Camera *cam);
// Sets the zoom, raised to CAM_ZOOM_MIN or lowered to CAM_ZOOM_MAX when beyond
// them (compared in double precision); zoom must be positive.
constexpr double CAM_ZOOM_MIN = 0.1, CAM_ZOOM_MAX = 100.9;
void cam_set_zoom(Camera *cam, float zoom);
// The same, each component rounded to the nearest whole unit (halves away from zero).
vect_f cam_view_size_rounded(const Camera *cam);

// ---- Script API support ------------------------------------------------------

// Size and viewport of a new camera from the optional size and viewport (screen
// pixels, y down) a script gives: the viewport is the given one scaled by
// pixel_scale, else one the size fills, else the whole screen; the size is the
// given one, else the viewport's; a zero size component follows from the other
// and the viewport's proportions. Nothing is validated here (callers do).
void cam_layout(const vect_i *size_arg, const BB *viewport_arg, vect_i *size, BB *viewport);
// A camera of world at pos with sort key `sort`, put into cam_list.
Camera *cam_create(World *world, vect_i size, BB viewport, vect_f pos, int sort);
