// Uniform spatial grid: cell lists kept up to date incrementally as objects move,
// box lookups without allocation, growth on demand and usage statistics
// (see grid.h for the half-open cell rule and the list contract).
#include "grid.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config_Lua.h"
#include "log.h"
#include "mem.h"
#include "os.h"

// ---- Constants -------------------------------------------------------------

// An object covering more cells than this when added counts as too big.
static const uint64_t TOOBIG_CELLS = 9;
// First capacity of a growable result list.
static const unsigned int FIRST_CAPACITY = 256;

// ---- Module state ----------------------------------------------------------

// Set while a lookup runs: a filter must not start another one.
static bool lookup_running;

// ---- Cell indices ----------------------------------------------------------

static inline bool range_equal(BB a, BB b)
{
    return a.l == b.l && a.r == b.r && a.b == b.b && a.t == b.t;
}

static inline bool box_inside(BB box, BB area)
{
    return box.l >= area.l && box.r <= area.r && box.b >= area.b && box.t <= area.t;
}

// Entry of the first cell of row y, column range.l, of a range inside the grid.
static inline unsigned int row_start(const Grid *grid, int y, int x)
{
    return (unsigned int)(y - grid->cells.b) * grid->cols + (unsigned int)(x - grid->cells.l);
}

// ---- Arrays ----------------------------------------------------------------

// Derives the cell range, cols and num_cells of `area` into *grid (not the arrays).
static void set_geometry(Grid *grid, BB area)
{
    BB cells = grid_cell_range(grid, area);
    uint64_t cols = (uint64_t)((int64_t)cells.r - cells.l + 1);
    uint64_t rows = (uint64_t)((int64_t)cells.t - cells.b + 1);
    uint64_t num_cells = cols * rows;
    // Both arrays are sized in 32 bits by the memory layer.
    if (num_cells * sizeof(GridCell *) > UINT32_MAX ||
        num_cells * sizeof(GridCellStat) > UINT32_MAX)
        fatal_error("Grid area {l=%i,r=%i,b=%i,t=%i} with cell size %u has too many cells.", area.l,
                    area.r, area.b, area.t, grid->size);
    grid->area = area;
    grid->cells = cells;
    grid->cols = (unsigned int)cols;
    grid->num_cells = (unsigned int)num_cells;
}

// Zeroed list heads and statistics for num_cells cells.
static void alloc_arrays(unsigned int num_cells, GridCell ***array, GridCellStat **cellstat)
{
    unsigned int heads = num_cells * (unsigned int)sizeof(GridCell *);
    unsigned int stats = num_cells * (unsigned int)sizeof(GridCellStat);
    *array = (GridCell **)mem_alloc(heads, "Grid cells");
    *cellstat = (GridCellStat *)mem_alloc(stats, "Grid stats");
    memset(*array, 0, heads);
    memset(*cellstat, 0, stats);
}

// Makes room for at least one more pointer in *items (doubling).
static void grow_pointers(void ***items, unsigned int *capacity, const char *descr)
{
    uint64_t wanted = *capacity == 0 ? FIRST_CAPACITY : (uint64_t)*capacity * 2;
    if (wanted * sizeof(void *) > UINT32_MAX)
        fatal_error("Grid lookup found more than %u objects.", *capacity);
    void *block = *items;
    mem_realloc(&block, (unsigned int)(wanted * sizeof(void *)), descr);
    *items = (void **)block;
    *capacity = (unsigned int)wanted;
}

// ---- Growth ----------------------------------------------------------------

// Grows the grid to the smallest area that also holds `box`. Cell indices are absolute,
// so every list keeps its index: rows are copied as blocks into the wider arrays and
// the entries themselves stay where they are.
static void grid_expand(Grid *grid, BB box)
{
    Grid old = *grid;
    BB area = grid->area;
    bb_union(&area, box);
    grid->num_expansions++;
    set_geometry(grid, area);
    alloc_arrays(grid->num_cells, &grid->array, &grid->cellstat);
    for (int y = old.cells.b; y <= old.cells.t; y++) {
        unsigned int from = (unsigned int)(y - old.cells.b) * old.cols;
        unsigned int to = row_start(grid, y, old.cells.l);
        memcpy(grid->array + to, old.array + from, old.cols * sizeof(GridCell *));
        memcpy(grid->cellstat + to, old.cellstat + from, old.cols * sizeof(GridCellStat));
    }
    mem_free(old.array);
    mem_free(old.cellstat);
}

