// Start-up helpers: the command line, the engine's record pools and the exit
// hook.
#pragma once

// Longest application path accepted (characters); config.location holds it
// with its terminator.
constexpr unsigned APP_LOCATION_MAX = 127;

// Early scan for "-L path" (separate words only) into config.location, done
// before config.lua is read. An over-long path stops the program.
void scan_app_location(int argc, char **argv);
// Warns (once) when a word the option scanner will not read names a folder
// holding a config.lua other than the game's: the user most likely meant it as
// the game folder. Called after scan_app_location, before the folder changes.
void warn_unused_game_folder(int argc, char **argv);
// Applies -f, -w and -L to `config`; an unknown option or a missing value logs
// the usage text and exits with status 1.
void parse_cmd_opt(int argc, char **argv);
// Creates the engine's record pools with the capacities from config.lua.
void setup_memory(void);
// Exit hook: shuts audio and the media layer down.
void cleanup(void);
