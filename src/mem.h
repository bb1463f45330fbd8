// Thin wrappers over the system allocator, and fixed-capacity record pools: one
// block allocated at start-up, constant-time allocation and release, zero-filled
// records, and a walkable list of the records in use.
#pragma once

#include <stdint.h>

// ---- Types -----------------------------------------------------------------

struct mem_cell;  // a cell's header; private to mem.cpp
struct mem_debug; // debug-mode bookkeeping of a pool; private to mem.cpp

// A record pool. Every cell is on exactly one of two doubly linked lists:
// - the free list, in hand-out order; released cells are appended at its end, so
//   a released record is reused as late as possible (stale pointers read zeros);
// - the in-use list, most recently allocated first.
// Callers only ever see record addresses; each cell's header sits just before it.
struct mem_pool {
    unsigned int cell_size;    // bytes per cell: header + record (rounded up for alignment)
    unsigned int num_cells;    // capacity
    unsigned char *block;      // one allocation holding all cells
    mem_cell *free_cells;      // head of the free list, null when exhausted
    mem_cell *free_cells_last; // tail of the free list, null when exhausted
    mem_cell *inuse_cells;     // head of the in-use list, null when none
    char name[32];             // "%i %s": capacity and name, e.g. "500 Body"
    mem_debug *debug;          // null unless mp_debug_init switched debug mode on
};

// What a pool holds: its capacity, the records in use now and the most that
// were in use at once (counted in debug mode only; 0 otherwise).
struct MemUse {
    unsigned size, in_use, high_water;
};

// Called by mp_foreach for every record in use.
typedef void (*mem_func)(void *record, void *cb_data);

// ---- Engine pools ----------------------------------------------------------

// Created once at start-up by setup_memory and never released.
extern mem_pool mp_body, mp_camera, mp_group, mp_shape, mp_sprite, mp_texture, mp_tile, mp_timer,
    mp_gridcell, mp_world, mp_property, mp_collision;

// ---- System allocator ------------------------------------------------------

// size bytes, not cleared; size > 0 and descr given. Running out of memory is fatal.
void *mem_alloc(unsigned int size, const char *descr);
// Resizes *ptr to size bytes (allocates when *ptr is null) and stores the new address.
void mem_realloc(void **ptr, unsigned int size, const char *descr);
// Releases a block from mem_alloc/mem_realloc.
void mem_free(void *ptr);

// ---- Pools -----------------------------------------------------------------

// Bytes of the one block a pool of num_records records of record_size takes; a
// pool can be created only when this fits in 32 bits.
uint64_t mem_pool_block_size(unsigned int record_size, unsigned int num_records);
// Sets up *mp with num_records cells for records of record_size bytes. name must be
// 1..31 characters; zero sizes are fatal.
void mem_pool_init(mem_pool *mp, unsigned int record_size, unsigned int num_records,
                   const char *name);
// A zero-filled record; an exhausted pool is fatal.
void *mp_alloc(mem_pool *mp);
// Zero-fills the record and returns it to the end of the free list. Releasing a
// record twice or into another pool is a programming error.
void mp_free(mem_pool *mp, void *ptr);
// Releases every record in use.
void mp_free_all(mem_pool *mp);
// Zero-fills every cell and puts them all on the free list in address order,
// so records are handed out again as after mem_pool_init. A pool without a
// block is left alone. A pool in debug mode keeps its quarantine, counts and
// notes instead: its records still in use are released as by mp_free_all.
void mem_pool_empty(mem_pool *mp);
// The most recently allocated record in use, or null.
void *mp_first(mem_pool *mp);
// The record in use after ptr (next older), or null. Released records have no next.
void *mp_next(void *ptr);
// Calls func(record, cb_data) for every record in use, newest first. func must not
// release the record it is given (release it after fetching mp_next instead).
void mp_foreach(mem_pool *mp, mem_func func, void *cb_data);
// Releases the cell block and then mp itself, which must come from mem_alloc.
void mem_pool_free(mem_pool *mp);

// ---- Debug mode ------------------------------------------------------------
// Off unless mp_debug_init is called; a pool without it behaves exactly as
// above, at the cost of one test of `debug` in mp_alloc and mp_free.
//
// In debug mode a pool counts its records in use and their high-water mark,
// warns once when more than 90 % of it is in use, and holds released records
// back from reuse: a released record first waits in a quarantine of
// `quarantine` records (first in, first out) and only then joins the end of
// the free list. The quarantine's cells are extra cells of the block, so the
// pool still runs out at exactly `num_cells` records in use, with the same
// message; a stale pointer reads zeros until `quarantine` more records have
// been released after its own, and then for as long as the free list lasts.
// Each cell may also carry `side_bytes` of side data for the caller (zeroed at
// start, never touched by the pool).

// Largest quarantine, in records; mp_debug_quarantine gives the one a pool gets.
constexpr unsigned MEM_QUARANTINE_MAX = 65536;
// The quarantine a pool set up by mem_pool_init gets in debug mode: as many
// records as the pool holds (so more than its free list can ever be), at most
// MEM_QUARANTINE_MAX, halved until the block fits in 32 bits.
unsigned mp_debug_quarantine(const mem_pool *mp, unsigned side_bytes);
// Switches debug mode on for a pool just set up by mem_pool_init (nothing
// allocated yet): its block is made again with the quarantine's cells and the
// side data. `key` names the configuration key of the pool's size in the
// warning ("poolsize.body"); it must outlive the pool.
void mp_debug_init(mem_pool *mp, unsigned quarantine, unsigned side_bytes, const char *key);
// Called in debug mode for every record released, before it is zeroed (null:
// none). The record is still intact and in use.
extern void (*mem_release_hook)(mem_pool *mp, void *record);
// The pool's use; in_use is counted by walking when debug mode is off.
MemUse mp_use(const mem_pool *mp);
// The configuration key given to mp_debug_init, or null.
const char *mp_debug_key(const mem_pool *mp);
// The side data of the cell holding `addr` in a debug-mode pool with side
// data, or null when addr is not a record address of that pool.
void *mp_side(const mem_pool *mp, const void *addr);
// 1 when the record at addr (a record address of mp) is in use.
int mp_record_in_use(const mem_pool *mp, const void *addr);