// What to do about a shape outside its world's area, logged after the report.
static const char OUTSIDE_AREA_ADVICE[] =
    "To fix it, destroy bodies that leave the world (eapi.Destroy), or give eapi.NewWorld an "
    "area that holds everything that moves. See \"A shape that leaves its world's area stops "
    "the program\" in docs/eapi.md.";

// An object is about to be stored under `box` beyond the grid's area: grow the grid,
// or, with growth switched off, say what area would have worked and stop at once.
static void outside_area(Grid *grid, GridObject *object, BB box)
{
    if (config.grid_expand) {
        grid_expand(grid, box);
        return;
    }
    BB suggested = grid->area;
    bb_union(&suggested, box);
    // The lines are logged and kept for the error screen.
    char text[1024];
    snprintf(text, sizeof text,
             "Object (" OS_PTR_FMT ") with bounding box {l=%i,r=%i,b=%i,t=%i} is outside partitioned space "
             "{l=%i,r=%i,b=%i,t=%i}. Did something fall through the floor? Maybe grid area "
             "argument of eapi.NewWorld() should be increased?",
             OS_PTR(object), box.l, box.r, box.b, box.t, grid->area.l, grid->area.r, grid->area.b,
             grid->area.t);
    log_err("%s", text);
    const size_t n = strlen(text);
    snprintf(text + n, sizeof text - n, "\nSuggested grid area: (BB){.l=%i,.r=%i,.b=%i,.t=%i}",
             suggested.l, suggested.r, suggested.b, suggested.t);
    log_msg("%s", text + n + 1);
    // The engine's own advice after the two lines above: a larger area only
    // moves the crash when something keeps going.
    log_msg("%s", OUTSIDE_AREA_ADVICE);
    const size_t m = strlen(text);
    snprintf(text + m, sizeof text - m, "\n%s", OUTSIDE_AREA_ADVICE);
    fatal_abort(text);
}

// ---- Cell lists ------------------------------------------------------------

// Puts an entry for `object` at the front of every cell of `range` (rows bottom-up,
// columns left to right), taking entry records from *spare first, then from the pool.
// The entries are chained to the object in the same order.
static void enter_range(Grid *grid, GridObject *object, BB range, GridCell **spare)
{
    unsigned int width = (unsigned int)(range.r - range.l);
    GridCell **tail = &object->cells;
    for (int y = range.b; y <= range.t; y++) {
        unsigned int first = row_start(grid, y, range.l);
        for (unsigned int i = first; i <= first + width; i++) {
            GridCell *entry;
            if (*spare != nullptr) {
                entry = *spare;
                *spare = entry->next;
            } else {
                entry = (GridCell *)mp_alloc(&mp_gridcell);
            }
            entry->gridobj = object;
            entry->prev = nullptr;
            entry->next = grid->array[i];
            if (entry->next != nullptr)
                entry->next->prev = entry;
            grid->array[i] = entry;
            *tail = entry;
            tail = &entry->obj_next;
            GridCellStat *stat = &grid->cellstat[i];
            if (++stat->current > stat->peak)
                stat->peak = stat->current;
        }
    }
    *tail = nullptr;
}

