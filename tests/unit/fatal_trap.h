// The engine's fatal paths checked in-process: the fatal handler leaves by
// longjmp back into the test instead of aborting, and what the engine wrote
// to standard error meanwhile is matched as a death test would match it.
// The call must hold no local with a destructor across the failure (the
// engine's own frames never do). Fixtures put the engine back afterwards with
// engine_reset in their TearDown.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log.h"

inline jmp_buf fatal_trap_point;

[[noreturn]] inline void fatal_trap_jump(const char *)
{
    longjmp(fatal_trap_point, 1);
}

// Success when call() ends in a fatal report whose standard error matches
// the regular expression, as EXPECT_DEATH would match the dying child's.
template <typename Call>
::testing::AssertionResult ends_fatally(const Call &call, const std::string &regex)
{
    testing::internal::CaptureStderr();
    log_set_fatal_handler(fatal_trap_jump);
    volatile bool fatal = false;
    if (setjmp(fatal_trap_point) == 0)
        call();
    else
        fatal = true;
    log_set_fatal_handler(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    if (!fatal)
        return ::testing::AssertionFailure() << "returned without a fatal report; it wrote:\n"
                                             << err;
    if (!testing::internal::RE::PartialMatch(err.c_str(), testing::internal::RE(regex)))
        return ::testing::AssertionFailure() << "it wrote:\n" << err << "\nnot matching: " << regex;
    return ::testing::AssertionSuccess();
}

// With POMYL_FATAL_IN_CHILD=1 in the environment every case runs as a death
// test instead (the engine really aborts, in a child process): a check of the
// trap itself, and the way to compare the suite's time with and without it.
inline bool fatal_in_child()
{
    static const bool on = getenv("POMYL_FATAL_IN_CHILD") != nullptr &&
                           strcmp(getenv("POMYL_FATAL_IN_CHILD"), "1") == 0;
    return on;
}

#define EXPECT_FATAL(statement, regex)                                                             \
    do {                                                                                           \
        if (fatal_in_child())                                                                      \
            EXPECT_DEATH(statement, regex);                                                        \
        else                                                                                       \
            EXPECT_TRUE(ends_fatally([&] { statement; }, regex));                                  \
    } while (0)
#define ASSERT_FATAL(statement, regex)                                                             \
    do {                                                                                           \
        if (fatal_in_child())                                                                      \
            ASSERT_DEATH(statement, regex);                                                        \
        else                                                                                       \
            ASSERT_TRUE(ends_fatally([&] { statement; }, regex));                                  \
    } while (0)
