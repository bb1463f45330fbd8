// Diagnostic log: the engine's one text channel (standard error unless told
// otherwise), fatal errors, and the always-on invariant check.
#pragma once

#include <cstdarg>

#if defined(__MINGW32__)
// MinGW builds use its C99 printf (__USE_MINGW_ANSI_STDIO), which reads %zu
// and %lld as glibc does: formats are checked against that one.
#define POMYL_PRINTF(fmt_idx, arg_idx) __attribute__((format(gnu_printf, fmt_idx, arg_idx)))
#define POMYL_NORETURN __attribute__((noreturn))
#elif defined(__GNUC__)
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
// Logs like log_err, then ends through fatal_abort with the message: no exit
// hooks, no cleanup.
void fatal_error(const char *fmt, ...) POMYL_PRINTF(1, 2) POMYL_NORETURN;
// Same as fatal_error with an argument list.
void fatal_verror(const char *fmt, va_list ap) POMYL_NORETURN;
// Ends the program after a fatal error whose lines are already logged:
// flushes standard output (a game's print lines survive in a pipe), hands
// `text` (may be null) to the fatal display, then aborts.
void fatal_abort(const char *text) POMYL_NORETURN;
// The fatal display: called once with a fatal error's text before the abort
// (the error screen shows it). Null: none.
typedef void (*FatalDisplay)(const char *text);
void log_set_fatal_display(FatalDisplay display);

// A hash table that could not get memory: logs "[uthash] <msg>." and ends the
// program through fatal_error with the system's error text.
void hash_out_of_memory(const char *msg) POMYL_NORETURN;
// Every unit that uses the uthash macros includes this header, so a failed
// allocation inside any table ends here instead of in uthash's silent exit(-1).
#undef uthash_fatal
#define uthash_fatal(msg) hash_out_of_memory(msg)

// Reports a broken internal invariant (condition text, source file, line) and aborts.
void check_failed(const char *cond, const char *file, int line) POMYL_NORETURN;

// What every ending does last, before the abort: fatal_abort (fatal errors,
// the native API's assertions, script errors that end the game) and a failed
// internal check. The default does nothing, so the program aborts. A
// replacement (tests, tools) gets the fatal text (may be null) or, for a
// check, "Internal check `COND` failed at FILE:LINE.", after the lines are
// logged and any fatal display has run; it must not return: it leaves by
// longjmp, or ends the process. When it returns, the program aborts all the
// same.
typedef void (*FatalHandler)(const char *text);
// Installs a handler; null restores the default.
void log_set_fatal_handler(FatalHandler handler);

// The engine's one invariant check. Always on, independent of NDEBUG.
#define ENGINE_CHECK(cond) ((cond) ? (void)0 : check_failed(#cond, __FILE__, __LINE__))
