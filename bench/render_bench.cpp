// Renderer benchmark: N moving tiles on one body, drawn by real frames into
// an 800 x 600 window showing an 800 x 600 picture, as the game binary does
// it (straight into the window when it can take the frame, else through the
// main framebuffer and its presentation). Prints the time per frame (update +
// drawing + presentation).
//
// usage: pomyl_render_bench tiles N [warmup] [frames] [size]
//        pomyl_render_bench rects N [warmup] [frames] [rot10|norot]
//        add --phases (last) to finish GL after each phase and print where
//        the frame's time goes (this changes the total slightly);
//        --window=WxH opens a window of another size, so that the picture
//        is scaled into it (letterbox or pillarbox when the shapes differ);
//        --blend-always draws opaque tiles blended too, as the renderer did
//        before it drew them with blending off (same picture, for comparing).
//
//   tiles: N textured size x size tiles (default 32) of one texture;
//   rects: N untextured 32 x 32 tiles of random colours, every tenth rotated
//          (its angle changes every frame) in mode rot10.
// Every tile moves by its velocity times a fixed 1/60 s per frame and bounces
// off the picture's edges.
#include <SDL.h>
#include <SDL_opengl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_engine_setup.h"
#include "bench_script_state.h"
#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "gameloop.h"
#include "init.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "render.h"
#include "spritelist.h"
#include "texture.h"
#include "tile.h"
#include "util_lua.h"
#include "window.h"
#include "world.h"

namespace
{

using clock_type = std::chrono::steady_clock;

constexpr int SCREEN_W = 800, SCREEN_H = 600;
constexpr float DT = 1.0f / 60.0f;
constexpr float TWO_PI = 6.283f;

struct Options {
    bool textured = true;
    int n = 1000;
    int warmup = 60;
    int frames = 300;
    int size = 32;
    bool rot10 = true;
    bool phases = false;
    bool present_nearest = false;
    bool blend_always = false;
    int window_w = SCREEN_W, window_h = SCREEN_H; // --window=WxH
};

// One moving tile as the scene keeps it.
struct Mover {
    Tile *tile;
    float x, y, vx, vy;
    float angle, spin;
    bool rotated;
};

double uniform01(void)
{
    return static_cast<double>(rand_eglibc()) / 2147483648.0;
}

int uniform_int(int lo, int hi)
{
    return lo + static_cast<int>(uniform01() * (hi - lo + 1));
}

[[noreturn]] void usage(void)
{
    fprintf(stderr,
            "usage: pomyl_render_bench tiles N [warmup] [frames] [size] [--options]\n"
            "       pomyl_render_bench rects N [warmup] [frames] [rot10|norot] [--options]\n"
            "options: --phases --present-nearest --blend-always --window=WxH\n");
    exit(2);
}

int positive_arg(const char *text)
{
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end != '\0' || v < 0 || v > 10000000)
        usage();
    return static_cast<int>(v);
}

Options parse_args(int argc, char **argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    while (!args.empty() && args.back().compare(0, 2, "--") == 0) {
        if (args.back() == "--phases")
            o.phases = true;
        else if (args.back() == "--present-nearest")
            o.present_nearest = true;
        else if (args.back() == "--blend-always")
            o.blend_always = true;
        else if (sscanf(args.back().c_str(), "--window=%dx%d", &o.window_w, &o.window_h) != 2 ||
                 o.window_w < 1 || o.window_h < 1 || o.window_w > 8192 || o.window_h > 8192)
            usage();
        args.pop_back();
    }
    if (args.size() < 2 || args.size() > 5)
        usage();
    if (args[0] == "tiles")
        o.textured = true;
    else if (args[0] == "rects")
        o.textured = false;
    else
        usage();
    o.n = positive_arg(args[1].c_str());
    if (args.size() > 2)
        o.warmup = positive_arg(args[2].c_str());
    if (args.size() > 3)
        o.frames = positive_arg(args[3].c_str());
    if (o.frames == 0)
        usage();
    if (args.size() > 4) {
        if (o.textured) {
            o.size = positive_arg(args[4].c_str());
            if (o.size < 1 || o.size > 256)
                usage();
        } else if (args[4] == "rot10" || args[4] == "norot") {
            o.rot10 = args[4] == "rot10";
        } else {
            usage();
        }
    }
    if (!o.textured)
        o.size = 32;
    return o;
}

