// The debug screens' drawing calls over the virtual screen.
#include "hud.h"

#include <SDL_opengl.h>

#include "config_Lua.h"
#include "font.h"
#include "render.h"
#include "texture.h"
#include "window.h"

// ---- Public functions --------------------------------------------------------

void hud_begin(void)
{
    const int w = static_cast<int>(config.screen_width);
    const int h = static_cast<int>(config.screen_height);
    // With no off-screen framebuffer (main_framebuffer is 0) the viewport starts height_offset
    // pixels up the window instead of at 0.
    glViewport(0, main_framebuffer != 0 ? 0 : height_offset, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1); // one unit per pixel, y down
    glMatrixMode(GL_MODELVIEW);
    // Saved here and popped by hud_end, so the two calls must come in pairs. The projection is
    // replaced without being saved.
    glPushMatrix();
    glLoadIdentity();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void hud_end(void)
{
    // glPopMatrix works on the selected stack, so the one hud_begin pushed is selected first.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    blend_mode_current = -1; // the next tile sets its own
}

void hud_rect(float x, float y, float w, float h, uint32_t color)
{
    texture_bind(nullptr);
    // One colour serves all four corners; an enabled colour array would take precedence over
    // glColor4ub.
    glDisableClientState(GL_COLOR_ARRAY);
    // The high byte is alpha: 0x80FF0000 gives red 0, green 0, blue 255 and alpha 128.
    glColor4ub(static_cast<GLubyte>(color), static_cast<GLubyte>(color >> 8),
               static_cast<GLubyte>(color >> 16), static_cast<GLubyte>(color >> 24));
    const float v[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
    glVertexPointer(2, GL_FLOAT, 0, v);
    glDrawArrays(GL_QUADS, 0, 4);
    glEnableClientState(GL_COLOR_ARRAY);
}

void hud_text(float x, float y, const char *text, uint32_t color)
{
    font_draw_text(x, y, text, 1, color);
}
