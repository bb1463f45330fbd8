// System allocator wrappers and fixed-capacity record pools (see mem.h for the
// two-list contract).
#include "mem.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "log.h"

// ---- Private types ---------------------------------------------------------

// Marker word of a cell header: catches double releases and stray pointers in O(1).
enum : uintptr_t { CELL_FREE = 0, CELL_INUSE = 0x600DCE11u };

// Header in front of every record: the list links and the in-use marker, padded
// to the strictest fundamental alignment so that the record after it is aligned
// for anything (doubles, 64-bit integers, pointers). The links are self-relative
// distances in units of that alignment (0: none), which keeps the header at 16
// bytes: records sit closer together and more of a scene stays in cache.
struct alignas(alignof(max_align_t)) mem_cell {
    int32_t prev;   // distance to the previous cell of the cell's list, or 0
    int32_t next;   // distance to the next cell of the cell's list, or 0
    uint32_t state; // CELL_FREE or CELL_INUSE
};

// ---- Constants -------------------------------------------------------------

static const unsigned int CELL_ALIGN = alignof(max_align_t);
static const unsigned int CELL_HEADER = sizeof(mem_cell);
static_assert(CELL_HEADER % CELL_ALIGN == 0, "the record after a header must stay aligned");

// ---- Engine pools ----------------------------------------------------------

mem_pool mp_body, mp_camera, mp_group, mp_shape, mp_sprite, mp_texture, mp_tile, mp_timer,
    mp_gridcell, mp_world, mp_property, mp_collision;

// ---- Helpers ---------------------------------------------------------------

static mem_cell *cell_at(mem_cell *cell, int32_t link)
{
    return link == 0
               ? nullptr
               : (mem_cell *)((unsigned char *)cell + (ptrdiff_t)link * (ptrdiff_t)CELL_ALIGN);
}

static int32_t link_to(mem_cell *from, mem_cell *to)
{
    return to == nullptr
               ? 0
               : (int32_t)(((unsigned char *)to - (unsigned char *)from) / (ptrdiff_t)CELL_ALIGN);
}

static mem_cell *cell_prev(mem_cell *cell)
{
    return cell_at(cell, cell->prev);
}

static mem_cell *cell_next(mem_cell *cell)
{
    return cell_at(cell, cell->next);
}

static void set_prev(mem_cell *cell, mem_cell *prev)
{
    cell->prev = link_to(cell, prev);
}

static void set_next(mem_cell *cell, mem_cell *next)
{
    cell->next = link_to(cell, next);
}

static void *cell_record(mem_cell *cell)
{
    return (unsigned char *)cell + CELL_HEADER;
}

static mem_cell *record_cell(void *record)
{
    return (mem_cell *)((unsigned char *)record - CELL_HEADER);
}

// The cell of a record this pool handed out: the address must lie in the block on
// a cell boundary (so a pointer from another pool, or into a record, is refused).
static mem_cell *pool_cell(const mem_pool *mp, void *record)
{
    uintptr_t base = (uintptr_t)mp->block;
    uintptr_t addr = (uintptr_t)record;
    uintptr_t block_end = base + (uintptr_t)mp->num_cells * mp->cell_size;
    ENGINE_CHECK(addr >= base + CELL_HEADER && addr < block_end);
    ENGINE_CHECK((addr - base - CELL_HEADER) % mp->cell_size == 0);
    return record_cell(record);
}

// cell_size is header + record; the record part is rounded up to CELL_ALIGN so
// that every cell (header and record) in the block stays aligned.
static uint64_t cell_bytes(unsigned int record_size)
{
    uint64_t record_part = ((uint64_t)record_size + CELL_ALIGN - 1) / CELL_ALIGN * CELL_ALIGN;
    return CELL_HEADER + record_part;
}

// ---- System allocator ------------------------------------------------------

void *mem_alloc(unsigned int size, const char *descr)
{
    ENGINE_CHECK(size > 0 && descr != nullptr);
    void *ptr = malloc(size);
    // Every caller relies on getting memory, so failure ends the program here.
    if (ptr == nullptr)
        fatal_error("Out of memory allocating %u bytes for %s.", size, descr);
    return ptr;
}

void mem_realloc(void **ptr, unsigned int size, const char *descr)
{
    ENGINE_CHECK(ptr != nullptr && descr != nullptr);
    if (*ptr == nullptr) {
        *ptr = mem_alloc(size, descr);
        return;
    }
    // A size of 0 would make realloc free the block.
    ENGINE_CHECK(size > 0);
    void *resized = realloc(*ptr, size);
    if (resized == nullptr)
        fatal_error("Out of memory allocating %u bytes for %s.", size, descr);
    *ptr = resized;
}

void mem_free(void *ptr)
{
    free(ptr);
}

// ---- Pool set-up -----------------------------------------------------------

uint64_t mem_pool_block_size(unsigned int record_size, unsigned int num_records)
{
    return cell_bytes(record_size) * num_records;
}

