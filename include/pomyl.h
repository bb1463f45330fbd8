// pomyl: the native interface for games written in C++.
//
// A native game links the engine library (libpomyl_engine.a) and its start-up
// (libpomyl_main.a, which holds main()), and defines GameStart(). The engine
// comes up exactly as for a script game (config.lua and eapi.lua in the game
// folder, the window, the script state), then calls GameStart() where a script
// game would run script/first.lua, and runs its frame loop until Quit() or the
// window is closed.
//
// Objects are handles: pointers to engine records that only the engine reads.
// Every function checks what it is given; a failed check ends the program with
// a "[C] Assertion failed in src/eapi_C:LINE" line and an "[ERROR] Assertion
// (CONDITION) failed: ..." line. Positions and sizes are in world units, y up;
// times in seconds of a body's time (its steps times its world's step length).
#ifndef POMYL_H
#define POMYL_H

#include <SDL.h>
#include <stdint.h>

#if defined(__GNUC__)
#define POMYL_API_NORETURN __attribute__((noreturn))
#else
#define POMYL_API_NORETURN
#endif

// ---- Value types ---------------------------------------------------------------

struct vect_i {
    int x, y;
};
struct vect_f {
    float x, y;
};
struct vect3d {
    float x, y, z;
};
// Integer box: left, right, bottom, top (world space: y up, so b < t; image
// pixels in NewSpriteList: t is the top row, so t < b).
struct BB {
    int l, r, b, t;
};

// ---- Handles (read only by the engine) ----------------------------------------

struct World;
struct Body;
struct Camera;
struct Tile;
struct Shape;
struct Group;
struct SpriteList;
struct Timer;
struct lua_State;

// A timer handle, held by value; Alive() tells whether its timer is still due.
struct TimerPtr {
    int objtype;
    Timer *ptr;
    unsigned timer_id;
};

// ---- Constants -------------------------------------------------------------------

// Animation types.
enum {
    ANIM_NONE = 0,            // the start value
    ANIM_CLAMP = 1,           // linear to the end, then stays there
    ANIM_CLAMP_EASEIN = 2,    // eased in, then stays at the end
    ANIM_CLAMP_EASEOUT = 3,   // eased out, then stays at the end
    ANIM_CLAMP_EASEINOUT = 4, // eased in and out, then stays at the end
    ANIM_LOOP = 5,            // linear, starting again after each pass
    ANIM_REVERSE_LOOP = 6,    // there and back, for ever
    ANIM_REVERSE_CLAMP = 7,   // there and back once
};

// Texture flags.
enum {
    TEXFLAG_FILTER = 1,    // linear filtering
    TEXFLAG_INTENSITY = 2, // one-channel image
};

// ---- Callbacks -----------------------------------------------------------------

// Keyboard: the key, 1 when pressed and 0 when released, the bound data word.
typedef void (*KeyHandler)(SDL_keysym key, int key_down, intptr_t callback_data);
// A body's step function, called every step of its world with the body.
typedef void (*StepFunction)(lua_State *L, void *obj, intptr_t data);
// A timer, called once with the object it was set on.
typedef void (*TimerFunction)(void *owner, intptr_t data);
// A collision: shapes A and B, 1 for a first contact (else 0), the box that
// would part them, the data word. A non-zero result silences the contact until
// the shapes part. On separation the call gets 0 and a null box (A or B null
// when destroyed).
typedef int (*CollisionFunc)(Shape *A, Shape *B, int new_contact, BB *resolve, intptr_t data);

// Index of a key in the key name table.
typedef int SDL_Scancode;

// ---- The game's entry ----------------------------------------------------------

// Defined by the game: builds its scene once the engine is up.
void GameStart(void);

// ---- Input -----------------------------------------------------------------------

// Binds a keyboard handler, replacing any other; null removes it.
void BindKeyboard(KeyHandler handler, intptr_t data);
// The key's name, "???" for a key without one.
const char *GetKeyName(SDL_Scancode scancode);
// The key of that name; an unknown name ends the program.
SDL_Scancode GetKeyFromName(const char *name);

// ---- Creating and destroying objects -----------------------------------------------

// A world stepping every `step` ms (1 to 999) over `area` (l < r, b < t), with
// a collision grid of cells of cellsz units; name has 1 to 19 characters.
World *NewWorld(const char *name, unsigned int step, BB area, unsigned int cellsz,
                unsigned int trace_skip);
// A body at pos under parent (a Body, or a Camera's or World's own body).
Body *NewBody(void *parent, vect_f pos);
// A camera into world at pos. size_arg (view size) and viewport_arg (window
// box, t < b) are optional: null takes the whole screen.
Camera *NewCamera(World *world, vect_f pos, const vect_i *size_arg, const BB *viewport_arg,
                  int sort);
