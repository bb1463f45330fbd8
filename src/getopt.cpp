// Short-option scanner: options may share a word (-fw), an option's argument
// may be joined (-Lpath) or the next word (-L path); "--" ends scanning.
#include "getopt.h"

#include <cstdio>
#include <cstring>

// ---- Module state ----------------------------------------------------------

// These deliberately shadow the C library's scanner globals of the same names,
// so the engine's scanner behaves the same on every platform.
int optind = 1;
int opterr = 1;
int optopt;
int optreset;
char *optarg;

static const char empty_word[] = "";
static const char *place = empty_word; // position inside the current argument word

// ---- Scanner ---------------------------------------------------------------

int getopt_bsd(int argc, const char **argv, const char *optstring)
{
    if (optreset || *place == '\0') {
        optreset = 0;
        if (optind >= argc || argv[optind][0] != '-') {
            place = empty_word;
            return -1;
        }
        place = argv[optind];
        if (place[1] == '\0') {
            // A lone "-" is an operand, unless '-' itself is one of the options.
            if (strchr(optstring, '-') == nullptr) {
                place = empty_word;
                return -1;
            }
        } else if (place[1] == '-' && place[2] == '\0') {
            optind++;
            place = empty_word;
            return -1;
        } else {
            place++; // skip the leading '-'
        }
    }

    optopt = static_cast<unsigned char>(*place);
    if (*place != '\0')
        place++;
    const char *opt_entry = optopt == ':' || optopt == '\0' ? nullptr : strchr(optstring, optopt);
    if (opt_entry == nullptr) {
        if (*place == '\0')
            optind++;
        if (opterr && optstring[0] != ':')
            fprintf(stderr, "unknown option -- %c\n", optopt);
        return '?';
    }

    if (opt_entry[1] != ':') {
        optarg = nullptr;
        if (*place == '\0')
            optind++;
        return optopt;
    }

    if (*place != '\0') {
        optarg = const_cast<char *>(place); // joined form: -Lpath
    } else if (++optind < argc) {
        optarg = const_cast<char *>(argv[optind]);
    } else {
        place = empty_word;
        if (optstring[0] == ':')
            return ':';
        if (opterr)
            fprintf(stderr, "option requires an argument -- %c\n", optopt);
        return '?';
    }
    place = empty_word;
    optind++;
    return optopt;
}
