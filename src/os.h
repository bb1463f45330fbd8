// Operating-system differences: the few system calls Linux and Windows spell
// differently, and the system library's random()/srandom() generator, which
// the Windows C library lacks, computed the same way on every platform.
#pragma once

#include <cinttypes>
#include <cstdint>

// An address in a log line: "0x" and lowercase hexadecimal on every system,
// as the Linux C library prints %p (the Windows one pads with zeros instead).
#define OS_PTR_FMT "0x%" PRIxPTR
#define OS_PTR(p) (reinterpret_cast<uintptr_t>(static_cast<const void *>(p)))

// ---- The system generator ----------------------------------------------------

// glibc's additive feedback generator (the default 31-word state of random()),
// in 32-bit arithmetic: the same sequence for a seed on every platform.
void os_srandom(unsigned int seed);
long os_random(void);

// Start-up settings of the platform: on Windows, run-time errors (the text
// abort() writes) go to standard error instead of a dialog that would wait
// for a click. Nothing elsewhere.
void os_startup(void);

#ifdef _WIN32
#include <cmath>
#include <cstdlib>
#include <direct.h>

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

inline void srandom(unsigned int seed)
{
    os_srandom(seed);
}
inline long random(void)
{
    return os_random();
}
inline int setenv(const char *name, const char *value, int overwrite)
{
    if (!overwrite && getenv(name) != nullptr)
        return 0;
    return _putenv_s(name, value);
}
// The absolute form of an existing path (malloc'd when resolved is null, as
// realpath does); null when the path does not exist.
char *realpath(const char *path, char *resolved);
// Windows folders have no permission bits.
inline int mkdir(const char *path, int)
{
    return _mkdir(path);
}
#endif
