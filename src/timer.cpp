// Timers: sorted per-body lists, identity stamps, and the per-step run of due
// timers, which stays correct when callbacks cancel or destroy timers.
#include "timer.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "body.h"
#include "dlist.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "util_lua.h"
#include "world.h"

static_assert(std::is_trivially_copyable<Timer>::value && std::is_standard_layout<Timer>::value,
              "pooled record");
static_assert(offsetof(Timer, objtype) == 0, "tag first");

// ---- Private types ---------------------------------------------------------

// A timer collected for this step's batch, with the stamp it had then: a
// record freed and reused by a newer timer during the batch is not run.
struct DueTimer {
    Timer *timer;
    unsigned timer_id;
};

// ---- Module state ----------------------------------------------------------

static unsigned last_timer_id; // identity counter; the first timer gets 1

// Due-timer batches. The buffer grows when a body has more due timers than it
// holds and is reused afterwards, so a step allocates nothing in the steady
// state and no due timer is ever left out. Batches nest as a stack.
static DueTimer *due_buf;
static unsigned due_cap;
static unsigned due_top;

// ---- Helpers ---------------------------------------------------------------

static void due_push(Timer *t)
{
    if (due_top == due_cap) {
        unsigned cap = due_cap == 0 ? 64 : due_cap * 2;
        void *p = due_buf;
        mem_realloc(&p, cap * static_cast<unsigned>(sizeof(DueTimer)), "Due timers");
        due_buf = static_cast<DueTimer *>(p);
        due_cap = cap;
    }
    due_buf[due_top].timer = t;
    due_buf[due_top].timer_id = t->timer_id;
    due_top++;
}

static void unlink_timer(Body *b, Timer *t)
{
    // ((void *)0), not nullptr: the reported condition text reads so on purpose.
    ENGINE_CHECK((t)->prev != ((void *)0));
    dlist_unlink(b->timer_list, t);
}

// Inserts t so the list stays sorted by due step (see body_add_timer). Among
// timers of t's step, t goes first when the head is one of them, else last
// when the tail is one of them, else before them all: the handling order of
// timers made for one step rests on this, so it is kept as it is.
static void insert_sorted(Body *b, Timer *t)
{
    Timer *head = b->timer_list;
    if (head == nullptr) {
        dlist_append(b->timer_list, t);
        return;
    }
    if (head->scheduled >= t->scheduled) {
        dlist_prepend(b->timer_list, t);
        return;
    }
    if (dlist_last(head)->scheduled <= t->scheduled) {
        dlist_append(b->timer_list, t);
        return;
    }
    Timer *at = head->next;
    while (at->scheduled < t->scheduled)
        at = at->next;
    // at is past the head (the walk starts at head->next and stops at the
    // tail at the latest), so the insert never replaces the head; saying so
    // lets the compiler drop that test, as the hand-written insert had none.
    if (at == b->timer_list)
        __builtin_unreachable();
    dlist_insert_before(b->timer_list, at, t);
}

// ---- Timers ----------------------------------------------------------------

Timer *timer_new(void *owner, unsigned now, unsigned sched, int type, intptr_t func, intptr_t data)
{
    ENGINE_CHECK(owner && func && sched >= now);
    ENGINE_CHECK(type == OBJTYPE_TIMER_C || type == OBJTYPE_TIMER_LUA);
    Timer *t = static_cast<Timer *>(mp_alloc(&mp_timer));
    t->objtype = type;
    t->owner = owner;
    t->func = func;
    t->data = data;
    t->created = now;
    t->scheduled = sched;
    t->canceled = 0xFFFFFFFFu;
    if (++last_timer_id == 0)
        ++last_timer_id;
    t->timer_id = last_timer_id;
    return t;
}

void timer_free(Timer *timer, int clear_state)
{
    if (clear_state && timer->clearfunc != nullptr)
        timer->clearfunc(timer);
    mp_free(&mp_timer, timer);
}

void timer_reset_ids(unsigned next_value)
{
    last_timer_id = next_value - 1;
}

bool timer_alive(const Timer *ptr, unsigned timer_id)
{
    return ptr != nullptr && timer_id != 0 && ptr->owner != nullptr && ptr->timer_id == timer_id;
}

bool timerptr_alive(TimerPtr *tp)
{
    if (timer_alive(tp->ptr, tp->timer_id))
        return true;
    *tp = TimerPtr{};
    return false;
}

// ---- Body timers -----------------------------------------------------------

bool timer_due_step(unsigned now, float when, float step_sec, unsigned *due)
{
    const float step = static_cast<float>(now) + when / step_sec;
    // 2^32 is the first float the counter cannot hold; below it the rounded
    // value fits.
    if (!(step < 4294967296.0f))
        return false;
    const long long rounded = std::llround(step);
    // Float rounding of a huge step counter can land before it.
    *due = rounded < static_cast<long long>(now) ? now : static_cast<unsigned>(rounded);
    return true;
}

Timer *body_add_timer(Body *b, void *owner, float when, int type, intptr_t func, intptr_t data)
{
    unsigned sched;
    ENGINE_CHECK(timer_due_step(b->step, when, b->world->step_sec, &sched));
    Timer *t = timer_new(owner, b->step, sched, type, func, data);
    insert_sorted(b, t);
    return t;
}

void body_cancel_timer(Body *body, Timer *timer)
{
    unlink_timer(body, timer);
    timer_free(timer, 1);
}

void body_free_timers(Body *b)
{
    while (b->timer_list != nullptr) {
        Timer *t = b->timer_list;
        unlink_timer(b, t);
        timer_free(t, 1);
    }
}

void body_run_timers(Body *body, lua_State *L)
{
    ENGINE_CHECK((!((body)->flags & BODY_PAUSED)));
    const unsigned now = body->step;
    const unsigned base = due_top;
    for (Timer *t = body->timer_list; t != nullptr && t->scheduled <= now; t = t->next)
        due_push(t);
    const unsigned end = due_top;

    for (unsigned i = base; i < end; i++) {
        Timer *t = due_buf[i].timer;
        // Cancelled, or its body destroyed, by an earlier callback of this batch.
        if (t->objtype == 0 || t->timer_id != due_buf[i].timer_id)
            continue;
        const int type = t->objtype;
        void *owner = t->owner;
        const intptr_t func = t->func;
        const intptr_t data = t->data;
        unlink_timer(body, t);
        timer_free(t, 0); // firing releases no script state; the support library does
        if (type == OBJTYPE_TIMER_C) {
            reinterpret_cast<TimerFunction>(func)(owner, data);
        } else {
            L_callback_begin(L, func, data, true, CALLBACK_TIMER);
            lua_pushlightuserdata(L, owner);
            L_callback_end(L, 1, 0);
        }
    }
    due_top = base;
}

unsigned timer_batches_pending(void)
{
    return due_top;
}

void timer_reset(void)
{
    due_top = 0;
}
