// The window: its OpenGL context and extension entry points, the drawing state
// every drawing module relies on, and the main framebuffer frames are drawn in.
#include "window.h"

#include <SDL.h>

#include "config_Lua.h"
#include "log.h"
#include "misc.h"
#include "render.h"
#include "texture.h"

// ---- Module state ----------------------------------------------------------

PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffers;
PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebuffer;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2D;
PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffers;

GLuint main_framebuffer;
GLuint mainfb_texture_id;
float mainfb_texture_s, mainfb_texture_t;
int mainfb_direct;

// ---- Helpers ---------------------------------------------------------------

static SDL_Surface *set_video_mode(int w, int h, int fullscreen)
{
    log_msg("Attempting to set %dx%d fullscreen=%d", w, h, fullscreen);
    Uint32 flags = SDL_HWSURFACE | SDL_OPENGL | SDL_DOUBLEBUF;
    if (fullscreen)
        flags |= SDL_FULLSCREEN;
    // Alpha bits let frames be drawn straight into the window (window.h); a
    // display that has no such visual refuses the mode, so the same mode is
    // asked for once more without them.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_Surface *surface = SDL_SetVideoMode(w, h, 0, flags);
    if (surface == nullptr) {
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        surface = SDL_SetVideoMode(w, h, 0, flags);
    }
    if (surface == nullptr) {
        log_err("SDL_SetVideoMode() failed: %s", SDL_GetError());
        return nullptr;
    }
    config.window_width = static_cast<unsigned>(w);
    config.window_height = static_cast<unsigned>(h);
    calculate_screen_dimensions();
    config.fullscreen = fullscreen;
    return surface;
}

// A driver string; without a context there is none to show.
static const char *gl_string(GLenum name)
{
    const GLubyte *s = glGetString(name);
    return s != nullptr ? reinterpret_cast<const char *>(s) : "(none)";
}

template <typename Proc> static void get_proc(Proc *proc, const char *name)
{
    *proc = reinterpret_cast<Proc>(SDL_GL_GetProcAddress(name));
}

// Logs the context's properties and fetches the framebuffer-object and mipmap
// entry points. Returns 1 when framebuffer objects are supported.
static int set_gl_extensions(void)
{
    // A refused mode may leave no context and the GL library not loaded: the
    // media layer's attribute queries would then call through a null pointer.
    if (SDL_GetVideoSurface() == nullptr)
        return 0;
    int r = 0, g = 0, b = 0, a = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
    log_msg("OpenGL platform: %s, %s, %s", gl_string(GL_RENDERER), gl_string(GL_VENDOR),
            gl_string(GL_VERSION));
    log_msg("Frambuffer component sizes (RGBA): %d %d %d %d", r, g, b, a); // sic: the log's text
    if (a == 0)
        log_warn("Missing framebuffer alpha.");

    get_proc(&glGenerateMipmap, "glGenerateMipmapEXT");
    get_proc(&glGenFramebuffers, "glGenFramebuffersEXT");
    get_proc(&glBindFramebuffer, "glBindFramebufferEXT");
    get_proc(&glFramebufferTexture2D, "glFramebufferTexture2DEXT");
    get_proc(&glDeleteFramebuffers, "glDeleteFramebuffersEXT");
    ENGINE_CHECK((glGenFramebuffers && glBindFramebuffer && glFramebufferTexture2D &&
                  glDeleteFramebuffers) ||
                 (!glGenFramebuffers && !glBindFramebuffer && !glFramebufferTexture2D &&
                  !glDeleteFramebuffers));
    return glGenFramebuffers != nullptr;
}

// 1 when the bound framebuffer has 8 bits in each of red, green, blue and
// alpha: the format of the main framebuffer's texture.
static int has_rgba8(void)
{
    const GLenum names[4] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS};
    for (GLenum name : names) {
        GLint bits = 0;
        glGetIntegerv(name, &bits);
        if (bits != 8)
            return 0;
    }
    return 1;
}

// ---- Window ----------------------------------------------------------------

void calculate_screen_dimensions(void)
{
    float sa = static_cast<float>(config.screen_width) / static_cast<float>(config.screen_height);
    float wa = static_cast<float>(config.window_width) / static_cast<float>(config.window_height);
    if (sa > wa) { // the screen is wider than the window: bars above and below
        config.w_l = 0;
        config.w_r = 1;
        config.w_b = static_cast<float>((1.0 - static_cast<double>(wa) / sa) * 0.5);
        config.w_t = 1 - config.w_b;
    } else { // bars left and right (none for equal aspects)
        config.w_b = 0;
        config.w_t = 1;
        config.w_l = static_cast<float>((1.0 - static_cast<double>(sa) / wa) * 0.5);
        config.w_r = 1 - config.w_l;
    }
}

