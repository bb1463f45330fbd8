// Record pools: zero-filled records, newest-first walking, first-in first-out
// reuse, the fatal messages, and the checks that catch misuse.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "log.h"
#include "mem.h"
#include "fatal_trap.h"

namespace
{

// Drives record pools through allocation, release, walking and debug mode, and the system
// allocator wrappers through growth and failure. The fixture holds one pool in a member, and
// TearDown frees whatever that member points to at the end. Fatal errors caught by EXPECT_FATAL
// happen in the test's own process, so the pool is used again afterwards, while EXPECT_DEATH runs
// its statement in a child whose changes the parent never sees. Expected messages are regular
// expressions, so the conditions handed to check_failure must already be escaped.
std::string check_failure(const char *cond_regex)
{
    return std::string("\\[ERROR\\] Internal check `") + cond_regex + "` failed at .*src/mem";
}

// A record shaped like the engine's: tag first, then mixed fields.
struct Record {
    // The tag has to stay the first member, because the engine's records are read through their
    // first int.
    int objtype;
    int count;
    double value;
    void *link;
    char label[5];
};

// Looks at raw bytes, so padding counts too. On a typical 64-bit target label ends at byte 29 of a
// 32-byte Record, and the last three bytes must be zero as well.
bool all_zero(const void *p, size_t n)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Keeps the order in which mp_first and mp_next hand out the records, so callers can compare the
// result with an exact list. A pool with nothing in use gives an empty vector.
std::vector<void *> walk(mem_pool *mp)
{
    std::vector<void *> records;
    for (void *r = mp_first(mp); r != nullptr; r = mp_next(r))
        records.push_back(r);
    return records;
}

// Callback for mp_foreach. The cb_data passed along must point to a std::vector<void *>, since the
// cast cannot check it.
void collect(void *record, void *cb_data)
{
    static_cast<std::vector<void *> *>(cb_data)->push_back(record);
}

// A pool obtained from mem_alloc, so that TearDown can release it with mem_pool_free.
class PoolTest : public testing::Test
{
  protected:
    void SetUp() override { log_open(nullptr); }
    void TearDown() override
    {
        // A test that has already freed its pool sets the member to null, which keeps this from
        // freeing it a second time.
        if (pool != nullptr)
            mem_pool_free(pool);
    }
    // Overwrites the member without freeing what it held, so a test that wants a second pool must
    // release the first one itself.
    mem_pool *make_pool(unsigned int capacity, unsigned int record_size = sizeof(Record),
                        const char *name = "Body")
    {
        pool = static_cast<mem_pool *>(mem_alloc(sizeof(mem_pool), "test pool"));
        mem_pool_init(pool, record_size, capacity, name);
        return pool;
    }
    mem_pool *pool = nullptr;
};

using PoolDeathTest = PoolTest;

const char *const OUT_OF_MEMORY_1_BODY = "\\[ERROR\\] \\[MEM\\] Pool `1 Body` out of memory\\. "
                                         "Please increase pool size in config\\.lua file\\.";

// ---- Allocation order ------------------------------------------------------

TEST_F(PoolDeathTest, CapacityOneIsExhaustedThenReusable)
{
    mem_pool *mp = make_pool(1);
    Record *a = static_cast<Record *>(mp_alloc(mp));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(all_zero(a, sizeof *a));
    // Dirties the record, so that the zero check after reuse proves the cell was cleared and not
    // merely untouched.
    a->objtype = 115871;
    a->value = 2.5;
    EXPECT_FATAL(mp_alloc(mp), OUT_OF_MEMORY_1_BODY);

    // The refused allocation must leave the pool usable: its single cell is released here and has
    // to come back at the same address.
    mp_free(mp, a);
    Record *again = static_cast<Record *>(mp_alloc(mp));
    EXPECT_EQ(again, a);
    EXPECT_TRUE(all_zero(again, sizeof *again));
    EXPECT_FATAL(mp_alloc(mp), OUT_OF_MEMORY_1_BODY);
}

TEST_F(PoolTest, WalkIsNewestFirstAndFollowsReleases)
{
    mem_pool *mp = make_pool(4);
    void *a = mp_alloc(mp), *b = mp_alloc(mp), *c = mp_alloc(mp);
    EXPECT_EQ(walk(mp), (std::vector<void *>{c, b, a}));
    std::vector<void *> visited;
    mp_foreach(mp, collect, &visited);
    EXPECT_EQ(visited, (std::vector<void *>{c, b, a}));

    // Releasing from the middle, the head and the tail in turn covers the different ways a record
    // can be unlinked from the in-use list.
    mp_free(mp, b); // middle of the in-use list
    EXPECT_EQ(walk(mp), (std::vector<void *>{c, a}));
    EXPECT_EQ(mp_next(b), nullptr); // a released record has no next
    mp_free(mp, c);                 // head
    EXPECT_EQ(walk(mp), (std::vector<void *>{a}));
    // Capacity 4 left one cell unused so far, and it is ahead of b and c in the free queue, so d
    // is a new address.
    void *d = mp_alloc(mp);
    EXPECT_EQ(walk(mp), (std::vector<void *>{d, a}));
    mp_free(mp, a); // tail
    mp_free(mp, d);
    EXPECT_EQ(mp_first(mp), nullptr);
}

TEST_F(PoolTest, ReleasedRecordsAreReusedFirstInFirstOut)
{
    mem_pool *mp = make_pool(3);
    void *a = mp_alloc(mp), *b = mp_alloc(mp), *c = mp_alloc(mp);
    (void)c;
    // All three cells are taken, so the two released here are the only free ones and their order
    // alone decides what comes next.
    mp_free(mp, b);
    mp_free(mp, a);
    EXPECT_EQ(mp_alloc(mp), b);
    EXPECT_EQ(mp_alloc(mp), a);
}

TEST_F(PoolTest, ReleasedCellWaitsBehindEveryFreeCell)
{
    mem_pool *mp = make_pool(3);
    // x is the first cell of the block. Once it is released the free queue reads second cell,
    // third cell, x, which the three allocations below confirm by stepping cell_size bytes at a
    // time.
    unsigned char *x = static_cast<unsigned char *>(mp_alloc(mp));
    mp_free(mp, x);
    EXPECT_EQ(mp_alloc(mp), x + mp->cell_size);
    EXPECT_EQ(mp_alloc(mp), x + 2 * mp->cell_size);
    EXPECT_EQ(mp_alloc(mp), x);
}

// ---- Zero filling ----------------------------------------------------------

TEST_F(PoolTest, StalePointerReadsZerosAfterRelease)
{
    mem_pool *mp = make_pool(2);
    Record *r = static_cast<Record *>(mp_alloc(mp));
    // Fills every byte, padding included, so that a release which cleared only some members would
    // be noticed.
    memset(r, 0xAB, sizeof *r);
    r->objtype = 115870;
    mp_free(mp, r);
    // Reading through r after the release is valid here because the cell still belongs to the
    // pool's block, which lives until TearDown.
    EXPECT_EQ(r->objtype, 0); // the tag a script's stale handle would see
    EXPECT_TRUE(all_zero(r, sizeof *r));
}

TEST_F(PoolTest, FreeAllReleasesEveryRecord)
{
    mem_pool *mp = make_pool(3);
    mp_free_all(mp); // empty pool: nothing happens
    EXPECT_EQ(mp_first(mp), nullptr);

    // Counts of 1 to 3 leave a non-zero value in each record for the later zero check to find if
    // clearing were skipped.
    for (int i = 0; i < 3; i++)
        static_cast<Record *>(mp_alloc(mp))->count = i + 1;
    mp_free_all(mp);
    EXPECT_EQ(mp_first(mp), nullptr);
    for (int i = 0; i < 3; i++) // the whole capacity is available again, zero-filled
        EXPECT_TRUE(all_zero(mp_alloc(mp), sizeof(Record)));
    EXPECT_EQ(walk(mp).size(), 3u);
}

// ---- Set-up ----------------------------------------------------------------

TEST_F(PoolTest, NameCarriesTheCapacityAndIsCutTo31Characters)
{
    EXPECT_STREQ(make_pool(500)->name, "500 Body");
    // The first pool has to go before make_pool replaces the pointer to it.
    mem_pool_free(pool);
    make_pool(100000, 8, "Shape collision group with name"); // 31 characters
    // The prefix "100000 " takes 7 of the 31 characters, which leaves 24 for the name, and the
    // 24th is the "i" of "with".
    EXPECT_STREQ(pool->name, "100000 Shape collision group wi");
}

TEST_F(PoolTest, RecordsOfAnySizeStayAligned)
{
    for (unsigned int size : {1u, 12u, 20u, 33u}) {
        SCOPED_TRACE(size);
        mem_pool *mp = make_pool(5, size);
        // Each cell needs room for the record and at least two pointers of bookkeeping.
        EXPECT_GE(mp->cell_size, size + 2 * sizeof(void *));
        for (int i = 0; i < 5; i++) {
            void *r = mp_alloc(mp);
            // Neighbouring records lie cell_size bytes apart, so all five can be aligned only if
            // the cell size is itself rounded up. With 16-byte alignment and 8-byte pointers, a
            // 33-byte record needs at least 49 bytes and so a cell of 64 or more.
            EXPECT_EQ((uintptr_t)r % alignof(max_align_t), 0u);
            EXPECT_TRUE(all_zero(r, size));
        }
        mem_pool_free(pool);
        // Without this, TearDown would free the last round's pool again.
        pool = nullptr;
    }
}

TEST_F(PoolDeathTest, InvalidInitData)
{
    mem_pool mp;
    EXPECT_FATAL(
        mem_pool_init(&mp, 0, 5, "Body"),
        "\\[ERROR\\] Invalid `Body` memory pool init data \\(record_size:0 records:5\\)\\.");
    EXPECT_FATAL(
        mem_pool_init(&mp, 24, 0, "Tile"),
        "\\[ERROR\\] Invalid `Tile` memory pool init data \\(record_size:24 records:0\\)\\.");

    // Escaped twice, once for C++ and once for the regular expression: the four backslashes before
    // the 0 end up matching the single one in the printed condition.
    const char *name_check = "mp != nullptr && name != nullptr && name\\[0\\] != '\\\\0' && "
                             "strlen\\(name\\) < 32";
    EXPECT_FATAL(mem_pool_init(&mp, 8, 5, ""), check_failure(name_check));
    // One character over the limit, while the 31-character name in the test above is accepted.
    EXPECT_FATAL(mem_pool_init(&mp, 8, 5, "Shape collision group with names"), // 32
                 check_failure(name_check));

    // The block must fit in 32 bits.
    EXPECT_FATAL(mem_pool_init(&mp, 1u << 20, 1u << 13, "Big"),
                 check_failure("block_size <= UINT32_MAX"));
    // The record size itself still fits in 32 bits, and it is the cell's bookkeeping that carries
    // the block past them. The check can see this only if the sum is made in a wider type.
    EXPECT_FATAL(mem_pool_init(&mp, 0xFFFFFFFFu, 1, "Big"),
                 check_failure("block_size <= UINT32_MAX"));
}

// ---- Misuse ----------------------------------------------------------------

TEST_F(PoolDeathTest, ReleasingTwiceOrIntoTheWrongPoolStops)
{
    mem_pool *mp = make_pool(3);
    mem_pool other;
    // A second live pool supplies a pointer that is a genuine record but lies outside the first
    // pool's block.
    mem_pool_init(&other, sizeof(Record), 3, "Other");
    void *mine = mp_alloc(mp);
    void *theirs = mp_alloc(&other);
    void *released = mp_alloc(mp);
    mp_free(mp, released);

    EXPECT_FATAL(mp_free(mp, released), check_failure("cell->state == CELL_INUSE"));
    EXPECT_FATAL(mp_free(mp, theirs), check_failure("addr >= base \\+ CELL_HEADER && .*"));
    // Eight bytes into a cell is inside the block, so the range check passes and the remainder of
    // 8 is what gives the pointer away.
    EXPECT_FATAL(mp_free(mp, static_cast<char *>(mine) + 8),
                 check_failure("\\(addr - base - CELL_HEADER\\) % mp->cell_size == 0"));
    EXPECT_FATAL(mp_free(mp, nullptr), check_failure("mp != nullptr && ptr != nullptr"));

    mp_free(&other, theirs);
    // The pool structure is on the stack, so only its block is released, not the pool as
    // mem_pool_free would do.
    mem_free(other.block);
}

// ---- System allocator ------------------------------------------------------

TEST(MemAlloc, ReallocAllocatesThenResizesKeepingContents)
{
    void *p = nullptr;
    // A null pointer behind the address makes this a first allocation.
    mem_realloc(&p, 4, "numbers");
    ASSERT_NE(p, nullptr);
    memcpy(p, "abcd", 4);
    // Growing from 4 bytes to 1 MiB may move the block, which is why the pointer is passed by
    // address and read again afterwards.
    mem_realloc(&p, 1 << 20, "numbers");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, "abcd", 4), 0);
    mem_free(p);
}