void mem_pool_init(mem_pool *mp, unsigned int record_size, unsigned int num_records,
                   const char *name)
{
    ENGINE_CHECK(mp != nullptr && name != nullptr && name[0] != '\0' && strlen(name) < 32);
    if (record_size == 0 || num_records == 0)
        fatal_error("Invalid `%s` memory pool init data (record_size:%d records:%d).", name,
                    (int)record_size, (int)num_records);

    memset(mp, 0, sizeof *mp);
    snprintf(mp->name, sizeof mp->name, "%i %s", (int)num_records, name);

    uint64_t cell_size = cell_bytes(record_size);
    uint64_t block_size = mem_pool_block_size(record_size, num_records);
    ENGINE_CHECK(block_size <= UINT32_MAX);
    mp->cell_size = (unsigned int)cell_size;
    mp->num_cells = num_records;

    mp->block = (unsigned char *)mem_alloc((unsigned int)block_size, mp->name);
    mem_pool_empty(mp);
}

void mem_pool_empty(mem_pool *mp)
{
    ENGINE_CHECK(mp != nullptr);
    if (mp->block == nullptr)
        return;
    memset(mp->block, 0, (size_t)mp->cell_size * mp->num_cells);
    mp->inuse_cells = nullptr;

    // All cells on the free list, in address order.
    mem_cell *prev = nullptr;
    for (unsigned int i = 0; i < mp->num_cells; i++) {
        mem_cell *cell = (mem_cell *)(mp->block + (size_t)i * mp->cell_size);
        set_prev(cell, prev);
        if (prev != nullptr)
            set_next(prev, cell);
        prev = cell;
    }
    mp->free_cells = (mem_cell *)mp->block;
    mp->free_cells_last = prev;
}

void mem_pool_free(mem_pool *mp)
{
    ENGINE_CHECK(mp != nullptr);
    mem_free(mp->block);
    mem_free(mp);
}

// ---- Allocation and release ------------------------------------------------

void *mp_alloc(mem_pool *mp)
{
    ENGINE_CHECK(mp != nullptr);
    mem_cell *cell = mp->free_cells;
    if (cell == nullptr)
        fatal_error("[MEM] Pool `%s` out of memory. Please increase pool size in config.lua file.",
                    mp->name);
    ENGINE_CHECK(cell->prev == 0 && cell->state == CELL_FREE);

    mem_cell *next = cell_next(cell);
    mp->free_cells = next;
    if (next != nullptr) {
        next->prev = 0;
    } else {
        ENGINE_CHECK(mp->free_cells_last == cell);
        mp->free_cells_last = nullptr;
    }

    if (mp->inuse_cells != nullptr) {
        ENGINE_CHECK(mp->inuse_cells->prev == 0);
        set_prev(mp->inuse_cells, cell);
    }
    set_next(cell, mp->inuse_cells);
    cell->state = CELL_INUSE;
    mp->inuse_cells = cell;
    return cell_record(cell);
}

void mp_free(mem_pool *mp, void *ptr)
{
    ENGINE_CHECK(mp != nullptr && ptr != nullptr);
    mem_cell *cell = pool_cell(mp, ptr);
    ENGINE_CHECK(cell->state == CELL_INUSE);

    memset(ptr, 0, mp->cell_size - CELL_HEADER);

    mem_cell *prev = cell_prev(cell), *next = cell_next(cell);
    if (prev != nullptr) {
        set_next(prev, next);
    } else {
        ENGINE_CHECK(mp->inuse_cells == cell);
        mp->inuse_cells = next;
    }
    if (next != nullptr)
        set_prev(next, prev);
    cell->next = 0;
    cell->state = CELL_FREE;

    // Append at the end of the free list: first in, first out.
    set_prev(cell, mp->free_cells_last);
    if (mp->free_cells_last != nullptr) {
        ENGINE_CHECK(mp->free_cells_last->next == 0);
        set_next(mp->free_cells_last, cell);
    } else {
        ENGINE_CHECK(mp->free_cells == nullptr);
        mp->free_cells = cell;
    }
    mp->free_cells_last = cell;
}

void mp_free_all(mem_pool *mp)
{
    ENGINE_CHECK(mp != nullptr);
    while (mp->inuse_cells != nullptr)
        mp_free(mp, cell_record(mp->inuse_cells));
}

// ---- Walking ---------------------------------------------------------------

void *mp_first(mem_pool *mp)
{
    ENGINE_CHECK(mp != nullptr);
    return mp->inuse_cells != nullptr ? cell_record(mp->inuse_cells) : nullptr;
}

void *mp_next(void *ptr)
{
    ENGINE_CHECK(ptr != nullptr);
    mem_cell *next = cell_next(record_cell(ptr));
    return next != nullptr ? cell_record(next) : nullptr;
}

void mp_foreach(mem_pool *mp, mem_func func, void *cb_data)
{
    ENGINE_CHECK(func != nullptr);
    // The next record is fetched only after func returns.
    for (void *record = mp_first(mp); record != nullptr; record = mp_next(record))
        func(record, cb_data);
}