// Engine settings for an 800 x 600 picture in a window of the given size, and
// pools for n tiles.
void setup_engine(int n, int window_w, int window_h)
{
    bench_engine_setup(SCREEN_W, SCREEN_H, static_cast<unsigned>(n), 8);
    config.window_width = static_cast<unsigned>(window_w);
    config.window_height = static_cast<unsigned>(window_h);
}

// A size x size disc shaded from the centre outwards, written as a BMP into a
// scratch folder and loaded through the texture cache (nearest filtering).
Texture *make_texture(int size, std::string *dir)
{
    char tmpl[] = "/tmp/pomyl_render_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        fatal_error("render bench: no scratch folder");
    *dir = tmpl;
    std::string path = *dir + "/disc.bmp";
    SDL_Surface *s =
        SDL_CreateRGBSurface(SDL_SWSURFACE, size, size, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    const float c = (size - 1) / 2.0f;
    for (int y = 0; y < size; y++) {
        uint8_t *row = static_cast<uint8_t *>(s->pixels) + y * s->pitch;
        for (int x = 0; x < size; x++) {
            float dx = x - c, dy = y - c;
            float dist = std::sqrt(dx * dx + dy * dy);
            float k = dist > c ? 0.0f : 1.0f - dist / (size * 0.625f);
            row[x * 3 + 0] = static_cast<uint8_t>(255 * 1.0f * k);
            row[x * 3 + 1] = static_cast<uint8_t>(255 * 0.8f * k);
            row[x * 3 + 2] = static_cast<uint8_t>(255 * 0.3f * k);
        }
    }
    if (SDL_SaveBMP(s, path.c_str()) != 0)
        fatal_error("render bench: %s", SDL_GetError());
    SDL_FreeSurface(s);
    Texture *tex = texture_load(path.c_str(), 0);
    if (tex == nullptr || tex->id == 0)
        fatal_error("render bench: texture not loaded");
    return tex;
}

std::vector<Mover> make_scene(const Options &o, Body *body, SpriteList *sl)
{
    std::vector<Mover> m(static_cast<size_t>(o.n));
    const float S = static_cast<float>(o.size);
    for (int i = 0; i < o.n; i++) {
        Mover &s = m[static_cast<size_t>(i)];
        s.x = static_cast<float>(uniform01() * (SCREEN_W - S));
        s.y = static_cast<float>(uniform01() * (SCREEN_H - S));
        s.vx = static_cast<float>(uniform_int(-120, 120));
        s.vy = static_cast<float>(uniform_int(-120, 120));
        s.tile = tile_new(body, vect_f{s.x, s.y}, vect_f{S, S}, 0.0f, 0);
        if (sl != nullptr) {
            s.tile->sprite_list = sl;
        } else {
            float r = static_cast<float>(uniform01()), g = static_cast<float>(uniform01()),
                  b = static_cast<float>(uniform01());
            tile_set_color(s.tile, color_32bit(r, g, b, 1.0f));
            s.angle = static_cast<float>(uniform01()) * TWO_PI;
            s.spin = static_cast<float>(uniform01()) * 4.0f - 2.0f;
            s.rotated = o.rot10 && (i + 1) % 10 == 0;
        }
    }
    return m;
}

// One step of every tile's movement, handed to the engine's tiles.
void update(std::vector<Mover> &movers, float S)
{
    for (Mover &s : movers) {
        float x = s.x + s.vx * DT, y = s.y + s.vy * DT;
        if (x < 0 || x > SCREEN_W - S) {
            s.vx = -s.vx;
            x = s.x;
        }
        if (y < 0 || y > SCREEN_H - S) {
            s.vy = -s.vy;
            y = s.y;
        }
        s.x = x;
        s.y = y;
        tile_set_pos(s.tile, vect_f{x, y});
        if (s.rotated) {
            s.angle += s.spin * DT;
            tile_set_angle(s.tile, vect_f{x + S / 2, y + S / 2}, s.angle);
        }
    }
}

double ms_between(clock_type::time_point a, clock_type::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Summary {
    double mean, median, p95, min, max;
};

Summary summarize(std::vector<double> t)
{
    Summary s{};
    size_t n = t.size();
    if (n == 0)
        return s;
    double sum = 0;
    for (double v : t)
        sum += v;
    std::sort(t.begin(), t.end());
    s.mean = sum / static_cast<double>(n);
    s.median = n % 2 == 1 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    s.p95 =
        t[std::max<size_t>(1, static_cast<size_t>(std::floor(static_cast<double>(n) * 0.95))) - 1];
    s.min = t.front();
    s.max = t.back();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    Options o = parse_args(argc, argv);
    // The engine's log is for start-up trouble only; the figures go to stdout.
    log_open(nullptr);
    srand_eglibc(42);
    setup_engine(o.n, o.window_w, o.window_h);
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        fatal_error("[SDL_Init] %s.", SDL_GetError());
    atexit(SDL_Quit);
    lua_State *L = bench_script_state();

    create_window();
    init_drawing_state();
    init_main_framebuffer();
    if (o.present_nearest && main_framebuffer != 0) {
        // Experiment: the picture is shown 1:1, so nearest sampling shows the
        // same pixels as the linear filtering the engine sets up.
        texture_bind_id(mainfb_texture_id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        texture_bind(nullptr);
    }
    render_unblended_opaque = !o.blend_always;
    gameloop_reset();
    gameloop_fixed_ticks(16);
    printf("INFO renderer=%s version=%s fbo=%d direct=%d\n",
           reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
           reinterpret_cast<const char *>(glGetString(GL_VERSION)), main_framebuffer != 0,
           mainfb_direct);

    // World coordinates (0, 0) .. (800, 600) fill the picture.
    World *world = world_new("bench", 16, BB{0, SCREEN_W, 0, SCREEN_H}, 64, 0);
    cam_create(world, vect_i{SCREEN_W, SCREEN_H}, BB{0, SCREEN_W, SCREEN_H, 0},
               vect_f{SCREEN_W / 2.0f, SCREEN_H / 2.0f}, 0);
    Body *body = body_new(&world->static_body, vect_f{0, 0}, 0);

    std::string dir;
    SpriteList *sl = nullptr;
    if (o.textured) {
        Texture *tex = make_texture(o.size, &dir);
        const int16_t S = static_cast<int16_t>(o.size);
        TexFrag whole = {0, S, S, 0};
        sl = spritelist_new(tex, &whole, 1);
    }
    std::vector<Mover> movers = make_scene(o, body, sl);
    const float S = static_cast<float>(o.size);

    // Phases: update, frame loop (drawing into the main framebuffer),
    // presentation into the window, buffer swap.
    enum { PH_UPDATE, PH_DRAW, PH_PRESENT, PH_SWAP, PH_COUNT };
    std::vector<double> times, phase[PH_COUNT];
    times.reserve(static_cast<size_t>(o.frames));
    clock_type::time_point wall0{};
    for (int frame = 0; frame < o.warmup + o.frames; frame++) {
        if (frame == o.warmup)
            wall0 = clock_type::now();
        clock_type::time_point t[PH_COUNT + 1];
        t[0] = clock_type::now();
        update(movers, S);
        t[1] = clock_type::now();
        bind_main_framebuffer();
        run_game(L);
        if (o.phases)
            glFinish();
        t[2] = clock_type::now();
        draw_main_framebuffer();
        if (o.phases)
            glFinish();
        t[3] = clock_type::now();
        SDL_GL_SwapBuffers();
        t[4] = clock_type::now();
        if (frame >= o.warmup) {
            times.push_back(ms_between(t[0], t[4]));
            for (int p = 0; p < PH_COUNT; p++)
                phase[p].push_back(ms_between(t[p], t[p + 1]));
        }
    }
    double wall = ms_between(wall0, clock_type::now()) / 1000.0;

    Summary s = summarize(times);
    const char *bench = o.textured ? "tiles" : "rects";
    printf("RESULT bench=%s size=%d rot=%d n=%d frames=%d mean_ms=%.3f median_ms=%.3f "
           "p95_ms=%.3f min_ms=%.3f max_ms=%.3f fps=%.1f\n",
           bench, o.size, o.textured ? 0 : (o.rot10 ? 10 : 0), o.n, o.frames, s.mean, s.median,
           s.p95, s.min, s.max, o.frames / wall);
    if (o.phases) {
        const char *names[PH_COUNT] = {"update", "draw", "present", "swap"};
        printf("PHASES bench=%s size=%d n=%d", bench, o.size, o.n);
        for (int p = 0; p < PH_COUNT; p++)
            printf(" %s_ms=%.3f", names[p], summarize(phase[p]).median);
        printf("\n");
    }
    fflush(stdout);

    texture_free_all();
    lua_close(L);
    if (!dir.empty()) {
        std::string file = dir + "/disc.bmp";
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