TEST(MemAllocDeathTest, MisuseAndExhaustion)
{
    void *p = nullptr;
    EXPECT_FATAL(mem_alloc(0, "nothing"), check_failure("size > 0 && descr != nullptr"));
    EXPECT_FATAL(mem_alloc(8, nullptr), check_failure("size > 0 && descr != nullptr"));
    EXPECT_FATAL(mem_realloc(nullptr, 8, "x"), check_failure("ptr != nullptr && descr != nullptr"));
    // p is null but its address is valid, so the missing description is the only thing wrong here.
    EXPECT_FATAL(mem_realloc(&p, 8, nullptr), check_failure("ptr != nullptr && descr != nullptr"));

#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator reports exhaustion itself instead of returning null.
    // The limit is put back after each case: the cases run in this process.
    struct rlimit before {};
    getrlimit(RLIMIT_AS, &before);
    auto starve = [] {
        struct rlimit limit {};
        getrlimit(RLIMIT_AS, &limit);
        // Lowers the soft limit to 256 MiB, far below the 4294967040 bytes requested. The hard
        // limit stays as it was, so the process may raise the soft one again.
        limit.rlim_cur = 256u << 20;
        setrlimit(RLIMIT_AS, &limit);
    };
    EXPECT_FATAL(
        {
            log_open(nullptr);
            starve();
            mem_alloc(0xFFFFFF00u, "huge table");
        },
        "\\[ERROR\\] Out of memory allocating 4294967040 bytes for huge table\\.");
    setrlimit(RLIMIT_AS, &before);
    EXPECT_FATAL(
        {
            log_open(nullptr);
            void *block = mem_alloc(16, "table");
            starve();
            mem_realloc(&block, 0xFFFFFF00u, "grown table");
        },
        "\\[ERROR\\] Out of memory allocating 4294967040 bytes for grown table\\.");
    setrlimit(RLIMIT_AS, &before);
#endif
}

