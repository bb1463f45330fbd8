// Asynchronous texture loading while a scene keeps drawing: 2000 moving
// 16 x 16 tiles in an 800 x 600 window, drawn by real frames as the game binary
// does, while 64 PNG images of 256 x 256 (made here, compressed with zlib) are
// loaded. Three ways, in turns within every round:
//   none:  no loading (the frame time to compare with);
//   async: all 64 requested at once from memory (texasync_loadmem), each frame
//          hands the finished ones over (texasync_runsync) and draws;
//   sync:  one image per frame decoded and uploaded on the main thread
//          (texture_preload from the same memory).
// Also timed: one image's upload alone (texture_preload_surface of a decoded
// image). Prints medians over the rounds of each figure.
//
// usage: pomyl_texasync_bench [rounds=5]
#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "bench_engine_setup.h"
#include "bench_script_state.h"
#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "gameloop.h"
#include "init.h"
#include "log.h"
#include "mem.h"
#include "render.h"
#include "spritelist.h"
#include "texture.h"
#include "texture_async.h"
#include "tile.h"
#include "window.h"
#include "world.h"

namespace
{

using clock_type = std::chrono::steady_clock;

constexpr int SCREEN_W = 800, SCREEN_H = 600;
constexpr int TILES = 2000, TILE = 16;
constexpr int IMAGES = 64, IMAGE = 256;
// Tiles move by this fixed step whatever a frame really took, so slow frames do not change the
// scene: at 120 units/s a tile moves 2 units a frame.
constexpr float DT = 1.0f / 60.0f;

double ms_since(clock_type::time_point a)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - a).count();
}

// Takes its argument by value, so sorting leaves the caller's times in frame order. An even count
// averages the two middle values ({3, 1, 10, 2} gives 2.5) and an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- PNG writing -----------------------------------------------------------------

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    // PNG numbers are big-endian, so the top byte goes first: 256 becomes 0, 0, 1, 0.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts the data alone, while the CRC covers type and data, which is why the two are
// joined in `body` first. Empty data is valid: IEND comes out as 12 bytes, a zero length, the type
// and the CRC.
void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A 256 x 256 RGBA PNG: smooth waves with some noise, different per seed.
std::vector<uint8_t> make_png(int seed)
{
    std::vector<uint8_t> raw;
    // Each row is one filter byte and 1024 bytes of pixels, 262400 bytes in all.
    raw.reserve(IMAGE * (IMAGE * 4 + 1));
    uint32_t r = 12345u + static_cast<uint32_t>(seed) * 7919u;
    for (int y = 0; y < IMAGE; y++) {
        raw.push_back(0); // no filter
        for (int x = 0; x < IMAGE; x++) {
            r = r * 1103515245u + 12345u;
            // The noise comes from the upper half of the generator because the low bits of such a
            // sequence repeat after a few steps. At 0..15 it keeps the waves between 28 and 243,
            // inside a byte.
            const int noise = static_cast<int>((r >> 16) & 15);
            raw.push_back(static_cast<uint8_t>(128 + 100 * std::sin((x + seed) * 0.05) + noise));
            raw.push_back(static_cast<uint8_t>(128 + 100 * std::cos((y - seed) * 0.04) + noise));
            // The cast wraps on purpose: 255 + 63 = 318 is stored as 62.
            raw.push_back(static_cast<uint8_t>((x ^ y) + seed));
            raw.push_back(255);
        }
    }
    std::vector<uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
    // `zlen` goes in as the room in `z` and comes back as the bytes used; the resize below cuts
    // the unused tail, which would otherwise end up in IDAT.
    uLongf zlen = static_cast<uLongf>(z.size());
    if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        fatal_error("texasync bench: compress2");
    z.resize(zlen);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, IMAGE);
    put32(ihdr, IMAGE);
    // With the two sizes these make up the 13 bytes IHDR must have; the zeros stand for deflate,
    // the standard filter method and no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// ---- The scene -------------------------------------------------------------------

struct Mover {
    Tile *tile;
    float x, y, vx, vy;
};

void setup_engine()
{
    bench_engine_setup(SCREEN_W, SCREEN_H, TILES, 1024);
}

