// Asynchronous texture loading: a worker thread decodes images, the main
// thread uploads them group by group. One lock guards every list, count and
// task field; the worker drops it while decoding, texasync_runsync while
// uploading and calling back.
#include "texture_async.h"

#include <SDL_image.h>
#include <SDL_thread.h>
#include <cstdarg>
#include <cstring>
#include <utlist.h>
#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include "image.h"
#include "log.h"
#include "mem.h"
#include "texture.h"

// ---- Constants -------------------------------------------------------------

enum TaskQueue { QUEUE_NONE = 0, QUEUE_ACTIVE = 1, QUEUE_FINISHED = 2 };

// ---- Module state ----------------------------------------------------------
// All guarded by storage_mutex.

static Task *active_tasks;   // waiting for the worker; most recent at the head
static Task *finished_tasks; // ready for texasync_runsync, in finishing order
static unsigned num_finished;
static Task *task_hash; // every live task by filename
static SDL_mutex *storage_mutex;
static SDL_cond *checktask_cond; // wakes the worker
static mem_pool mp_tasks;

// Test hooks: the worker's holds and where it stands.
static SDL_cond *test_cond; // signalled when the worker waits or stands at the gate
static bool hold_worker, gate_worker, worker_idle;
static Task *at_gate;

// ---- Helpers -----------------------------------------------------------------

// Whether the worker may take a queued task now.
static bool worker_may_take(void)
{
    return active_tasks != nullptr && num_finished <= 1 && !hold_worker;
}

// Caller holds the lock and has taken the task out of its list.
static void free_task(Task *t)
{
    if (t->surf != nullptr)
        SDL_FreeSurface(t->surf);
    if (t->img_data != nullptr)
        mem_free(t->img_data);
    HASH_DEL(task_hash, t);
    mp_free(&mp_tasks, t);
}

// Decodes a task, on the worker without the lock: only the worker touches
// img_data and surf while the task is in no list.
static void run_task(Task *t)
{
    ENGINE_CHECK(t->surf == nullptr && t->filename[0] != '\0');
    // Checked as the cache checks its files; the size against the driver
    // and the limit in force is checked again at the upload.
    char why[256];
    if (t->img_data != nullptr) {
        t->surf = image_decode(t->img_data, t->img_size, texture_image_within_default_limit, why,
                               sizeof why);
        mem_free(t->img_data);
        t->img_data = nullptr;
    } else {
        ImageFailure failure; // a request without data reads the file
        t->surf = image_load(t->filename, texture_image_within_default_limit, why, sizeof why,
                             &failure);
    }
    t->failed = t->surf == nullptr;
}

static int texasync_thread(void *)
{
    // Decoding yields the processor to the frames: the worker runs at a lower
    // priority than the main thread and the driver's drawing threads.
#ifdef __linux__
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#elif defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
    SDL_mutexP(storage_mutex);
    for (;;) {
        while (!worker_may_take()) {
            worker_idle = true;
            SDL_CondBroadcast(test_cond);
            SDL_CondWait(checktask_cond, storage_mutex);
            worker_idle = false;
        }
        Task *t = active_tasks;
        DL_DELETE(active_tasks, t);
        t->queue = QUEUE_NONE;
        ENGINE_CHECK(t->active);
        while (gate_worker) {
            at_gate = t;
            SDL_CondBroadcast(test_cond);
            SDL_CondWait(checktask_cond, storage_mutex);
        }
        at_gate = nullptr;
        SDL_mutexV(storage_mutex);
        run_task(t);
        SDL_mutexP(storage_mutex);
        t->active = 0;
        DL_APPEND(finished_tasks, t);
        t->queue = QUEUE_FINISHED;
        num_finished++;
    }
    return 0;
}

// Both request functions. The engine owns img_data from here on.
static void request(const char *filename, uint32_t flags, void *img_data, uint32_t img_size,
                    uintptr_t group, TextureLoaded sync_cb, void *cb_data)
{
    ENGINE_CHECK(sync_cb != nullptr);
    ENGINE_CHECK(filename != nullptr && filename[0] != '\0' &&
                 strlen(filename) < sizeof(Task::filename));
    SDL_mutexP(storage_mutex);
    Task *t = nullptr;
    HASH_FIND_STR(task_hash, filename, t);
    if (t == nullptr) {
        t = static_cast<Task *>(mp_alloc(&mp_tasks));
        strcpy(t->filename, filename);
        HASH_ADD_STR(task_hash, filename, t);
        t->img_data = img_data;
        t->img_size = img_size;
        if (texture_is_loaded(filename, flags)) {
            DL_PREPEND(finished_tasks, t);
            t->queue = QUEUE_FINISHED;
            num_finished++;
        } else {
            t->active = 1;
            DL_PREPEND(active_tasks, t);
            t->queue = QUEUE_ACTIVE;
            SDL_CondSignal(checktask_cond);
        }
    } else {
        if (t->queue == QUEUE_ACTIVE) {
            DL_DELETE(active_tasks, t);
            DL_PREPEND(active_tasks, t);
        }
        if (img_data != nullptr)
            mem_free(img_data); // the task has its own image
    }
    // The latest request wins.
    t->group = group != 0 ? group : reinterpret_cast<uintptr_t>(sync_cb);
    t->sync_cb = sync_cb;
    t->cb_data = cb_data;
    t->flags = flags;
    SDL_mutexV(storage_mutex);
}

// ---- Public functions ------------------------------------------------------

