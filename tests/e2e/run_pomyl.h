// Runs build/pomyl as a child process and captures what it writes.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct RunResult {
    bool exited = false;    // ended through exit (else by a signal or the time limit)
    int exit_status = -1;   // valid when exited
    int signal = 0;         // the ending signal when not exited
    bool timed_out = false; // killed after the time limit
    double cpu_seconds = 0; // user + system time of the child, sampled before it ended
    std::string err;        // everything written to standard error (program_err)
    std::string out;        // everything written to standard output
};

struct RunOptions {
    std::string program;                                  // empty: build/pomyl
    std::vector<std::string> args;                        // after the program name
    std::string cwd;                                      // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env; // set (empty value: unset)
    double timeout_s = 30.0;                              // then SIGKILL
    double terminate_after_s = 0.0;                       // > 0: send SIGTERM at that time
    // (Both times are for a native run; under qemu they are four times longer.)
};

RunResult run_pomyl(const RunOptions &opt);

// Environment for runs that draw frames. At exit Mesa's software driver is
// unloaded while still holding memory it allocated for drawing; the leak
// checker of sanitizer builds then sees allocation stacks in an unloaded
// module, which no suppression can name. Such runs check no leaks; the
// engine's own memory is leak-checked by the unit tests and the other runs.
std::vector<std::pair<std::string, std::string>> drawing_env();

// Standard error as the program wrote it, given what was read and the signal
// that ended the program (0: none): under qemu (the Linux x86 tests), without
// the line the emulator adds after a program killed by a signal.
std::string program_err(const std::string &err, int signal);

// The lines of `text`, without their newlines.
std::vector<std::string> lines_of(const std::string &text);
