// Pictures of the virtual screen saved as PNG files: chosen frames of a run
// (POMYL_CAPTURE, POMYL_CAPTURE_FRAMES) and screenshots on a debug key.
#pragma once

#include <cstdint>

// Reads POMYL_CAPTURE=DIR and POMYL_CAPTURE_FRAMES=a,b,c (frame numbers as
// frame_count counts them, from 1). Both or neither must be set; anything
// else, a malformed list or a directory that cannot be made or written is
// refused with one log line and exit status 1. DIR is created when missing and taken relative to
// the directory the program was started in: call before changing directory.
void capture_from_env(void);
// 1 when frame `frame` is one of the frames to capture.
int capture_wanted(uint32_t frame);
// Asks for a screenshot of the next finished frame.
void capture_request_screenshot(void);
// Called after a frame is drawn, before it is shown: saves the frame when it
// is one of the captured ones (DIR/frame-NNNNNN.png) and the screenshot asked
// for (screenshots/screenshot-NNNN.png in the game folder, the folder made
// when missing, the first free number; its path is logged). A captured frame
// that cannot be written ends the program with one error line and status 1;
// a screenshot that cannot be written is logged as a warning.
void capture_frame_done(void);
// Reads the virtual screen's picture just drawn: screen_width x screen_height
// RGB bytes, top row first, into `rgb`.
void capture_read_picture(uint8_t *rgb);
// Saves the picture just drawn to `path`. Returns 0, or -1 with errno set.
int capture_save(const char *path);
// Forgets the capture settings and any pending screenshot.
void capture_reset(void);
