// Scene renderer and debug overlay.
//
// Placeholder: the frame clears the picture; camera drawing and the overlay
// are not built yet.
#include "render.h"

#include <SDL_opengl.h>

int drawBodies, drawShapeBBs, drawGrid, outsideView, drawShapes, drawTileBBs;
int height_offset;
int blend_mode_current = -1;

void render_clear(void)
{
    glClear(GL_COLOR_BUFFER_BIT);
}

void render(Camera *) {}
void render_to_framebuffer(Camera *) {}
void render_debug(Camera *) {}
