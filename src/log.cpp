// Diagnostic log on standard error (or a file), flushed after every entry so
// that nothing is lost when the process dies right after writing.
#include "log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Module state ----------------------------------------------------------

static FILE *log_file;             // destination, chosen once by log_open and never closed
static FatalDisplay fatal_display; // shows a fatal error before the abort, or null

// Longest fatal text handed to the display (the log line itself is not cut).
constexpr size_t FATAL_TEXT_MAX = 2048;
static FatalHandler fatal_handler; // runs last before the abort, or null

// ---- Helpers ---------------------------------------------------------------

enum { LEVEL_RAW = 0, LEVEL_MSG = 1, LEVEL_WARN = 2, LEVEL_ERR = 3 };

static void write_entry(int level, const char *fmt, va_list ap)
{
    ENGINE_CHECK(log_file != nullptr);
    switch (level) {
    case LEVEL_RAW:
    case LEVEL_MSG:
        break;
    case LEVEL_WARN:
        fputs("[WARNING] ", log_file);
        break;
    case LEVEL_ERR:
        fputs("[ERROR] ", log_file);
        break;
    default:
        fprintf(log_file, "Invalid log level: %i.", level);
        fflush(log_file);
        abort();
    }
    vfprintf(log_file, fmt, ap);
    if (level != LEVEL_RAW)
        fputc('\n', log_file);
    fflush(log_file);
}

// ---- Public functions ------------------------------------------------------

void log_open(const char *filename)
{
    if (filename == nullptr || filename[0] == '\0') {
        log_file = stderr;
        return;
    }
    log_file = fopen(filename, "a");
    if (log_file == nullptr) {
        log_file = stderr;
        log_err("Could not open log file %s; logging to standard error.", filename);
    }
}

#define DEFINE_LOG_FUNCTION(name, level)                                                           \
    void name(const char *fmt, ...)                                                                \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        write_entry(level, fmt, ap);                                                               \
        va_end(ap);                                                                                \
    }

DEFINE_LOG_FUNCTION(log_write, LEVEL_RAW)
DEFINE_LOG_FUNCTION(log_msg, LEVEL_MSG)
DEFINE_LOG_FUNCTION(log_warn, LEVEL_WARN)
DEFINE_LOG_FUNCTION(log_err, LEVEL_ERR)

void log_buffer(const char *tag, const void *buf, unsigned int bufsize)
{
    ENGINE_CHECK(buf != nullptr && bufsize > 0);
    ENGINE_CHECK(log_file != nullptr);
    if (tag != nullptr)
        fprintf(log_file, "%s ", tag);
    const unsigned char *bytes = static_cast<const unsigned char *>(buf);
    for (unsigned int i = 0; i < bufsize; i++) {
        if (bytes[i] >= 0x20 && bytes[i] <= 0x7E)
            fputc(bytes[i], log_file);
        else
            fprintf(log_file, "\\x%02X", bytes[i]);
    }
    fputc('\n', log_file);
    fflush(log_file);
}

void log_set_fatal_handler(FatalHandler handler)
{
    fatal_handler = handler;
}

void log_set_fatal_display(FatalDisplay display)
{
    fatal_display = display;
}

void fatal_abort(const char *text)
{
    fflush(stdout);
    FatalDisplay display = fatal_display;
    fatal_display = nullptr; // a fatal error while showing one ends at once
    if (display != nullptr && text != nullptr)
        display(text);
    fflush(stdout);
    if (fatal_handler != nullptr)
        fatal_handler(text);
    abort();
}

void fatal_verror(const char *fmt, va_list ap)
{
    char text[FATAL_TEXT_MAX];
    va_list copy;
    va_copy(copy, ap);
    write_entry(LEVEL_ERR, fmt, ap);
    vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);
    fatal_abort(text);
}

void hash_out_of_memory(const char *msg)
{
    log_err("[uthash] %s.", msg);
    fatal_error("%s", strerror(errno));
}

void fatal_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fatal_verror(fmt, ap);
}

void check_failed(const char *cond, const char *file, int line)
{
    // Works before log_open too: an invariant can break anywhere.
    FILE *out = log_file != nullptr ? log_file : stderr;
    fprintf(out, "[ERROR] Internal check `%s` failed at %s:%d.\n", cond, file, line);
    fflush(out);
    fflush(stdout);
    if (fatal_handler != nullptr) { // no display: the engine's state is not to be trusted
        char text[256];
        snprintf(text, sizeof text, "Internal check `%s` failed at %s:%d.", cond, file, line);
        fatal_handler(text);
    }
    abort();
}
