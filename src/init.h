// Start-up helpers: the command line, the engine's record pools, the exit hook,
// the fixed stack slots of the main script state.
#pragma once

// Stack positions, in the main script state, of the values that stay at the
// bottom of its stack for the whole run (nothing may pop them):
extern int errfunc_index;  // message handler of every protected call (1)
extern int eapi_index;     // the eapi table (2)
extern int callfunc_index; // eapi.__CallFunc as it was after eapi.lua ran (3)

// Longest application path accepted (characters); config.location holds it
// with its terminator.
constexpr unsigned APP_LOCATION_MAX = 127;

// Early scan for "-L path" (separate words only) into config.location, done
// before config.lua is read. An over-long path stops the program.
void scan_app_location(int argc, char **argv);
// Applies -f, -w and -L to `config`; an unknown option or a missing value logs
// the usage text and exits with status 1.
void parse_cmd_opt(int argc, char **argv);
// Creates the engine's record pools with the capacities from config.lua.
void setup_memory(void);
// Exit hook: shuts audio and the media layer down.
void cleanup(void);
