// Thin wrappers over the system allocator, and fixed-capacity record pools: one
// block allocated at start-up, constant-time allocation and release, zero-filled
// records, and a walkable list of the records in use.
#pragma once

#include <stdint.h>

// ---- Types -----------------------------------------------------------------

struct mem_cell; // a cell's header; private to mem.cpp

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
// block is left alone.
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
