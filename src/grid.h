// Uniform spatial grid of a world: indexes the world-space boxes of objects (shapes)
// so that collision search, shape selection and debug drawing find what is near a box.
//
// Contract:
// - Cells are square, `size` units wide, and half-open: a box edge l or b falls in
//   cell floor(edge / size), an edge r or t in floor((edge - 1) / size), rounding
//   toward minus infinity for negative coordinates. A box with r = 20 and size 10
//   does not reach column 2.
// - Every stored object is listed once in every cell of its box's cell range. Each
//   cell's list runs newest entry first; entries come from the `mp_gridcell` pool.
//   An object also chains its own entries (row-major, like its cell range), and each
//   entry knows its predecessor, so leaving a cell costs the same however crowded
//   the cell is, and the order of the entries that stay is unchanged.
// - A lookup of a box walks the cells of that box's own cell range and returns the
//   objects listed there whose boxes touch it (edges and corners count), each at
//   most once, in the order of first encounter: rows bottom-up, columns left to
//   right, each list from the front. Because cells are half-open, a box that only
//   touches the lookup box along a cell border shares no cell with it and is not
//   returned: with size 10, a lookup of {l=0, r=10} does not return {l=10, r=20}.
#pragma once

#include <type_traits>

#include "geometry.h"

// ---- Types -----------------------------------------------------------------

enum {
    GRIDFLAG_STORED = 1,  // the object is in a grid
    GRIDFLAG_VISITED = 2, // reserved: lookups take each object once without marking it
};

// Grid membership, embedded in every indexable object (shapes and tiles, as `go`).
struct GridCell;
struct GridObject {
    void *ptr;       // the owning object; lookups hand this back
    BB area;         // the box the object is stored under
    int flags;       // GRIDFLAG_*
    GridCell *cells; // the object's entries, one per cell of its range, row-major
};

// One entry of a cell's list (pooled).
struct GridCell {
    GridObject *gridobj;
    GridCell *next;     // the next older entry of the same cell
    GridCell *prev;     // the next newer entry of the same cell; null at the list head
    GridCell *obj_next; // the object's entry in the next cell of its range
};

// Population of one cell: entries now and the most it ever held.
struct GridCellStat {
    unsigned int current;
    unsigned int peak;
};

// A grid, embedded in its world.
struct Grid {
    unsigned int size;      // cell edge length in world units
    int shift;              // log2(size) when size is a power of two, else -1
    BB cells;               // inclusive range of cell indices: columns l..r, rows b..t
    BB area;                // world-space area covered
    unsigned int cols;      // cells per row
    unsigned int num_cells; // cols * rows
    GridCell **array;       // list heads, row-major from (cells.l, cells.b)
    unsigned int num_expansions;
    unsigned int num_objects; // stored now
    unsigned int num_peak;    // most objects ever stored at once
    unsigned int num_toobig;  // objects that covered more than 9 cells when added
    GridCellStat *cellstat;   // one per cell, same layout as `array`
};

// Accepts (nonzero) or rejects a stored object's `ptr`. Runs inside a lookup: it must
// not call into the grid module, and must not raise a Lua error.
typedef int (*GridFilter)(void *ptr);

// A growable result list for grid_lookup_all. Start it zeroed and keep it between
// lookups: once large enough, lookups allocate nothing. Release with grid_results_free.
struct GridResults {
    void **items;
    unsigned int count;    // results of the last lookup
    unsigned int capacity; // slots allocated in items
};

static_assert(std::is_trivially_copyable<GridCell>::value &&
                  std::is_standard_layout<GridCell>::value,
              "GridCell is a pooled record");
static_assert(std::is_trivially_copyable<GridObject>::value &&
                  std::is_standard_layout<GridObject>::value,
              "GridObject is embedded in pooled records");
static_assert(std::is_trivially_copyable<Grid>::value && std::is_standard_layout<Grid>::value,
              "Grid is embedded in a pooled record");

// ---- Life cycle ------------------------------------------------------------

