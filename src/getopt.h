// Short-option scanner in the classic BSD style, used for the command line.
#pragma once

extern int optind;   // index of the next argument to scan (starts at 1)
extern int opterr;   // non-zero: print scanner diagnostics on standard error
extern int optopt;   // the option character last examined
extern int optreset; // non-zero: restart scanning (cleared by the scanner)
extern char *optarg; // argument of the last option that takes one

// Returns the next option character, '?' for an unknown option or a missing
// argument (':' for a missing argument when optstring begins with ':'), or -1
// when the options are exhausted.
int getopt_bsd(int argc, const char **argv, const char *optstring);
