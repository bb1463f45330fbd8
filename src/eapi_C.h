// The engine's operations as plain native functions, for native game code and
// for the script API's own use. Every failed check ends the program.
#pragma once

#include <cstdint>

#include "event.h"
#include "geometry.h"
#include "log.h"
#include "shape.h"
#include "timer.h"

struct World;
struct Body;
struct Tile;
struct SpriteList;
struct Camera;
struct Group;
struct lua_State;
typedef void (*StepFunction)(lua_State *L, void *obj, intptr_t data);

// ---- Failure form ------------------------------------------------------------

// Logs "[C] Assertion failed in src/eapi_C:LINE", then the error line
// "Assertion (COND) failed: DETAIL", and aborts.
void C_assert_fail(int line, const char *cond, const char *detail_fmt, ...)
    POMYL_PRINTF(3, 4) POMYL_NORETURN;

// ---- Objects -------------------------------------------------------------------

// Defined by a native game, which links the engine's start-up (pomyl_main):
// called once the engine is up, where a script game runs script/first.lua.
void GameStart(void);

// The body behind a Body or Camera handle, checked once for a run of motion
// operations; *cam is the camera for a camera handle, else null.
Body *C_motion_body(void *obj, struct Camera **cam);
// The world of a Body, Camera, World, Tile or Shape handle.
World *GetWorld(void *obj);
// Ends the process with status 0 (no log line).
void Quit(void) POMYL_NORETURN;
// A tile on the body of parent (Body, Camera or World) at offset, sized by
// size_arg or, when that is null, by the sprite list's frames (a negative
// size); the sprite list is attached with SetSpriteList (null: none).
Tile *NewTile(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
              float depth);
// NewTile, then moved so that offset is the tile's centre.
Tile *NewTileCentered(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
                      float depth);
// Empties the game: frees the textures no request has used lately, removes
// the keyboard and joystick bindings and kills every world not yet marked;
// afterwards no body, camera, group, grid cell, collision or property record
// may be left.
void Clear(void);

// ---- Creating objects ----------------------------------------------------------

// A world stepping every `step` ms (1 to 999) over `area` (l < r, b < t) with
// grid cells of cellsz units; name has 1 to 19 characters.
World *NewWorld(const char *name, unsigned int step, BB area, unsigned int cellsz,
                unsigned int trace_skip);
// A body at pos under the body of parent (Body, Camera or World).
Body *NewBody(void *parent, vect_f pos);
// A camera into world; size and viewport are optional (null: absent), as in
// the script's NewCamera.
Camera *NewCamera(World *world, vect_f pos, const vect_i *size_arg, const BB *viewport_arg,
                  int sort);
// A rectangle shape (l < r, b < t) at offset on the body of parent, in the
// collision group groupName (found or created; 1 to 29 characters).
Shape *NewShape(void *parent, vect_f offset, BB rect, const char *groupName);
// Frees a Tile, Body (not a static or camera body) or Shape; kills a World.
void Destroy(void *obj);

// ---- Finding objects -----------------------------------------------------------

// The body of a Tile or Shape; a Body itself; a Camera's or World's own body.
Body *GetBody(void *obj);
// Body time in seconds: the body's steps times its world's step length.
float GetTime(void *obj);
// The world's group named name, or null; nothing is created.
Group *GetGroup(World *world, const char *name);
// The first tile of the body GetBody(obj) finds, or null; GetNextTile walks on.
Tile *GetFirstTile(void *obj);
Tile *GetNextTile(Tile *t);
// The image's size in pixels, loading it into the texture cache; it must load.
vect_i GetImageSize(const char *image, unsigned int flags);

// ---- Input, collisions and cameras ---------------------------------------------

