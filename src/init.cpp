// Start-up helpers: the command line, the engine's record pools and the exit
// hook.
#include "init.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

#include "audio.h"
#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "getopt.h"
#include "grid.h"
#include "log.h"
#include "mem.h"
#include "property.h"
#include "shape.h"
#include "spritelist.h"
#include "texture.h"
#include "tile.h"
#include "timer.h"
#include "world.h"

// ---- Command line ----------------------------------------------------------

static void set_location(const char *path, const char *form)
{
    if (strlen(path) > APP_LOCATION_MAX) {
        log_err("Application path given with %s is too long (%u characters, at most %u): %s", form,
                static_cast<unsigned>(strlen(path)), APP_LOCATION_MAX, path);
        exit(1);
    }
    strcpy(config.location, path);
}

void scan_app_location(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-L") != 0)
            continue;
        if (i == argc - 1)
            break;
        // The path itself is examined next: "-L -L x" takes "-L", then "x".
        set_location(argv[i + 1], "-L");
    }
}

static void usage_exit(const char *program)
{
    log_msg("Usage: %s [-f] [-w] [-L app_location]", program);
    log_msg("\t-w\tRun in windowed mode.");
    log_msg("\t-f\tRun in fullscreen mode.");
    log_msg("\t-L\tPath to application directory.");
    exit(1);
}

void parse_cmd_opt(int argc, char **argv)
{
    opterr = 0;
    const char **args = const_cast<const char **>(argv);
    int c;
    while ((c = getopt_bsd(argc, args, "fwL:")) != -1) {
        switch (c) {
        case 'f':
            config.fullscreen = 1;
            break;
        case 'w':
            config.fullscreen = 0;
            break;
        case 'L':
            set_location(optarg, "-L");
            break;
        default:
            usage_exit(argv[0]);
        }
    }
}

// ---- Record pools ----------------------------------------------------------

static void init_pool(mem_pool *mp, unsigned record_size, int capacity, const char *name,
                      const char *key)
{
    // A capacity whose block would not fit in 32 bits is a configuration error.
    if (mem_pool_block_size(record_size, static_cast<unsigned>(capacity)) > UINT32_MAX)
        fatal_error("config.lua: `%s` pool size %d is too large.", key, capacity);
    mem_pool_init(mp, record_size, static_cast<unsigned>(capacity), name);
}

void setup_memory(void)
{
    const poolsize_t &ps = config.poolsize;
    init_pool(&mp_body, sizeof(Body), ps.body, "Body", "body");
    init_pool(&mp_camera, sizeof(Camera), ps.camera, "Camera", "camera");
    init_pool(&mp_group, sizeof(Group), ps.group, "Shape collision group", "group");
    init_pool(&mp_shape, sizeof(Shape), ps.shape, "Shape", "shape");
    init_pool(&mp_sprite, sizeof(SpriteList), ps.spritelist, "SpriteList", "spritelist");
    init_pool(&mp_texture, sizeof(Texture), ps.texture, "Texture", "texture");
    init_pool(&mp_tile, sizeof(Tile), ps.tile, "Tile", "tile");
    init_pool(&mp_timer, sizeof(Timer), ps.timer, "Timer", "timer");
    init_pool(&mp_gridcell, sizeof(GridCell), ps.gridcell, "GridCell", "gridcell");
    init_pool(&mp_world, sizeof(World), ps.world, "World", "world");
    init_pool(&mp_property, sizeof(Property), ps.property, "Property", "property");
    init_pool(&mp_collision, sizeof(Collision), ps.collision, "Collision", "collision");
}

// ---- Shutdown --------------------------------------------------------------

void cleanup(void)
{
    audio_close();
    SDL_Quit();
}
