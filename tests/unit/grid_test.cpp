// Spatial grid: the half-open cell rule (negative coordinates included), cell lists
// and statistics, lookup order and duplicate removal, growth, the out-of-area stop,
// the usage report and the precondition checks.
#include <gtest/gtest.h>

#include "death_end.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config_Lua.h"
#include "grid.h"
#include "log.h"
#include "mem.h"
#include "fatal_trap.h"

namespace
{

// One entry is taken for each cell an object is listed in. The hungriest scene here, 300 boxes at
// most 50 units wide and high on 16-unit cells, reaches at most 5 x 5 cells per box, so 7500
// entries, well inside this limit.
const unsigned int POOL_ENTRIES = 20000;

typedef std::vector<std::pair<int, int>> CellList; // (column, row) pairs

// Every cell of the inclusive index range, rows bottom-up, columns left to right.
CellList cells_in(int l, int r, int b, int t)
{
    // The order matters: cells_holding walks rows and columns the same way, so the two lists can
    // be compared directly with EXPECT_EQ, without sorting.
    CellList cells;
    for (int y = b; y <= t; y++)
        for (int x = l; x <= r; x++)
            cells.push_back({x, y});
    return cells;
}

// Turns signed cell coordinates into a position in the row-major arrays array and cellstat.
// Subtracting the lowest row and column first keeps the result non-negative: with cells from -2
// and 4 columns, cell (1, 0) is (0 + 2) * 4 + (1 + 2) = 11. The cell must lie inside grid.cells,
// as nothing here checks it.
unsigned int cell_index(const Grid &g, int x, int y)
{
    return (unsigned int)(y - g.cells.b) * g.cols + (unsigned int)(x - g.cells.l);
}

// The objects listed in one cell, front first.
std::vector<GridObject *> listed(const Grid &g, int x, int y)
{
    // The front of a list is the entry added last, so the returned order is newest first. The
    // tests below compare this order and not just the membership.
    std::vector<GridObject *> objs;
    for (GridCell *c = g.array[cell_index(g, x, y)]; c != nullptr; c = c->next)
        objs.push_back(c->gridobj);
    return objs;
}

// The cells whose list holds `obj`, found by scanning the whole grid.
CellList cells_holding(const Grid &g, const GridObject *obj)
{
    // Scanning the whole grid, rather than the cells expected to hold the object, also reveals a
    // stale entry left where it no longer belongs. An object listed twice in one cell appears
    // twice here.
    CellList cells;
    for (int y = g.cells.b; y <= g.cells.t; y++)
        for (int x = g.cells.l; x <= g.cells.r; x++)
            for (GridObject *o : listed(g, x, y))
                if (o == obj)
                    cells.push_back({x, y});
    return cells;
}

// Counts the live entries in the shared pool, whichever cell they belong to. Compared with the
// expected number of object and cell pairs, it shows entries that were unlinked from a list but
// not given back.
unsigned int entries_in_use()
{
    unsigned int n = 0;
    for (void *r = mp_first(&mp_gridcell); r != nullptr; r = mp_next(r))
        n++;
    return n;
}

std::vector<void *> lookup(Grid *g, BB bb, GridFilter gf = nullptr)
{
    // Room for 64 results is ample for the scenes that use this helper, which find five at most. A
    // larger scene would be cut off at 64 without notice, so the big lookups below call the grid
    // functions directly.
    std::vector<void *> out(64);
    unsigned int n = grid_lookup(g, bb, out.data(), (unsigned int)out.size(), gf);
    out.resize(n);
    return out;
}

std::string regex_escape(const std::string &text)
{
    // Expected messages are written as plain text but matched as regular expressions, and they are
    // full of brackets, dots and stars. For example bb_valid(bb) becomes bb_valid\(bb\), while
    // size > 0 passes through unchanged.
    std::string out;
    for (char c : text) {
        if (strchr(".^$|()[]{}*+?\\", c) != nullptr)
            out += '\\';
        out += c;
    }
    return out;
}

// Takes the condition exactly as it stands in the message and escapes it here. The unescaped .*
// before src/grid lets the source tree sit in any folder.
std::string check_failure(const std::string &cond)
{
    return "\\[ERROR\\] Internal check `" + regex_escape(cond) + "` failed at .*src/grid";
}

// Accepts objects whose owner is an odd int.
int accept_odd(void *ptr)
{
    // A filter receives the owner pointer given to grid_add, not the GridObject, so the cast is
    // valid just for objects whose owner is an int. A negative odd value gives -1, which still
    // counts as accepted.
    return *static_cast<int *>(ptr) % 2;
}

// Gives each test an empty grid and a fresh entry pool. Tests call grid_init themselves, because
// area and cell size are what they vary, and they may finish with objects still stored.
class GridTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        log_open(nullptr);
        // The pool and config are globals shared by the tests, so both are set up again every
        // time. With grid_expand at 0, leaving the area stops the program; tests that need growth
        // or another crowding limit override these values, and the next SetUp restores them.
        mem_pool_init(&mp_gridcell, sizeof(GridCell), POOL_ENTRIES, "GridCell");
        config.grid_expand = 0;
        config.grid_many = 10;
    }
    void TearDown() override
    {
        // Entries live in the pool block, so releasing the arrays and the block is enough.
        if (grid.array != nullptr) {
            // The arrays are released directly because grid_destroy insists on a grid without
            // objects, which a test need not leave behind. After a grid_destroy in the test the
            // array pointer is null, so this branch is skipped and nothing is freed twice.
            mem_free(grid.array);
            mem_free(grid.cellstat);
        }
        mem_free(mp_gridcell.block);
        // Clears the pool's pointers into the block just released, so nothing stale is left for
        // the next initialisation.
        memset(&mp_gridcell, 0, sizeof mp_gridcell);
    }
    // Zeroed so that TearDown sees a null array if a test never reaches grid_init.
    Grid grid{};
};

using GridDeathTest = GridTest;

// ---- Cell index rule -------------------------------------------------------

