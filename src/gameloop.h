// The frame loop's shared state: engine time and the camera list.
#pragma once

#include <cstdint>

struct Camera;

// Engine time in milliseconds; starts at 0 and only the frame loop advances it.
extern uint64_t game_time;
// First camera of the ordered camera list (ascending sort key).
extern Camera *cam_list;
// The camera the debug overlay draws for, or null. May name a destroyed
// camera's zeroed record: check its tag before use.
extern Camera *debug_cam;