// Binds a native keyboard handler, replacing any binding; null removes it.
void BindKeyboard(KeyHandler handler, intptr_t data);
// The key's name; "???" for a key without one.
const char *GetKeyName(SDL_Scancode scancode);
// The key of that name; an unknown name ends the program.
SDL_Scancode GetKeyFromName(const char *name);
// Up to max_shapes (at least 1) shapes of the world at point, of the group
// named group_name (null: any group), in the grid's lookup order; returns how
// many were stored in shape_buf. A point on a shape's edge is on the shape; a
// group the world does not know, or a point outside the world, finds none.
unsigned SelectShapes(World *world, vect_i point, const char *group_name, Shape **shape_buf,
                      unsigned max_shapes);
// The first shape SelectShapes finds, or null.
Shape *SelectShape(World *world, vect_i point, const char *group_name);
// Registers the native handler cf for shapes of group A touching shapes of
// group B (groups found or created by name); a null cf removes it. A pair
// whose reverse already has a handler entry is refused.
void Collide(World *w, const char *groupname_a, const char *groupname_b, CollisionFunc cf,
             int update, int priority, intptr_t data);

// ---- Position and motion -------------------------------------------------------

// Position relative to the parent: Body, Camera or Tile.
vect_f GetPos(void *obj);
// Sets the position: Tile, Body, Camera (kept inside its box) or Shape (a
// relative move by the rounded amount).
void SetPos(void *obj, vect_f pos);
void SetPosX(void *obj, float x);
void SetPosY(void *obj, float y);
// Sets the position of a Tile or Camera so that pos is its centre.
void SetPosCentered(void *obj, vect_f pos);
// Absolute position of a Body or Camera.
vect_f GetAbsolutePos(void *obj);
// Velocity and acceleration of a Body or a Camera's body. The setters only
// store the vector; they never install a step function.
// Animates the position of a Tile, or of a Body or Camera (types ANIM_CLAMP to
// ANIM_LOOP; not a world's static body).
void AnimatePos(void *obj, uint8_t type, vect_f end, float duration, float start_time);
vect_f GetVel(void *obj);
void SetVel(void *obj, vect_f vel);
vect_f GetAcc(void *obj);
void SetAcc(void *obj, vect_f acc);
void SetVelX(void *obj, float x);
void SetVelY(void *obj, float y);
void SetAccX(void *obj, float x);
void SetAccY(void *obj, float y);

// ---- Appearance ----------------------------------------------------------------

// Tile: its size with the signs dropped (its largest frame's size when sized
// from its sprite list); Camera: its size divided by its zoom; SpriteList: its
// largest frame.
vect_f GetSize(void *obj);
// Gives the tile a sprite list (null: none), mirrored as the tile's flips say,
// and shows frame 0; a tile without a positive size takes the negated size of
// the list's largest frame.
void SetSpriteList(Tile *t, SpriteList *sprite_list);

// The camera's zoom: above 0, kept within 0.1 to 100.9.
void SetZoom(Camera *cam, float zoom);
// The tile's angle in radians (not checked).
float GetAngle(Tile *t);
// The texture cache's memory limit in megabytes.
void SetTextureMemoryLimit(unsigned int MB);

// ---- Sprite lists and frames ---------------------------------------------------

// The sprite list of image texname (flags: TextureFlags) with one frame per
// sub-image, given as box pointers {l, r, b, t} in image pixels (t the top
// row, so b > t) and ended by a null pointer; at most 100. Without sub-images
// one frame covers the whole image. Null when the image cannot be loaded.
SpriteList *NewSpriteList(const char *texname, unsigned int flags, const BB *first_subimage, ...);
// The image cut into cells of `size` (touching, numbered row by row from the
// top left): cells first, first + skip + 1, ..., total of them (0: to the end
// of the image); at most 200. The image must load.
SpriteList *ChopImage(const char *texname, unsigned int flags, vect_i size, unsigned int first,
                      unsigned int total, unsigned int skip);
