// Intrusive lists: every operation at the head, in the middle and at the tail,
// with the list's shape checked after each (the head's prev is the tail, the
// tail's next is null, the links agree both ways, unlinked records have null
// links), and a long mixed run against a plain vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dlist.h"

namespace
{

// A record shaped like the pooled ones.
struct Node {
    int objtype;
    int id;
    Node *prev, *next;
};

const int POOL = 16;

// The ids from the head, after checking the list's shape; a record of the pool
// not in the list must have both links null.
std::vector<int> ids_of(Node *head, Node (&pool)[POOL])
{
    std::vector<int> ids;
    std::vector<const Node *> seen;
    for (const Node *n = head; n != nullptr; n = n->next) {
        if (seen.size() == POOL) {
            ADD_FAILURE() << "next links loop";
            break;
        }
        if (n != head) {
            EXPECT_EQ(n->prev, seen.back()) << "prev of record " << n->id;
        }
        seen.push_back(n);
        ids.push_back(n->id);
    }
    if (head != nullptr) {
        EXPECT_EQ(head->prev, seen.back()) << "the head's prev is the tail";
        EXPECT_EQ(dlist_last(head), seen.back());
    } else {
        EXPECT_EQ(dlist_last(head), nullptr);
    }
    for (const Node &n : pool) {
        if (std::find(seen.begin(), seen.end(), &n) == seen.end()) {
            EXPECT_EQ(n.prev, nullptr) << "record " << n.id << " is in no list";
            EXPECT_EQ(n.next, nullptr) << "record " << n.id << " is in no list";
        }
    }
    return ids;
}

enum Op { APPEND, PREPEND, INSERT_BEFORE, INSERT_AFTER, UNLINK };

struct OpCase {
    const char *name;
    std::vector<int> before; // ids appended in this order to start with
    Op op;
    int at; // id operated on: the position, or the record unlinked
    std::vector<int> after;
};

const int NEW = 9; // id of the record linked by the case

TEST(DlistTest, EachOperationKeepsTheListsShape)
{
    const OpCase cases[] = {
        {"append to empty", {}, APPEND, 0, {NEW}},
        {"append to one", {1}, APPEND, 0, {1, NEW}},
        {"append to three", {1, 2, 3}, APPEND, 0, {1, 2, 3, NEW}},
        {"prepend to empty", {}, PREPEND, 0, {NEW}},
        {"prepend to one", {1}, PREPEND, 0, {NEW, 1}},
        {"prepend to three", {1, 2, 3}, PREPEND, 0, {NEW, 1, 2, 3}},
        {"before the only", {1}, INSERT_BEFORE, 1, {NEW, 1}},
        {"before the head", {1, 2, 3}, INSERT_BEFORE, 1, {NEW, 1, 2, 3}},
        {"before the middle", {1, 2, 3}, INSERT_BEFORE, 2, {1, NEW, 2, 3}},
        {"before the tail", {1, 2, 3}, INSERT_BEFORE, 3, {1, 2, NEW, 3}},
        {"after the only", {1}, INSERT_AFTER, 1, {1, NEW}},
        {"after the head", {1, 2, 3}, INSERT_AFTER, 1, {1, NEW, 2, 3}},
        {"after the middle", {1, 2, 3}, INSERT_AFTER, 2, {1, 2, NEW, 3}},
        {"after the tail", {1, 2, 3}, INSERT_AFTER, 3, {1, 2, 3, NEW}},
        {"unlink the only", {1}, UNLINK, 1, {}},
        {"unlink the head of two", {1, 2}, UNLINK, 1, {2}},
        {"unlink the tail of two", {1, 2}, UNLINK, 2, {1}},
        {"unlink the head", {1, 2, 3}, UNLINK, 1, {2, 3}},
        {"unlink the middle", {1, 2, 3}, UNLINK, 2, {1, 3}},
        {"unlink the tail", {1, 2, 3}, UNLINK, 3, {1, 2}},
    };
    for (const OpCase &c : cases) {
        SCOPED_TRACE(c.name);
        Node pool[POOL] = {};
        for (int i = 0; i < POOL; i++)
            pool[i].id = i;
        Node *head = nullptr;
        for (int id : c.before)
            dlist_append(head, &pool[id]);
        ASSERT_EQ(ids_of(head, pool), c.before);

        Node *x = &pool[NEW], *at = &pool[c.at];
        switch (c.op) {
        case APPEND:
            dlist_append(head, x);
            break;
        case PREPEND:
            dlist_prepend(head, x);
            break;
        case INSERT_BEFORE:
            dlist_insert_before(head, at, x);
            break;
        case INSERT_AFTER:
            dlist_insert_after(head, at, x);
            break;
        case UNLINK:
            dlist_unlink(head, at);
            break;
        }
        EXPECT_EQ(ids_of(head, pool), c.after);
    }
}

// Many operations in a row, each picked by a fixed pseudo-random sequence,
// compared with the same operations on a vector after every one: stale links
// left by one operation show in a later one.
TEST(DlistTest, MixedOperationsMatchAVector)
{
    Node pool[POOL] = {};
    for (int i = 0; i < POOL; i++)
        pool[i].id = i;
    Node *head = nullptr;
    std::vector<int> model;
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 2000; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        int id = static_cast<int>(next(POOL));
        Node *x = &pool[id];
        auto in = std::find(model.begin(), model.end(), id);
        if (in != model.end()) {
            dlist_unlink(head, x);
            model.erase(in);
        } else if (model.empty() || next(2) == 0) {
            if (next(2) == 0) {
                dlist_append(head, x);
                model.push_back(id);
            } else {
                dlist_prepend(head, x);
                model.insert(model.begin(), id);
            }
        } else {
            size_t pos = next(static_cast<unsigned>(model.size()));
            Node *at = &pool[model[pos]];
            if (next(2) == 0) {
                dlist_insert_before(head, at, x);
                model.insert(model.begin() + static_cast<long>(pos), id);
            } else {
                dlist_insert_after(head, at, x);
                model.insert(model.begin() + static_cast<long>(pos) + 1, id);
            }
        }
        ASSERT_EQ(ids_of(head, pool), model);
    }
}

// Sorting by a key held in objtype: every length up to the pool's, keys with
// many ties, against std::stable_sort; the list keeps its shape.
TEST(DlistTest, SortIsStableAndKeepsTheListsShape)
{
    for (int n = 0; n <= POOL; n++) {
        SCOPED_TRACE(n);
        Node pool[POOL] = {};
        Node *head = nullptr;
        std::vector<Node> model;
        for (int i = 0; i < n; i++) {
            pool[i].id = i;
            pool[i].objtype = (i * 7 + 3) % 4; // ties in every run length
            dlist_append(head, &pool[i]);
            model.push_back(pool[i]);
        }
        dlist_sort(head, [](const Node *a, const Node *b) { return a->objtype - b->objtype; });
        std::stable_sort(model.begin(), model.end(),
                         [](const Node &a, const Node &b) { return a.objtype < b.objtype; });
        std::vector<int> want;
        for (const Node &m : model)
            want.push_back(m.id);
        EXPECT_EQ(ids_of(head, pool), want);
    }
}

} // namespace
