// Scene renderer and debug overlay: camera set-up, background, tiles sorted by
// depth and sent to GL in batches, blend modes; and the overlay that shows
// shapes, grid boxes, body positions, grid occupancy and axes.
//
// Batching: tiles are drawn in depth order; a run of consecutive tiles that
// share body, texture and blend mode is one batch, sent with a single indexed
// draw of two triangles per tile. The triangles are exactly those of a
// four-vertex strip per tile, so the picture is the same as drawing each tile
// on its own. A rotated tile's corners are turned about its pivot here, in
// its body's space, so rotation does not break a batch.
#include "render.h"

#include <SDL_opengl.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "grid.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "shape.h"
#include "spritelist.h"
#include "texture.h"
#include "tile.h"
#include "window.h"
#include "world.h"

// ---- Constants --------------------------------------------------------------

// Initial room of the tile buffers; they grow when a camera sees more tiles.
constexpr unsigned INITIAL_TILES = 4000;
// Overlay lookups are bounded: outlines and grid boxes of the first shapes found.
constexpr unsigned DEBUG_SHAPES_MAX = 2000;
constexpr unsigned DEBUG_SHAPE_BBS_MAX = 500;
// Segments of a circle outline in the overlay.
constexpr int CIRCLE_SEGMENTS = 32;
constexpr float PI_F = 3.14159265358979323846f;

// ---- Private types ----------------------------------------------------------

// One vertex as GL reads it from the tile buffer.
struct TileVertex {
    float x, y;      // body space
    int16_t s, t;    // texel column and row
    uint32_t colour; // packed colour: bytes R, G, B, A in memory
};
static_assert(sizeof(TileVertex) == VERT_SPACE, "vertex layout");

// A tile: vertices (l, b), (r, b), (l, t), (r, t), the order of a triangle strip.
struct TileQuad {
    TileVertex v[4];
};

// A tile and its sort key (depth mapped to an unsigned integer in the same order).
struct SortEntry {
    uint32_t key;
    Tile *tile;
};

// ---- Module state -----------------------------------------------------------

int drawBodies, drawShapeBBs, drawGrid, outsideView, drawShapes, drawTileBBs;
int height_offset;
// Start-up sets the blend function of the "source" mode.
int blend_mode_current = TILE_BLEND_SOURCE;
unsigned blend_mode_default = TILE_BLEND_SOURCE;
bool render_unblended_opaque = true;

// Tile buffers, reused by every camera of every frame; they only ever grow.
static struct {
    SortEntry *order;  // collected tiles, then sorted
    unsigned count;    // tiles collected for the current camera
    unsigned capacity; // room in order, huge_buf and (x 6) indices
    GLuint *indices;   // 0, 1, 2, 2, 1, 3 for each quad slot
} tb;
// Vertices of the batch being built (room for tb.capacity quads).
static TileQuad *huge_buf;
// The texture render_to_texture is drawing into, while it does; tiles showing
// it are not drawn.
static Texture *draw_target;
// Without framebuffer objects: the picture read back, and the same with its
// rows in texture order. Kept between calls; they grow to the largest picture.
static struct {
    unsigned char *pixels, *flipped;
    unsigned size;
} readback;

// ---- Helpers ----------------------------------------------------------------

static void grow_tile_buffers(unsigned needed)
{
    if (needed <= tb.capacity)
        return;
    unsigned cap = tb.capacity == 0 ? INITIAL_TILES : tb.capacity;
    while (cap < needed)
        cap *= 2;
    mem_realloc(reinterpret_cast<void **>(&tb.order), cap * sizeof(SortEntry), "Tile order");
    mem_realloc(reinterpret_cast<void **>(&huge_buf), cap * sizeof(TileQuad), "Tile vertices");
    mem_realloc(reinterpret_cast<void **>(&tb.indices), cap * 6 * sizeof(GLuint), "Tile indices");
    for (unsigned i = tb.capacity; i < cap; i++) {
        GLuint *ix = &tb.indices[i * 6];
        GLuint v = i * 4;
        // The two triangles a strip of four vertices makes, in the same order.
        ix[0] = v;
        ix[1] = v + 1;
        ix[2] = v + 2;
        ix[3] = v + 2;
        ix[4] = v + 1;
        ix[5] = v + 3;
    }
    tb.capacity = cap;
}

