// Asynchronous texture loading: one worker thread decodes images into SDL
// surfaces; the main thread uploads them into the texture cache when the game
// asks for a group of requests (texasync_runsync) and then calls each request's
// callback. Requests are merged by texture name, and the worker holds back
// while two decoded images wait for the main thread.
//
// Nothing in the engine starts the worker: a native game calls
// texasync_thread_start once. Every function here runs on the main thread.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <uthash.h>

#include "pomyl.h"

// ---- Types -----------------------------------------------------------------

// TextureLoaded (pomyl.h) is called on the main thread once a request is
// done: the texture name, the texture flags of the request (with
// TEXASYNC_FAILED added when the image could not be decoded; the texture is
// then not in the cache), the request's data.

// Most tasks alive at once, and most groups one texasync_runsync takes.
constexpr unsigned TEXASYNC_TASKS_MAX = 100;
constexpr unsigned TEXASYNC_GROUPS_MAX = 10;

// One request (pool mp_tasks). Guarded by the module's lock.
struct Task {
    int active;            // 1 while queued or being decoded
    char filename[128];    // texture name; key of the task table
    void *img_data;        // encoded image owned by the task, or null (read the file)
    uint32_t img_size;     // its length in bytes
    uintptr_t group;       // group for texasync_runsync (the callback's address for group 0)
    uint32_t flags;        // texture flags for the upload
    TextureLoaded sync_cb; // never null
    void *cb_data;         // handed to the callback
    SDL_Surface *surf;     // decoded image waiting for upload, or null
    int failed;            // the image could not be decoded
    int queue;             // which list holds the task: 0 none, 1 active, 2 finished
    Task *prev, *next;     // list links (a head's prev is the tail)
    UT_hash_handle hh;     // membership in the task table
};

// ---- Public functions ------------------------------------------------------
// Declared in pomyl.h, for native games as for the engine:
//
// texasync_thread_start: creates the task pool, the lock, the condition
// variable and the worker thread. Call once, before any request.
// texasync_loadmem: requests decoding of the encoded image img_data
// (img_size > 0 bytes) as the texture `filename`. The engine owns the buffer
// from this call on (it is freed after decoding, or at once when the name
// already has a task). A request for a texture that is already loaded needs
// no decoding. A repeated request for a name updates its task's group, flags,
// callback and data.
// texasync_load: the same without image data: the worker reads the file.
// texasync_runsync: uploads the finished requests of the listed groups (a
// first group, then more up to a 0; at most TEXASYNC_GROUPS_MAX) in the order
// they finished and calls their callbacks. An image that could not be decoded
// is logged as an error naming it, and its callback gets TEXASYNC_FAILED.
// texasync_clear: drops every queued and finished request without calling
// callbacks. A request being decoded finishes as usual.

// ---- Test hooks --------------------------------------------------------------
// They make the worker's progress observable and holdable; a game has no use
// for them.

// While held, the worker takes no queued request.
void texasync_test_hold(bool hold);
// While gated, the worker stops after taking a request, before decoding it.
void texasync_test_gate(bool gate);
// Waits until the worker waits with nothing it may do.
void texasync_test_wait_idle(void);
// Waits until the worker stands at the gate; returns the name it holds.
const char *texasync_test_wait_gate(void);
// Requests finished and not yet handed over.
unsigned texasync_test_finished(void);
