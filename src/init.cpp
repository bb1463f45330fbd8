// Start-up helpers: the command line, the engine's record pools and the exit
// hook.
#include "init.h"

#include <SDL.h>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "audio.h"
#include "config_Lua.h"
#include "engine.h"
#include "event.h"
#include "getopt.h"
#include "log.h"
#include "os.h"

// ---- Command line ----------------------------------------------------------

static void set_location(const char *path, const char *form)
{
    if (strlen(path) > APP_LOCATION_MAX) {
        log_err("Application path given with %s is too long (%u characters, at most %u): %s", form,
                static_cast<unsigned>(strlen(path)), APP_LOCATION_MAX, path);
        exit(1);
    }
    strcpy(config.location, path);
}

void scan_app_location(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-L") != 0)
            continue;
        if (i == argc - 1)
            break;
        // The path itself is examined next: "-L -L x" takes "-L", then "x".
        set_location(argv[i + 1], "-L");
    }
}

// Index of the first word the option scanner leaves unread: the scan ends at the
// first word that is not an option, or after "--".
static int first_operand(int argc, char **argv)
{
    int i = 1;
    while (i < argc) {
        const char *w = argv[i];
        if (strcmp(w, "--") == 0)
            return i + 1;
        if (w[0] != '-' || w[1] == '\0')
            return i;
        const char *l = strchr(w + 1, 'L');
        i += l != nullptr && l[1] == '\0' ? 2 : 1; // "-L dir": the next word is the path
    }
    return i;
}

static bool has_config(const char *dir)
{
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s/config.lua", dir) >= static_cast<int>(sizeof path))
        return false;
    return access(path, R_OK) == 0;
}

// Whether two paths name the same existing folder.
static bool same_folder(const char *a, const char *b)
{
    char ra[PATH_MAX], rb[PATH_MAX];
    return realpath(a, ra) != nullptr && realpath(b, rb) != nullptr && strcmp(ra, rb) == 0;
}

void warn_unused_game_folder(int argc, char **argv)
{
    // The folder the game will run in: the one -L named, or the current one.
    const char *game = config.location[0] != '\0' ? config.location : ".";
    for (int i = first_operand(argc, argv); i < argc; i++) {
        // A path after a separate -L is the game folder already.
        if (strcmp(argv[i - 1], "-L") == 0 || !has_config(argv[i]) || same_folder(argv[i], game))
            continue;
        log_warn("`%s` was not taken as the game folder: words that are not options are "
                 "ignored. Name the folder with -L: %s -L %s",
                 argv[i], argv[0], argv[i]);
        return;
    }
}

static void usage_exit(const char *program)
{
    log_msg("Usage: %s [-f] [-w] [-L app_location]", program);
    log_msg("\t-w\tRun in windowed mode.");
    log_msg("\t-f\tRun in fullscreen mode.");
    log_msg("\t-L\tPath to application directory.");
    exit(1);
}

void parse_cmd_opt(int argc, char **argv)
{
    opterr = 0;
    const char **args = const_cast<const char **>(argv);
    int c;
    while ((c = getopt_bsd(argc, args, "fwL:")) != -1) {
        switch (c) {
        case 'f':
            config.fullscreen = 1;
            break;
        case 'w':
            config.fullscreen = 0;
            break;
        case 'L':
            set_location(optarg, "-L");
            break;
        default:
            usage_exit(argv[0]);
        }
    }
}

// ---- Record pools ----------------------------------------------------------

void setup_memory(void)
{
    engine_pools_init(config.poolsize, config.debug);
}

// ---- Shutdown --------------------------------------------------------------

void cleanup(void)
{
    audio_close();
    SDL_Quit();
    joysticks_closed();
}