void texasync_thread_start(void)
{
    ENGINE_CHECK(storage_mutex == nullptr);
    mem_pool_init(&mp_tasks, sizeof(Task), TEXASYNC_TASKS_MAX, "Async Texture Tasks");
    // The image decoders' libraries are loaded here, on the main thread, and
    // not lazily by whichever thread decodes first.
    IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_TIF);
    storage_mutex = SDL_CreateMutex();
    checktask_cond = SDL_CreateCond();
    test_cond = SDL_CreateCond();
    if (storage_mutex == nullptr || checktask_cond == nullptr || test_cond == nullptr)
        fatal_error("[SDL] %s.", SDL_GetError());
    if (SDL_CreateThread(texasync_thread, nullptr) == nullptr)
        fatal_error("[SDL_CreateThread] %s.", SDL_GetError());
}

void texasync_loadmem(const char *filename, uint32_t flags, void *img_data, uint32_t img_size,
                      uintptr_t group, TextureLoaded sync_cb, void *cb_data)
{
    ENGINE_CHECK(img_data != nullptr && img_size > 0);
    request(filename, flags, img_data, img_size, group, sync_cb, cb_data);
}

void texasync_load(const char *filename, uint32_t flags, uintptr_t group, TextureLoaded sync_cb,
                   void *cb_data)
{
    request(filename, flags, nullptr, 0, group, sync_cb, cb_data);
}

void texasync_runsync(uintptr_t group, ...)
{
    ENGINE_CHECK(group != 0);
    uintptr_t groups[TEXASYNC_GROUPS_MAX];
    unsigned n = 0;
    groups[n++] = group;
    va_list ap;
    va_start(ap, group);
    for (uintptr_t g = va_arg(ap, uintptr_t); g != 0; g = va_arg(ap, uintptr_t)) {
        ENGINE_CHECK(n < TEXASYNC_GROUPS_MAX);
        groups[n++] = g;
    }
    va_end(ap);

    SDL_mutexP(storage_mutex);
    // Each handled task leaves the list and the table before the lock is
    // dropped, so that a callback may make requests, sync or clear; the walk
    // then starts again from the head, which also reaches tasks the worker
    // appended meanwhile.
    Task *t = finished_tasks;
    while (t != nullptr) {
        ENGINE_CHECK(t->sync_cb != nullptr && t->active == 0);
        bool listed = false;
        for (unsigned i = 0; i < n && !listed; i++)
            listed = t->group == groups[i];
        if (!listed) {
            t = t->next;
            continue;
        }
        DL_DELETE(finished_tasks, t);
        t->queue = QUEUE_NONE;
        HASH_DEL(task_hash, t);
        SDL_mutexV(storage_mutex);
        uint32_t cb_flags = t->flags;
        if (t->surf != nullptr) {
            // A surface too large for the driver or the limit in force is refused there.
            if (texture_preload_surface(t->filename, t->flags, t->surf) == nullptr)
                cb_flags |= TEXASYNC_FAILED;
            SDL_FreeSurface(t->surf);
            t->surf = nullptr;
        } else if (t->failed) {
            log_err("Unable to decode image `%s` for the texture cache.", t->filename);
            cb_flags |= TEXASYNC_FAILED;
        }
        t->sync_cb(t->filename, cb_flags, t->cb_data);
        SDL_mutexP(storage_mutex);
        ENGINE_CHECK(num_finished > 0);
        num_finished--;
        if (t->img_data != nullptr)
            mem_free(t->img_data); // an already loaded name's image, never decoded
        mp_free(&mp_tasks, t);
        t = finished_tasks;
    }
    if (num_finished <= 1)
        SDL_CondSignal(checktask_cond);
    SDL_mutexV(storage_mutex);
}

void texasync_clear(void)
{
    SDL_mutexP(storage_mutex);
    while (finished_tasks != nullptr) {
        Task *t = finished_tasks;
        DL_DELETE(finished_tasks, t);
        ENGINE_CHECK(num_finished > 0);
        num_finished--;
        free_task(t);
    }
    while (active_tasks != nullptr) {
        Task *t = active_tasks;
        DL_DELETE(active_tasks, t);
        free_task(t);
    }
    SDL_mutexV(storage_mutex);
}

// ---- Test hooks --------------------------------------------------------------

void texasync_test_hold(bool hold)
{
    SDL_mutexP(storage_mutex);
    hold_worker = hold;
    SDL_CondBroadcast(checktask_cond);
    SDL_mutexV(storage_mutex);
}

void texasync_test_gate(bool gate)
{
    SDL_mutexP(storage_mutex);
    gate_worker = gate;
    SDL_CondBroadcast(checktask_cond);
    SDL_mutexV(storage_mutex);
}

void texasync_test_wait_idle(void)
{
    SDL_mutexP(storage_mutex);
    while (!worker_idle || worker_may_take())
        SDL_CondWait(test_cond, storage_mutex);
    SDL_mutexV(storage_mutex);
}

const char *texasync_test_wait_gate(void)
{
    SDL_mutexP(storage_mutex);
    while (at_gate == nullptr)
        SDL_CondWait(test_cond, storage_mutex);
    const char *name = at_gate->filename;
    SDL_mutexV(storage_mutex);
    return name;
}

unsigned texasync_test_finished(void)
{
    SDL_mutexP(storage_mutex);
    const unsigned n = num_finished;
    SDL_mutexV(storage_mutex);
    return n;
}
