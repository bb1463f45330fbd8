// Native engine API: the engine's operations with fatal checks, for native
// game code and for the script API's own use.
#include "eapi_C.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "audio.h"
#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "eapi_check.h"
#include "event.h"
#include "log.h"
#include "pooldebug.h"
#include "mem.h"
#include "misc.h"
#include "render.h"
#include "shape.h"
#include "spritelist.h"
#include "texture.h"
#include "timer.h"
#include "tile.h"
#include "window.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

#define SRC_PATH "src/eapi_C"

// ---- Failure form ------------------------------------------------------------

void C_assert_fail(int line, const char *cond, const char *detail_fmt, ...)
{
    log_msg("[C] Assertion failed in %s:%d", SRC_PATH, line);
    char detail[512];
    va_list ap;
    va_start(ap, detail_fmt);
    // vsnprintf cuts the detail at 511 characters and the terminator, so a long name given by a
    // caller shortens the message and cannot run past the buffer.
    vsnprintf(detail, sizeof detail, detail_fmt, ap);
    va_end(ap);
    log_err("Assertion (%s) failed: %s", cond, detail);
    // The fixed words take 21 characters, so beside a detail of full length 235 remain for the
    // condition before the text is cut.
    char text[768];
    snprintf(text, sizeof text, "Assertion (%s) failed: %s", cond, detail);
    fatal_abort(text);
}

// A failed handle check in the native form: the two lines and abort, or the
// fatal line for a handle of a kind the function does not take.
static void raise_check(const CheckSite &site, const CheckFailure &failure)
{
    if (failure.unexpected)
        fatal_error("Unexpected object type: %s.", object_name(failure.record));
    // The detail is finished text by now. It goes through "%s" because a percent sign in it, say
    // from a file name, would otherwise be read as a conversion.
    C_assert_fail(site.line, failure.cond, "%s", failure.detail);
}

// Packs what the shared checks need to report a failure: raise_check and the line. The context
// stays null because raise_check reads only the line here, while the script form carries its
// lua_State there. SITE has to be a macro so that __LINE__ is the line of the check itself.
static CheckSite site_at(int line)
{
    return CheckSite{raise_check, true, nullptr, line};
}

// ---- Handle checks -------------------------------------------------------------
// The shared checks of eapi_check in the native form, at the line where they
// are written. Condition texts name the handle as the variable passed is named.

#define SITE site_at(__LINE__)