static void add_tile(Tile *t)
{
    if (tb.count == tb.capacity)
        grow_tile_buffers(tb.count + 1);
    // -0 and +0 are equal depths; the bit pattern of a float, sign folded,
    // orders like the float itself.
    float d = t->depth + 0.0f;
    uint32_t u;
    memcpy(&u, &d, sizeof(u));
    u = (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    tb.order[tb.count++] = SortEntry{u, t};
}

// The body's tiles, then each child's subtree in child-list order.
static void add_all_tiles(Body *root)
{
    for (Body *b = root; b != nullptr; b = body_walk_next(b, root)) {
        for (Tile *t = b->tiles; t != nullptr; t = t->next)
            add_tile(t);
    }
}

// Ascending depth; equal depths by record address, which is pool order. A
// strict total order, so the result does not depend on the collection order.
static inline bool tile_depth_cmp(const SortEntry &a, const SortEntry &b)
{
    if (a.key != b.key)
        return a.key < b.key;
    return a.tile < b.tile;
}

// Logs once per tile why it is not drawn.
static void report_tile(Tile *t, const char *fmt, ...) POMYL_PRINTF(2, 3);
static void report_tile(Tile *t, const char *fmt, ...)
{
    if (t->flags & TILE_REPORTED)
        return;
    t->flags |= TILE_REPORTED;
    char what[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(what, sizeof(what), fmt, ap);
    va_end(ap);
    log_warn("Tile not drawn: %s.", what);
}

// Fills q with the tile's vertices; false (after one log line per tile) for
// a tile that cannot be drawn.
static inline bool prepare_tile_buf(Tile *t, uint32_t colour, TileQuad *q)
{
    vect_f pos = tile_pos(t);
    vect_f sz = tile_size(t);
    if (!(t->flags & TILE_SMOOTH)) {
        pos.x = round_half_up_any(pos.x);
        pos.y = round_half_up_any(pos.y);
        sz.x = round_half_away_any(sz.x);
        sz.y = round_half_away_any(sz.y);
    }
    SpriteList *sl = t->sprite_list;
    if (!((sz.x > 0.0f && sz.y > 0.0f) || (sl != nullptr && sz.x < 0.0f && sz.y < 0.0f))) {
        report_tile(t,
                    "its size (%g, %g) must be positive, or negative in both components "
                    "with a sprite list",
                    static_cast<double>(sz.x), static_cast<double>(sz.y));
        return false;
    }
    if (sl != nullptr) {
        if (sl->objtype != OBJTYPE_SPRITELIST) {
            report_tile(t, "its sprite list was freed with its texture");
            return false;
        }
        unsigned f = tile_frame(t);
        if (f >= sl->num_frames) {
            report_tile(t, "frame %u is not below its sprite list's %u frames", f,
                        static_cast<unsigned>(sl->num_frames));
            return false;
        }
        const TexFrag &tf = sl->frames[f];
        if (sz.x < 0.0f)
            sz = texfrag_sizef(&tf);
        q->v[0].s = tf.l;
        q->v[0].t = tf.b;
        q->v[1].s = tf.r;
        q->v[1].t = tf.b;
        q->v[2].s = tf.l;
        q->v[2].t = tf.t;
        q->v[3].s = tf.r;
        q->v[3].t = tf.t;
    }
    float r = pos.x + sz.x, top = pos.y + sz.y;
    q->v[0].x = pos.x;
    q->v[0].y = pos.y;
    q->v[1].x = r;
    q->v[1].y = pos.y;
    q->v[2].x = pos.x;
    q->v[2].y = top;
    q->v[3].x = r;
    q->v[3].y = top;
    q->v[0].colour = q->v[1].colour = q->v[2].colour = q->v[3].colour = colour;
    return true;
}

// Draws the first n quads of the tile buffer.
static inline void draw_tile_buf(unsigned n)
{
#ifdef _WIN32
    // Windows' OpenGL library offers only the 1.1 entry points; the range is
    // a hint the driver may use, so the plain call draws the same.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_INT, tb.indices);
#else
    glDrawRangeElements(GL_TRIANGLES, 0, n * 4 - 1, n * 6, GL_UNSIGNED_INT, tb.indices);
#endif
}

// ---- Blend modes ------------------------------------------------------------

static inline unsigned tile_blend_mode(const Tile *t)
{
    unsigned mode = t->flags & TILE_BLEND;
    return mode == TILE_BLEND_DEFAULT ? blend_mode_default : mode;
}

// The tile's mode when it differs from the one in force, else 0.
static inline unsigned blendmode_would_change(const Tile *t)
{
    unsigned mode = tile_blend_mode(t);
    return static_cast<int>(mode) == blend_mode_current ? 0 : mode;
}

// Paints in the vertex colour, shaped by the texture's alpha.
static void change_texture_env(void)
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
}

// Sets the GL state of a blend mode; 1 for the first pass of a two-pass mode.
static int blendmode_set(unsigned mode, int pass)
{
    blend_mode_current = static_cast<int>(mode);
    switch (mode) {
    case TILE_BLEND_SOURCE:
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return 0;
    case TILE_BLEND_MULTIPLY:
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return 0;
    case TILE_BLEND_MASK:
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBlendFunc(GL_ONE, GL_ZERO);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        return 0;
    case TILE_BLEND_DESTINATION:
        if (pass == 0) {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glBlendFunc(GL_DST_ALPHA, GL_ZERO);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            return 1;
        }
        glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        // The next tile sets its mode again, even another "destination" one.
        blend_mode_current = -1;
        return 0;
    case TILE_BLEND_ADD:
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return 0;
    case TILE_BLEND_ALPHA:
        change_texture_env();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return 0;
    default:
        ENGINE_CHECK(mode >= TILE_BLEND_SOURCE && mode <= TILE_BLEND_ALPHA);
        return 0;
    }
}

// Back to the start-up blend state, so that nothing after a camera (the next
// frame's clear, the picture's presentation, other cameras) inherits a
// tile's colour mask or blend function.
static void blendmode_restore(void)
{
    if (blend_mode_current != TILE_BLEND_SOURCE)
        blendmode_set(TILE_BLEND_SOURCE, 0);
}

// ---- Camera set-up ----------------------------------------------------------

// Visible size in world units and the half size used for the projection.
static void camera_extent(const Camera *cam, bool doubled, vect_i *half)
{
    vect_i vis = {static_cast<int>(std::ceil(cam->size.x / cam->zoom)),
                  static_cast<int>(std::ceil(cam->size.y / cam->zoom))};
    *half = doubled ? vis : vect_i{vis.x / 2, vis.y / 2};
}

// Model-view push and camera translation; the visible area around the
// rounded camera position.
static void camera_view(Camera *cam, vect_i half, BB *visible_area)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    vect_f p = body_pos(&cam->body);
    vect_i c = {round_half_up(p.x), round_half_up(p.y)};
    if (cam->body.flags & BODY_SMOOTH_POS)
        glTranslatef(-p.x, -p.y, 0.0f);
    else
        glTranslatef(static_cast<float>(-c.x), static_cast<float>(-c.y), 0.0f);
    // Held within the coordinate range, like every box: a camera pushed on by
    // its velocity may have left it.
    *visible_area = bb_clamp_wide(int64_t{c.x} - half.x, int64_t{c.x} + half.x,
                                  int64_t{c.y} - half.y, int64_t{c.y} + half.y);
}