std::vector<Mover> make_scene(Body *body)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, TILE, TILE, 32, 0x000000FF, 0x0000FF00,
                                          0x00FF0000, 0xFF000000);
    // Adding i changes the red byte and carries into green (i = 32 gives 0xFF308100), so alpha
    // stays 0xFF and every pixel is opaque.
    for (int i = 0; i < TILE * TILE; i++)
        static_cast<uint32_t *>(s->pixels)[i] = 0xFF3080E0u + static_cast<uint32_t>(i);
    Texture *tex = texture_preload_surface("bench-tile", 0, s);
    SDL_FreeSurface(s);
    TexFrag whole = {0, TILE, TILE, 0};
    SpriteList *sl = spritelist_new(tex, &whole, 1);
    std::vector<Mover> m(TILES);
    // A fixed seed, so that runs with the same C library draw the same layout. Tiles start wholly
    // inside the window and get speeds of -120..120 on each axis.
    srand(42);
    for (Mover &v : m) {
        v.x = static_cast<float>(rand() % (SCREEN_W - TILE));
        v.y = static_cast<float>(rand() % (SCREEN_H - TILE));
        v.vx = static_cast<float>(rand() % 241 - 120);
        v.vy = static_cast<float>(rand() % 241 - 120);
        v.tile = tile_new(body, vect_f{v.x, v.y}, vect_f{-1, -1}, 0, true);
        tile_set_sprite_list(v.tile, sl);
    }
    return m;
}

// Turns a tile after it has crossed an edge and does not clamp it, so it can be drawn up to about
// 2 units outside. From x = 783 with vx = 120 it steps to 785, past the limit of 784, and the next
// step takes it back to about 783.
void update(std::vector<Mover> &m)
{
    for (Mover &v : m) {
        v.x += v.vx * DT;
        v.y += v.vy * DT;
        if (v.x < 0 || v.x > SCREEN_W - TILE)
            v.vx = -v.vx;
        if (v.y < 0 || v.y > SCREEN_H - TILE)
            v.vy = -v.vy;
        tile_set_pos(v.tile, vect_f{v.x, v.y});
    }
}

// ---- Loading ---------------------------------------------------------------------

int loaded; // callbacks seen in this round

// The async loop in main runs until this count reaches IMAGES, so a failed decode goes to
// fatal_error and is not counted as a loaded image.
void on_loaded(const char *, uint32_t flags, void *)
{
    if (flags & TEXASYNC_FAILED)
        fatal_error("texasync bench: an image did not decode");
    loaded++;
}

