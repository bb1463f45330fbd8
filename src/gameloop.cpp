// The frame loop: engine time, world stepping and drawing, once per frame.
#include "gameloop.h"

// ---- Module state ----------------------------------------------------------

uint64_t game_time;
Camera *cam_list;
Camera *debug_cam;
