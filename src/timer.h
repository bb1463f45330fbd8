// Timers: one-shot calls due at a body step, kept per body in a list sorted by
// due step, with identity stamps so that stale handles are recognised.
#pragma once

#include <cstdint>
#include <lua.hpp>

struct Body;
struct Timer;

// ---- Types -----------------------------------------------------------------

// Native timer callback: (owner, data word).
typedef void (*TimerFunction)(void *owner, intptr_t data);
// Called when a timer is freed with clear-state (script timers release their ids).
typedef void (*TimerClear)(Timer *timer);

// Pooled record.
struct Timer {
    int objtype;          // OBJTYPE_TIMER_LUA or OBJTYPE_TIMER_C
    void *owner;          // body, camera or world the timer was set on; the callback's object
    unsigned timer_id;    // identity stamp, never 0
    intptr_t func;        // TimerFunction or script function id
    intptr_t data;        // native data word or script argument id
    unsigned created;     // body step when made
    unsigned scheduled;   // body step at which it is due
    unsigned canceled;    // 0xFFFFFFFF when made; nothing reads it
    TimerClear clearfunc; // null for native timers
    Timer *prev, *next;   // links in the body's timer list
};

// A native caller's handle, held by value.
struct TimerPtr {
    int objtype; // OBJTYPE_TIMERPTR
    Timer *ptr;
    unsigned timer_id;
};

// ---- Public functions ------------------------------------------------------

// A filled timer record with the next identity stamp (not yet in any list).
Timer *timer_new(void *owner, unsigned now, unsigned sched, int type, intptr_t func, intptr_t data);
// Calls the clear function when clear_state is set, then returns the record.
void timer_free(Timer *timer, int clear_state);
// The body step at which a timer set at step `now` to run `when` seconds later
// comes due: now + when / step_sec, formed in single precision and rounded to
// nearest with halves away from zero, never before now. False when that step
// is beyond the step counter's range (or not a number).
bool timer_due_step(unsigned now, float when, float step_sec, unsigned *due);
// A timer due `when` seconds of b's time from now, inserted in b's sorted
// list; timer_due_step must accept the time.
Timer *body_add_timer(Body *b, void *owner, float when, int type, intptr_t func, intptr_t data);
// Unlinks a live timer of body and frees it with clear-state.
void body_cancel_timer(Body *body, Timer *timer);
// Runs body's due timers (the batch collected at the start).
void body_run_timers(Body *body, lua_State *L);
// Unlinks and frees every timer of b with clear-state (body destruction).
void body_free_timers(Body *b);

// True when the handle still names the timer it was made for.
bool timer_alive(const Timer *ptr, unsigned timer_id);
// Native handle liveness: a dead handle is cleared to zeros.
bool timerptr_alive(TimerPtr *tp);
// Resets the identity counter (tests only).
void timer_reset_ids(unsigned next_value);
// Due timers gathered by body_run_timers calls under way; 0 between steps.
unsigned timer_batches_pending(void);
// Forgets the batches of due timers under way, as at start-up (a restart or a
// fatal handler may leave one behind); the buffer is kept. Timer ids go on
// counting.
void timer_reset(void);
