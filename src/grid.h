// Uniform spatial grid of a world: indexes the world-space boxes of objects (shapes)
// so that collision search, shape selection and debug drawing find what is near a box.
//
// Contract:
// - Cells are square, `size` units wide, and half-open: a box edge l or b falls in
//   cell floor(edge / size), an edge r or t in floor((edge - 1) / size), rounding
//   toward minus infinity for negative coordinates. A box with r = 20 and size 10
//   does not reach column 2.
// - Every stored object is listed once in every cell its box touches. Each cell's
//   list is singly linked, newest entry first; entries come from the `mp_gridcell` pool.
// - Lookups return each object at most once, in the order of first encounter: rows
//   bottom-up, columns left to right, each list from the front.
#pragma once

#include <type_traits>

#include "geometry.h"

// ---- Types -----------------------------------------------------------------

enum {
    GRIDFLAG_STORED = 1,  // the object is in a grid
    GRIDFLAG_VISITED = 2, // transient mark, set and cleared within one lookup
};

// Grid membership, embedded in every indexable object (shapes and tiles, as `go`).
struct GridObject {
    void *ptr; // the owning object; lookups hand this back
    BB area;   // the box the object is stored under
    int flags; // GRIDFLAG_*
};

// One entry of a cell's list (pooled).
struct GridCell {
    GridObject *gridobj;
    GridCell *next;
};

// Population of one cell: entries now and the most it ever held.
struct GridCellStat {
    unsigned int current;
    unsigned int peak;
};

// A grid, embedded in its world.
struct Grid {
    unsigned int size;      // cell edge length in world units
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
// Frees an empty grid's arrays and clears the record. Every object must be removed first.
void grid_destroy(Grid *grid);

// ---- Membership ------------------------------------------------------------

// Stores `object` (not yet stored) with owner `ptr` under the box `newarea`.
// A box outside the area grows the grid when config.grid_expand is on, and
// otherwise ends the program after logging the suggested area.
void grid_add(Grid *grid, GridObject *object, void *ptr, BB newarea);
// Moves a stored object to `newarea`; staying within the same cells touches no list.
void grid_update(Grid *grid, GridObject *object, BB newarea);
// Removes a stored object and clears its GridObject.
void grid_remove(Grid *grid, GridObject *object);

// ---- Lookup ----------------------------------------------------------------

// Writes to result[] the `ptr` of each stored object whose box touches `bb` (edges
// count) and that `gf` accepts (all when gf is null); returns how many. At most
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

// ---- Statistics ------------------------------------------------------------

// Writes the usage report and tuning suggestions for the grid called `name` to the log.
void grid_info(Grid *grid, const char *name);
