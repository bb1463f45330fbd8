// The engine's operations as plain native functions, for native game code and
// for the script API's own use. Every failed check ends the program.
//
// The functions themselves, their value types and callbacks are declared once,
// in include/pomyl.h, which native games include; a definition here that
// drifted from it would not compile. This header adds what only the engine
// uses.
#pragma once

#include <cstdint>

#include "event.h"
#include "geometry.h"
#include "log.h"
#include "pomyl.h"
#include "shape.h"
#include "timer.h"

// ---- Failure form ------------------------------------------------------------

// Logs "[C] Assertion failed in src/eapi_C:LINE", then the error line
// "Assertion (COND) failed: DETAIL", and aborts.
void C_assert_fail(int line, const char *cond, const char *detail_fmt, ...)
    POMYL_PRINTF(3, 4) POMYL_NORETURN;

// ---- Motion --------------------------------------------------------------------

// The body behind a Body or Camera handle, checked once for a run of motion
// operations; *cam is the camera for a camera handle, else null.
Body *C_motion_body(void *obj, struct Camera **cam);
