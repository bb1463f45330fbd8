// Operating-system differences (see os.h).
#include "os.h"

#ifdef _WIN32
#include <climits>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <sys/stat.h>
#include <windows.h>
#endif

// ---- Constants ---------------------------------------------------------------

static constexpr int STATE_WORDS = 31; // the degree of the feedback polynomial
static constexpr int STATE_SEP = 3;    // distance between the two taps
static constexpr int WARMUP_ROUNDS = 10;

// ---- Module state ------------------------------------------------------------

// The generator's state with its two taps, seeded with 1 as glibc's is.
static struct {
    uint32_t state[STATE_WORDS];
    int front, rear; // indices of the taps: front = rear + STATE_SEP (mod 31)
    bool seeded;
} gen;

// ---- The system generator ----------------------------------------------------

void os_srandom(unsigned int seed)
{
    if (seed == 0)
        seed = 1;
    int32_t word = static_cast<int32_t>(seed);
    gen.state[0] = static_cast<uint32_t>(word);
    // 16807 * word mod (2^31 - 1) by Schrage's method, without overflow.
    for (int i = 1; i < STATE_WORDS; i++) {
        int64_t hi = word / 127773, lo = word % 127773;
        word = static_cast<int32_t>(16807 * lo - 2836 * hi);
        if (word < 0)
            word += 2147483647;
        gen.state[i] = static_cast<uint32_t>(word);
    }
    gen.front = STATE_SEP;
    gen.rear = 0;
    gen.seeded = true;
    for (int i = 0; i < WARMUP_ROUNDS * STATE_WORDS; i++)
        os_random();
}

long os_random(void)
{
    if (!gen.seeded)
        os_srandom(1);
    uint32_t val = gen.state[gen.front] += gen.state[gen.rear];
    gen.front = (gen.front + 1) % STATE_WORDS;
    gen.rear = (gen.rear + 1) % STATE_WORDS;
    return static_cast<long>(val >> 1);
}

// ---- Start-up ----------------------------------------------------------------

#ifdef _WIN32
// The media library's start-up sends standard output and error to
// stdout.txt and stderr.txt beside the program, naming that folder in the
// system's code page: a folder whose name has letters outside it cannot be
// named so, and the log would be lost. The files are then opened by their
// full (wide) names.
static wchar_t stdout_path[MAX_PATH + 16];

static void remove_empty_stdout(void)
{
    fflush(stdout);
    if (ftell(stdout) == 0) {
        fclose(stdout);
        _wremove(stdout_path);
    }
}

static void redirect_output_wide(void)
{
    wchar_t dir[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(nullptr, dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    wchar_t *slash = wcsrchr(dir, L'\\');
    if (slash == nullptr)
        return;
    slash[1] = L'\0';
    BOOL lossy = FALSE;
    char narrow[4 * MAX_PATH];
    if (WideCharToMultiByte(CP_ACP, 0, dir, -1, narrow, sizeof narrow, nullptr, &lossy) > 0 &&
        !lossy)
        return; // the media library could name the folder
    const size_t len = wcslen(dir);
    wcscpy(dir + len, L"stdout.txt");
    if (_wfreopen(dir, L"w", stdout) != nullptr) {
        setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        // An empty stdout.txt is removed at exit, as the media library does.
        wcscpy(stdout_path, dir);
        atexit(remove_empty_stdout);
    }
    wcscpy(dir + len, L"stderr.txt");
    if (_wfreopen(dir, L"w", stderr) != nullptr)
        setvbuf(stderr, nullptr, _IONBF, 0);
}
#endif

void os_startup(void)
{
#ifdef _WIN32
    redirect_output_wide();
    _set_error_mode(_OUT_TO_STDERR);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
}

// ---- Paths -------------------------------------------------------------------

#ifdef _WIN32
char *realpath(const char *path, char *resolved)
{
    struct _stat st;
    if (_stat(path, &st) != 0)
        return nullptr;
    return _fullpath(resolved, path, resolved != nullptr ? PATH_MAX : 0);
}
#endif