// ---- Debug mode ------------------------------------------------------------

TEST_F(PoolDeathTest, DebugModeRunsOutAtTheSameCountWithTheSameMessage)
{
    mem_pool *mp = make_pool(1);
    // Debug mode is switched on before the first allocation, as in the other debug tests.
    mp_debug_init(mp, mp_debug_quarantine(mp, 0), 0, "poolsize.body");
    void *a = mp_alloc(mp);
    // The quarantine's extra cells are free, but the pool is full.
    EXPECT_DEATH(mp_alloc(mp), OUT_OF_MEMORY_1_BODY);
    // Runs in the parent, where a is still in use, since the death above happened in a child.
    mp_free(mp, a);
    void *b = mp_alloc(mp);
    EXPECT_NE(b, a); // a waits in the quarantine
    EXPECT_DEATH(mp_alloc(mp), OUT_OF_MEMORY_1_BODY);
    // A record waiting in the quarantine is not in use, so a second release is caught just as it
    // is without debug mode.
    EXPECT_DEATH(mp_free(mp, a), check_failure("cell->state == CELL_INUSE"));
}

TEST_F(PoolTest, DebugModeHoldsReleasedRecordsBackForTheQuarantine)
{
    // A full pool of 4 with a quarantine of 4: without it, a released record
    // would come back at the very next allocation.
    mem_pool *mp = make_pool(4);
    mp_debug_init(mp, 4, 0, "poolsize.body");
    std::vector<void *> live;
    for (int i = 0; i < 4; i++)
        live.push_back(mp_alloc(mp));
    std::vector<void *> released;
    for (int round = 0; round < 40; round++) {
        // Rotates through the four slots, so over 40 rounds each slot is replaced ten times.
        void *victim = live[round % 4];
        static_cast<Record *>(victim)->objtype = 7;
        mp_free(mp, victim);
        EXPECT_EQ(static_cast<Record *>(victim)->objtype, 0);
        // Recorded before the next allocation, so the victim itself is among the last four. In
        // round 5 the list holds six entries and those at 2 to 5 are compared.
        released.push_back(victim);
        void *fresh = mp_alloc(mp);
        // None of the last four records released comes back.
        for (size_t k = released.size() > 4 ? released.size() - 4 : 0; k < released.size(); k++)
            EXPECT_NE(fresh, released[k]) << "round " << round;
        EXPECT_TRUE(all_zero(fresh, sizeof(Record)));
        live[round % 4] = fresh;
    }
    const MemUse u = mp_use(mp);
    EXPECT_EQ(u.size, 4u);
    // Quarantined records are not counted: four are live, whatever is being held back.
    EXPECT_EQ(u.in_use, 4u);
    EXPECT_EQ(u.high_water, 4u);
    mp_free_all(mp);
    EXPECT_EQ(mp_use(mp).in_use, 0u);
    // Releasing everything empties the pool but does not lower the peak.
    EXPECT_EQ(mp_use(mp).high_water, 4u);
}