TEST_F(GridTest, InitDerivesCellRangeByFloorDivision)
{
    // The lowest cell is floor(l / size) and the highest is floor((r - 1) / size), since the upper
    // edge is not part of the box. For -15..15 at size 10 that is -2 and floor(14 / 10) = 1, so 4
    // columns. C++ division alone would round -15 / 10 towards zero and give -1.
    struct Case {
        BB area;
        int size;
        BB cells;
        unsigned int cols, num_cells;
    } cases[] = {
        {{0, 100, 0, 100}, 10, {0, 9, 0, 9}, 10, 100},
        {{-15, 15, -15, 15}, 10, {-2, 1, -2, 1}, 4, 16},
        // Not a power of two: -30/7 floors to -5, (7 - 1)/7 to 0, (-1)/7 to -1.
        {{-30, 30, -1, 7}, 7, {-5, 4, -1, 0}, 10, 20},
        // A power of two: -17/16 floors to -2; an upper edge on a border stays below it.
        {{-17, 16, -16, 15}, 16, {-2, 0, -1, 0}, 3, 6},
        {{-3, -1, 5, 6}, 1, {-3, -2, 5, 5}, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "area l=" << c.area.l << " size " << c.size);
        // The same grid is set up again for each row of the table, which is why every pass ends
        // with grid_destroy. That call is allowed here because no object was added.
        grid_init(&grid, c.area, c.size);
        EXPECT_EQ(grid.size, (unsigned int)c.size);
        EXPECT_EQ(grid.area.l, c.area.l);
        EXPECT_EQ(grid.area.t, c.area.t);
        EXPECT_EQ(grid.cells.l, c.cells.l);
        EXPECT_EQ(grid.cells.r, c.cells.r);
        EXPECT_EQ(grid.cells.b, c.cells.b);
        EXPECT_EQ(grid.cells.t, c.cells.t);
        EXPECT_EQ(grid.cols, c.cols);
        EXPECT_EQ(grid.num_cells, c.num_cells);
        for (unsigned int i = 0; i < grid.num_cells; i++) {
            EXPECT_EQ(grid.array[i], nullptr);
            EXPECT_EQ(grid.cellstat[i].current, 0u);
            EXPECT_EQ(grid.cellstat[i].peak, 0u);
        }
        grid_destroy(&grid);
        EXPECT_EQ(grid.array, nullptr);
        EXPECT_EQ(grid.num_cells, 0u);
    }
}

