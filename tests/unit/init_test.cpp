// The engine's record pools as start-up creates them from the configuration.
#include <gtest/gtest.h>

#include "config_Lua.h"
#include "init.h"
#include "log.h"
#include "mem.h"
#include "fatal_trap.h"

// Gives each of the twelve pool sizes its own number, from 1 to 12, runs setup_memory once and
// compares each pool's name, cell count and empty in-use list with a table, so a size wired to the
// wrong pool shows as a mismatch. The sizes must be in the global config before setup_memory,
// which takes no arguments. The body pool, with its capacity of one, is then driven to its fatal
// message.
TEST(SetupMemory, CreatesEveryEnginePoolWithItsNameAndCapacity)
{
    log_open(nullptr);
    poolsize_t &ps = config.poolsize;
    ps = poolsize_t{};
    ps.body = 1;
    ps.camera = 2;
    ps.group = 3;
    ps.shape = 4;
    ps.spritelist = 5;
    ps.texture = 6;
    ps.tile = 7;
    ps.timer = 8;
    ps.gridcell = 9;
    ps.world = 10;
    ps.property = 11;
    ps.collision = 12;
    setup_memory();
    struct {
        mem_pool *pool;
        const char *name;
        unsigned capacity;
    } expected[] = {
        {&mp_body, "1 Body", 1},
        {&mp_camera, "2 Camera", 2},
        {&mp_group, "3 Shape collision group", 3},
        {&mp_shape, "4 Shape", 4},
        {&mp_sprite, "5 SpriteList", 5},
        {&mp_texture, "6 Texture", 6},
        {&mp_tile, "7 Tile", 7},
        {&mp_timer, "8 Timer", 8},
        {&mp_gridcell, "9 GridCell", 9},
        {&mp_world, "10 World", 10},
        {&mp_property, "11 Property", 11},
        {&mp_collision, "12 Collision", 12},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(e.pool->name, e.name);
        EXPECT_EQ(e.pool->num_cells, e.capacity);
        EXPECT_EQ(mp_first(e.pool), nullptr);
    }
    // The one body can be had, and then the pool is exhausted.
    EXPECT_NE(mp_alloc(&mp_body), nullptr);
    // The name in the message includes the capacity prefix that set-up put there.
    EXPECT_FATAL(mp_alloc(&mp_body), "\\[MEM\\] Pool `1 Body` out of memory\\. Please increase "
                                     "pool size in config\\.lua file\\.");
}