TEST_F(PoolTest, UseIsCountedAndWalkedWithoutDebugMode)
{
    mem_pool *mp = make_pool(8);
    void *a = mp_alloc(mp);
    mp_alloc(mp);
    mp_free(mp, a);
    const MemUse u = mp_use(mp);
    EXPECT_EQ(u.size, 8u);
    EXPECT_EQ(u.in_use, 1u);
    EXPECT_EQ(u.high_water, 0u); // not counted outside debug mode
    EXPECT_EQ(mp_side(mp, a), nullptr);
}

TEST_F(PoolTest, WarningOnceAboveNinetyPercentNamingTheKey)
{
    mem_pool *mp = make_pool(20, sizeof(Record), "Shape");
    mp_debug_init(mp, 20, 0, "poolsize.shape");
    std::vector<void *> r;
    testing::internal::CaptureStderr();
    // 18 of 20 is the threshold itself, and the warning needs more than that, so the 19th record
    // sets it off.
    for (int i = 0; i < 18; i++) // exactly 90 %: no warning
        r.push_back(mp_alloc(mp));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    r.push_back(mp_alloc(mp));
    // Drops back to 18 so that the next allocation crosses the threshold a second time.
    mp_free(mp, r.back());
    r.pop_back();
    r.push_back(mp_alloc(mp)); // above again: no second line
    r.push_back(mp_alloc(mp));
    // The warning gives the bare name, without the capacity prefix that the out-of-memory message
    // shows.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARNING] Pool `Shape` has 19 of its 20 records in use (above 90 %); raise "
              "`poolsize.shape` in config.lua.\n");
    EXPECT_EQ(mp_use(mp).high_water, 20u);
}

TEST_F(PoolTest, SideDataBelongsToRecordAddressesOnly)
{
    mem_pool *mp = make_pool(3);
    // The third argument, 0 in the other debug tests, is 12 here, where mp_side is expected to
    // find data.
    mp_debug_init(mp, 3, 12, "poolsize.body");
    char *a = static_cast<char *>(mp_alloc(mp));
    char *b = static_cast<char *>(mp_alloc(mp));
    ASSERT_NE(mp_side(mp, a), nullptr);
    EXPECT_NE(mp_side(mp, a), mp_side(mp, b));
    EXPECT_EQ(mp_side(mp, a + 1), nullptr); // inside a record
    int elsewhere = 0;
    EXPECT_EQ(mp_side(mp, &elsewhere), nullptr);
    EXPECT_TRUE(mp_record_in_use(mp, a));
    mp_free(mp, a);
    EXPECT_FALSE(mp_record_in_use(mp, a));
    EXPECT_NE(mp_side(mp, a), nullptr); // a released record keeps its side data
}

} // namespace
