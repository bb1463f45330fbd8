// Cameras: creation and release, the order of the global camera list, the
// animatable background colour and the view limits applied when a camera moves.
#include "camera.h"

#include <cstddef>
#include <type_traits>

#include "config_Lua.h"
#include "dlist.h"
#include "gameloop.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "world.h"

static_assert(std::is_trivially_copyable<Camera>::value && std::is_standard_layout<Camera>::value,
              "pooled record");
static_assert(offsetof(Camera, objtype) == 0, "tag first");

// ---- Module state ----------------------------------------------------------

Camera *cam_list;

// ---- Life cycle and list ---------------------------------------------------

int cmp_cameras(const Camera *lh, const Camera *rh)
{
    if (lh->sort < rh->sort)
        return -1;
    return lh->sort > rh->sort ? 1 : 0;
}

Camera *cam_new(World *world, vect_i size, BB viewport)
{
    ENGINE_CHECK(size.x > 0 && size.y > 0);
    ENGINE_CHECK(viewport.r - viewport.l > 0 && viewport.b - viewport.t > 0);
    Camera *cam = static_cast<Camera *>(mp_alloc(&mp_camera));
    cam->objtype = OBJTYPE_CAMERA;
    body_init(&cam->body, nullptr, world, vect_f{0.0f, 0.0f}, 0);
    cam->size = size;
    cam->zoom = 1.0f;
    cam->viewport = viewport;
    // The debug overlay's camera was destroyed (its record reads zeros): follow the new one.
    if (debug_cam != nullptr && debug_cam->objtype != OBJTYPE_CAMERA)
        debug_cam = cam;
    return cam;
}

void cam_insert(Camera *cam)
{
    ENGINE_CHECK(cam && cam->prev == nullptr);
    dlist_prepend(cam_list, cam);
    dlist_sort(cam_list, cmp_cameras);
}

void cam_unlink(Camera *cam)
{
    ENGINE_CHECK(cam->prev != nullptr);
    dlist_unlink(cam_list, cam);
}

void cam_free(Camera *cam)
{
    // A linked camera would leave cam_list pointing at a released record.
    ENGINE_CHECK(cam && cam->prev == nullptr);
    body_destroy(&cam->body);
    if (cam->bg_color != nullptr)
        prop_free(cam->bg_color);
    mp_free(&mp_camera, cam);
}

// ---- Background colour -----------------------------------------------------

uint32_t cam_color(Camera *cam)
{
    const Property *p = cam->bg_color;
    if (p == nullptr)
        return 0;
    uint32_t color;
    if (prop_eval_color(p, body_time(&cam->body), PROP_MODES_CAM_COLOR, &color))
        cam_set_color(cam, color);
    return color;
}

void cam_set_color(Camera *cam, uint32_t color)
{
    prop_replace(&cam->bg_color, color == 0 ? nullptr : prop_new_color(color));
}

void cam_anim_color(Camera *cam, uint8_t type, uint32_t end, float duration, float start_time)
{
    uint32_t start = cam_color(cam);
    prop_replace(&cam->bg_color, prop_new_anim_color(type, start, end,
                                                     body_time(&cam->body) + start_time, duration));
}

// ---- Position --------------------------------------------------------------

vect_f cam_view_size(const Camera *cam)
{
    return vect_f{static_cast<float>(cam->size.x) / cam->zoom,
                  static_cast<float>(cam->size.y) / cam->zoom};
}

vect_f cam_view_size_rounded(const Camera *cam)
{
    vect_f v = cam_view_size(cam);
    return vect_f{round_half_away_any(v.x), round_half_away_any(v.y)};
}

void cam_set_pos(Camera *cam, vect_f pos)
{
    ENGINE_CHECK(cam);
    const BB box = cam->box;
    if (bb_valid(box)) {
        // Half the visible extent, in single precision. When the box is smaller
        // than the view, the left (bottom) edge wins: it is tested first.
        float hw = cam->size.x / (2 * cam->zoom);
        float hh = cam->size.y / (2 * cam->zoom);
        if (box.l > pos.x - hw)
            pos.x = box.l + hw;
        else if (pos.x + hw > box.r)
            pos.x = box.r - hw;
        if (box.b > pos.y - hh)
            pos.y = box.b + hh;
        else if (pos.y + hh > box.t)
            pos.y = box.t - hh;
    }
    body_set_pos(&cam->body, pos);
}

// ---- Script API support ----------------------------------------------------

// a * b / c in 64 bits, truncated toward zero and held within the int range.
static int scale_int(int a, int b, int c)
{
    int64_t v = static_cast<int64_t>(a) * b / c;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(v);
}

void cam_layout(const vect_i *size_arg, const BB *viewport_arg, vect_i *size, BB *viewport)
{
    const int scale = static_cast<int>(config.pixel_scale);
    ENGINE_CHECK(scale > 0);
    if (viewport_arg != nullptr) {
        *viewport = BB{viewport_arg->l / scale, viewport_arg->r / scale, viewport_arg->b / scale,
                       viewport_arg->t / scale};
    } else if (size_arg != nullptr) {
        *viewport = BB{0, size_arg->x / scale, size_arg->y / scale, 0};
    } else {
        *viewport =
            BB{0, static_cast<int>(config.screen_width), static_cast<int>(config.screen_height), 0};
    }
    const int w = viewport->r - viewport->l, h = viewport->b - viewport->t;
    *size =
        size_arg != nullptr ? *size_arg : vect_i{scale_int(w, scale, 1), scale_int(h, scale, 1)};
    if (w <= 0 || h <= 0)
        return; // an invalid viewport: the caller refuses it
    if (size->x == 0)
        size->x = scale_int(size->y, w, h);
    else if (size->y == 0)
        size->y = scale_int(size->x, h, w);
}

Camera *cam_create(World *world, vect_i size, BB viewport, vect_f pos, int sort)
{
    Camera *cam = cam_new(world, size, viewport);
    body_set_pos(&cam->body, pos);
    cam->sort = sort;
    cam_insert(cam);
    return cam;
}

void cam_set_zoom(Camera *cam, float zoom)
{
    double z = zoom;
    if (z < CAM_ZOOM_MIN)
        z = CAM_ZOOM_MIN;
    else if (z > CAM_ZOOM_MAX)
        z = CAM_ZOOM_MAX;
    cam->zoom = static_cast<float>(z);
}

void camera_reset(void)
{
    cam_list = nullptr;
}
