// Diagnostic log: the engine's one text channel (standard error unless told
// otherwise), fatal errors, and the always-on invariant check.
#pragma once

#include <cstdarg>

#if defined(__GNUC__)
#define POMYL_PRINTF(fmt_idx, arg_idx) __attribute__((format(printf, fmt_idx, arg_idx)))
#define POMYL_NORETURN __attribute__((noreturn))
#else
#define POMYL_PRINTF(fmt_idx, arg_idx)
#define POMYL_NORETURN
#endif

// Opens the log: no name (or null) means standard error, a name is opened for appending.
void log_open(const char *filename);
// Level 0: formatted text as given, no prefix and no newline.
void log_write(const char *fmt, ...) POMYL_PRINTF(1, 2);
// Level 1: a plain line.
void log_msg(const char *fmt, ...) POMYL_PRINTF(1, 2);
// Level 2: a line prefixed "[WARNING] ".
void log_warn(const char *fmt, ...) POMYL_PRINTF(1, 2);
// Level 3: a line prefixed "[ERROR] ".
void log_err(const char *fmt, ...) POMYL_PRINTF(1, 2);
// One line: the tag and a space (when a tag is given), then the bytes, printable
// ASCII as is and everything else as \xHH.
void log_buffer(const char *tag, const void *buf, unsigned int bufsize);
// Logs like log_err, then aborts at once: no exit hooks, no cleanup.
void fatal_error(const char *fmt, ...) POMYL_PRINTF(1, 2) POMYL_NORETURN;
// Same as fatal_error with an argument list.
void fatal_verror(const char *fmt, va_list ap) POMYL_NORETURN;

// Reports a broken internal invariant (condition text, source file, line) and aborts.
void check_failed(const char *cond, const char *file, int line) POMYL_NORETURN;

// What fatal_error and a failed internal check do once their line is written
// and flushed: the default aborts. A replacement (tests, tools) gets the line
// as written, without its newline (cut at 1023 characters), and must not
// return: it leaves by longjmp, or ends the process. When it returns, the
// program aborts all the same.
typedef void (*FatalHandler)(const char *line);
// Installs a handler; null restores the default.
void log_set_fatal_handler(FatalHandler handler);
// Ends the program after a fatal report the caller has logged already (line
// is its last line, for the handler): the handler, then abort.
void fatal_end(const char *line) POMYL_NORETURN;

// The engine's one invariant check. Always on, independent of NDEBUG.
#define ENGINE_CHECK(cond) ((cond) ? (void)0 : check_failed(#cond, __FILE__, __LINE__))