// The tile's sprite list, or null.
SpriteList *GetSpriteList(Tile *t);
// flip -1 only asks; otherwise sets (non-zero) or clears (0) TILE_FLIP_X (or
// TILE_FLIP_Y), mirroring the tile's frames when that changes the flag.
// Returns the flag's bit: non-zero when flipped.
int FlipX(Tile *t, int flip);
int FlipY(Tile *t, int flip);
// Shows frame frame_index of the tile's sprite list (a frame animation ends).
void SetFrame(Tile *t, unsigned int frame_index);
// Shows frame new_index, clamped: a negative index shows frame 0, one beyond
// the list its last frame; a tile without a sprite list takes only negative ones.
void SetFrameClamp(Tile *t, int new_index);
// The frame shown now (following a running frame animation).
unsigned int GetFrame(Tile *t);
// Runs the tile's frames at FPS frames per second from the first to the last
// (negative FPS: backwards), a pass lasting (frames - 1) / |FPS| seconds; a
// positive start_time s makes a new pass begin s seconds from now.
void Animate(Tile *t, uint8_t anim_type, float FPS, float start_time);
// Draws every enabled camera into the texture `name` (screen-sized; flags:
// TextureFlags), available afterwards through the texture cache by that
// name. Needs framebuffer objects.
void DrawToTexture(const char *name, unsigned int flags);

// ---- Colour, size, angle and depth ---------------------------------------------

// A tile's current colour (packed; following a running animation).
uint32_t GetColor(void *obj);
// Tile: its colour, ending a running colour animation. Camera: its background
// colour; 0 removes the background.
void SetColor(void *obj, uint32_t color);
// Animates a tile's colour or a camera's background from its current colour.
void AnimateColor(void *obj, uint8_t type, uint32_t color, float duration, float start_time);
// A tile's size, positive in both components; ends a running size animation.
void SetSize(void *obj, vect_f size);
// Animates a tile's size to `end` (positive in both components); a tile drawn
// at its frames' sizes starts from its largest frame's size.
void AnimateSize(void *obj, uint8_t type, vect_f end, float duration, float start_time);
// AnimateSize with a position animation that keeps the tile's centre in place.
void AnimateSizeCentered(void *obj, uint8_t type, vect_f end, float duration, float start_time);
// Turns a tile by angle radians (counter-clockwise) about pivot, relative to
// its body; angle 0 about (0, 0) is no rotation.
void SetAngle(Tile *t, vect_f pivot, float angle);
// Animates a tile's angle to `angle` about pivot.
void AnimateAngle(Tile *t, uint8_t type, vect_f pivot, float angle, float duration,
                  float start_time);
// A tile's drawing order key: lower depths are drawn first.
void SetDepth(Tile *t, float depth);

// ---- Shapes --------------------------------------------------------------------

// A rectangle shape's box relative to its body.
void SetShape(Shape *s, BB bb);
// Animates it to `end` (types 0, ANIM_CLAMP, ANIM_LOOP).
void AnimateShape(Shape *s, uint8_t type, BB end, float duration, float start_time);

// ---- Timers, steps and activity --------------------------------------------------

// The native step function sf (null: none) of the body of obj.
void SetStep(void *obj, StepFunction sf, intptr_t data);
// Calls func(obj, data) `when` seconds (at least 0) of obj's body time from now.
TimerPtr AddTimer(void *obj, float when, TimerFunction func, intptr_t data);
// Cancels the timer if it has not fired; the handle's timer is cleared.
void CancelTimer(TimerPtr *timer_ptr);
// World: not paused. Camera: enabled. TimerPtr: still to fire (a dead handle
// is cleared to zeros). Anything else: 0.
int Alive(void *obj);
// A Camera is disabled (enabled); a World paused (resumed). Nothing else.
void Pause(void *obj);
void Resume(void *obj);

// ---- Device ----------------------------------------------------------------------

// No accelerometer on this platform: nothing happens, and no axes are read.
void StopAccelerometer(void);
int GetAccelerometerAxes(vect3d *values);