TEST_F(GridTest, ObjectIsListedInExactlyTheCellsItsHalfOpenBoxReaches)
{
    // Boxes are chosen around cell borders and below zero, where rounding mistakes show. At size
    // 7, the box -8..-7 covers the single unit -8 and lies in column -2; at size 16, 31..33 covers
    // 31 and 32 and so reaches rows 1 and 2.
    struct Case {
        int size;
        BB box;
        CellList cells;
    } cases[] = {
        {10, {10, 20, 10, 20}, cells_in(1, 1, 1, 1)},
        {10, {-10, 0, -10, 0}, cells_in(-1, -1, -1, -1)},
        {10, {-11, -9, 5, 15}, cells_in(-2, -1, 0, 1)},
        {10, {-1, 1, -21, -19}, cells_in(-1, 0, -3, -2)},
        {7, {-7, 0, 0, 7}, cells_in(-1, -1, 0, 0)},
        {7, {-8, -7, -15, -14}, cells_in(-2, -2, -3, -3)},
        {16, {-33, -31, 31, 33}, cells_in(-3, -2, 1, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "size " << c.size << " box l=" << c.box.l << " b=" << c.box.b);
        grid_init(&grid, BB{-50, 50, -50, 50}, c.size);
        GridObject obj{};
        int owner = 0;
        grid_add(&grid, &obj, &owner, c.box);
        // Comparing with a scan of the whole grid proves both directions: no expected cell is
        // missing and no other cell lists the object.
        EXPECT_EQ(cells_holding(grid, &obj), c.cells);
        for (auto cell : c.cells)
            EXPECT_EQ(grid.cellstat[cell_index(grid, cell.first, cell.second)].current, 1u);
        // The object is alone in the grid, so the entry count must equal the cell count. More
        // would mean an entry outside the lists.
        EXPECT_EQ(entries_in_use(), c.cells.size());
        EXPECT_EQ(obj.ptr, &owner);
        EXPECT_EQ(obj.flags, GRIDFLAG_STORED);
        grid_remove(&grid, &obj);
        grid_destroy(&grid);
    }
}

// ---- Membership and statistics ---------------------------------------------

TEST_F(GridTest, ObjectsOverNineCellsCountAsTooBigWhenAdded)
{
    // The limit is the number of cells, not the length of a side: 9 x 1 cells pass with 9, while 2
    // x 5 cells count as too big with 10.
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    // The expected value is a running total over the additions so far, so the order of the rows
    // matters.
    struct Case {
        BB box;
        unsigned int toobig_after;
    } cases[] = {
        {{0, 30, 0, 30}, 0},  // 3 x 3
        {{0, 90, 0, 10}, 0},  // 9 x 1
        {{0, 20, 0, 50}, 1},  // 2 x 5
        {{0, 100, 0, 10}, 2}, // 10 x 1
        {{1, 29, 1, 29}, 2},  // 3 x 3, not on borders
    };
    GridObject objs[5]{};
    for (unsigned int i = 0; i < 5; i++) {
        // Objects are often passed as their own owner in these tests, so that a lookup's results
        // can be compared directly with object addresses.
        grid_add(&grid, &objs[i], &objs[i], cases[i].box);
        EXPECT_EQ(grid.num_toobig, cases[i].toobig_after) << "object " << i;
    }
    // Only adding counts: growing an object's box later does not.
    grid_update(&grid, &objs[0], BB{0, 100, 0, 100});
    // The first object now covers 100 cells, yet the total stays at the two objects that were too
    // big when added.
    EXPECT_EQ(grid.num_toobig, 2u);
    EXPECT_EQ(grid.num_objects, 5u);
    EXPECT_EQ(grid.num_peak, 5u);
}

TEST_F(GridTest, UpdateWithinTheSameCellsTouchesNoListOrStatistic)
{
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject a{}, b{};
    grid_add(&grid, &a, &a, BB{11, 14, 11, 29});
    grid_add(&grid, &b, &b, BB{12, 18, 12, 18});
    // These copies are the reference for the update below. b was added last and stands ahead of a
    // in cell (1,1), so unlinking a and adding it again would put a in front and change the
    // recorded order.
    std::vector<GridCell *> heads(grid.array, grid.array + grid.num_cells);
    std::vector<GridCellStat> stats(grid.cellstat, grid.cellstat + grid.num_cells);
    std::vector<GridObject *> cell_11 = listed(grid, 1, 1);

    grid_update(&grid, &a, BB{16, 20, 10, 30}); // edges 20 and 30 stay out of cells 2 and 3
    EXPECT_EQ(a.area.l, 16);
    EXPECT_EQ(a.area.t, 30);
    EXPECT_EQ(std::vector<GridCell *>(grid.array, grid.array + grid.num_cells), heads);
    EXPECT_EQ(listed(grid, 1, 1), cell_11);
    for (unsigned int i = 0; i < grid.num_cells; i++) {
        EXPECT_EQ(grid.cellstat[i].current, stats[i].current);
        EXPECT_EQ(grid.cellstat[i].peak, stats[i].peak);
    }
    EXPECT_EQ(grid.num_objects, 2u);
    EXPECT_EQ(grid.num_peak, 2u);
    // a occupies cells (1,1) and (1,2), and b occupies (1,1), which makes three entries before and
    // after the update.
    EXPECT_EQ(entries_in_use(), 3u);
    // The stored box is what lookups test against.
    EXPECT_EQ(lookup(&grid, BB{17, 18, 25, 28}), std::vector<void *>{&a});
    // This lookup reads the same cell as the one before it. It would have hit the old box, 11..14
    // on x, but misses the new one, which starts at 16.
    EXPECT_EQ(lookup(&grid, BB{11, 13, 25, 28}), std::vector<void *>{});
}

TEST_F(GridTest, UpdateAcrossCellsMovesEntriesAndKeepsPeaks)
{
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject a{}, b{};
    grid_add(&grid, &a, &a, BB{0, 20, 0, 10});  // cells (0,0), (1,0)
    grid_add(&grid, &b, &b, BB{10, 20, 0, 10}); // cell (1,0), in front of a

    grid_update(&grid, &a, BB{15, 35, 5, 15}); // cells (1..3) x (0..1)
    EXPECT_EQ(cells_holding(grid, &a), cells_in(1, 3, 0, 1));
    // Six entries for a in its 3 x 2 cells and one for b. The entry from the abandoned cell (0,0)
    // must have gone back to the pool.
    EXPECT_EQ(entries_in_use(), 7u);
    // Re-entered cells list the moved object first, as if it had just been added.
    EXPECT_EQ(listed(grid, 1, 0), (std::vector<GridObject *>{&a, &b}));
    EXPECT_EQ(grid.cellstat[cell_index(grid, 0, 0)].current, 0u);
    // The peak records the highest count a cell ever had, so it stays at 1 although the cell is
    // now empty. The usage report depends on this.
    EXPECT_EQ(grid.cellstat[cell_index(grid, 0, 0)].peak, 1u);
    EXPECT_EQ(grid.cellstat[cell_index(grid, 1, 0)].current, 2u);
    EXPECT_EQ(grid.cellstat[cell_index(grid, 1, 0)].peak, 2u);
    EXPECT_EQ(grid.cellstat[cell_index(grid, 3, 1)].current, 1u);
    EXPECT_EQ(grid.num_objects, 2u);

    // The upper edges of 100 coincide with the grid's own edge and still fit, because the highest
    // unit covered is 99, in row and column 9.
    grid_update(&grid, &a, BB{90, 100, 90, 100});
    EXPECT_EQ(cells_holding(grid, &a), cells_in(9, 9, 9, 9));
    EXPECT_EQ(listed(grid, 1, 0), std::vector<GridObject *>{&b});
    EXPECT_EQ(entries_in_use(), 2u);
}

TEST_F(GridTest, RemoveUnlistsAndClearsTheObject)
{
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject a{}, b{}, c{};
    // a is listed in 3 x 2 cells, b and c in 2 x 2 each. The additions leave cell (0,0) with c, b,
    // a from front to back, which puts b between two neighbours whose links must be joined when it
    // goes.
    grid_add(&grid, &a, &a, BB{5, 25, 5, 15});
    grid_add(&grid, &b, &b, BB{5, 15, 5, 15});
    grid_add(&grid, &c, &c, BB{5, 15, 5, 15});

    grid_remove(&grid, &b); // from the middle of cell (0,0)'s list
    // Removal clears the owner, the flags and the box. The cleared GRIDFLAG_STORED bit is what
    // lets the object be added again further down.
    EXPECT_EQ(b.ptr, nullptr);
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(b.area.l, 0);
    EXPECT_EQ(b.area.r, 0);
    EXPECT_EQ(b.area.b, 0);
    EXPECT_EQ(b.area.t, 0);
    EXPECT_EQ(listed(grid, 0, 0), (std::vector<GridObject *>{&c, &a}));
    EXPECT_EQ(grid.num_objects, 2u);
    EXPECT_EQ(grid.num_peak, 3u);
    EXPECT_EQ(lookup(&grid, BB{0, 100, 0, 100}), (std::vector<void *>{&c, &a}));

    grid_remove(&grid, &a);
    grid_remove(&grid, &c);
    EXPECT_EQ(entries_in_use(), 0u);
    EXPECT_EQ(grid.cellstat[cell_index(grid, 0, 0)].current, 0u);
    EXPECT_EQ(grid.cellstat[cell_index(grid, 0, 0)].peak, 3u);
    // A removed object can be stored again.
    grid_add(&grid, &b, &b, BB{50, 60, 50, 60});
    EXPECT_EQ(lookup(&grid, BB{0, 100, 0, 100}), std::vector<void *>{&b});
    // The object has to go first, because grid_destroy refuses a grid that still holds one.
    grid_remove(&grid, &b);
    grid_destroy(&grid);
}

// Adds, moves and removals in random order, against a model of the cell lists
// (newest first; leaving a cell keeps the order of the entries that stay). The
// back links must agree with the lists after every operation.
TEST_F(GridTest, ListsKeepTheirOrderThroughRandomAddsMovesAndRemovals)
{
    grid_init(&grid, BB{0, 80, 0, 80}, 10);
    constexpr int N = 60;
    GridObject objs[N]{};
    std::map<std::pair<int, int>, std::vector<GridObject *>> model;
    // The model takes its cell ranges from the grid's own grid_cell_range, so this test checks
    // list order and links. The range rule itself is covered by the tables above.
    auto range_of = [&](BB box) { return grid_cell_range(&grid, box); };
    auto enter = [&](GridObject *o, BB box) {
        for (auto cell :
             cells_in(range_of(box).l, range_of(box).r, range_of(box).b, range_of(box).t))
            model[cell].insert(model[cell].begin(), o);
    };
    // Works out the cells from the object's stored box, so it must run before grid_remove clears
    // that box or grid_update replaces it. The object has to be present in each of those lists,
    // since the search result is erased unchecked.
    auto leave = [&](GridObject *o) {
        for (auto cell : cells_in(range_of(o->area).l, range_of(o->area).r, range_of(o->area).b,
                                  range_of(o->area).t)) {
            auto &list = model[cell];
            list.erase(std::find(list.begin(), list.end(), o));
        }
    };
    // A fixed seed makes each run perform the same operations, so a failure at a given op can be
    // reproduced.
    uint32_t seed = 7;
    auto rnd = [&](int n) {
        // The unsigned product wraps, as this kind of generator needs. The low bits of such a
        // sequence repeat after short periods, so they are shifted out before the remainder is
        // taken. n must be above zero.
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    auto random_box = [&] {
        // Mostly inside one crowded corner, sometimes over several cells.
        int l = rnd(4) == 0 ? rnd(60) : rnd(8), b = rnd(4) == 0 ? rnd(60) : rnd(8);
        // Widths run from 1 to 20 and heights from 1 to 3, so the box is valid. With a start of at
        // most 59, the right edge reaches 79 at most and stays within the area of 80. Braces fix
        // the evaluation order of the random draws from left to right.
        return BB{l, l + 1 + rnd(rnd(3) == 0 ? 20 : 3), b, b + 1 + rnd(3)};
    };
    for (int op = 0; op < 3000; op++) {
        GridObject *o = &objs[rnd(N)];
        if (!(o->flags & GRIDFLAG_STORED)) {
            BB box = random_box();
            enter(o, box);
            grid_add(&grid, o, o, box);
        } else if (rnd(3) == 0) {
            leave(o);
            grid_remove(&grid, o);
        } else {
            BB box = random_box();
            BB from = grid_cell_range(&grid, o->area), to = grid_cell_range(&grid, box);
            // The model is touched just when the cell range changes. A move within the same cells
            // must keep list positions, so reordering the model here would make a correct grid
            // fail.
            if (from.l != to.l || from.r != to.r || from.b != to.b || from.t != to.t) {
                leave(o);
                enter(o, box);
            }
            grid_update(&grid, o, box);
        }
        for (int y = grid.cells.b; y <= grid.cells.t; y++) {
            for (int x = grid.cells.l; x <= grid.cells.r; x++) {
                // Indexing the map creates an empty list for a cell that was never entered, which
                // matches an empty cell in the grid. Checking all 64 cells after each operation
                // stops at the op that caused the damage.
                ASSERT_EQ(listed(grid, x, y), model[std::make_pair(x, y)])
                    << "op " << op << " cell " << x << "," << y;
                const GridCell *head = grid.array[cell_index(grid, x, y)];
                // A list has to be consistent in both directions: the head has no predecessor, and
                // every later entry points back to the one before it. The comparison above follows
                // next alone and would not notice a wrong back link.
                ASSERT_TRUE(head == nullptr || head->prev == nullptr);
                for (const GridCell *c = head; c != nullptr && c->next != nullptr; c = c->next)
                    ASSERT_EQ(c->next->prev, c);
            }
        }
    }
    for (GridObject &o : objs)
        if (o.flags & GRIDFLAG_STORED)
            grid_remove(&grid, &o);
    EXPECT_EQ(entries_in_use(), 0u);
    grid_destroy(&grid);
}

// ---- Lookup ----------------------------------------------------------------

TEST_F(GridTest, LookupReturnsEachObjectOnceInFirstEncounterOrder)
{
    // Cells are read row by row from the bottom and from left to right, each list from its front.
    // An object covering several cells is reported where it is first met, so big comes first even
    // though it was added first and stands behind low in cell (1,0).
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject big{}, low{}, left{}, older{}, newer{};
    grid_add(&grid, &big, &big, BB{5, 35, 5, 35});     // 4 x 4 cells
    grid_add(&grid, &low, &low, BB{12, 18, 2, 8});     // cell (1,0), ahead of big
    grid_add(&grid, &left, &left, BB{2, 8, 12, 18});   // cell (0,1)
    grid_add(&grid, &older, &older, BB{52, 58, 2, 8}); // cell (5,0)
    grid_add(&grid, &newer, &newer, BB{53, 57, 3, 7}); // cell (5,0), in front

    // Row 0: (0,0) gives big, (1,0) low (big already seen), (5,0) newer then older;
    // row 1: (0,1) left.
    std::vector<void *> expected{&big, &low, &newer, &older, &left};
    EXPECT_EQ(lookup(&grid, BB{0, 60, 0, 40}), expected);
    // Starts zeroed, and grid_lookup_all provides the storage for as many results as it finds. The
    // caller releases it with grid_results_free, which also resets the pointer.
    GridResults all{};
    EXPECT_EQ(grid_lookup_all(&grid, BB{0, 60, 0, 40}, &all, nullptr), 5u);
    EXPECT_EQ(std::vector<void *>(all.items, all.items + all.count), expected);
    grid_results_free(&all);
    EXPECT_EQ(all.items, nullptr);

    // A moved object re-enters its cells at the front.
    grid_update(&grid, &older, BB{62, 68, 2, 8});
    grid_update(&grid, &older, BB{52, 58, 2, 8});
    EXPECT_EQ(lookup(&grid, BB{50, 60, 0, 10}), (std::vector<void *>{&older, &newer}));

    // No visited mark survives a lookup.
    for (GridObject *o : {&big, &low, &left, &older, &newer})
        EXPECT_EQ(o->flags, GRIDFLAG_STORED);
}

// The reference walk: every listed cell of the lookup's range in order, each object
// taken at its first encounter. Random objects of many sizes (negative coordinates,
// boxes reaching past the lookup's range on every side) and random lookups.
TEST_F(GridTest, LookupMatchesAFirstEncounterWalkForRandomScenes)
{
    grid_init(&grid, BB{-200, 200, -200, 200}, 16);
    // Sized once and never resized, because the grid's entries hold pointers to these elements and
    // a reallocation would leave them dangling.
    std::vector<GridObject> objs(300);
    unsigned int seed = 7;
    // Gives a value from lo to hi with both ends included; hi must not be below lo. The fixed seed
    // keeps the scene and the lookups the same in each run.
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (int)((seed >> 8) % (unsigned int)(hi - lo + 1));
    };
    for (GridObject &o : objs) {
        // A start of at most 150 plus an extent of at most 50 stays within 200, so no object
        // leaves the area while growth is off. The lookup boxes below start as low as -220 and can
        // stick out.
        int l = next(-200, 150), b = next(-200, 150);
        grid_add(&grid, &o, &o, BB{l, l + next(1, 50), b, b + next(1, 50)});
    }
    for (int round = 0; round < 200; round++) {
        int l = next(-220, 200), b = next(-220, 200);
        BB bb{l, l + next(1, 90), b, b + next(1, 90)};
        std::vector<void *> expected;
        std::set<GridObject *> seen;
        for (int y = grid.cells.b; y <= grid.cells.t; y++)
            for (int x = grid.cells.l; x <= grid.cells.r; x++) {
                // Cell x covers the units x * 16 to x * 16 + 15, so cell -1 is -16..-1. Working
                // with products avoids the floor division being tested, which keeps this walk
                // independent of it.
                if (x * 16 + 15 < bb.l || x * 16 > bb.r - 1 || y * 16 + 15 < bb.b ||
                    y * 16 > bb.t - 1)
                    continue; // cell outside the lookup's half-open range
                for (GridObject *o : listed(grid, x, y)) {
                    // An object is marked as seen before its box is tested. This is harmless,
                    // since the box test does not depend on the cell and would fail again in the
                    // next one.
                    if (!seen.insert(o).second)
                        continue;
                    // Touching edges count here, although the choice of cells is half-open. A
                    // lookup ending at 16 therefore misses an object starting at 16: that object
                    // is listed from cell 1 on, while the lookup reads no further than unit 15 in
                    // cell 0.
                    if (o->area.l <= bb.r && o->area.r >= bb.l && o->area.b <= bb.t &&
                        o->area.t >= bb.b)
                        expected.push_back(o);
                }
            }
        GridResults all{};
        grid_lookup_all(&grid, bb, &all, nullptr);
        ASSERT_EQ(std::vector<void *>(all.items, all.items + all.count), expected)
            << "lookup {" << bb.l << "," << bb.r << "," << bb.b << "," << bb.t << "}";
        grid_results_free(&all);
        // Move a few objects so that list orders change between rounds.
        GridObject &o = objs[(size_t)next(0, (int)objs.size() - 1)];
        // A start of at most 150 again keeps the moved box inside the area.
        int nl = next(-200, 150), nb = next(-200, 150);
        grid_update(&grid, &o, BB{nl, nl + next(1, 50), nb, nb + next(1, 50)});
    }
    for (GridObject &o : objs)
        grid_remove(&grid, &o);
}

TEST_F(GridTest, LookupTestsStoredBoxesWithEdgesCounting)
{
    grid_init(&grid, BB{-100, 100, -100, 100}, 10);
    GridObject obj{}, corner{};
    grid_add(&grid, &obj, &obj, BB{12, 18, 12, 18});             // cell (1,1) only
    grid_add(&grid, &corner, &corner, BB{-100, -95, -100, -95}); // cell (-10,-10)
    // Two rules act together: a lookup picks cells by its half-open range, then compares stored
    // boxes with shared edges included. The box 18..25 starts in column 1, where obj is listed,
    // and touches its edge at 18, so it finds obj; 19..25 reads the same cell but fails the
    // comparison.
    struct Case {
        BB bb;
        std::vector<void *> found;
    } cases[] = {
        {{13, 15, 13, 15}, {&obj}},              // inside
        {{18, 25, 13, 15}, {&obj}},              // shares the right edge
        {{5, 12, 13, 15}, {&obj}},               // shares the left edge
        {{13, 15, 18, 25}, {&obj}},              // shares the top edge
        {{13, 15, 5, 12}, {&obj}},               // shares the bottom edge
        {{18, 25, 18, 25}, {&obj}},              // shares the top right corner
        {{19, 25, 13, 15}, {}},                  // same cell, one unit right
        {{5, 11, 13, 15}, {}},                   // same cell, one unit left
        {{13, 15, 19, 25}, {}},                  // same cell, above
        {{13, 15, 5, 11}, {}},                   // same cell, below
        {{10, 12, 10, 12}, {&obj}},              // the box's corner touches
        {{-500, 15, -500, 15}, {&corner, &obj}}, // sticks out of the grid: clamped
        {{-500, -90, -500, -90}, {&corner}},
        {{90, 500, 90, 500}, {}},
        {{200, 300, 0, 10}, {}}, // wholly outside
        {{-400, -300, -400, -300}, {}},
        {{-10, 10, 100, 200}, {}}, // starts on the grid's top edge
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "bb l=" << c.bb.l << " r=" << c.bb.r << " b=" << c.bb.b << " t=" << c.bb.t);
        EXPECT_EQ(lookup(&grid, c.bb), c.found);
    }
}

