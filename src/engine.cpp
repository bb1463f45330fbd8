// The engine as a whole: the shared pool table and the one reset.
#include "engine.h"

#include <climits>
#include <cstdint>

#include "audio.h"
#include "body.h"
#include "camera.h"
#include "eapi_Lua.h"
#include "event.h"
#include "gameloop.h"
#include "grid.h"
#include "log.h"
#include "pooldebug.h"
#include "property.h"
#include "scriptid.h"
#include "shape.h"
#include "spritelist.h"
#include "texture.h"
#include "texture_async.h"
#include "tile.h"
#include "timer.h"
#include "util_lua.h"
#include "world.h"

// ---- Pool table ------------------------------------------------------------

const EnginePool engine_pools[ENGINE_POOLS] = {
    {&mp_body, sizeof(Body), "Body", "body", "poolsize.body", true, &poolsize_t::body},
    {&mp_camera, sizeof(Camera), "Camera", "camera", "poolsize.camera", true, &poolsize_t::camera},
    {&mp_group, sizeof(Group), "Shape collision group", "group", "poolsize.group", false,
     &poolsize_t::group},
    {&mp_shape, sizeof(Shape), "Shape", "shape", "poolsize.shape", true, &poolsize_t::shape},
    {&mp_sprite, sizeof(SpriteList), "SpriteList", "spritelist", "poolsize.spritelist", true,
     &poolsize_t::spritelist},
    {&mp_texture, sizeof(Texture), "Texture", "texture", "poolsize.texture", false,
     &poolsize_t::texture},
    {&mp_tile, sizeof(Tile), "Tile", "tile", "poolsize.tile", true, &poolsize_t::tile},
    {&mp_timer, sizeof(Timer), "Timer", "timer", "poolsize.timer", false, &poolsize_t::timer},
    {&mp_gridcell, sizeof(GridCell), "GridCell", "gridcell", "poolsize.gridcell", false,
     &poolsize_t::gridcell},
    {&mp_world, sizeof(World), "World", "world", "poolsize.world", true, &poolsize_t::world},
    {&mp_property, sizeof(Property), "Property", "property", "poolsize.property", false,
     &poolsize_t::property},
    {&mp_collision, sizeof(Collision), "Collision", "collision", "poolsize.collision", false,
     &poolsize_t::collision},
};

// A capacity whose block would not fit in 32 bits is a configuration error.
static void check_pool_size(unsigned record_size, int capacity, const char *key)
{
    if (mem_pool_block_size(record_size, static_cast<unsigned>(capacity)) > UINT32_MAX)
        fatal_error("config.lua: `%s` pool size %d is too large.", key, capacity);
}

void engine_pools_init(const poolsize_t &sizes, bool debug)
{
    pooldebug_reset();
    for (const EnginePool &p : engine_pools) {
        const int capacity = sizes.*p.capacity;
        check_pool_size(p.record_size, capacity, p.key);
        if (p.mp->block != nullptr)
            mem_free(p.mp->block);
        mem_pool_init(p.mp, p.record_size, static_cast<unsigned>(capacity), p.name);
        // Debug mode: every pool counts its use and holds released records
        // back; those of objects scripts hold as handles remember how they died.
        if (debug)
            pooldebug_watch(p.mp, p.setting, p.handles);
    }
    check_pool_size(sizeof(Sound), sizes.sound, "sound");
    check_pool_size(sizeof(Music), sizes.music, "music");
}

void engine_pools_release(void)
{
    pooldebug_reset();
    for (const EnginePool &p : engine_pools) {
        mem_free(p.mp->block);
        *p.mp = mem_pool{};
    }
}

// ---- Reset -----------------------------------------------------------------

void engine_reset(void)
{
    // First what holds records or memory outside the pools, users before
    // what they use: loads waiting for textures, bindings, worlds (their
    // grids, timers with script ids, sounds), then textures and sounds.
    texasync_clear();
    event_reset();
    world_reset();
    gameloop_release();
    texture_free_all();
    audio_release_all();
    // Then working state that a jump out of an operation can leave behind.
    shape_reset();
    timer_reset();
    grid_reset();
    camera_reset();
    tile_reset();
    eapi_reset();
    scriptid_reset();
    L_reset();
    for (const EnginePool &p : engine_pools)
        mem_pool_empty(p.mp);
}
