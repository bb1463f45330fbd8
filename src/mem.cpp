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
enum : uintptr_t { CELL_FREE = 0, CELL_INUSE = 0x600DCE11u, CELL_QUARANTINE = 0x0B5E55EDu };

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

// Debug-mode bookkeeping, kept in the pool's own block after the cells, so
// that releasing the block releases it too. The quarantine is a ring of cell
// indices, oldest at `q_head`.
struct mem_debug {
    unsigned total_cells; // num_cells + quarantine
    unsigned quarantine;  // ring capacity
    unsigned q_head, q_count;
    unsigned in_use, high_water;
    unsigned side_bytes; // per cell, rounded up to 8
    int warned;          // the 90 % warning was written
    const char *key;     // configuration key of the pool's size
    unsigned char *side; // total_cells x side_bytes
    uint32_t *ring;      // quarantine x cell index
};

// ---- Constants -------------------------------------------------------------

static const unsigned int CELL_ALIGN = alignof(max_align_t);
static const unsigned int CELL_HEADER = sizeof(mem_cell);
static_assert(CELL_HEADER % CELL_ALIGN == 0, "the record after a header must stay aligned");

// A pool warns once when more than WARN_TENTHS tenths of it are in use.
static const unsigned WARN_TENTHS = 9;

// ---- Engine pools ----------------------------------------------------------

void (*mem_release_hook)(mem_pool *mp, void *record);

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
static unsigned cells_total(const mem_pool *mp)
{
    return mp->debug != nullptr ? mp->debug->total_cells : mp->num_cells;
}