// Unlinks the entry of `object` from every cell of `range` and pushes the entry
// records onto *spare for reuse. The object's own chain gives each entry in turn,
// so no cell list is searched.
static void leave_range(Grid *grid, GridObject *object, BB range, GridCell **spare)
{
    // The range comes from the object's stored box, which lies inside the grid.
    ENGINE_CHECK(range.l >= grid->cells.l && range.r <= grid->cells.r && range.b >= grid->cells.b &&
                 range.t <= grid->cells.t);
    unsigned int width = (unsigned int)(range.r - range.l);
    GridCell *entry = object->cells;
    for (int y = range.b; y <= range.t; y++) {
        unsigned int first = row_start(grid, y, range.l);
        for (unsigned int i = first; i <= first + width; i++) {
            GridCellStat *stat = &grid->cellstat[i];
            ENGINE_CHECK(stat->current > 0);
            stat->current--;
            GridCell *cell_list = grid->array[i];
            // ((void *)0), not nullptr: the reported condition text reads so on purpose.
            ENGINE_CHECK(cell_list != ((void *)0));
            // The object is listed in every cell of its range, in its chain's order.
            ENGINE_CHECK(entry != nullptr && entry->gridobj == object);
            GridCell *following = entry->obj_next;
            if (entry->prev != nullptr) {
                entry->prev->next = entry->next;
            } else {
                ENGINE_CHECK(cell_list == entry); // an entry without predecessor heads its cell
                grid->array[i] = entry->next;
            }
            if (entry->next != nullptr)
                entry->next->prev = entry->prev;
            entry->next = *spare;
            *spare = entry;
            entry = following;
        }
    }
    object->cells = nullptr;
}

static void free_entries(GridCell *list)
{
    while (list != nullptr) {
        GridCell *next = list->next;
        mp_free(&mp_gridcell, list);
        list = next;
    }
}

// ---- Search ----------------------------------------------------------------

// grid_visit with a filter and a result array. Accepted objects go to
// (*items)[0..]; when the array is full, `grow` enlarges it, otherwise the walk
// stops there. items == null only counts (the filter acting as a visitor).
static unsigned int search(Grid *grid, BB bb, GridFilter gf, void ***items, unsigned int *capacity,
                           bool grow)
{
    ENGINE_CHECK(!lookup_running); // a filter must not start another lookup
    lookup_running = true;
    unsigned int count = 0;
    grid_visit(grid, bb, [&](GridObject *obj) {
        if (gf != nullptr && !gf(obj->ptr))
            return true;
        if (items != nullptr) {
            if (count == *capacity) {
                // A bounded lookup stops at the caller's bound rather than write past
                // the array; callers that must see everything use grid_lookup_all.
                if (!grow)
                    return false;
                grow_pointers(items, capacity, "Grid lookup results");
            }
            (*items)[count] = obj->ptr;
        }
        count++;
        return true;
    });
    lookup_running = false;
    return count;
}

// ---- Life cycle ------------------------------------------------------------

void grid_init(Grid *grid, BB area, int size)
{
    ENGINE_CHECK(grid != nullptr);
    ENGINE_CHECK(size > 0);
    ENGINE_CHECK(bb_valid(area));
    memset(grid, 0, sizeof *grid);
    grid->size = (unsigned int)size;
    grid->shift = grid_size_shift(grid->size);
    set_geometry(grid, area);
    alloc_arrays(grid->num_cells, &grid->array, &grid->cellstat);
}

void grid_destroy(Grid *grid)
{
    ENGINE_CHECK(grid && grid->array);
    ENGINE_CHECK(grid->num_objects == 0);
    for (unsigned int i = 0; i < grid->num_cells; i++) {
        ENGINE_CHECK(grid->array[i] == nullptr);
        ENGINE_CHECK(grid->cellstat[i].current == 0);
    }
    mem_free(grid->array);
    mem_free(grid->cellstat);
    memset(grid, 0, sizeof *grid);
}

// ---- Membership ------------------------------------------------------------

void grid_add(Grid *grid, GridObject *object, void *ptr, BB newarea)
{
    ENGINE_CHECK(grid && grid->array);
    ENGINE_CHECK(object && !(object->flags & GRIDFLAG_STORED));
    ENGINE_CHECK(bb_valid(newarea));
    grid->num_objects++;
    if (grid->num_objects > grid->num_peak)
        grid->num_peak = grid->num_objects;
    if (!box_inside(newarea, grid->area))
        outside_area(grid, object, newarea);

    BB range = grid_cell_range(grid, newarea);
    uint64_t covered =
        (uint64_t)((int64_t)range.r - range.l + 1) * (uint64_t)((int64_t)range.t - range.b + 1);
    if (covered > TOOBIG_CELLS)
        grid->num_toobig++;
    GridCell *spare = nullptr;
    enter_range(grid, object, range, &spare);

    object->ptr = ptr;
    object->area = newarea;
    object->flags |= GRIDFLAG_STORED;
}