void render_start(Camera *cam, BB *visible_area)
{
    const BB &vp = cam->viewport;
    glViewport(vp.l, static_cast<int>(config.screen_height) + height_offset - vp.b, vp.r - vp.l,
               vp.b - vp.t);
    vect_i half;
    camera_extent(cam, outsideView != 0, &half);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half.x, half.x, -half.y, half.y, 0, 1);
    camera_view(cam, half, visible_area);
}

static void render_start_framebuffer(Camera *cam, BB *visible_area)
{
    const BB &vp = cam->viewport;
    glViewport(vp.l, vp.t, vp.r - vp.l, vp.b - vp.t);
    vect_i half;
    camera_extent(cam, false, &half);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half.x, half.x, half.y, -half.y, 0, 1);
    camera_view(cam, half, visible_area);
}

void render_end(void)
{
    glPopMatrix();
}

void body_translation(Body *body)
{
    vect_f sum = {0.0f, 0.0f};
    bool smooth = false;
    for (Body *b = body; b != nullptr; b = b->parent) {
        vect_f p = body_pos(b);
        sum.x += p.x;
        sum.y += p.y;
        smooth = smooth || (b->flags & BODY_SMOOTH_POS);
    }
    if (smooth)
        glTranslatef(sum.x, sum.y, 0.0f);
    else
        glTranslatef(round_half_up_any(sum.x), round_half_up_any(sum.y), 0.0f);
}

