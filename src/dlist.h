// Intrusive doubly linked lists: the one list form of the scene (a body's
// children, shapes, tiles and timers, the camera list), linked through the
// records' own `prev` and `next` fields.
#pragma once

// ---- Contract --------------------------------------------------------------
//
// A list is a head pointer `T *head`, null when the list is empty. T is any
// record with the members `T *prev, *next`; nothing else is asked of it and
// nothing is added to it, so pooled records stay plain trivially copyable
// structs (never give them a member with a constructor or destructor), and a
// zero-filled record is an unlinked one.
//
// - The head's prev is the tail (the head itself in a one-record list), so the
//   tail is found and appended in O(1).
// - The tail's next is null: walking next from the head visits the list in
//   order and stops. Walking prev from the head does not stop at null; it
//   wraps to the tail, so backward walks stop on reaching the head instead.
// - Every other record's prev and next are its neighbours.
// - A record in no list has prev and next both null; a linked record's prev is
//   never null, which is how callers tell the two apart.
//
// Requirements below are not checked here (the operations inline to the bare
// pointer work in the world step); the modules keep their own checks where a
// misuse can reach them. Breaking one corrupts the list.

// ---- Operations ------------------------------------------------------------
//
// Each operation reads the head and the neighbours once into locals: through
// a `T *&` the compiler cannot tell the head from some record's next field and
// would load it again after every store.

// The tail of the list, or null when it is empty.
template <typename T> inline T *dlist_last(T *head)
{
    return head != nullptr ? head->prev : nullptr;
}

// Links x as the new tail. Requires x in no list.
template <typename T> inline void dlist_append(T *&head, T *x)
{
    T *first = head;
    x->next = nullptr;
    if (first == nullptr) {
        x->prev = x;
        head = x;
    } else {
        T *last = first->prev;
        last->next = x;
        x->prev = last;
        first->prev = x;
    }
}

// Links x as the new head. Requires x in no list.
template <typename T> inline void dlist_prepend(T *&head, T *x)
{
    T *first = head;
    x->next = first;
    if (first != nullptr) {
        x->prev = first->prev;
        first->prev = x;
    } else {
        x->prev = x;
    }
    head = x;
}

// Links x just before at (the new head when at is the head). Requires at in
// this list and x in no list.
template <typename T> inline void dlist_insert_before(T *&head, T *at, T *x)
{
    T *before = at->prev;
    const bool at_head = at == head;
    x->next = at;
    x->prev = before;
    if (at_head)
        head = x;
    else
        before->next = x;
    at->prev = x;
}

// Links x just after at (the new tail when at is the tail). Requires at in
// this list and x in no list.
template <typename T> inline void dlist_insert_after(T *&head, T *at, T *x)
{
    T *after = at->next;
    x->prev = at;
    x->next = after;
    if (after != nullptr)
        after->prev = x;
    else
        head->prev = x;
    at->next = x;
}

// Takes x out of the list and leaves both its links null; its neighbours keep
// their order. Requires x in this list.
template <typename T> inline void dlist_unlink(T *&head, T *x)
{
    T *first = head, *after = x->next;
    if (first == x) {
        T *before = x->prev;
        head = after;
        if (after != nullptr)
            after->prev = before;
    } else {
        T *before = x->prev;
        before->next = after;
        if (after != nullptr)
            after->prev = before;
        else
            first->prev = before;
    }
    x->prev = x->next = nullptr;
}

// Stable merge sort by cmp(a, b) (negative, zero or positive, like strcmp):
// runs of 1, 2, 4, ... records are merged pairwise, the left run winning
// ties, until one merge covers the list. Records that compare equal keep
// their relative order. No allocation; O(n log n) comparisons.
template <typename T, typename Cmp> inline void dlist_sort(T *&head, Cmp cmp)
{
    T *list = head;
    if (list == nullptr)
        return;
    for (unsigned run = 1;; run *= 2) {
        T *p = list, *tail = nullptr;
        list = nullptr;
        unsigned merges = 0;
        while (p != nullptr) {
            merges++;
            T *q = p;
            unsigned psize = 0;
            while (psize < run && q != nullptr) {
                psize++;
                q = q->next;
            }
            unsigned qsize = run;
            while (psize > 0 || (qsize > 0 && q != nullptr)) {
                T *e;
                if (psize > 0 && (qsize == 0 || q == nullptr || cmp(p, q) <= 0)) {
                    e = p;
                    p = p->next;
                    psize--;
                } else {
                    e = q;
                    q = q->next;
                    qsize--;
                }
                if (tail != nullptr)
                    tail->next = e;
                else
                    list = e;
                e->prev = tail;
                tail = e;
            }
            p = q;
        }
        tail->next = nullptr;
        if (merges <= 1) {
            list->prev = tail; // the head's prev is the tail
            head = list;
            return;
        }
    }
}
