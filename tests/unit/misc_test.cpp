// Object names, the reproducible generator (checked against glibc's own rand_r),
// range pickers, extension-name matching and powers of two.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "misc.h"
#include "fatal_trap.h"

namespace
{

// Checks helpers against independent answers: tables for object names, extension words and powers
// of two, glibc's rand_r for the generator, and the sets of values seen for the range pickers. The
// generator keeps its state between calls, so tests that draw from it seed it first, or start a
// fresh process when the initial state itself is in question. The range tests seed with srandom,
// which makes their draws repeatable. Messages of failed checks are matched as regular
// expressions, so conditions must already be escaped.
std::string check_failure(const char *cond_regex)
{
    return std::string("\\[ERROR\\] Internal check `") + cond_regex + "` failed at .*src/misc";
}

// ---- Object names ----------------------------------------------------------

TEST(MiscObjectName, NamesEveryTagAtItsFixedValue)
{
    // The literal beside each enumerator catches a renumbering, which comparing the enumerator
    // with itself would miss.
    struct Case {
        ObjType tag;
        int value;
        const char *name;
    } cases[] = {
        {OBJTYPE_TILE, 115870, "Tile"},
        {OBJTYPE_BODY, 115871, "Body"},
        {OBJTYPE_SHAPE, 115872, "Shape"},
        {OBJTYPE_SPRITELIST, 115873, "SpriteList"},
        {OBJTYPE_CAMERA, 115874, "Camera"},
        {OBJTYPE_WORLD, 115875, "World"},
        {OBJTYPE_TIMER_LUA, 115876, "Timer (Lua)"},
        {OBJTYPE_TIMER_C, 115877, "Timer (C)"},
        {OBJTYPE_TIMERPTR, 115878, "Timer pointer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((int)c.tag, c.value);
        // Read from the first int of a record, as the script interface does.
        struct {
            // Must stay the first member, since object_name is given only the record's address.
            // The double after it shows that the rest of the record does not matter.
            int objtype;
            double payload;
        } record{c.value, 1.5};
        EXPECT_STREQ(object_name(&record), c.name);
    }
}

TEST(MiscObjectName, NullDestroyedAndUnknownTags)
{
    EXPECT_STREQ(object_name(nullptr), "(unknown: NULL)");
    // Zero is the tag a pool leaves in a released record.
    int destroyed = 0;
    EXPECT_STREQ(object_name(&destroyed), "(destroyed?)");

    struct {
        int tag;
        const char *text;
    } unknown[] = {
        {7, "(unknown: 7)"},
        {115869, "(unknown: 115869)"}, // just below the first tag
        {115879, "(unknown: 115879)"}, // just above the last tag
        {-5, "(unknown: -5)"},
        {INT_MIN, "(unknown: -2147483648)"}, // the longest text fits the buffer
    };
    for (const auto &u : unknown) {
        // A bare int is enough of a record here, as only the tag is looked at.
        EXPECT_STREQ(object_name(&u.tag), u.text);
    }
}

// ---- Reproducible generator ------------------------------------------------

// Draws `count` numbers after srand_eglibc(s) and compares them with glibc's rand_r.
void expect_matches_rand_r(unsigned int s, int count)
{
    // Both sides start from the same s, but rand_r keeps its state in the local variable, so the
    // two sequences advance independently.
    srand_eglibc(s);
    unsigned int state = s;
    for (int i = 0; i < count; i++) {
        long expected = rand_r(&state);
        long got = rand_eglibc();
        // A failed ASSERT returns from this helper only. The rest of this seed is skipped, while
        // the caller's loop goes on to the next one.
        ASSERT_EQ(got, expected) << "seed " << s << ", call " << i;
        ASSERT_GE(got, 0);
        ASSERT_LE(got, 0x7FFFFFFFL);
    }
}

TEST(MiscRandEglibc, MatchesGlibcRandRForEdgeSeeds)
{
    // The seeds sit at zero and on both sides of 2^31 and just below 2^32, where signed or wider
    // arithmetic would first give different results.
    for (unsigned int s : {0u, 1u, 2u, 12345u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
        expect_matches_rand_r(s, 10000);
}

TEST(MiscRandEglibc, MatchesGlibcRandRForManySeeds)
{
    // A fixed seed picks the same 500 seeds in each run, so a mismatch can be reproduced.
    std::mt19937 pick(20240611u);
    for (int i = 0; i < 500; i++)
        expect_matches_rand_r((unsigned int)pick(), 1000);
}

TEST(MiscRandEglibc, ReseedingRestartsTheSequence)
{
    srand_eglibc(99);
    std::vector<long> first;
    for (int i = 0; i < 5; i++)
        first.push_back(rand_eglibc());
    srand_eglibc(99);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(rand_eglibc(), first[i]);
}

TEST(MiscRandEglibcDeathTest, UnseededSequenceIsThatOfState1)
{
    // A fresh process is needed: other tests in this one have moved the state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, 1 at the first difference and 0 after 1000 equal
    // draws, because the parent would not see an assertion that failed in it.
    EXPECT_EXIT(
        {
            unsigned int state = 1;
            for (int i = 0; i < 1000; i++)
                if (rand_eglibc() != rand_r(&state))
                    exit(1);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// ---- Range pickers ---------------------------------------------------------

TEST(MiscRangePick, CoversBothBoundsInEitherOrder)
{
    // With a fixed seed the coverage asked for below does not vary from run to run.
    srandom(1);
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(random_rangepick(5, 5), 5);
    for (auto bounds :
         {std::pair<int, int>{1, 10}, std::pair<int, int>{10, 1}, std::pair<int, int>{-3, 3}}) {
        std::set<int> seen;
        // 2000 draws over at most ten values make it practically certain that each value turns up.
        for (int i = 0; i < 2000; i++)
            seen.insert(random_rangepick(bounds.first, bounds.second));
        int low = std::min(bounds.first, bounds.second);
        int high = std::max(bounds.first, bounds.second);
        EXPECT_EQ(*seen.begin(), low);
        EXPECT_EQ(*seen.rbegin(), high);
        // The set holds no duplicates, so its size shows that there are no gaps: -3 to 3 must give
        // 7 distinct values.
        EXPECT_EQ((int)seen.size(), high - low + 1);
    }
}

TEST(MiscRangePick, FullIntRangeDoesNotWrap)
{
    // The span 2^32 needs 64-bit arithmetic; the value is the lower bound plus random().
    for (unsigned int s : {1u, 2u, 3u}) {
        srandom(s);
        long r = random();
        // Seeding again with s makes the picker use the very draw that was stored in r, so its
        // result can be predicted exactly.
        srandom(s);
        EXPECT_EQ((long)random_rangepick(INT_MIN, INT_MAX), (long)INT_MIN + r);
        srandom(s);
        EXPECT_EQ((long)random_rangepick(INT_MAX, INT_MIN), (long)INT_MIN + r);
    }
}

TEST(MiscRangePickf, ValuesLieOnTheStepGridFromTheLowerBound)
{
    // The steps are sums of powers of two, so the grid values are exact floats and can be compared
    // for equality. From -1 in steps of 0.75 come -1, -0.25 and 0.5, and the next, 1.25, is past
    // the bound.
    struct {
        float start, end, step;
        std::set<float> values;
    } cases[] = {
        {0.0f, 1.0f, 0.25f, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {1.0f, 0.0f, 0.25f, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {-1.0f, 1.0f, 0.75f, {-1.0f, -0.25f, 0.5f}}, // the upper bound is off the grid
        {2.0f, 2.0f, 0.5f, {2.0f}},
    };
    srandom(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.end << " " << c.step);
        std::set<float> seen;
        for (int i = 0; i < 500; i++)
            seen.insert(random_rangepickf(c.start, c.end, c.step));
        // Comparing whole sets checks two things at once: nothing off the grid appears, and no
        // grid value is left out.
        EXPECT_EQ(seen, c.values);
    }
}

TEST(MiscRangePickfDeathTest, StepMustBePositive)
{
    // Zero is refused as well as negative steps, since the check is strict.
    EXPECT_FATAL(random_rangepickf(0.0f, 1.0f, 0.0f), check_failure("step > 0\\.0"));
    EXPECT_FATAL(random_rangepickf(0.0f, 1.0f, -0.5f), check_failure("step > 0\\.0"));
}

// ---- Extension names -------------------------------------------------------

TEST(MiscExtension, MatchesWholeWordsOnly)
{
    // Each row is a list, the name looked for, and the 1 or 0 expected back.
    struct {
        const char *list, *name;
        int found;
    } cases[] = {
        {"GL_EXT_a GL_EXT_ab", "GL_EXT_a", 1},
        {"GL_EXT_a GL_EXT_ab", "GL_EXT", 0}, // prefix of both words
        {"GL_EXT_a GL_EXT_ab", "GL_EXT_ab", 1},
        {"GL_EXT_ab GL_EXT_a", "GL_EXT_a", 1}, // the longer word comes first
        {"GL_EXT_a GL_EXT_ab", "GL_EXT_abc", 0},
        {"GL_EXT_a GL_EXT_ab", "EXT_a", 0},    // a suffix is no match either
        {"GL_ARB_x GL_ARB_y ", "GL_ARB_y", 1}, // drivers end the list with a space
        {"", "GL_ARB_x", 0},
    };
    for (const auto &c : cases) {
        // The quotes make an empty list or a trailing space visible in the failure message.
        SCOPED_TRACE(testing::Message() << "'" << c.list << "' / " << c.name);
        EXPECT_EQ(extension_in_list(c.list, c.name), c.found);
    }
}

TEST(MiscExtensionDeathTest, EmptyNameIsRefusedBeforeAskingTheDriver)
{
    // No graphics context is set up here, so the name has to be checked before the driver is
    // called.
    EXPECT_FATAL(check_extension(""), check_failure("name && name\\[0\\] != '\\\\0'"));
    EXPECT_FATAL(check_extension(nullptr), check_failure("name && name\\[0\\] != '\\\\0'"));
}

// ---- Powers of two ---------------------------------------------------------

TEST(MiscNearestPow2, RoundsUpToAtLeastTwo)
{
    struct {
        unsigned int in, out;
    } cases[] = {
        {0, 2},
        {1, 2},
        {2, 2},
        {3, 4},
        {4, 4},
        {5, 8},
        {640, 1024},
        {1024, 1024},
        {1025, 2048},
        {0x40000001u, 0x80000000u},
        {0x80000000u, 0x80000000u},
    };
    // Powers of two come back unchanged and other values go up to the next one, so 640 gives 1024.
    // 0x40000001 gives 0x80000000, the largest power a 32-bit unsigned int can hold.
    for (const auto &c : cases)
        EXPECT_EQ(nearest_pow2(c.in), c.out) << "for " << c.in;
}

TEST(MiscNearestPow2DeathTest, AboveTwoToThe31IsRefused)
{
    // The next power above this input would be 2^32, which does not fit the result, so the check
    // stops it.
    EXPECT_FATAL(nearest_pow2(0x80000001u), check_failure("number <= 0x80000000u"));
    EXPECT_FATAL(nearest_pow2(0xFFFFFFFFu), check_failure("number <= 0x80000000u"));
}

} // namespace