void draw_quad(BB bb, uint32_t colour)
{
    texture_bind(nullptr);
    const float l = static_cast<float>(bb.l), r = static_cast<float>(bb.r);
    const float b = static_cast<float>(bb.b), t = static_cast<float>(bb.t);
    const float verts[8] = {l, b, r, b, l, t, r, t};
    const uint32_t colours[4] = {colour, colour, colour, colour};
    glVertexPointer(2, GL_FLOAT, 0, verts);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// ---- Scene ------------------------------------------------------------------

static void draw_camera_background(Camera *cam, BB visible_area)
{
    uint32_t colour = cam_color(cam);
    if ((colour >> 24) == 0)
        return;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    blend_mode_current = -1;
    draw_quad(visible_area, colour);
}

// Turns the quad's corners counter-clockwise by angle radians about pivot.
static inline void rotate_quad(TileQuad *q, vect_f pivot, float angle)
{
    const float c = cosf(angle), s = sinf(angle);
    for (TileVertex &v : q->v) {
        const float dx = v.x - pivot.x, dy = v.y - pivot.y;
        v.x = pivot.x + (dx * c - dy * s);
        v.y = pivot.y + (dy * c + dx * s);
    }
}

// Whether GL_BLEND is on. Outside draw_visible_tiles it always is.
static bool blending_on = true;

static inline void set_blending(bool on)
{
    if (on == blending_on)
        return;
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    blending_on = on;
}

// The batch being built: quads 0 .. n-1 of the tile buffer wait to be drawn,
// and quad n holds the tile being looked at.
struct Batch {
    unsigned n;
};

// Draws the waiting quads and moves the tile being looked at to slot 0.
static inline void flush(Batch *bt)
{
    if (bt->n == 0)
        return;
    draw_tile_buf(bt->n);
    huge_buf[0] = huge_buf[bt->n];
    bt->n = 0;
}

static void draw_visible_tiles(Camera *cam)
{
    tb.count = 0;
    add_all_tiles(&cam->body.world->static_body);
    add_all_tiles(&cam->body);
    if (tb.count == 0)
        return;
    SortEntry *first = tb.order, *last = tb.order + tb.count;
    if (!std::is_sorted(first, last, tile_depth_cmp))
        std::sort(first, last, tile_depth_cmp);
    // Room for every tile plus the one being looked at.
    grow_tile_buffers(tb.count + 1);

    char *base = reinterpret_cast<char *>(huge_buf);
    glVertexPointer(2, GL_FLOAT, VERT_SPACE, base);
    glTexCoordPointer(2, GL_SHORT, VERT_SPACE, base + 8);
    glColorPointer(4, GL_UNSIGNED_BYTE, VERT_SPACE, base + 12);

    Tile *t0 = tb.order[0].tile;
    ENGINE_CHECK(t0 != nullptr && t0->body != nullptr);
    Body *cur_body = t0->body;
    glPushMatrix();
    body_translation(cur_body);
    // The texture known to be bound for the batch; the sentinel forces a check.
    Texture *const UNKNOWN = reinterpret_cast<Texture *>(&tb);
    Texture *cur_tex = UNKNOWN;
    Batch bt = {0};

    for (unsigned i = 0; i < tb.count; i++) {
        Tile *t = tb.order[i].tile;
        uint32_t colour = tile_color(t);
        if ((colour >> 24) == 0)
            continue;
        if (!prepare_tile_buf(t, colour, &huge_buf[bt.n]))
            continue;
        if (t->body != cur_body) {
            flush(&bt);
            cur_body = t->body;
            glPopMatrix();
            glPushMatrix();
            body_translation(cur_body);
        }
        Texture *tex = t->sprite_list != nullptr ? t->sprite_list->tex : nullptr;
        if (tex != cur_tex) {
            if (texture_would_change(tex)) {
                flush(&bt);
                texture_bind(tex);
            }
            if (tex != nullptr && (tex->id == 0 || tex == draw_target)) {
                // Its image could not be reloaded: never draw with another
                // texture. Or it is being drawn into: its texels are undefined.
                cur_tex = UNKNOWN;
                continue;
            }
            cur_tex = tex;
        }
        if (t->angle != nullptr)
            rotate_quad(&huge_buf[bt.n], tile_pivot(t), tile_angle(t));
        // An opaque tile in an over-blending mode replaces what it covers:
        // blending would compute src * 1 + dst * 0, the same bytes, at the
        // cost of reading the destination.
        const unsigned mode_in_force = tile_blend_mode(t);
        const bool opaque =
            render_unblended_opaque && (colour >> 24) == 0xFF &&
            (mode_in_force == TILE_BLEND_SOURCE || mode_in_force == TILE_BLEND_ALPHA) &&
            (tex == nullptr || tex->opaque);
        if (opaque == blending_on) {
            flush(&bt);
            set_blending(!opaque);
        }
        if (unsigned mode = blendmode_would_change(t)) {
            flush(&bt);
            if (blendmode_set(mode, 0)) {
                draw_tile_buf(1);
                blendmode_set(mode, 1);
            }
        }
        bt.n++;
    }
    if (bt.n > 0)
        draw_tile_buf(bt.n);
    set_blending(true);
    glPopMatrix();
}

void render_clear(void)
{
    // Whole: the software rasteriser clears a whole framebuffer lazily, per
    // bin, but draws a scissored clear as a quad, which costs several times
    // more even for a 1024 x 1024 texture holding a 640 x 480 screen.
    glClear(GL_COLOR_BUFFER_BIT);
}

void render(Camera *cam)
{
    BB visible_area;
    render_start(cam, &visible_area);
    draw_camera_background(cam, visible_area);
    draw_visible_tiles(cam);
    blendmode_restore();
    render_end();
}

void render_to_framebuffer(Camera *cam)
{
    BB visible_area;
    render_start_framebuffer(cam, &visible_area);
    draw_camera_background(cam, visible_area);
    draw_visible_tiles(cam);
    blendmode_restore();
    render_end();
}

// Copies the current framebuffer's picture (w x h from (0, 0)) into the bound
// texture, top row first.
static void read_back_into(Texture *tex)
{
    const unsigned row = tex->w * 3, size = row * tex->h;
    if (size > readback.size) {
        mem_realloc(reinterpret_cast<void **>(&readback.pixels), size, "Read-back pixels");
        mem_realloc(reinterpret_cast<void **>(&readback.flipped), size, "Read-back pixels");
        readback.size = size;
    }
    glReadPixels(0, 0, static_cast<GLsizei>(tex->w), static_cast<GLsizei>(tex->h), GL_RGB,
                 GL_UNSIGNED_BYTE, readback.pixels);
    for (unsigned y = 0; y < tex->h; y++)
        memcpy(readback.flipped + y * row, readback.pixels + (tex->h - 1 - y) * row, row);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(tex->w),
                    static_cast<GLsizei>(tex->h), GL_RGB, GL_UNSIGNED_BYTE, readback.flipped);
}