// One frame: scene update, `work`, drawing, presentation. Returns its ms.
template <typename Work> double frame(lua_State *L, std::vector<Mover> &m, Work work)
{
    const clock_type::time_point t0 = clock_type::now();
    update(m);
    // Loading runs inside the timed span, so its cost shows up in the frame's time, as does any
    // wait in the buffer swap below.
    work();
    bind_main_framebuffer();
    run_game(L);
    draw_main_framebuffer();
    SDL_GL_SwapBuffers();
    return ms_since(t0);
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number makes atoi return 0, which is raised to 1; every round list then
    // has at least one entry.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    log_open(nullptr);
    setup_engine();
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        fatal_error("[SDL_Init] %s.", SDL_GetError());
    atexit(SDL_Quit);
    lua_State *L = bench_script_state();
    // The window has to exist before the scene is made: texture uploads and glGetString need a
    // current GL context.
    create_window();
    init_drawing_state();
    init_main_framebuffer();
    gameloop_reset();
    // Each frame advances the game clock by 16 ms, the step given to the world below, so the
    // stepping work does not depend on how long frames really take.
    gameloop_fixed_ticks(16);
    texture_limit(4096);
    texasync_thread_start();

    World *world = world_new("bench", 16, BB{0, SCREEN_W, 0, SCREEN_H}, 64, 0);
    cam_create(world, vect_i{SCREEN_W, SCREEN_H}, BB{0, SCREEN_W, SCREEN_H, 0},
               vect_f{SCREEN_W / 2.0f, SCREEN_H / 2.0f}, 0);
    std::vector<Mover> movers = make_scene(body_new(&world->static_body, vect_f{0, 0}, 0));

    // Compressed once, before anything is timed. The vectors must live through all rounds, since
    // the sync part and the upload test read them in place.
    std::vector<std::vector<uint8_t>> pngs;
    for (int i = 0; i < IMAGES; i++)
        pngs.push_back(make_png(i));
    printf("INFO renderer=%s images=%d png_bytes=%zu tiles=%d\n",
           reinterpret_cast<const char *>(glGetString(GL_RENDERER)), IMAGES, pngs[0].size(), TILES);

    for (int i = 0; i < 60; i++) // warm-up
        frame(L, movers, [] {});

    // One entry per round in each. The printed async maximum is therefore the median of the
    // rounds' slowest frames, not the slowest frame of the whole run.
    std::vector<double> r_none, r_async_med, r_async_max, r_async_frames, r_sync_med, r_sync_max,
        r_upload;
    for (int round = 0; round < rounds; round++) {
        // None.
        std::vector<double> t;
        for (int i = 0; i < 120; i++)
            t.push_back(frame(L, movers, [] {}));
        r_none.push_back(median(t));

        // Async: every request at once, then frames until all are handed over.
        t.clear();
        // Callbacks only add to the count, so without this reset the 64 left from the round before
        // would end the loop below at once.
        loaded = 0;
        for (int i = 0; i < IMAGES; i++) {
            // Round and index make the name new each time ("async-2-5"), so no image can be taken
            // for one loaded earlier.
            const std::string name = "async-" + std::to_string(round) + "-" + std::to_string(i);
            // The loader gets a copy and `pngs` stays untouched for the sync part. Copying and
            // requesting happen between frames, so no frame time includes them.
            void *buf = mem_alloc(static_cast<unsigned>(pngs[i].size()), "bench image");
            memcpy(buf, pngs[i].data(), pngs[i].size());
            texasync_loadmem(name.c_str(), 0, buf, static_cast<uint32_t>(pngs[i].size()), 1,
                             on_loaded, nullptr);
        }
        while (loaded < IMAGES)
            t.push_back(frame(L, movers, [] { texasync_runsync(1, 0); }));
        r_async_med.push_back(median(t));
        r_async_max.push_back(*std::max_element(t.begin(), t.end()));
        // The number of frames is a result too: it tells how long the images took to arrive,
        // counted in frames.
        r_async_frames.push_back(static_cast<double>(t.size()));

        // Sync: one image per frame, decoded and uploaded here.
        t.clear();
        for (int i = 0; i < IMAGES; i++) {
            const std::string name = "sync-" + std::to_string(round) + "-" + std::to_string(i);
            // Capturing by reference is fine here because frame() calls the work before it
            // returns.
            t.push_back(frame(L, movers, [&] {
                texture_preload(name.c_str(), 0, pngs[i].data(), static_cast<int>(pngs[i].size()));
            }));
        }
        r_sync_med.push_back(median(t));
        r_sync_max.push_back(*std::max_element(t.begin(), t.end()));

        // One upload alone.
        SDL_Surface *img =
            IMG_Load_RW(SDL_RWFromConstMem(pngs[0].data(), static_cast<int>(pngs[0].size())), 1);
        t.clear();
        // The same decoded surface is uploaded 16 times under new names, so decoding stays out of
        // the figure; it can be freed only after the loop.
        for (int i = 0; i < 16; i++) {
            const std::string name = "upload-" + std::to_string(round) + "-" + std::to_string(i);
            const clock_type::time_point t0 = clock_type::now();
            texture_preload_surface(name.c_str(), 0, img);
            // Waits until GL has carried out the upload; without it the time could cover no more
            // than queuing the command.
            glFinish();
            t.push_back(ms_since(t0));
        }
        SDL_FreeSurface(img);
        r_upload.push_back(median(t));
        // A round makes 64 + 64 + 16 = 144 textures under new names. This comes after the round's
        // last measurement, so its cost is in no figure.
        texture_free_unused();
    }

    const double none = median(r_none), amed = median(r_async_med), amax = median(r_async_max);
    const double upload = median(r_upload);
    printf("RESULT rounds=%d none_median_ms=%.3f async_median_ms=%.3f async_max_ms=%.3f "
           "async_frames=%.0f sync_median_ms=%.3f sync_max_ms=%.3f upload_ms=%.3f\n",
           rounds, none, amed, amax, median(r_async_frames), median(r_sync_med), median(r_sync_max),
           upload);
    // The second goal says that the worst async frame may cost at most one upload more than a
    // plain frame: with none = 2.0, upload = 0.5 and a maximum of 2.4 ms the ratio is 0.96. Goals
    // are only printed; the exit status is 0 either way.
    printf("GOALS async_median/none=%.3f (goal <= 1.10) async_max/(upload+none)=%.3f (goal <= 1)\n",
           amed / none, amax / (upload + none));
    fflush(stdout);
    lua_close(L);
    return 0;
}
