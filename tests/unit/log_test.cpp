// Log levels, byte dumps and fatal errors.
#include <gtest/gtest.h>

#include "death_end.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "fatal_trap.h"
#include "log.h"
#include "mem.h"
#include "sim_fixture.h"
#include "texture_async.h"

// Sends the log to a fresh file for the test and reads it back.
class LogFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pomyl-log-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = tmpl;
        log_open(path_.c_str());
    }
    void TearDown() override
    {
        log_open(nullptr);
        unlink(path_.c_str());
    }
    std::string contents()
    {
        std::ifstream f(path_);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string path_;
};

TEST_F(LogFile, LevelsWriteTheirPrefixesAndLineEnds)
{
    log_msg("plain %d", 1);
    log_warn("careful %s", "now");
    log_err("broken");
    log_write("no newline ");
    log_write("here\n");
    EXPECT_EQ(contents(), "plain 1\n[WARNING] careful now\n[ERROR] broken\nno newline here\n");
}

TEST_F(LogFile, BufferDumpEscapesNonPrintableBytes)
{
    const unsigned char bytes[] = {'a', 0x0A, 'b', 0x20, 0x7E, 0x1F, 0x7F, 0xFF, 0x00};
    log_buffer("rx", bytes, 3);
    log_buffer(nullptr, bytes + 3, 6);
    EXPECT_EQ(contents(), "rx a\\x0Ab\n ~\\x1F\\x7F\\xFF\\x00\n");
}

TEST(LogDeath, FatalErrorIsFlushedBeforeAbort)
{
    log_open(nullptr);
    EXPECT_DEATH(fatal_error("gone %d", 42), "^\\[ERROR\\] gone 42\n" DEATH_END);
}

TEST(LogDeath, InvariantCheckNamesConditionFileAndLine)
{
    log_open(nullptr);
    int two = 2;
    EXPECT_DEATH(ENGINE_CHECK(two == 3),
                 "Internal check `two == 3` failed at tests/unit/log_test.cpp:[0-9]+\\.");
}

// A replaced fatal handler gets the line as written; the default still aborts
// (the two death tests above).
TEST(Log, FatalHandlerGetsTheLineAfterItIsWritten)
{
    log_open(nullptr);
    static std::string seen;
    seen.clear();
    static jmp_buf back;
    log_set_fatal_handler([](const char *line) {
        seen = line;
        longjmp(back, 1);
    });
    testing::internal::CaptureStderr();
    if (setjmp(back) == 0)
        fatal_error("gone %d", 42);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, "gone 42");
    EXPECT_EQ(err, "[ERROR] gone 42\n");
    testing::internal::CaptureStderr();
    if (setjmp(back) == 0)
        ENGINE_CHECK(seen.empty());
    err = testing::internal::GetCapturedStderr();
    log_set_fatal_handler(nullptr);
    EXPECT_EQ(
        seen.rfind("Internal check `seen.empty()` failed at tests/unit/log_test.cpp:", 0),
        0u)
        << seen;
    EXPECT_EQ(err, "[ERROR] " + seen + "\n");
}

TEST(Log, EmptyBufferDumpIsAProgrammingError)
{
    log_open(nullptr);
    char c = 'x';
    EXPECT_FATAL(log_buffer("t", &c, 0), "buf != nullptr && bufsize > 0");
}

// Leaves the process without memory to hand out: no new address space, and
// every block the allocator still holds taken, largest first.
static void exhaust_memory()
{
    rlimit none{0, RLIM_INFINITY};
    getrlimit(RLIMIT_AS, &none);
    none.rlim_cur = 0;
    setrlimit(RLIMIT_AS, &none);
    // Kept in a volatile, or the compiler drops allocations nobody reads.
    static void *volatile taken;
    for (size_t size = size_t(1) << 24; size >= 8; size /= 2) {
        while ((taken = malloc(size)) != nullptr) {
        }
    }
}

static void noop_loaded(const char *, uint32_t, void *) {}

// Every hash table ends the program the same way when it cannot grow: the
// task table of the texture loader and a world's group table stand for the
// units that use the macros (the caches share the header that routes them).
TEST(LogDeath, HashTablesWithoutMemoryEndTheProgram)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker's allocator does not run out this way";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = "\\[ERROR\\] \\[uthash\\] out of memory\\.\n\\[ERROR\\] " +
                                 std::string(strerror(ENOMEM)) + "\n";
    EXPECT_DEATH(
        {
            log_open(nullptr);
            texasync_thread_start();
            void *image = mem_alloc(16, "image");
            exhaust_memory();
            texasync_loadmem("picture.png", 0, image, 16, 1, noop_loaded, nullptr);
        },
        expected);
    EXPECT_DEATH(
        {
            log_open(nullptr);
            test_pools_init(8);
            static World w;
            exhaust_memory();
            group_get(&w, "walls");
        },
        expected);
}