void render_to_texture(Texture *tex)
{
    // A target of texture_load_target: its GL_RGB storage stays opaque.
    ENGINE_CHECK(tex != nullptr && tex->id != 0 && tex->opaque);
    if (glGenFramebuffers == nullptr) {
        texture_bind(tex);
        read_back_into(tex);
    } else {
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER_EXT, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex->id,
                               0);
        render_clear();
        draw_target = tex;
        for (Camera *cam = cam_list; cam != nullptr; cam = cam->next) {
            if (!cam->disabled)
                render_to_framebuffer(cam);
        }
        draw_target = nullptr;
        glDeleteFramebuffers(1, &fb);
        bind_main_framebuffer(); // the frame's target: main framebuffer or window
    }
    texture_update_mipmaps(tex);
    check_gl_errors__();
}

// ---- Debug overlay ----------------------------------------------------------

static void draw_vertices(GLenum mode, const TileVertex *v, int count)
{
    glVertexPointer(2, GL_FLOAT, VERT_SPACE, &v[0].x);
    glColorPointer(4, GL_UNSIGNED_BYTE, VERT_SPACE, &v[0].colour);
    glDrawArrays(mode, 0, count);
}

static void draw_bb(BB bb, uint32_t colour)
{
    const float l = static_cast<float>(bb.l), r = static_cast<float>(bb.r);
    const float b = static_cast<float>(bb.b), t = static_cast<float>(bb.t);
    TileVertex v[4] = {
        {l, b, 0, 0, colour}, {l, t, 0, 0, colour}, {r, t, 0, 0, colour}, {r, b, 0, 0, colour}};
    draw_vertices(GL_LINE_LOOP, v, 4);
}

