// Texture cache and texturing state.
#include "texture.h"

#include "log.h"

// ---- Module state -----------------------------------------------------------

// GL name bound to GL_TEXTURE_2D; 0 means texturing is off (GL_TEXTURE_2D and
// the texture-coordinate array disabled).
static GLuint bound_texture;

// ---- Texturing state --------------------------------------------------------

static void enable_texturing(void)
{
    ENGINE_CHECK(bound_texture == 0);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

static void disable_texturing(void)
{
    ENGINE_CHECK(bound_texture != 0);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    bound_texture = 0;
}

static void bind_texture_id(GLuint id)
{
    ENGINE_CHECK(id != 0);
    if (bound_texture == 0)
        enable_texturing();
    glBindTexture(GL_TEXTURE_2D, id);
    bound_texture = id;
}

void texture_bind_id(GLuint id)
{
    if (id == 0) {
        if (bound_texture != 0)
            disable_texturing();
    } else if (id != bound_texture) {
        bind_texture_id(id);
    }
}