TEST_F(GridTest, FilterSelectsResultsOrVisitsWithoutAnArray)
{
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    // The owners are separate ints, unlike in most tests here, so the results show that lookups
    // return the owner pointer and hand it to the filter.
    int owners[4] = {1, 2, 3, 4};
    GridObject objs[4]{};
    for (int i = 0; i < 4; i++)
        grid_add(&grid, &objs[i], &owners[i], BB{10 * i, 10 * i + 10, 0, 10});

    // owners 3 and 4 lie beyond the box; only touching objects reach the filter.
    EXPECT_EQ(lookup(&grid, BB{0, 15, 0, 10}, accept_odd), std::vector<void *>{&owners[0]});
    // With no array and a bound of 0, the lookup just counts what the filter accepts: owners 1 and
    // 3.
    EXPECT_EQ(grid_lookup(&grid, BB{0, 100, 0, 10}, nullptr, 0, accept_odd), 2u);

    // Static so that the lambda can reach it without capturing anything. It is cleared because its
    // contents would outlive one run of the test if the test were repeated.
    static std::vector<int> seen;
    seen.clear();
    GridFilter record = [](void *ptr) {
        seen.push_back(*static_cast<int *>(ptr));
        return 1;
    };
    // The box 5..25 reaches the first three objects. The filter returns 1 for each, so the result
    // equals the number of calls.
    EXPECT_EQ(grid_lookup(&grid, BB{5, 25, 0, 10}, nullptr, 0, record), 3u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(GridTest, BoundedLookupStopsAtItsBoundWithoutOverflow)
{
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject objs[5]{};
    for (GridObject &o : objs)
        grid_add(&grid, &o, &o, BB{1, 9, 1, 9});

    // The last slot lies beyond the bound passed below and holds the array's own address, a value
    // that cannot be one of the stored owners. A write past the bound would replace it.
    void *out[4] = {nullptr, nullptr, nullptr, out};
    // Five objects match, but the return value is the number written. As lists run newest first,
    // the cut drops the two oldest.
    EXPECT_EQ(grid_lookup(&grid, BB{0, 10, 0, 10}, out, 3, nullptr), 3u);
    EXPECT_EQ(out[0], &objs[4]);
    EXPECT_EQ(out[1], &objs[3]);
    EXPECT_EQ(out[2], &objs[2]);
    EXPECT_EQ(out[3], out); // untouched
    // The whole flag value is compared, so a leftover mark fails the test as well as a lost
    // GRIDFLAG_STORED. The lookup above ended early, which is where a mark could be left behind.
    for (GridObject &o : objs)
        EXPECT_EQ(o.flags, GRIDFLAG_STORED);
    EXPECT_EQ(lookup(&grid, BB{0, 10, 0, 10}).size(), 5u);
}

TEST_F(GridTest, LookupsBeyondFiveThousandObjectsLoseNothing)
{
    const unsigned int N = 6000;
    grid_init(&grid, BB{0, 800, 0, 800}, 10);
    std::vector<GridObject> objs(N);
    for (unsigned int i = 0; i < N; i++) {
        // Fills rows of 80 cells: object 81 starts from (10, 10) and lands in cell (1,1). The
        // margin of 2 units on each side keeps every box inside one cell and clear of its
        // neighbours.
        int x = (int)(i % 80) * 10, y = (int)(i / 80) * 10;
        grid_add(&grid, &objs[i], &objs[i], BB{x + 2, x + 8, y + 2, y + 8});
    }
    // One object per cell, added in visiting order.
    std::vector<void *> expected;
    for (GridObject &o : objs)
        expected.push_back(&o);

    GridResults all{};
    EXPECT_EQ(grid_lookup_all(&grid, BB{0, 800, 0, 800}, &all, nullptr), N);
    EXPECT_EQ(std::vector<void *>(all.items, all.items + all.count), expected);
    // Kept between calls, the list is not reallocated by a lookup of the same size.
    void **items = all.items;
    // Saved so that the repeated lookup can be shown to reuse both the storage and its size.
    unsigned int capacity = all.capacity;
    EXPECT_EQ(grid_lookup_all(&grid, BB{0, 800, 0, 800}, &all, nullptr), N);
    EXPECT_EQ(all.items, items);
    EXPECT_EQ(all.capacity, capacity);
    // A smaller lookup resets the count.
    EXPECT_EQ(grid_lookup_all(&grid, BB{2, 8, 2, 8}, &all, nullptr), 1u);
    EXPECT_EQ(all.items[0], &objs[0]);
    grid_results_free(&all);

    // The bounded lookup marks as many objects as there are, too.
    std::vector<void *> out(N);
    EXPECT_EQ(grid_lookup(&grid, BB{0, 800, 0, 800}, out.data(), N, nullptr), N);
    EXPECT_EQ(out, expected);
    for (GridObject &o : objs)
        ASSERT_EQ(o.flags, GRIDFLAG_STORED);
}

// ---- Growth and the grid area ----------------------------------------------

TEST_F(GridTest, GrowthCoversExactlyTheUnionAndKeepsObjects)
{
    // Overrides the fixture's setting, so a box outside the area enlarges the grid and does not
    // stop the program.
    config.grid_expand = 1;
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject a{}, b{}, c{};
    grid_add(&grid, &a, &a, BB{5, 15, 5, 15});
    grid_add(&grid, &b, &b, BB{85, 95, 85, 95});

    // The new area is the exact union of the old area and the box, not rounded to cells: left -25,
    // top 130. The cell range follows as floor(-25 / 10) = -3 and floor(129 / 10) = 12, giving 13
    // x 13 = 169 cells.
    grid_add(&grid, &c, &c, BB{-25, -5, 120, 130});
    EXPECT_EQ(grid.num_expansions, 1u);
    EXPECT_EQ(grid.area.l, -25);
    EXPECT_EQ(grid.area.r, 100);
    EXPECT_EQ(grid.area.b, 0);
    EXPECT_EQ(grid.area.t, 130);
    EXPECT_EQ(grid.cells.l, -3);
    EXPECT_EQ(grid.cells.r, 9);
    EXPECT_EQ(grid.cells.b, 0);
    EXPECT_EQ(grid.cells.t, 12);
    EXPECT_EQ(grid.cols, 13u);
    EXPECT_EQ(grid.num_cells, 169u);
    EXPECT_EQ(grid.num_objects, 3u);

    // Lists and statistics kept their cell indices.
    EXPECT_EQ(cells_holding(grid, &a), cells_in(0, 1, 0, 1));
    EXPECT_EQ(cells_holding(grid, &b), cells_in(8, 9, 8, 9));
    EXPECT_EQ(cells_holding(grid, &c), cells_in(-3, -1, 12, 12));
    // Growth changes where a cell sits in the arrays: (1,1) moves from 1 * 10 + 1 = 11 to 1 * 13 +
    // (1 + 3) = 17. Lists and statistics must be carried to their new positions.
    EXPECT_EQ(grid.cellstat[cell_index(grid, 1, 1)].current, 1u);
    EXPECT_EQ(grid.cellstat[cell_index(grid, 9, 9)].peak, 1u);
    EXPECT_EQ(lookup(&grid, BB{5, 15, 5, 15}), std::vector<void *>{&a});
    EXPECT_EQ(lookup(&grid, BB{85, 95, 85, 95}), std::vector<void *>{&b});
    EXPECT_EQ(lookup(&grid, BB{-20, -10, 125, 126}), std::vector<void *>{&c});
    // The lookup reaches past the area on all sides and is cut to it. Results follow the rows: a
    // from row 0, b from row 8, c from row 12.
    EXPECT_EQ(lookup(&grid, BB{-100, 200, -100, 200}), (std::vector<void *>{&a, &b, &c}));

    // Moving out of the area grows the grid too, and only as far as needed.
    grid_update(&grid, &b, BB{95, 105, 85, 95});
    EXPECT_EQ(grid.num_expansions, 2u);
    EXPECT_EQ(grid.area.r, 105);
    EXPECT_EQ(grid.cells.r, 10);
    EXPECT_EQ(cells_holding(grid, &b), cells_in(9, 10, 8, 9));
    EXPECT_EQ(cells_holding(grid, &c), cells_in(-3, -1, 12, 12));
    // Staying inside grows nothing.
    grid_update(&grid, &b, BB{0, 10, 0, 10});
    EXPECT_EQ(grid.num_expansions, 2u);

    for (GridObject *o : {&a, &b, &c})
        grid_remove(&grid, o);
    grid_destroy(&grid);
}

TEST_F(GridDeathTest, LeavingTheAreaWithGrowthOffStopsWithASuggestionAndAdvice)
{
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject inside{};
    grid_add(&grid, &inside, &inside, BB{10, 20, 10, 20});
    GridObject outside{};

    char addr[32];
    // The message contains the object's address, so the expected text has to be built at run time.
    snprintf(addr, sizeof addr, "%p", (void *)&outside);
    // The suggested area is the union of the current area and the offending box: the right edge
    // grows to 110 and the bottom to -5, while left and top stay as they are.
    std::string add_message = regex_escape(
        std::string("[ERROR] Object (") + addr +
        ") with bounding box {l=90,r=110,b=-5,t=10} is outside partitioned space "
        "{l=0,r=100,b=0,t=100}. Did something fall through the floor? Maybe grid area argument "
        "of eapi.NewWorld() should be increased?\n"
        "Suggested grid area: (BB){.l=0,.r=110,.b=-5,.t=100}\n"
        "To fix it, destroy bodies that leave the world (eapi.Destroy), or give eapi.NewWorld an "
        "area that holds everything that moves. See \"A shape that leaves its world's area stops "
        "the program\" in docs/eapi.md.\n");
    EXPECT_FATAL(grid_add(&grid, &outside, &outside, BB{90, 110, -5, 10}),
                 "^" + add_message + DEATH_END);

    // Reusing the buffer is fine because add_message already holds its own copy of the first
    // address.
    snprintf(addr, sizeof addr, "%p", (void *)&inside);
    std::string update_message = regex_escape(
        std::string("[ERROR] Object (") + addr +
        ") with bounding box {l=-1,r=20,b=10,t=20} is outside partitioned space "
        "{l=0,r=100,b=0,t=100}. Did something fall through the floor? Maybe grid area argument "
        "of eapi.NewWorld() should be increased?\n"
        "Suggested grid area: (BB){.l=-1,.r=100,.b=0,.t=100}\n"
        "To fix it, destroy bodies that leave the world (eapi.Destroy), or give eapi.NewWorld an "
        "area that holds everything that moves. See \"A shape that leaves its world's area stops "
        "the program\" in docs/eapi.md.\n");
    EXPECT_FATAL(grid_update(&grid, &inside, BB{-1, 20, 10, 20}), "^" + update_message + DEATH_END);
}

// ---- Usage report ----------------------------------------------------------

class GridReport : public GridTest
{
  protected:
    std::string report(const char *name)
    {
        // The report goes to stderr, so it is captured around the call and returned as text.
        testing::internal::CaptureStderr();
        grid_info(&grid, name);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(GridReport, ListsSizesPeaksAndCrowdedCells)
{
    // A cell counts as crowded when its peak is above this limit, so with 2 it takes at least
    // three objects.
    config.grid_many = 2;
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    // The small objects are removed before the report is made, to show that it works from peaks
    // and not from the current contents.
    GridObject small[3]{}, big{};
    for (GridObject &o : small)
        grid_add(&grid, &o, &o, BB{1, 9, 1, 9});
    grid_add(&grid, &big, &big, BB{0, 50, 0, 20}); // 5 x 2 cells, too big
    for (GridObject &o : small)
        grid_remove(&grid, &o); // peaks stay

    // Cell (0,0) peaked at 4 > 2; big's other cells held 1 each. 10 x 1 >= 4.
    EXPECT_EQ(report("level1"), "Grid usage information for `level1`:\n"
                                "    Cell size: 10\n"
                                "    Number of cells: 100\n"
                                "    Peak number of objects:    4\n"
                                "    Number of objects too big: 1\n"
                                "    Number of cells with more than 2 objects:   1\n"
                                "  Suggest increased cell size.\n");
    grid_remove(&grid, &big);
}

TEST_F(GridReport, EmptyGridSuggestsLargerCells)
{
    // With no objects the test for too-big objects reads 10 * 0 >= 0, which holds, so the
    // suggestion appears even for an unused grid.
    grid_init(&grid, BB{-15, 15, -15, 15}, 10);
    EXPECT_EQ(report("empty"), "Grid usage information for `empty`:\n"
                               "    Cell size: 10\n"
                               "    Number of cells: 16\n"
                               "    Peak number of objects:    0\n"
                               "    Number of objects too big: 0\n"
                               "    Number of cells with more than 10 objects:   0\n"
                               "  Suggest increased cell size.\n");
}

TEST_F(GridReport, CellSizeSuggestionNeedsOneTooBigObjectInTen)
{
    grid_init(&grid, BB{0, 1000, 0, 1000}, 10);
    GridObject big{}, small[10]{};
    // Covers 10 x 10 cells and is the single too-big object. With nine small ones the peak is 10
    // and the suggestion just applies; the tenth raises the peak to 11 and it disappears.
    grid_add(&grid, &big, &big, BB{0, 100, 0, 100});
    for (int i = 0; i < 9; i++)
        grid_add(&grid, &small[i], &small[i], BB{500, 505, 500, 505});
    EXPECT_NE(report("w").find("  Suggest increased cell size.\n"), std::string::npos); // 10 >= 10
    grid_add(&grid, &small[9], &small[9], BB{500, 505, 500, 505});
    std::string text = report("w");
    EXPECT_EQ(text.find("Suggest"), std::string::npos) << text; // 10 < 11
    // The ten small objects share cell (50,50). A peak equal to the limit is not above it, so no
    // cell is reported.
    EXPECT_NE(text.find("    Number of cells with more than 10 objects:   0\n"), std::string::npos);
}

TEST_F(GridReport, GrownGridSuggestsItsCurrentArea)
{
    config.grid_expand = 1;
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject objs[11]{};
    for (GridObject &o : objs)
        grid_add(&grid, &o, &o, BB{1, 9, 1, 9}); // cell (0,0) peaks at 11 > 10
    // The box lies outside on the left and at the top, so the area becomes -40..100 by 0..120,
    // which is 14 columns by 12 rows, or 168 cells.
    grid_update(&grid, &objs[0], BB{-40, -30, 90, 120});
    // Cell (0,0) now holds ten objects, but its peak of 11 was carried through the growth and
    // still counts as crowded. No object was too big when added, so the advice on cell size is
    // absent.
    EXPECT_EQ(report("grown"),
              "Grid usage information for `grown`:\n"
              "    Cell size: 10\n"
              "    Number of cells: 168\n"
              "    Peak number of objects:    11\n"
              "    Number of objects too big: 0\n"
              "    Number of cells with more than 10 objects:   1\n"
              "  Suggest changing grid area to: (BB){.l=-40,.r=100,.b=0,.t=120}\n");
}

// ---- Preconditions ---------------------------------------------------------

TEST_F(GridDeathTest, MisuseStopsNamingTheBrokenCondition)
{
    grid_init(&grid, BB{0, 100, 0, 100}, 10);
    GridObject stored{}, loose{};
    // Keeping one object stored is what makes the second add, the move to a zero-width box and the
    // destroy below break their conditions; loose is never added and serves for the opposite case.
    grid_add(&grid, &stored, &stored, BB{10, 20, 10, 20});
    void *out[4];

    EXPECT_FATAL(grid_add(&grid, &stored, &stored, BB{10, 20, 10, 20}),
                 check_failure("object && !(object->flags & GRIDFLAG_STORED)"));
    EXPECT_FATAL(grid_remove(&grid, &loose),
                 check_failure("object && (object->flags & GRIDFLAG_STORED)"));
    EXPECT_FATAL(grid_update(&grid, &loose, BB{10, 20, 10, 20}),
                 check_failure("object && (object->flags & GRIDFLAG_STORED)"));
    EXPECT_FATAL(grid_update(&grid, &stored, BB{20, 20, 10, 20}),
                 check_failure("bb_valid(newarea)"));
    EXPECT_FATAL(grid_destroy(&grid), check_failure("grid->num_objects == 0"));
    EXPECT_FATAL(grid_lookup(&grid, BB{0, 10, 10, 0}, out, 4, nullptr),
                 check_failure("bb_valid(bb)"));
    // Array and bound go together: either both are given, or neither is and a filter does the
    // work. An array with a bound of 0 breaks the first form, and the next call, without array or
    // filter, breaks the second.
    EXPECT_FATAL(grid_lookup(&grid, BB{0, 10, 0, 10}, out, 0, nullptr),
                 check_failure("(result && max_results) || (!result && !max_results && gf)"));
    EXPECT_FATAL(grid_lookup(&grid, BB{0, 10, 0, 10}, nullptr, 0, nullptr),
                 check_failure("(result && max_results) || (!result && !max_results && gf)"));
    EXPECT_FATAL(grid_init(&grid, BB{0, 100, 0, 100}, 0), check_failure("size > 0"));
    // A list that lost the object's entry is caught, not walked past.
    grid.array[cell_index(grid, 1, 1)] = nullptr;
    // The box 10..20 lies in cell (1,1) alone, so emptying that list removes the object's one
    // entry while its flag still says it is stored. TearDown frees the arrays and the pool block
    // without walking the lists, so the damage does not matter afterwards.
    EXPECT_FATAL(grid_remove(&grid, &stored), check_failure("cell_list != ((void *)0)"));
}

} // namespace