static void draw_point(vect_f p, uint32_t colour)
{
    TileVertex v = {p.x, p.y, 0, 0, colour};
    draw_vertices(GL_POINTS, &v, 1);
}

static void draw_line(vect_f a, vect_f b, uint32_t colour)
{
    TileVertex v[2] = {{a.x, a.y, 0, 0, colour}, {b.x, b.y, 0, 0, colour}};
    draw_vertices(GL_LINES, v, 2);
}

// Outline of a shape in its body's space: a rectangle, or a circle as a
// polygon. Returns the vertex count.
static int prepare_shape_buf(Shape *s, TileVertex *buf)
{
    uint32_t colour = (s->flags & SHAPE_INTERSECT) ? color_32bit(1, 0, 0, 1) : s->color;
    ShapeDef def = shape_def(s);
    int count;
    if (s->shape_type == SHAPE_RECTANGLE) {
        const float l = static_cast<float>(def.rect.l), r = static_cast<float>(def.rect.r);
        const float b = static_cast<float>(def.rect.b), t = static_cast<float>(def.rect.t);
        buf[0] = {l, b, 0, 0, colour};
        buf[1] = {r, b, 0, 0, colour};
        buf[2] = {r, t, 0, 0, colour};
        buf[3] = {l, t, 0, 0, colour};
        count = 4;
    } else {
        const float cx = static_cast<float>(def.circle.offset.x);
        const float cy = static_cast<float>(def.circle.offset.y);
        const float rad = static_cast<float>(def.circle.radius);
        for (int i = 0; i < CIRCLE_SEGMENTS; i++) {
            float a = 2.0f * PI_F * static_cast<float>(i) / CIRCLE_SEGMENTS;
            buf[i] = {cx + rad * std::cos(a), cy + rad * std::sin(a), 0, 0, colour};
        }
        count = CIRCLE_SEGMENTS;
    }
    return count;
}

static void draw_visible_shapes(World *world, BB visible_area)
{
    static void *found[DEBUG_SHAPES_MAX];
    unsigned n = grid_lookup(&world->grid, visible_area, found, DEBUG_SHAPES_MAX, shape_filter);
    if (n == 0)
        return;
    TileVertex buf[CIRCLE_SEGMENTS];
    Body *cur = static_cast<Shape *>(found[0])->body;
    glPushMatrix();
    body_translation(cur);
    for (unsigned i = 0; i < n; i++) {
        Shape *s = static_cast<Shape *>(found[i]);
        if (s->body != cur) {
            cur = s->body;
            glPopMatrix();
            glPushMatrix();
            body_translation(cur);
        }
        int count = prepare_shape_buf(s, buf);
        draw_vertices(GL_LINE_LOOP, buf, count);
    }
    glPopMatrix();
}