// Sets up an empty grid over `area` (valid) with cells of `size` (> 0) units.
void grid_init(Grid *grid, BB area, int size);
// Clears the mark of a lookup under way, as at start-up (a restart or a fatal
// handler may leave it set).
void grid_reset(void);
// Frees an empty grid's arrays and clears the record. Every object must be removed first.
void grid_destroy(Grid *grid);

// ---- Membership ------------------------------------------------------------

// Stores `object` (not yet stored) with owner `ptr` under the box `newarea`.
// A box outside the area grows the grid when config.grid_expand is on, and
// otherwise ends the program after logging the suggested area.
void grid_add(Grid *grid, GridObject *object, void *ptr, BB newarea);
// Moves a stored object to `newarea` (valid); staying within the same cells touches
// no list. Inline: most moves stay within their cells (see grid_update below).
inline void grid_update(Grid *grid, GridObject *object, BB newarea);
// The general move behind grid_update: checks, growth or the out-of-area stop, and
// the list changes when the cells differ.
void grid_relocate(Grid *grid, GridObject *object, BB newarea);
// Removes a stored object and clears its GridObject.
void grid_remove(Grid *grid, GridObject *object);

// ---- Lookup ----------------------------------------------------------------

// Writes to result[] the `ptr` of each stored object that shares a cell with `bb`,
// whose box touches `bb` (edges count) and that `gf` accepts (all when gf is null);
// returns how many. A box touching `bb` only along a cell border is not among them. At most
// max_results are written: a lookup that finds more stops there, so a return of
// max_results may mean more were left out (use grid_lookup_all to see everything).
// With result null and max_results 0, gf is required and is called as a visitor;
// the return value then counts the objects it accepted.
unsigned int grid_lookup(Grid *grid, BB bb, void **result, unsigned int max_results, GridFilter gf);
// Same search as grid_lookup with no bound: results->items grows as needed.
// Sets and returns results->count.
unsigned int grid_lookup_all(Grid *grid, BB bb, GridResults *results, GridFilter gf);
// Releases a result list and zeroes it.
void grid_results_free(GridResults *results);

// ---- Cell arithmetic and the inline walk -----------------------------------

// log2(size) when size is a power of two, else -1: such sizes divide by shifting.
inline int grid_size_shift(unsigned int size)
{
    if ((size & (size - 1)) != 0)
        return -1;
    return __builtin_ctz(size);
}

// floor(x / size), rounding toward minus infinity also for negative x.
inline int grid_floor_div(int x, int size, int shift)
{
    // A right shift of a negative int is arithmetic (it floors) on every compiler
    // the engine is built with; C++20 makes that the rule.
    if (shift >= 0)
        return x >> shift;
    return floor_div(x, size);
}

// floor(x / grid->size) with the grid's own shift.
inline int grid_div(const Grid *grid, int x)
{
    return grid_floor_div(x, (int)grid->size, grid->shift);
}

// Inclusive range of cells a valid box touches. Boxes are half-open: the upper edges
// map through (edge - 1), so a box ending exactly on a cell border stays out of the
// next cell.
inline BB grid_cell_range(const Grid *grid, BB box)
{
    return BB{grid_div(grid, box.l), grid_div(grid, box.r - 1), grid_div(grid, box.b),
              grid_div(grid, box.t - 1)};
}

// Edge-inclusive: boxes that only share an edge or a corner touch.
inline bool grid_box_touches(BB obj, BB bb)
{
    return obj.l <= bb.r && obj.r >= bb.l && obj.b <= bb.t && obj.t >= bb.b;
}

// Cells a lookup of bb walks: its cell range clamped to the grid. False when
// the box lies wholly outside the grid.
inline bool grid_lookup_range(const Grid *grid, BB bb, BB *range)
{
    *range = grid_cell_range(grid, bb);
    if (range->l < grid->cells.l)
        range->l = grid->cells.l;
    if (range->r > grid->cells.r)
        range->r = grid->cells.r;
    if (range->b < grid->cells.b)
        range->b = grid->cells.b;
    if (range->t > grid->cells.t)
        range->t = grid->cells.t;
    return range->l <= range->r && range->b <= range->t;
}