// A pointer argument a native caller must give: NULL is fatal, naming the
// function and the argument.
#define CHECK_GIVEN(func, arg)                                                                     \
    do {                                                                                           \
        if ((arg) == nullptr)                                                                      \
            C_assert_fail(__LINE__, #arg " != NULL", "%s: `%s` must not be NULL.", func, #arg);    \
    } while (0)
// The argument's spelling becomes part of the message, so renaming a checked variable changes what
// a failure prints.
#define CHECK(kind, obj) check_handle(SITE, kind, obj, #obj)
// Yields the one kind the handle turned out to be, so callers can switch on it. Their default
// branch stands for the single kind of the mask without a case of its own; a kind added to a mask
// needs a new case, or it falls into that branch and is cast wrongly.
#define CHECK_KIND(obj, kinds) check_kind(SITE, obj, #obj, kinds)

// ---- Objects -------------------------------------------------------------------

Body *C_motion_body(void *obj, Camera **cam)
{
    *cam = tag_of(obj) == OBJTYPE_CAMERA ? static_cast<Camera *>(obj) : nullptr;
    // *cam was set from the tag alone, before this check. A failed check ends the program, so no
    // caller goes on with a camera from a refused handle.
    return check_moving_body(SITE, obj, "obj");
}

World *GetWorld(void *obj)
{
    return check_world_of(SITE, obj, "obj");
}

void Quit(void)
{
    // Does not return. The script API's Quit relies on that: it has no return statement after its
    // call.
    exit(0);
}

Tile *NewTile(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
              float depth)
{
    // The script API runs the same checks before it calls NewTile, so that a script's mistake is
    // reported as a script error. A failure that first shows up here is fatal.
    check_tile_args(SITE, size_arg, spriteList);
    Body *body = check_get_body(SITE, parent, "obj");
    // A negative size marks a tile whose size follows its current frame.
    vect_f size = size_arg != nullptr ? *size_arg : vect_f{-10, -10};
    // The last argument is false just for a camera. It is read from parent because body is a plain
    // Body whichever kind of handle it came from.
    Tile *t = tile_new(body, offset, size, depth, tag_of(parent) != OBJTYPE_CAMERA);
    // Attached before returning: a tile made without a size takes it from its current frame, and
    // NewTileCentered asks for that size straight after this call.
    SetSpriteList(t, spriteList);
    return t;
}

Tile *NewTileCentered(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
                      float depth)
{
    Tile *t = NewTile(parent, offset, size_arg, spriteList, depth);
    vect_f pos = GetPos(t);
    // Read back from the tile and not taken from size_arg, which may be null. GetSize also drops
    // the sign that marks a frame-sized tile; with the sign kept, the shift below would go the
    // wrong way.
    vect_f size = GetSize(t);
    SetPos(t, vect_f{pos.x - size.x / 2, pos.y - size.y / 2});
    return t;
}

// Ends the running game's content in one call: unused textures, sounds, input bindings, then the
// worlds. The world records themselves outlive the call, marked, until the frame loop releases
// them.
void Clear(void)
{
    // Debug mode notes Clear as the end of everything it destroys.
    const bool noting = pooldebug_on();
    DeathContext outer{};
    if (noting) {
        // The cause in force before the call is saved and put back after the loop, so that later
        // destructions are not put down to Clear.
        outer = pooldebug_cause_save();
        pooldebug_cause(DEATH_CLEAR);
    }
    texture_free_unused();
    // Group 0 holds the sounds started without a world (PlaySound with false as its first
    // argument). They fade out over 1000 ms.
    audio_fadeout_group(0, 1000);
    // An empty EventFunc means no binding. Without these resets the next event would still call a
    // handler of the game just cleared.
    key_bind = EventFunc{};
    joybutton_bind = EventFunc{};
    joyaxis_bind = EventFunc{};
    // Worlds already marked are left to the frame loop, which releases them.
    for (World *w = static_cast<World *>(mp_first(&mp_world)); w != nullptr;
         w = static_cast<World *>(mp_next(w))) {
        // The loop reads the link of w after world_kill(w), so world_kill has to leave the record
        // in its pool.
        if (!w->killme)
            world_kill(w);
    }
    if (noting)
        pooldebug_cause_restore(outer);
    // Killing a world must take its contents along at once; a record left in one of these pools
    // would refer to a world that is about to be released. The world pool is not tested, since
    // killed worlds are still in it.
    ENGINE_CHECK(mp_first(&mp_gridcell) == nullptr);
    ENGINE_CHECK(mp_first(&mp_collision) == nullptr);
    ENGINE_CHECK(mp_first(&mp_body) == nullptr);
    ENGINE_CHECK(mp_first(&mp_camera) == nullptr);
    ENGINE_CHECK(mp_first(&mp_group) == nullptr);
    ENGINE_CHECK(mp_first(&mp_property) == nullptr);
}

// ---- Creating objects ----------------------------------------------------------

World *NewWorld(const char *name, unsigned int step, BB area, unsigned int cellsz,
                unsigned int trace_skip)
{
    CHECK_GIVEN("NewWorld", name);
    check_world_args(SITE, name, step, area, cellsz);
    return world_new(name, step, area, cellsz, trace_skip);
}

Body *NewBody(void *parent, vect_f pos)
{
    return body_new(check_get_body(SITE, parent, "obj"), pos, 0);
}

Camera *NewCamera(World *world, vect_f pos, const vect_i *size_arg, const BB *viewport_arg,
                  int sort)
{
    CHECK(KIND_WORLD, world);
    vect_i size;
    BB viewport;
    // Both pointers may be null. This call checks the arguments and also fills size and viewport,
    // which hold nothing usable before it returns.
    check_camera_args(SITE, size_arg, viewport_arg, &size, &viewport);
    return cam_create(world, size, viewport, pos, sort);
}

Shape *NewShape(void *parent, vect_f offset, BB rect, const char *groupName)
{
    Body *body = check_get_body(SITE, parent, "obj");
    // An inverted rectangle would reach the grid with a negative extent.
    check_shape_rect(SITE, rect);
    // Finds the group in the body's world or creates it. The three texts are the conditions quoted
    // for an empty name, a name too long, and a world without room for another group.
    Group *group = check_get_group(SITE, body->world, groupName,
                                   GroupNameTexts{"groupName && strlen(groupName) > 0",
                                                  "strlen(groupName) < sizeof(group->name)",
                                                  "group->index < 20"});
    ShapeDef def;
    // The offset is folded into the rectangle and not passed on separately, so a later SetShape
    // has to give a rectangle that already includes it.
    def.rect = shape_offset_rect(rect, offset);
    return shape_new_rect(body, group, def);
}

void Destroy(void *obj)
{
    // Cameras are not in the mask, so a camera handle is refused as an unexpected type.
    switch (CHECK_KIND(obj, KIND_TILE | KIND_BODY | KIND_SHAPE | KIND_WORLD)) {
    case KIND_TILE:
        tile_free(static_cast<Tile *>(obj));
        return;
    case KIND_BODY: {
        Body *body = static_cast<Body *>(obj);
        // Not every body may be destroyed on its own, so this has to come before body_free.
        check_destroyable_body(SITE, body);
        body_free(body);
        return;
    }
    case KIND_SHAPE:
        shape_free(static_cast<Shape *>(obj));
        return;
    default:
        world_destroy(static_cast<World *>(obj));
        return;
    }
}

// ---- Finding objects -----------------------------------------------------------

Body *GetBody(void *obj)
{
    return check_body_of(SITE, obj, "obj");
}

float GetTime(void *obj)
{
    return body_time(check_get_body(SITE, obj, "obj"));
}

// Only looks the group up and returns null when the world has none of that name. NewShape and
// Collide create a missing group instead.
Group *GetGroup(World *world, const char *name)
{
    if (name == nullptr || name[0] == '\0')
        C_assert_fail(__LINE__, "name && name[0] != '\\0'", "Group name must not be empty.");
    CHECK(KIND_WORLD, world);
    return group_find(world, name);
}

// Starts a walk over the body's tiles that GetNextTile continues until it returns null. The link
// is read from the tile itself, so a loop that destroys tiles must fetch the next one before
// calling Destroy.
Tile *GetFirstTile(void *obj)
{
    return GetBody(obj)->tiles;
}

Tile *GetNextTile(Tile *t)
{
    CHECK_GIVEN("GetNextTile", t);
    return t->next;
}

vect_i GetImageSize(const char *image, unsigned int flags)
{
    CHECK_GIVEN("GetImageSize", image);
    check_texture_name(SITE, image);
    // The size is known only from the loaded texture, so asking for it costs a load. A failed load
    // is fatal here, while NewSpriteList answers it with null.
    Texture *tex = texture_load(image, flags);
    check_texture_loaded(SITE, tex, image);
    return vect_i{static_cast<int>(tex->w), static_cast<int>(tex->h)};
}

// ---- Input, collisions and cameras ---------------------------------------------

void BindKeyboard(KeyHandler handler, intptr_t data)
{
    // There is one keyboard binding, shared with scripts, and the last caller wins. Emptying it
    // first keeps nothing of an earlier binding, whichever side made it.
    key_bind = EventFunc{};
    if (handler == nullptr)
        return; // no binding rather than one that fails at the next key
    // The type has to match the member of func that is set: EVFUNC_TYPE_C goes with key_func,
    // EVFUNC_TYPE_LUA with lua_func_id.
    key_bind.type = EVFUNC_TYPE_C;
    key_bind.func.key_func = handler;
    key_bind.callback_data = data;
}

const char *GetKeyName(SDL_Scancode scancode)
{
    const char *name = SDL_GetScancodeName(scancode);
    // SDL returns an empty string, not null, for a scancode without a name. The script version
    // turns the same case into nil.
    return name[0] != '\0' ? name : "???";
}

SDL_Scancode GetKeyFromName(const char *name)
{
    const SDL_Scancode scancode = SDL_GetScancodeFromName(name);
    // SDL answers a null or empty name with this value too, so one test covers every bad name. The
    // detail replaces a null name because printing null through %s is undefined.
    if (scancode == SDL_SCANCODE_UNKNOWN)
        C_assert_fail(__LINE__, "scancode != SDL_SCANCODE_UNKNOWN", "Unknown scancode name `%s`.",
                      name != nullptr ? name : "(null)");
    return scancode;
}

// Grid results one selection looks at.
constexpr unsigned SELECT_LOOKUP_MAX = 100;

unsigned SelectShapes(World *world, vect_i point, const char *group_name, Shape **shape_buf,
                      unsigned max_shapes)
{
    // Tested before anything is looked up, since the loop below stores through shape_buf.
    if (shape_buf == nullptr || max_shapes < 1)
        C_assert_fail(__LINE__, "shape_buf && max_shapes >= 1", "No room for the shapes found.");
    CHECK(KIND_WORLD, world);
    const Group *group = nullptr;
    // A null name accepts shapes of any group. A name the world does not know simply finds
    // nothing, and the group is not created.
    if (group_name != nullptr) {
        group = group_find(world, group_name);
        if (group == nullptr)
            return 0;
    }
    const BB probe = shape_probe_box(point);
    void *found[SELECT_LOOKUP_MAX];
    // The grid only proposes candidates near the probe box; the loop below decides. As found has
    // 100 places, the result is never more than 100 shapes, however large max_shapes is.
    const unsigned n = grid_lookup(&world->grid, probe, found, SELECT_LOOKUP_MAX, shape_filter);
    unsigned stored = 0;
    for (unsigned i = 0; i < n && stored < max_shapes; i++) {
        Shape *s = static_cast<Shape *>(found[i]);
        // Tests the grid's own entry, so that a record which is no longer a live shape stops here
        // before its group is read.
        CHECK(KIND_SHAPE, s);
        if (group != nullptr && s->group != group)
            continue;
        // The exact test. A candidate can share a grid cell with the probe box and still not touch
        // it.
        if (shape_vs_bb(s, probe))
            shape_buf[stored++] = s;
    }
    return stored;
}

Shape *SelectShape(World *world, vect_i point, const char *group_name)
{
    Shape *s;
    // With room for one, the search stops at the first hit in grid order. s is set only when the
    // count is 1, hence the test before it is returned.
    return SelectShapes(world, point, group_name, &s, 1) == 1 ? s : nullptr;
}

// Registers cf for shapes of group A meeting shapes of group B, creating either group when
// missing, so handlers can be set up before any shape exists. After Collide(w, "a", "b", ...), a
// call with "b", "a" finds the entry of the first pair in the reverse test and fails.
void Collide(World *w, const char *groupname_a, const char *groupname_b, CollisionFunc cf,
             int update, int priority, intptr_t data)
{
    // The world is checked, so that a stale handle stops here and not in the map.
    CHECK(KIND_WORLD, w);
    Group *groupA = check_get_group(SITE, w, groupname_a,
                                    GroupNameTexts{"groupname_a && strlen(groupname_a) > 0",
                                                   "strlen(groupname_a) < sizeof(groupA->name)",
                                                   "groupA->index < 20"});
    Group *groupB = check_get_group(SITE, w, groupname_b,
                                    GroupNameTexts{"groupname_b && strlen(groupname_b) > 0",
                                                   "strlen(groupname_b) < sizeof(groupB->name)",
                                                   "groupB->index < 20"});
    // A pair is handled natively in one order only. A group paired with itself
    // is its own reverse: its handler may be replaced or removed.
    if (groupA != groupB && w->handler_map[groupB->index][groupA->index].type != HANDLER_NONE)
        C_assert_fail(__LINE__, "w->handler_map[groupB->index][groupA->index].type == HANDLER_NONE",
                      "Groups '%s' and '%s' already have a handler for the reverse pair.",
                      groupB->name, groupA->name);
    // The function is stored as an integer. HANDLER_C records that it is a native pointer; the
    // script API stores a function id in the same place under HANDLER_LUA.
    group_set_handler(w, groupA, groupB, HANDLER_C, reinterpret_cast<intptr_t>(cf), update,
                      priority, data);
}

// ---- Position and motion -------------------------------------------------------

vect_f GetPos(void *obj)
{
    // Tiles are told apart first because check_moving_body below takes only bodies and cameras.
    // The tag just picks the branch; CHECK still has to confirm the handle.
    if (tag_of(obj) == OBJTYPE_TILE) {
        CHECK(KIND_TILE, obj);
        return tile_pos(static_cast<Tile *>(obj));
    }
    return body_pos(check_moving_body(SITE, obj, "obj"));
}

void SetPos(void *obj, vect_f pos)
{
    switch (CHECK_KIND(obj, KIND_TILE | KIND_BODY | KIND_CAMERA | KIND_SHAPE)) {
    case KIND_TILE:
        tile_set_pos(static_cast<Tile *>(obj), pos);
        return;
    case KIND_BODY:
        body_set_pos(static_cast<Body *>(obj), pos);
        return;
    case KIND_CAMERA:
        cam_set_pos(static_cast<Camera *>(obj), pos);
        return;
    default:
        shape_move_by(static_cast<Shape *>(obj), pos); // relative, unlike the other kinds
        return;
    }
}

// Reads the position, changes one coordinate and writes it back. Shapes are refused although
// SetPos takes them: GetPos fails on them first, which also keeps a position from being applied as
// a relative move. SetPosY works the same way.
void SetPosX(void *obj, float x)
{
    vect_f pos = GetPos(obj);
    pos.x = x;
    SetPos(obj, pos);
}

void SetPosY(void *obj, float y)
{
    vect_f pos = GetPos(obj);
    pos.y = y;
    SetPos(obj, pos);
}

// Moves the lower corner by half the size: centre (100, 50) with size (32, 20) gives (84, 40).
// GetSize refuses bodies and shapes, and SetPos refuses sprite lists, so only tiles and cameras
// get through both.
void SetPosCentered(void *obj, vect_f pos)
{
    vect_f size = GetSize(obj);
    SetPos(obj, vect_f{pos.x - size.x / 2, pos.y - size.y / 2});
}

vect_f GetAbsolutePos(void *obj)
{
    return body_absolute_pos(check_moving_body(SITE, obj, "obj"));
}

void AnimatePos(void *obj, uint8_t type, vect_f end, float duration, float start_time)
{
    if (tag_of(obj) == OBJTYPE_TILE) {
        CHECK(KIND_TILE, obj);
        tile_anim_pos(static_cast<Tile *>(obj), type, end, duration, start_time);
        return;
    }
    Body *body = check_moving_body(SITE, obj, "obj");
    // Needs the resolved body, and must pass before the animation is started on it.
    check_body_anim_pos(SITE, body, type);
    body_anim_pos(body, type, end, duration, start_time);
}

vect_f GetVel(void *obj)
{
    return check_moving_body(SITE, obj, "obj")->vel;
}

void SetVel(void *obj, vect_f vel)
{
    // Only stores the value; nothing here moves the body or gives it a step function. For a camera
    // handle it is the velocity of the camera's own body.
    check_moving_body(SITE, obj, "obj")->vel = vel;
}

vect_f GetAcc(void *obj)
{
    return check_moving_body(SITE, obj, "obj")->acc;
}

void SetAcc(void *obj, vect_f acc)
{
    check_moving_body(SITE, obj, "obj")->acc = acc;
}

// Goes through GetVel and SetVel so that the other component is kept. SetVelY, SetAccX and SetAccY
// follow the same pattern.
void SetVelX(void *obj, float x)
{
    vect_f v = GetVel(obj);
    v.x = x;
    SetVel(obj, v);
}

void SetVelY(void *obj, float y)
{
    vect_f v = GetVel(obj);
    v.y = y;
    SetVel(obj, v);
}

void SetAccX(void *obj, float x)
{
    vect_f a = GetAcc(obj);
    a.x = x;
    SetAcc(obj, a);
}

void SetAccY(void *obj, float y)
{
    vect_f a = GetAcc(obj);
    a.y = y;
    SetAcc(obj, a);
}

// ---- Appearance ----------------------------------------------------------------

vect_f GetSize(void *obj)
{
    switch (CHECK_KIND(obj, KIND_TILE | KIND_CAMERA | KIND_SPRITELIST)) {
    case KIND_TILE: {
        vect_f size = tile_size(static_cast<Tile *>(obj));
        // A negative size is the mark of a tile that follows its frame, not a real extent, so
        // callers get magnitudes: (-32, -20) is returned as (32, 20).
        return vect_f{std::fabs(size.x), std::fabs(size.y)};
    }
    case KIND_CAMERA:
        // May hold fractions; the script version of GetSize returns whole units for a camera.
        return cam_view_size(static_cast<Camera *>(obj));
    default: {
        const SpriteList *s = static_cast<SpriteList *>(obj);
        vect_i m = texfrag_maxsize(s->frames, s->num_frames);
        return vect_f{static_cast<float>(m.x), static_cast<float>(m.y)};
    }
    }
}

void SetSpriteList(Tile *t, SpriteList *sprite_list)
{
    CHECK(KIND_TILE, t);
    // Null is let through, since NewTile passes on an absent list this way. The script's
    // SetSpriteList refuses it.
    if (sprite_list != nullptr)
        CHECK(KIND_SPRITELIST, sprite_list);
    tile_set_sprite_list(t, sprite_list);
}

void SetZoom(Camera *cam, float zoom)
{
    CHECK(KIND_CAMERA, cam);
    // Written as a negated comparison so that NaN fails too; zoom <= 0.0 would let it pass.
    if (!(zoom > 0.0))
        C_assert_fail(__LINE__, "zoom > 0.0", "Zoom value (%f) must be positive.",
                      static_cast<double>(zoom));
    cam_set_zoom(cam, zoom);
}

float GetAngle(Tile *t)
{
    return tile_angle(t);
}

void SetTextureMemoryLimit(unsigned int MB)
{
    texture_limit(MB);
}

// ---- Sprite lists and frames ---------------------------------------------------

SpriteList *NewSpriteList(const char *texname, unsigned int flags, const BB *first_subimage, ...)
{
    CHECK_GIVEN("NewSpriteList", texname);
    check_texture_name(SITE, texname);
    Texture *tex = texture_load(texname, flags);
    // A texture that cannot be loaded is not fatal here, so callers must test the result for null.
    if (tex == nullptr)
        return nullptr;
    TexFrag frames[SPRITELIST_FRAMES_MAX];
    unsigned n = 0;
    if (first_subimage == nullptr) {
        check_frame_edges(SITE, 1, 0, tex->w, tex->h, 0); // an image beyond the texel range
        // The edges are in the order left, right, bottom, top, with rows counted from the top: a
        // 64 x 32 image becomes {0, 64, 32, 0}.
        frames[n++] = TexFrag{0, static_cast<int16_t>(tex->w), static_cast<int16_t>(tex->h), 0};
    } else {
        va_list ap;
        va_start(ap, first_subimage);
        // The arguments must end with a null BB pointer. Without it the loop would go on reading
        // arguments that were never passed.
        for (const BB *bb = first_subimage; bb != nullptr; bb = va_arg(ap, const BB *)) {
            // Comes before the store below, so n cannot go past the end of frames. Messages count
            // frames from 1, hence n + 1.
            check_frame_count(SITE, n + 1, SPRITELIST_FRAMES_MAX);
            // The edges are checked as full integers because the casts below narrow them to 16
            // bits, where 40000 would turn into -25536.
            check_frame_edges(SITE, n + 1, bb->l, bb->r, bb->b, bb->t);
            frames[n++] = TexFrag{static_cast<int16_t>(bb->l), static_cast<int16_t>(bb->r),
                                  static_cast<int16_t>(bb->b), static_cast<int16_t>(bb->t)};
        }
        va_end(ap);
    }
    return spritelist_new(tex, frames, n);
}

SpriteList *ChopImage(const char *texname, unsigned int flags, vect_i size, unsigned int first,
                      unsigned int total, unsigned int skip)
{
    const vect_i gap = {0, 0}; // cells touch
    CHECK_GIVEN("ChopImage", texname);
    check_texture_name(SITE, texname);
    check_chop_cells(SITE, size, gap);
    Texture *tex = texture_load(texname, flags);
    check_texture_loaded(SITE, tex, texname);
    // Works out how many cells are wanted before any frame is written. A 128 x 64 image in 32 x 32
    // cells has 4 columns and 2 rows, so at most 8 frames.
    ChopLayout c = spritelist_chop_layout(tex->w, tex->h, size, gap, first, total, skip);
    check_chop_layout(SITE, c, first);
    // frames is a fixed array on the stack and spritelist_chop fills c.count entries of it, so the
    // count has to be limited first.
    check_frame_count(SITE, c.count, CHOP_FRAMES_MAX_NATIVE);
    TexFrag frames[CHOP_FRAMES_MAX_NATIVE];
    spritelist_chop(&c, size, gap, first, skip, frames);
    return spritelist_new(tex, frames, static_cast<uint32_t>(c.count));
}

SpriteList *GetSpriteList(Tile *t)
{
    CHECK(KIND_TILE, t);
    // Null for a tile that was given no sprite list.
    return t->sprite_list;
}

// FlipX and FlipY: -1 asks, anything else sets or clears the flag.
static int flip_flag(Tile *t, unsigned flag, int flip)
{
    if (flip != -1)
        tile_set_flip(t, flag, flip != 0);
    // The result is the flag's own bit, not 0 or 1, so callers should test it against zero.
    return static_cast<int>(t->flags & flag);
}

int FlipX(Tile *t, int flip)
{
    CHECK(KIND_TILE, t);
    return flip_flag(t, TILE_FLIP_X, flip);
}

int FlipY(Tile *t, int flip)
{
    CHECK(KIND_TILE, t);
    return flip_flag(t, TILE_FLIP_Y, flip);
}

void SetFrame(Tile *t, unsigned int frame_index)
{
    CHECK(KIND_TILE, t);
    check_frame_index(SITE, t, frame_index);
    tile_set_frame(t, frame_index);
}

void SetFrameClamp(Tile *t, int new_index)
{
    CHECK(KIND_TILE, t);
    // A negative index becomes frame 0 and needs no sprite list. Any other index is clamped
    // against the list, which therefore has to exist: with 4 frames, 9 becomes 3.
    if (new_index >= 0)
        check_tile_sprite_list(SITE, t);
    tile_set_frame(t, new_index < 0 ? 0 : tile_clamp_frame(t->sprite_list, new_index));
}

unsigned int GetFrame(Tile *t)
{
    CHECK(KIND_TILE, t);
    return tile_frame(t);
}

void Animate(Tile *t, uint8_t anim_type, float FPS, float start_time)
{
    CHECK(KIND_TILE, t);
    // Also refuses a tile without a list, before num_frames is read through the pointer below.
    CHECK(KIND_SPRITELIST, t->sprite_list);
    warn_short_animation(t->sprite_list);
    check_fps(SITE, FPS);
    check_frame_anim_type(SITE, anim_type);
    // A pass goes from the first frame to the last: one frame fewer than the
    // script's Animate counts.
    tile_anim_fps(t, anim_type, FPS, start_time, t->sprite_list->num_frames - 1);
}

void DrawToTexture(const char *name, unsigned int flags)
{
    CHECK_GIVEN("DrawToTexture", name);
    check_texture_name(SITE, name);
    // glGenFramebuffers is a function pointer filled in at run time, and it stays null when the
    // driver lacks the function.
    if (glGenFramebuffers == nullptr)
        C_assert_fail(__LINE__, "glGenFramebuffers",
                      "Drawing into a texture needs framebuffer objects, which the OpenGL "
                      "driver does not offer.");
    check_draw_target(SITE, config.screen_width, config.screen_height);
    // The target texture has the size of the configured screen, which the check above has to
    // accept first.
    render_to_texture(texture_load_target(name, flags, config.screen_width, config.screen_height));
}

// ---- Colour, size, angle and depth ---------------------------------------------

uint32_t GetColor(void *obj)
{
    CHECK(KIND_TILE, obj);
    return tile_color(static_cast<Tile *>(obj));
}

void SetColor(void *obj, uint32_t color)
{
    // For a camera this is the background colour, and 0 removes the background.
    if (CHECK_KIND(obj, KIND_TILE | KIND_CAMERA) == KIND_TILE)
        tile_set_color(static_cast<Tile *>(obj), color);
    else
        cam_set_color(static_cast<Camera *>(obj), color);
}

void AnimateColor(void *obj, uint8_t type, uint32_t color, float duration, float start_time)
{
    // Each kind has its own set of permitted animation modes, so the kind must be known before the
    // mode can be checked.
    if (CHECK_KIND(obj, KIND_TILE | KIND_CAMERA) == KIND_TILE) {
        check_anim(SITE, type, PROP_MODES_TILE_COLOR, duration);
        tile_anim_color(static_cast<Tile *>(obj), type, color, duration, start_time);
    } else {
        check_anim(SITE, type, PROP_MODES_CAM_COLOR, duration);
        cam_anim_color(static_cast<Camera *>(obj), type, color, duration, start_time);
    }
}

void SetSize(void *obj, vect_f size)
{
    CHECK_KIND(obj, KIND_TILE);
    check_tile_resize(SITE, static_cast<Tile *>(obj), size, "size");
    tile_set_size(static_cast<Tile *>(obj), size);
}

void AnimateSize(void *obj, uint8_t type, vect_f end, float duration, float start_time)
{
    CHECK_KIND(obj, KIND_TILE);
    check_tile_resize(SITE, static_cast<Tile *>(obj), end, "end");
    check_anim(SITE, type, PROP_MODES_TILE_SIZE, duration);
    // The sign is dropped because a negative size would mark the tile as following its frame: an
    // end of (-32, 20) animates to (32, 20). SetSize passes the size on with its sign.
    tile_anim_size(static_cast<Tile *>(obj), type, size_magnitude(end), duration, start_time);
}

void AnimateSizeCentered(void *obj, uint8_t type, vect_f end, float duration, float start_time)
{
    CHECK(KIND_TILE, obj);
    check_tile_resize(SITE, static_cast<Tile *>(obj), end, "end");
    check_anim(SITE, type, PROP_MODES_TILE_SIZE, duration);
    tile_anim_size_centered(static_cast<Tile *>(obj), type, size_magnitude(end), duration,
                            start_time);
}

void SetAngle(Tile *t, vect_f pivot, float angle)
{
    CHECK(KIND_TILE, t);
    tile_set_angle(t, pivot, angle);
}

void AnimateAngle(Tile *t, uint8_t type, vect_f pivot, float angle, float duration,
                  float start_time)
{
    CHECK(KIND_TILE, t);
    check_anim(SITE, type, PROP_MODES_TILE_ANGLE, duration);
    tile_anim_angle(t, type, pivot, angle, duration, start_time);
}

void SetDepth(Tile *t, float depth)
{
    CHECK(KIND_TILE, t);
    t->depth = depth;
}

// ---- Shapes --------------------------------------------------------------------

void SetShape(Shape *s, BB bb)
{
    CHECK(KIND_SHAPE, s);
    ShapeDef def;
    // Replaces the whole rectangle; unlike NewShape, no offset is added.
    def.rect = bb;
    shape_set_def(s, def);
}

void AnimateShape(Shape *s, uint8_t type, BB end, float duration, float start_time)
{
    CHECK(KIND_SHAPE, s);
    check_anim(SITE, type, PROP_MODES_SHAPE_DEF, duration);
    ShapeDef def;
    def.rect = end;
    shape_anim_def(s, type, def, duration, start_time);
}

// ---- Timers, steps and activity --------------------------------------------------

void SetStep(void *obj, StepFunction sf, intptr_t data)
{
    Body *body = check_get_body(SITE, obj, "obj");
    // The final true marks the stored integer as a native function pointer. Script step functions
    // are stored in the same field as ids, with false.
    body_set_step(body, reinterpret_cast<intptr_t>(sf), data, true);
}

TimerPtr AddTimer(void *obj, float when, TimerFunction func, intptr_t data)
{
    check_timer_offset(SITE, when);
    // A timer without a function would be called through null when due.
    if (func == nullptr)
        C_assert_fail(__LINE__, "func", "Timer function missing.");
    Body *body = check_get_body(SITE, obj, "obj");
    // The second time check, after the one on the offset alone: the due time depends on the body's
    // clock, so the body must be resolved first.
    check_timer_due(SITE, body, when);
    // obj is stored as the owner beside the body. CancelTimer reads it back to find the body that
    // holds the timer.
    Timer *t =
        body_add_timer(body, obj, when, OBJTYPE_TIMER_C, reinterpret_cast<intptr_t>(func), data);
    // The id goes with the pointer because a timer record is used again after its timer has fired
    // or been cancelled; an old handle then no longer matches.
    return TimerPtr{OBJTYPE_TIMERPTR, t, t->timer_id};
}

void CancelTimer(TimerPtr *timer_ptr)
{
    // Makes cancelling a timer that has fired or was already cancelled a call without effect.
    if (!Alive(timer_ptr))
        return;
    // The owner's condition texts name a camera `cam`, a world `world`, a body `owner`.
    void *owner = timer_ptr->ptr->owner;
    const int tag = tag_of(owner);
    const char *name = tag == OBJTYPE_CAMERA ? "cam" : tag == OBJTYPE_WORLD ? "world" : "owner";
    body_cancel_timer(check_get_body(SITE, owner, name), timer_ptr->ptr);
    // Clears only the caller's handle. Other copies of it are turned away by the timer id.
    timer_ptr->ptr = nullptr;
}

// Tells whether something is active, not whether it exists: a paused world and a disabled camera
// give 0, and so do bodies, tiles and shapes, which reach the default branch.
int Alive(void *obj)
{
    switch (tag_of(obj)) {
    case OBJTYPE_WORLD: {
        World *world = static_cast<World *>(obj);
        CHECK(KIND_WORLD, world);
        return world->paused ? 0 : 1;
    }
    case OBJTYPE_TIMERPTR:
        return timerptr_alive(static_cast<TimerPtr *>(obj)) ? 1 : 0;
    case OBJTYPE_CAMERA: {
        Camera *cam = static_cast<Camera *>(obj);
        CHECK(KIND_CAMERA, cam);
        return cam->disabled ? 0 : 1;
    }
    default:
        return 0;
    }
}

// Pause and Resume: a camera is disabled or enabled, a world paused or resumed.
static void set_paused(void *obj, bool pause)
{
    if (CHECK_KIND(obj, KIND_CAMERA | KIND_WORLD) == KIND_CAMERA) {
        // Only the camera's flag changes, and its body keeps running. The script's Pause differs:
        // for a camera it pauses the body, while Enable and Disable set this flag.
        static_cast<Camera *>(obj)->disabled = pause ? 1 : 0;
        return;
    }
    world_set_paused(static_cast<World *>(obj), pause);
}

void Pause(void *obj)
{
    set_paused(obj, true);
}

void Resume(void *obj)
{
    set_paused(obj, false);
}

// ---- Device ----------------------------------------------------------------------

void StopAccelerometer(void)
{
    // No accelerometer on this platform.
}

int GetAccelerometerAxes(vect3d *values)
{
    (void)values; // no axes: left as they are
    // With 0 returned, values has not been written, so callers must not read it.
    return 0;
}