// A rectangle shape (l < r, b < t) at offset on parent's body, in the
// collision group groupName (found or created; 1 to 29 characters, at most 19
// groups per world).
Shape *NewShape(void *parent, vect_f offset, BB rect, const char *groupName);
// A tile at offset on parent's body: size_arg gives its size, or (null) the
// sprite list's frames do; depth orders drawing (lower first).
Tile *NewTile(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
              float depth);
// NewTile centred on offset.
Tile *NewTileCentered(void *parent, vect_f offset, const vect_f *size_arg, SpriteList *spriteList,
                      float depth);
// The frames of image texname given as sub-image boxes in pixels (t the top
// row, so t < b), ended by a null pointer; none: the whole image. At most 100.
// Null when the image cannot be loaded.
SpriteList *NewSpriteList(const char *texname, unsigned int flags, const BB *first_subimage, ...);
// The image cut into touching cells of `size`, row by row from the top left:
// cells first, first + skip + 1, ...; total of them (0: to the end of the
// image), at most 200. The image must load.
SpriteList *ChopImage(const char *texname, unsigned int flags, vect_i size, unsigned int first,
                      unsigned int total, unsigned int skip);
// Frees a Tile, Body (not a world's or camera's own body) or Shape with what
// it owns; a World is destroyed at the end of the frame.
void Destroy(void *obj);
// Empties the game: frees unused textures, removes the input bindings and
// destroys every world.
void Clear(void);
// Ends the program with status 0.
void Quit(void) POMYL_API_NORETURN;

// ---- Finding objects -------------------------------------------------------------

// The world of a Body, Camera, World, Tile or Shape.
World *GetWorld(void *obj);
// The body of a Tile or Shape; a Body itself; a Camera's or World's own body.
Body *GetBody(void *obj);
// The body's time in seconds.
float GetTime(void *obj);
// The world's collision group of that name, or null (nothing is created).
Group *GetGroup(World *world, const char *name);
// The tile's sprite list, or null.
SpriteList *GetSpriteList(Tile *t);
// The first tile of GetBody(obj), or null; GetNextTile walks the rest.
Tile *GetFirstTile(void *obj);
Tile *GetNextTile(Tile *t);
// The image's size in pixels (it is loaded into the texture cache).
vect_i GetImageSize(const char *image, unsigned int flags);

// ---- Position and motion ---------------------------------------------------------

// Position relative to the parent: Body, Camera or Tile.
vect_f GetPos(void *obj);
// Sets the position of a Tile, Body, Camera or Shape (a Shape moves by pos).
void SetPos(void *obj, vect_f pos);
void SetPosX(void *obj, float x);
void SetPosY(void *obj, float y);
// A Tile's or Camera's position with pos as its centre.
void SetPosCentered(void *obj, vect_f pos);
// The absolute position of a Body or Camera.
vect_f GetAbsolutePos(void *obj);
// Animates a Tile's, Body's or Camera's position to `end` in `duration`
// seconds from start_time (bodies: ANIM_CLAMP to ANIM_LOOP).
void AnimatePos(void *obj, uint8_t type, vect_f end, float duration, float start_time);
// Velocity and acceleration of a Body or Camera, in units per second (per
// second squared). They move the body only under a step function that uses
// them (the engine's standard one, or the game's own).
vect_f GetVel(void *obj);
void SetVel(void *obj, vect_f vel);
vect_f GetAcc(void *obj);
void SetAcc(void *obj, vect_f acc);
void SetVelX(void *obj, float x);
void SetVelY(void *obj, float y);
void SetAccX(void *obj, float x);
void SetAccY(void *obj, float y);

// ---- Appearance ------------------------------------------------------------------

// The camera's zoom: above 0, kept within 0.1 to 100.9.
void SetZoom(Camera *cam, float zoom);
// Tile: its size (positive); Camera: its view size over its zoom; SpriteList:
// its largest frame.
vect_f GetSize(void *obj);
// A tile's size (both positive); AnimateSize animates it, AnimateSizeCentered
// too while keeping the tile's centre in place.
void SetSize(void *obj, vect_f size);
void AnimateSize(void *obj, uint8_t type, vect_f end, float duration, float start_time);
void AnimateSizeCentered(void *obj, uint8_t type, vect_f end, float duration, float start_time);
// Packed colour: red in the low byte, then green, blue, alpha. Tile: its
// colour; Camera: its background (0: none).
uint32_t GetColor(void *obj);
void SetColor(void *obj, uint32_t color);
void AnimateColor(void *obj, uint8_t type, uint32_t color, float duration, float start_time);
// Drawing order key of a tile: lower depths first.
void SetDepth(Tile *t, float depth);
// flip -1 asks; other values set (non-zero) or clear (0) the mirroring.
// Returns non-zero when mirrored.
int FlipX(Tile *t, int flip);
int FlipY(Tile *t, int flip);
// The tile's angle in radians, counter-clockwise about pivot.
float GetAngle(Tile *t);
void SetAngle(Tile *t, vect_f pivot, float angle);
void AnimateAngle(Tile *t, uint8_t type, vect_f pivot, float angle, float duration,
                  float start_time);
