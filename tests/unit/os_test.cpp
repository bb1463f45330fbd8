// The engine's copy of the system generator (used where the C library has no
// random(), as on Windows) gives glibc's sequence for every seed tried.
#include <gtest/gtest.h>

#include <cstdlib>

#include "os.h"

TEST(Os, RandomFollowsTheCLibrarySequence)
{
    for (unsigned seed : {0u, 1u, 2u, 42u, 127773u, 2147483647u, 2147483648u, 4294967295u}) {
        srandom(seed);
        os_srandom(seed);
        for (int i = 0; i < 1000; i++)
            ASSERT_EQ(os_random(), random()) << "seed " << seed << ", draw " << i;
    }
    srandom(0);
}