static mem_cell *pool_cell(const mem_pool *mp, void *record)
{
    uintptr_t base = (uintptr_t)mp->block;
    uintptr_t addr = (uintptr_t)record;
    uintptr_t block_end = base + (uintptr_t)cells_total(mp) * mp->cell_size;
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
    if (mp->debug != nullptr) {
        // Records released earlier stay held back, so that a handle to them
        // still says how its object died.
        mp_free_all(mp);
        return;
    }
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

// ---- Debug mode ------------------------------------------------------------

static void append_free(mem_pool *mp, mem_cell *cell);

static size_t round8(size_t n)
{
    return (n + 7) / 8 * 8;
}

// Bytes after the cells: the bookkeeping, the side data and the ring.
static uint64_t debug_bytes(unsigned total_cells, unsigned quarantine, unsigned side_bytes)
{
    uint64_t head = (sizeof(mem_debug) + CELL_ALIGN - 1) / CELL_ALIGN * CELL_ALIGN;
    return head + (uint64_t)total_cells * round8(side_bytes) + (uint64_t)quarantine * 4u;
}

static uint64_t debug_block_size(unsigned record_size, unsigned num_records, unsigned quarantine,
                                 unsigned side_bytes)
{
    const uint64_t total = (uint64_t)num_records + quarantine;
    return cell_bytes(record_size) * total + debug_bytes((unsigned)total, quarantine, side_bytes);
}

unsigned mp_debug_quarantine(const mem_pool *mp, unsigned side_bytes)
{
    const unsigned record_size = mp->cell_size - CELL_HEADER;
    const unsigned num_records = mp->num_cells;
    unsigned q = num_records < MEM_QUARANTINE_MAX ? num_records : MEM_QUARANTINE_MAX;
    while (q > 0 && debug_block_size(record_size, num_records, q, side_bytes) > UINT32_MAX)
        q /= 2;
    return q;
}

void mp_debug_init(mem_pool *mp, unsigned quarantine, unsigned side_bytes, const char *key)
{
    ENGINE_CHECK(mp != nullptr && mp->block != nullptr && mp->debug == nullptr);
    ENGINE_CHECK(mp->inuse_cells == nullptr);
    const unsigned record_size = mp->cell_size - CELL_HEADER;
    const uint64_t size = debug_block_size(record_size, mp->num_cells, quarantine, side_bytes);
    ENGINE_CHECK(size <= UINT32_MAX);
    const unsigned total = mp->num_cells + quarantine;

    mem_free(mp->block);
    mp->block = (unsigned char *)mem_alloc((unsigned int)size, mp->name);
    memset(mp->block, 0, (size_t)size);
    mem_cell *prev = nullptr;
    for (unsigned int i = 0; i < total; i++) {
        mem_cell *cell = (mem_cell *)(mp->block + (size_t)i * mp->cell_size);
        set_prev(cell, prev);
        if (prev != nullptr)
            set_next(prev, cell);
        prev = cell;
    }
    mp->free_cells = (mem_cell *)mp->block;
    mp->free_cells_last = prev;

    unsigned char *after = mp->block + (size_t)total * mp->cell_size;
    mem_debug *d = (mem_debug *)after;
    d->total_cells = total;
    d->quarantine = quarantine;
    d->side_bytes = (unsigned)round8(side_bytes);
    d->key = key;
    d->side = after + (sizeof(mem_debug) + CELL_ALIGN - 1) / CELL_ALIGN * CELL_ALIGN;
    d->ring = (uint32_t *)(d->side + (size_t)total * d->side_bytes);
    mp->debug = d;
}

// The pool's name without the capacity in front of it.
static const char *bare_name(const mem_pool *mp)
{
    const char *space = strchr(mp->name, ' ');
    return space != nullptr ? space + 1 : mp->name;
}

static void count_alloc(mem_pool *mp)
{
    mem_debug *d = mp->debug;
    d->in_use++;
    if (d->in_use > d->high_water)
        d->high_water = d->in_use;
    if (!d->warned && (uint64_t)d->in_use * 10u > (uint64_t)mp->num_cells * WARN_TENTHS) {
        d->warned = 1;
        log_warn("Pool `%s` has %u of its %u records in use (above 90 %%); raise `%s` in "
                 "config.lua.",
                 bare_name(mp), d->in_use, mp->num_cells, d->key != nullptr ? d->key : "?");
    }
}

// Puts a released cell into the quarantine and returns the cell that leaves
// it for the free list: the oldest when the ring is full, the cell itself
// when there is no quarantine, else null.
static mem_cell *quarantine_swap(mem_pool *mp, mem_cell *cell)
{
    mem_debug *d = mp->debug;
    ENGINE_CHECK(d->in_use > 0);
    d->in_use--;
    if (d->quarantine == 0)
        return cell;
    mem_cell *out = nullptr;
    if (d->q_count == d->quarantine) {
        out = (mem_cell *)(mp->block + (size_t)d->ring[d->q_head] * mp->cell_size);
        ENGINE_CHECK(out->state == CELL_QUARANTINE);
        out->state = CELL_FREE;
        d->q_head = (d->q_head + 1) % d->quarantine;
        d->q_count--;
    }
    const size_t index = (size_t)((unsigned char *)cell - mp->block) / mp->cell_size;
    d->ring[(d->q_head + d->q_count) % d->quarantine] = (uint32_t)index;
    d->q_count++;
    set_prev(cell, nullptr);
    cell->state = CELL_QUARANTINE;
    return out;
}

MemUse mp_use(const mem_pool *mp)
{
    ENGINE_CHECK(mp != nullptr);
    MemUse u = {mp->num_cells, 0, 0};
    if (mp->debug != nullptr) {
        u.in_use = mp->debug->in_use;
        u.high_water = mp->debug->high_water;
        return u;
    }
    for (mem_cell *c = mp->inuse_cells; c != nullptr; c = cell_next(c))
        u.in_use++;
    return u;
}

const char *mp_debug_key(const mem_pool *mp)
{
    return mp->debug != nullptr ? mp->debug->key : nullptr;
}

// The index of the cell whose record starts at addr, or -1.
static long record_index(const mem_pool *mp, const void *addr)
{
    if (mp->block == nullptr)
        return -1;
    const uintptr_t base = (uintptr_t)mp->block + CELL_HEADER;
    const uintptr_t a = (uintptr_t)addr;
    if (a < base || (a - base) % mp->cell_size != 0)
        return -1;
    const uintptr_t index = (a - base) / mp->cell_size;
    return index < cells_total(mp) ? (long)index : -1;
}

void *mp_side(const mem_pool *mp, const void *addr)
{
    if (mp->debug == nullptr || mp->debug->side_bytes == 0)
        return nullptr;
    const long index = record_index(mp, addr);
    return index < 0 ? nullptr : mp->debug->side + (size_t)index * mp->debug->side_bytes;
}

int mp_record_in_use(const mem_pool *mp, const void *addr)
{
    const long index = record_index(mp, addr);
    return index >= 0 && record_cell(const_cast<void *>(addr))->state == CELL_INUSE;
}

// ---- Allocation and release ------------------------------------------------

void *mp_alloc(mem_pool *mp)
{
    ENGINE_CHECK(mp != nullptr);
    mem_cell *cell = mp->free_cells;
    // In debug mode the free list outlasts the capacity by the quarantine's
    // cells, so the count decides, as the empty free list does otherwise.
    if (cell == nullptr || (mp->debug != nullptr && mp->debug->in_use == mp->num_cells))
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
    if (mp->debug != nullptr)
        count_alloc(mp);
    return cell_record(cell);
}

void mp_free(mem_pool *mp, void *ptr)
{
    ENGINE_CHECK(mp != nullptr && ptr != nullptr);
    mem_cell *cell = pool_cell(mp, ptr);
    ENGINE_CHECK(cell->state == CELL_INUSE);

    if (mp->debug != nullptr && mem_release_hook != nullptr)
        mem_release_hook(mp, ptr);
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
    if (mp->debug != nullptr) {
        cell = quarantine_swap(mp, cell);
        if (cell == nullptr)
            return; // held back; the quarantine has room
    }
    append_free(mp, cell);
}

static void append_free(mem_pool *mp, mem_cell *cell)
{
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