static void draw_shape_BBs(World *world, BB visible_area)
{
    static void *found[DEBUG_SHAPE_BBS_MAX];
    unsigned n = grid_lookup(&world->grid, visible_area, found, DEBUG_SHAPE_BBS_MAX, nullptr);
    const uint32_t yellow = color_32bit(1, 1, 0, 1);
    for (unsigned i = 0; i < n; i++) {
        Shape *s = static_cast<Shape *>(found[i]);
        if (s->go.flags & GRIDFLAG_STORED)
            draw_bb(s->go.area, yellow);
    }
}

// The body's position, then its children relative to it (unrounded). The
// offsets are summed here, on a stack of our own, rather than on OpenGL's
// matrix stack, which holds only a few dozen levels; nor does the walk take
// the call stack, so a tree may be as deep as the body pool.
static void draw_body(Body *root)
{
    static std::vector<vect_f> origins; // absolute positions of the bodies above b
    origins.clear();
    const uint32_t red = color_32bit(1, 0, 0, 1);
    Body *b = root;
    vect_f origin = {0, 0};
    for (;;) {
        const vect_f p = body_pos(b);
        const vect_f at = {origin.x + p.x, origin.y + p.y};
        draw_point(at, red);
        if (b->children != nullptr) {
            origins.push_back(at);
            b = b->children;
        } else {
            while (b != root && b->next == nullptr) {
                b = b->parent;
                origins.pop_back();
            }
            if (b == root)
                return;
            b = b->next;
        }
        origin = origins.back();
    }
}

static void draw_axes(void)
{
    draw_line(vect_f{-100, 0}, vect_f{100, 0}, color_32bit(1, 0, 0, 1));
    draw_line(vect_f{0, -100}, vect_f{0, 100}, color_32bit(0, 1, 0, 1));
}

static void draw_grid(Grid *grid, BB visible_area)
{
    const int size = static_cast<int>(grid->size);
    // Right and top edges of the area are exclusive.
    BB range = {floor_div(visible_area.l, size), floor_div(visible_area.r - 1, size),
                floor_div(visible_area.b, size), floor_div(visible_area.t - 1, size)};
    range.l = std::max(range.l, grid->cells.l);
    range.r = std::min(range.r, grid->cells.r);
    range.b = std::max(range.b, grid->cells.b);
    range.t = std::min(range.t, grid->cells.t);
    for (int y = range.b; y <= range.t; y++) {
        for (int x = range.l; x <= range.r; x++) {
            unsigned idx = static_cast<unsigned>(y - grid->cells.b) * grid->cols +
                           static_cast<unsigned>(x - grid->cells.l);
            unsigned count = grid->cellstat[idx].current;
            if (count == 0)
                continue;
            float k = static_cast<float>(count) / static_cast<float>(config.grid_many);
            k = std::min(std::max(k, 0.0f), 1.0f);
            draw_quad(BB{size * x + 2, size * (x + 1) - 2, size * y + 2, size * (y + 1) - 2},
                      color_32bit(k, 1 - k, 0, 0.4f));
        }
    }
}

void render_debug(Camera *cam)
{
    BB visible_area;
    render_start(cam, &visible_area);
    World *world = cam->body.world;
    // Opaque, untextured lines and points over the picture.
    texture_bind(nullptr);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (drawShapes)
        draw_visible_shapes(world, visible_area);
    if (drawShapeBBs)
        draw_shape_BBs(world, visible_area);
    if (drawBodies) {
        glPointSize(3.0f);
        draw_body(&world->static_body);
        draw_body(&cam->body);
    }
    if (drawGrid)
        draw_grid(&world->grid, visible_area);
    if (drawShapes || drawBodies || drawTileBBs || drawShapeBBs)
        draw_axes();
    glEnable(GL_BLEND);
    blend_mode_current = -1;
    render_end();
}
