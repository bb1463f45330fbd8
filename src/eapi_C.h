// The engine's operations as plain native functions, for native game code and
// for the script API's own use. Every failed check ends the program.
#pragma once

#include "geometry.h"

struct World;
struct Body;

// ---- Failure form ------------------------------------------------------------

// Logs "[C] Assertion failed in src/eapi_C:LINE", then the error line
// "Assertion (COND) failed: DETAIL", and aborts.
void C_assert_fail(int line, const char *cond, const char *detail_fmt, ...) POMYL_PRINTF(3, 4)
    POMYL_NORETURN;

// ---- Objects -------------------------------------------------------------------

// The body that owns timers, steps and tiles for a Body, Camera or World handle.
Body *C_get_body(void *obj);
// The body behind a Body or Camera handle, checked once for a run of motion
// operations; *cam is the camera for a camera handle, else null.
Body *C_motion_body(void *obj, struct Camera **cam);
// The world of a Body, Camera, World, Tile or Shape handle.
World *GetWorld(void *obj);
// Ends the process with status 0 (no log line).
void Quit(void);

// ---- Position and motion -------------------------------------------------------

// Position relative to the parent: Body, Camera or Tile.
vect_f GetPos(void *obj);
// Sets the position: Tile, Body, Camera (kept inside its box) or Shape (a
// relative move by the rounded amount).
void SetPos(void *obj, vect_f pos);
void SetPosX(void *obj, float x);
void SetPosY(void *obj, float y);
// Velocity and acceleration of a Body or a Camera's body. The setters only
// store the vector; they never install a step function.
vect_f GetVel(void *obj);
void SetVel(void *obj, vect_f vel);
vect_f GetAcc(void *obj);
void SetAcc(void *obj, vect_f acc);
void SetVelX(void *obj, float x);
void SetVelY(void *obj, float y);
void SetAccX(void *obj, float x);
void SetAccY(void *obj, float y);