// Gives the tile a sprite list (null: none) and shows frame 0.
void SetSpriteList(Tile *t, SpriteList *sprite_list);
// Shows a frame of the tile's sprite list (it must be on the list).
void SetFrame(Tile *t, unsigned int frame_index);
// Shows a frame, clamped: below 0 the first, beyond the list the last.
void SetFrameClamp(Tile *t, int new_index);
// The frame shown now.
unsigned int GetFrame(Tile *t);
// Runs the frames first to last at FPS frames per second (negative: last to
// first); a pass lasts (frames - 1) / |FPS| seconds.
void Animate(Tile *t, uint8_t anim_type, float FPS, float start_time);
// Draws every enabled camera into the screen-sized texture `name`.
void DrawToTexture(const char *name, unsigned int flags);
// The texture cache's memory limit in megabytes.
void SetTextureMemoryLimit(unsigned int MB);

// ---- Shapes and collisions -------------------------------------------------------

// A rectangle shape's box relative to its body, set or animated (types 0,
// ANIM_CLAMP, ANIM_LOOP).
void SetShape(Shape *s, BB bb);
void AnimateShape(Shape *s, uint8_t type, BB end, float duration, float start_time);
// Up to max_shapes (at least 1) shapes of group group_name (null: any) at
// point, stored in shape_buf; returns how many.
unsigned SelectShapes(World *world, vect_i point, const char *group_name, Shape **shape_buf,
                      unsigned max_shapes);
// The first of them, or null.
Shape *SelectShape(World *world, vect_i point, const char *group_name);
// Calls cf for shapes of group A touching shapes of group B: on first contact,
// every step while touching when update is set, and on separation; higher
// priorities first. Null removes the handler. A pair is registered in one
// order only.
void Collide(World *w, const char *groupname_a, const char *groupname_b, CollisionFunc cf,
             int update, int priority, intptr_t data);

// ---- Timers, steps and activity ----------------------------------------------------

// The step function of the body of obj (null: none).
void SetStep(void *obj, StepFunction sf, intptr_t data);
// Calls func(obj, data) once, `when` seconds (at least 0) from now.
TimerPtr AddTimer(void *obj, float when, TimerFunction func, intptr_t data);
// Cancels the timer unless it has fired.
void CancelTimer(TimerPtr *timer_ptr);
// World: 1 unless paused. Camera: 1 unless disabled. TimerPtr: 1 while its
// timer is due (a dead handle is cleared). Anything else: 0.
int Alive(void *obj);
// Pauses (resumes) a World, or disables (enables) a Camera.
void Pause(void *obj);
void Resume(void *obj);

// ---- Asynchronous texture loading ----------------------------------------------------
// A worker thread decodes images; the game uploads them group by group with
// texasync_runsync, which calls each request's callback on the main thread
// after the texture is in the cache (texture name, flags, data).

typedef void (*TextureLoaded)(const char *filename, uint32_t flags, void *cb_data);
// Added to the callback's flags when the image could not be decoded (the
// error is logged, naming it; the texture is then not in the cache).
static const uint32_t TEXASYNC_FAILED = 0x80000000u;

// Starts the worker. Call once, before any request.
void texasync_thread_start(void);
// Requests decoding of an encoded image (img_size > 0 bytes, from malloc) as
// texture `filename` (1 to 127 characters). The engine owns the buffer from
// this call on. A name already in the texture cache needs no decoding; a name
// already requested keeps its task and takes this request's group, flags,
// callback and data. Group 0 means the callback's address.
void texasync_loadmem(const char *filename, uint32_t flags, void *img_data, uint32_t img_size,
                      uintptr_t group, TextureLoaded sync_cb, void *cb_data);
// The same, the worker reading the image file `filename`.
void texasync_load(const char *filename, uint32_t flags, uintptr_t group, TextureLoaded sync_cb,
                   void *cb_data);
// Uploads the finished requests of the groups listed (non-zero, ended by a 0,
// at most 10) and calls their callbacks. The worker holds back while two
// decoded images wait for this call.
void texasync_runsync(uintptr_t group, ...);
// Drops every request not yet handed over, without callbacks (one being
// decoded still finishes).
void texasync_clear(void);

// ---- Device --------------------------------------------------------------------

// No accelerometer on this platform: these do nothing and report no axes.
void StopAccelerometer(void);
int GetAccelerometerAxes(vect3d *values);

#endif // POMYL_H