// The walk behind every lookup, inlined into hot callers: calls visit(obj) for each
// stored object listed in a cell of bb's range whose box touches `bb` (edges
// count), once, in the lookup order
// (rows bottom-up, columns left to right, each list from the front). An object
// listed in several cells of the walk is first met in the lowest row and leftmost
// column that both cell ranges share, so it is taken only there: nothing is marked.
// visit returns false to stop the walk; grid_visit then returns false. The visitor
// must not change the grid.
template <class Visit> inline bool grid_visit(const Grid *grid, BB bb, Visit &&visit)
{
    BB range;
    if (!grid_lookup_range(grid, bb, &range))
        return true; // wholly outside the grid

    const int width = range.r - range.l;
    // An object is listed at most once per cell, so a one-cell walk meets every
    // object once.
    if (width == 0 && range.b == range.t) {
        const unsigned int i = (unsigned int)(range.b - grid->cells.b) * grid->cols +
                               (unsigned int)(range.l - grid->cells.l);
        for (const GridCell *entry = grid->array[i]; entry != nullptr; entry = entry->next) {
            GridObject *obj = entry->gridobj;
            if (grid_box_touches(obj->area, bb) && !visit(obj))
                return false;
        }
        return true;
    }
    for (int y = range.b; y <= range.t; y++) {
        const unsigned int first = (unsigned int)(y - grid->cells.b) * grid->cols +
                                   (unsigned int)(range.l - grid->cells.l);
        for (int dx = 0; dx <= width; dx++) {
            for (const GridCell *entry = grid->array[first + (unsigned int)dx]; entry != nullptr;
                 entry = entry->next) {
                GridObject *obj = entry->gridobj;
                if (!grid_box_touches(obj->area, bb))
                    continue;
                // First shared row and column of the two cell ranges.
                int first_col = grid_div(grid, obj->area.l);
                int first_row = grid_div(grid, obj->area.b);
                if (first_col < range.l)
                    first_col = range.l;
                if (first_row < range.b)
                    first_row = range.b;
                if (first_row != y || first_col != range.l + dx)
                    continue;
                if (!visit(obj))
                    return false;
            }
        }
    }
    return true;
}

// ---- Moves ------------------------------------------------------------------

__attribute__((always_inline)) inline void grid_update(Grid *grid, GridObject *object, BB newarea)
{
    // The fast case: a stored object moving to a valid box inside the grid's area
    // whose cells stay the same (an unchanged box among them).
    const BB old = object->area;
    if ((object->flags & GRIDFLAG_STORED) && newarea.l < newarea.r && newarea.b < newarea.t &&
        newarea.l >= grid->area.l && newarea.r <= grid->area.r && newarea.b >= grid->area.b &&
        newarea.t <= grid->area.t) {
        if (grid->shift >= 0) {
            // Two edges fall in the same cell when they agree above the shift:
            // for two's complement ints, x >> s == y >> s exactly when
            // (x ^ y) >> s == 0, negative coordinates included.
            const int diff = (newarea.l ^ old.l) | ((newarea.r - 1) ^ (old.r - 1)) |
                             (newarea.b ^ old.b) | ((newarea.t - 1) ^ (old.t - 1));
            if ((diff >> grid->shift) == 0) {
                object->area = newarea;
                return;
            }
        } else {
            const BB from = grid_cell_range(grid, old), to = grid_cell_range(grid, newarea);
            if (from.l == to.l && from.r == to.r && from.b == to.b && from.t == to.t) {
                object->area = newarea;
                return;
            }
        }
    }
    grid_relocate(grid, object, newarea);
}

// ---- Statistics ------------------------------------------------------------

// Writes the usage report and tuning suggestions for the grid called `name` to the log.
void grid_info(Grid *grid, const char *name);
