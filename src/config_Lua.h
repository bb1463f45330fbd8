// Engine settings: config.lua runs in a script state of its own, and the
// values the engine needs are copied into the global record `config`.
#pragma once

#include <cstdint>

// Record pool capacities. touch..shapetrace are never read and stay 0.
struct poolsize_t {
    int world, body, tile, shape, group, camera, texture, spritelist, timer, gridcell, property,
        collision, touch, hackevent, bodytrace, tiletrace, shapetrace, sound, music;
};

struct Config {
    int debug;                      // frames-per-second log and debug hot-keys
    int fullscreen;                 // Cfg.fullscreen, then -f/-w, then the mode actually set
    int flip;                       // unused, always 0
    int retina;                     // unused, always 0
    char device[32];                // unused, always empty
    unsigned int pixel_scale;       // fixed to 1
    int download_update;            // unused, always 0
    unsigned int FPSUpdateInterval; // ms between two frames-per-second lines
    int gameSpeed;                  // read but not used
    uint32_t defaultShapeColor;     // packed colour of new shapes
    char version[10];               // the game's version text
    char location[128];             // application directory (empty: stay where started)
    char name[16];                  // window caption (nothing fills it)
    int grid_expand;                // fixed to 0
    int grid_info;                  // fixed to 0
    unsigned int grid_many;         // fixed to 10
    unsigned int screen_width;      // virtual screen (main framebuffer) size
    unsigned int screen_height;
    int use_desktop;           // fullscreen at the desktop's resolution
    unsigned int window_width; // window size, then the mode actually set
    unsigned int window_height;
    float w_t, w_b, w_l, w_r;  // picture edges inside the window, as fractions
    int collision_dist;        // distance used when gathering potential collisions
    float cam_vicinity_factor; // read but not used
    poolsize_t poolsize;
};

// The one settings record, zero until cfg_read fills it.
extern Config config;

// Runs `filename` and fills `config`; every failure ends the process. Returns 1.
int cfg_read(const char *filename);
// Typed reads of fields of the global table Cfg (raw access). A missing or
// wrongly typed value ends the process with status 1.
int cfg_get_int(const char *key);
// An integer key that must lie within [min, max] (a fractional value counts by
// its integer part, as cfg_get_int reads it); other values end the process
// with status 1, naming the key, the range and the value.
int cfg_get_int_within(const char *key, int min, int max);
int cfg_get_bool(const char *key);
float cfg_get_float(const char *key);
uint32_t cfg_get_color(const char *key);
// Copies a string field; the whole string must fit (length < bufsize).
void cfg_get_cstr(const char *key, char *buf, unsigned int bufsize);
// 1 when Cfg[key] is not nil (metamethods honoured).
int cfg_has_key(const char *key);
// Closes the configuration state (the engine keeps it open for the whole run).
void cfg_close(void);