void grid_relocate(Grid *grid, GridObject *object, BB newarea)
{
    ENGINE_CHECK(grid && grid->array);
    ENGINE_CHECK(object && (object->flags & GRIDFLAG_STORED));
    ENGINE_CHECK(bb_valid(newarea));
    if (!box_inside(newarea, grid->area))
        outside_area(grid, object, newarea);

    BB from = grid_cell_range(grid, object->area);
    BB to = grid_cell_range(grid, newarea);
    object->area = newarea;
    if (range_equal(from, to))
        return; // same cells: no list changes

    // Leaving every old cell and entering every new one puts the object at the front of
    // each of its lists, as a fresh entry would be. The entry records are reused.
    GridCell *spare = nullptr;
    leave_range(grid, object, from, &spare);
    enter_range(grid, object, to, &spare);
    free_entries(spare);
}

void grid_remove(Grid *grid, GridObject *object)
{
    ENGINE_CHECK(grid && grid->array);
    ENGINE_CHECK(object && (object->flags & GRIDFLAG_STORED));
    ENGINE_CHECK(grid->num_objects > 0);
    grid->num_objects--;
    GridCell *spare = nullptr;
    leave_range(grid, object, grid_cell_range(grid, object->area), &spare);
    free_entries(spare);
    memset(object, 0, sizeof *object);
}

// ---- Lookup ----------------------------------------------------------------

unsigned int grid_lookup(Grid *grid, BB bb, void **result, unsigned int max_results, GridFilter gf)
{
    ENGINE_CHECK(grid && grid->array);
    ENGINE_CHECK(bb_valid(bb));
    ENGINE_CHECK((result && max_results) || (!result && !max_results && gf));
    unsigned int capacity = max_results;
    return search(grid, bb, gf, result != nullptr ? &result : nullptr, &capacity, false);
}

unsigned int grid_lookup_all(Grid *grid, BB bb, GridResults *results, GridFilter gf)
{
    ENGINE_CHECK(grid && grid->array);
    ENGINE_CHECK(bb_valid(bb));
    ENGINE_CHECK(results != nullptr);
    results->count = search(grid, bb, gf, &results->items, &results->capacity, true);
    return results->count;
}

void grid_results_free(GridResults *results)
{
    ENGINE_CHECK(results != nullptr);
    mem_free(results->items);
    memset(results, 0, sizeof *results);
}

// ---- Statistics ------------------------------------------------------------

void grid_info(Grid *grid, const char *name)
{
    ENGINE_CHECK(grid && grid->array && name);
    unsigned int crowded = 0;
    for (unsigned int i = 0; i < grid->num_cells; i++)
        if (grid->cellstat[i].peak > config.grid_many)
            crowded++;

    log_msg("Grid usage information for `%s`:", name);
    log_msg("    Cell size: %i", (int)grid->size);
    log_msg("    Number of cells: %i", (int)grid->num_cells);
    log_msg("    Peak number of objects:    %i", (int)grid->num_peak);
    log_msg("    Number of objects too big: %i", (int)grid->num_toobig);
    log_msg("    Number of cells with more than %d objects:   %d", (int)config.grid_many,
            (int)crowded);
    // Also suggested for a grid that never held an object (0 >= 0), deliberately.
    if ((uint64_t)10 * grid->num_toobig >= grid->num_peak)
        log_msg("  Suggest increased cell size.");
    if (grid->num_expansions > 0)
        log_msg("  Suggest changing grid area to: (BB){.l=%i,.r=%i,.b=%i,.t=%i}", grid->area.l,
                grid->area.r, grid->area.b, grid->area.t);
}

void grid_reset(void)
{
    lookup_running = false;
}
