// Child-process runner for end-to-end tests.
#include "run_pomyl.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program as a child process, gathers what it writes and reports how it ended. After the
// fork, run_pomyl does everything in one loop: it reads both pipes, applies the time limits and
// waits for the child, so output on one pipe is not held up by silence on the other.
// read_cpu_seconds samples the child from that loop just before SIGTERM is sent, and gives -1 when
// the /proc entry cannot be read or parsed. After a death by signal, the error text passes through
// program_err. lines_of and drawing_env serve the tests: one splits captured text, the other
// prepares RunOptions::env.
static double read_cpu_seconds(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return -1;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char *p = strrchr(buf, ')'); // the command name may hold spaces
    if (p == nullptr)
        return -1;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt
    // cminflt majflt cmajflt utime stime.
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    // The kernel counts in clock ticks: at 100 ticks per second, 150 user and 50 system ticks give
    // 2.0 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

RunResult run_pomyl(const RunOptions &opt)
{
    int err_pipe[2], out_pipe[2];
    if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0)
        abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err_pipe[1], 2);
        dup2(out_pipe[1], 1);
        close(err_pipe[0]);
        close(out_pipe[0]);
        close(err_pipe[1]);
        close(out_pipe[1]);
        // A failure in the child reaches the caller as an ordinary exit status: 126 when the
        // directory cannot be entered, 127 when execv fails.
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(126);
        for (const auto &kv : opt.env) {
            if (kv.second.empty())
                unsetenv(kv.first.c_str());
            else
                setenv(kv.first.c_str(), kv.second.c_str(), 1);
        }
        const char *program = opt.program.empty() ? POMYL_BIN : opt.program.c_str();
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program));
        for (const auto &a : opt.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    // The parent must drop its write ends, or read would never see end of file and open_fds would
    // never reach 0.
    close(err_pipe[1]);
    close(out_pipe[1]);

    RunResult r;
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    bool terminated = false;
    int open_fds = 2;
    struct pollfd fds[2] = {{err_pipe[0], POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.err, &r.out};
    int status = 0;
    bool reaped = false;
#ifdef POMYL_EMULATED
    // Under qemu, and more so on a loaded machine, the program takes several
    // times its native time to start and to draw: the times given are for a
    // native run.
    const double slower = 4.0;
#else
    const double slower = 1.0;
#endif
    const double timeout_s = opt.timeout_s * slower;
    const double terminate_after_s = opt.terminate_after_s * slower;
    for (;;) {
        double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        if (!terminated && terminate_after_s > 0 && elapsed >= terminate_after_s) {
            r.cpu_seconds = read_cpu_seconds(pid);
            kill(pid, SIGTERM);
            terminated = true;
        }
        if (elapsed >= timeout_s) {
            kill(pid, SIGKILL);
            r.timed_out = true;
        }
        if (open_fds == 0) {
            // A child may close its output and keep running, so the wait does not block and the
            // time limits stay in force. After SIGKILL it may block.
            if (waitpid(pid, &status, r.timed_out ? 0 : WNOHANG) == pid) {
                reaped = true;
                break;
            }
            usleep(10000);
            continue;
        }
        // The 50 ms cap brings the loop back to the time checks when the child is silent. poll
        // skips entries whose fd is -1, which is how a finished pipe is marked.
        if (poll(fds, 2, 50) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    if (!reaped)
        waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
        r.err = program_err(r.err, r.signal);
    }
    return r;
}

std::string program_err(const std::string &err, int signal)
{
#ifdef POMYL_EMULATED
    // Under qemu-user the emulator adds one line of its own after all of the
    // program's when the program is killed by a signal.
    const std::string tail = "qemu: uncaught target signal " + std::to_string(signal) + " (";
    // The tail is cut only if it starts a line and that line is the last one, ended by the final
    // newline. The same words elsewhere in the output stay.
    const size_t at = err.rfind(tail);
    if (signal != 0 && at != std::string::npos && (at == 0 || err[at - 1] == '\n') &&
        err.find('\n', at) == err.size() - 1)
        return err.substr(0, at);
#else
    (void)signal;
#endif
    return err;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    // A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", ""
    // and "b". Empty text gives no lines.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

std::vector<std::pair<std::string, std::string>> drawing_env()
{
    const char *asan = getenv("ASAN_OPTIONS");
    // The setting is appended, so the caller's other sanitizer options are kept and this one, read
    // last, wins.
    return {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
}