void create_window(void)
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const int expect_doublebuf = 1, expect_swap_control = 1;

    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    ENGINE_CHECK(info != nullptr);
    const int w = static_cast<int>(config.window_width);
    const int h = static_cast<int>(config.window_height);
    SDL_WM_SetCaption(config.name, config.name);

    const bool desktop = config.fullscreen && config.use_desktop;
    SDL_Surface *surface = desktop ? set_video_mode(info->current_w, info->current_h, 1)
                                   : set_video_mode(w, h, config.fullscreen);
    const bool first_failed = surface == nullptr;
    int fbo = set_gl_extensions();
    if (!fbo) {
        if (desktop) // the unscaled picture needs the configured size
            surface = set_video_mode(w, h, 1);
        else if (surface == nullptr)
            surface = set_video_mode(w, h, !config.fullscreen);
        height_offset = (h - static_cast<int>(config.screen_height)) / 2;
    } else if (surface == nullptr) {
        surface = set_video_mode(w, h, !config.fullscreen);
    }
    if (surface == nullptr)
        fatal_error("No more video modes to try.");
    // Without a context the first query could not see the driver: ask again
    // now that a mode is set, so a driver with framebuffer objects gets them.
    if (first_failed && !fbo && set_gl_extensions())
        height_offset = 0;

    int value = 0;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &value);
    if (value != expect_doublebuf)
        log_warn("Double buffer attribute: %i", value);
    value = 0;
    SDL_GL_GetAttribute(SDL_GL_SWAP_CONTROL, &value); // checked, never requested
    if (value != expect_swap_control)
        log_warn("Swap control attribute: %i", value);

    SDL_ShowCursor(SDL_DISABLE);
}

void init_drawing_state(void)
{
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    texture_bind(nullptr); // the texture bookkeeping agrees: texturing is off
    glClearColor(0, 0, 0, 1);
}

// ---- Main framebuffer ------------------------------------------------------

void init_main_framebuffer(void)
{
    if (glGenFramebuffers == nullptr)
        return;
    unsigned tw = nearest_pow2(config.screen_width);
    unsigned th = nearest_pow2(config.screen_height);
    mainfb_texture_s = static_cast<float>(config.screen_width) / static_cast<float>(tw);
    mainfb_texture_t = static_cast<float>(config.screen_height) / static_cast<float>(th);

    glGenTextures(1, &mainfb_texture_id);
    texture_bind_id(mainfb_texture_id);
    // A window of the picture's own size shows every texel on exactly one pixel:
    // nearest sampling gives that picture too, and costs the software rasteriser
    // far less per frame than linear sampling.
    const GLint filter =
        config.window_width == config.screen_width && config.window_height == config.screen_height
            ? GL_NEAREST
            : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(tw), static_cast<GLsizei>(th), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    glGenFramebuffers(1, &main_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, main_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                           mainfb_texture_id, 0);
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);

    const bool same_size =
        config.window_width == config.screen_width && config.window_height == config.screen_height;
    mainfb_direct = same_size && has_rgba8();
}

void bind_main_framebuffer(void)
{
    if (glGenFramebuffers == nullptr)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, mainfb_direct ? 0 : main_framebuffer);
}

void draw_main_framebuffer(void)
{
    if (glGenFramebuffers == nullptr || mainfb_direct)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    // The bars need clearing; a picture that fills the window covers every pixel.
    if (config.w_l != 0 || config.w_r != 1 || config.w_b != 0 || config.w_t != 1)
        glClear(GL_COLOR_BUFFER_BIT);
    texture_bind_id(mainfb_texture_id);

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glViewport(0, 0, static_cast<GLsizei>(config.window_width),
               static_cast<GLsizei>(config.window_height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1, 1, 1, 1);

    const float w = (config.w_r - config.w_l) / 2;
    const float h = (config.w_t - config.w_b) / 2;
    const float s = mainfb_texture_s, t = mainfb_texture_t;
    const GLfloat vertices[8] = {0.5f - w, 0.5f - h, 0.5f + w, 0.5f - h,
                                 0.5f - w, 0.5f + h, 0.5f + w, 0.5f + h};
    const GLfloat texcoords[8] = {0, 0, s, 0, 0, t, s, t};
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    glEnableClientState(GL_COLOR_ARRAY);
    glEnable(GL_BLEND);
}
