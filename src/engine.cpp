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
    {&mp_body, sizeof(Body), "Body", "body", &poolsize_t::body},
    {&mp_camera, sizeof(Camera), "Camera", "camera", &poolsize_t::camera},
    {&mp_group, sizeof(Group), "Shape collision group", "group", &poolsize_t::group},
    {&mp_shape, sizeof(Shape), "Shape", "shape", &poolsize_t::shape},
    {&mp_sprite, sizeof(SpriteList), "SpriteList", "spritelist", &poolsize_t::spritelist},
    {&mp_texture, sizeof(Texture), "Texture", "texture", &poolsize_t::texture},
    {&mp_tile, sizeof(Tile), "Tile", "tile", &poolsize_t::tile},
    {&mp_timer, sizeof(Timer), "Timer", "timer", &poolsize_t::timer},
    {&mp_gridcell, sizeof(GridCell), "GridCell", "gridcell", &poolsize_t::gridcell},
    {&mp_world, sizeof(World), "World", "world", &poolsize_t::world},
    {&mp_property, sizeof(Property), "Property", "property", &poolsize_t::property},
    {&mp_collision, sizeof(Collision), "Collision", "collision", &poolsize_t::collision},
};

void engine_pools_init(const poolsize_t &sizes)
{
    for (const EnginePool &p : engine_pools) {
        const int capacity = sizes.*p.capacity;
        // A capacity whose block would not fit in 32 bits is a configuration error.
        if (mem_pool_block_size(p.record_size, static_cast<unsigned>(capacity)) > UINT32_MAX)
            fatal_error("config.lua: `%s` pool size %d is too large.", p.key, capacity);
        if (p.mp->block != nullptr)
            mem_free(p.mp->block);
        mem_pool_init(p.mp, p.record_size, static_cast<unsigned>(capacity), p.name);
    }
}

void engine_pools_release(void)
{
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
