// Shapes: grid boxes, outlines and their animation, exact tests, clones and
// release; collision groups and handler bookkeeping.
#include "sim_fixture.h"
#include "fatal_trap.h"

#include <algorithm>
#include <cmath>

namespace
{

// Gives each test a fresh world and one group, on top of the pools and script state that
// SimFixture builds. Tests create bodies and shapes through the helpers, change them through the
// engine's calls, then compare the box stored in the grid, the exact-test results or the list
// links with numbers worked out by hand. There is no TearDown here: the base class releases the
// worlds, so a test that damages a shape on purpose has to repair it before it ends.
class ShapeTest : public SimFixture
{
  protected:
    void SetUp() override
    {
        // Must come first: the base creates the pools and the script state, and the world and
        // group below are taken from them.
        SimFixture::SetUp();
        w = new_world(100); // step_sec 0.1: body step 5 is body time 0.5
        g = group_get(w, "g");
    }

    Shape *rect_on(Body *b, BB r) { return shape_new(b, g, SHAPE_RECTANGLE, ShapeDef{r}); }
    Body *body_at(float x, float y, Body *parent = nullptr)
    {
        // A null parent means a root body, which hangs on the world's static body.
        return body_new(parent != nullptr ? parent : &w->static_body, vect_f{x, y}, 0);
    }
    // Shapes stored in the grid whose box touches bb.
    std::vector<Shape *> shapes_in(BB bb)
    {
        GridResults r{};
        unsigned n = grid_lookup_all(&w->grid, bb, &r, shape_filter);
        std::vector<Shape *> out;
        for (unsigned i = 0; i < n; i++)
            out.push_back(static_cast<Shape *>(r.items[i]));
        // The pointers are copied into the vector before the lookup's own storage is released, so
        // callers have nothing to free.
        grid_results_free(&r);
        return out;
    }

    World *w = nullptr;
    Group *g = nullptr;
};

// Uses EXPECT rather than ASSERT so that every differing edge is reported. Failures carry the line
// in this helper, which is why the table-driven tests add a SCOPED_TRACE.
void expect_bb(BB got, BB want)
{
    EXPECT_EQ(got.l, want.l);
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.t, want.t);
}

// The condition is inserted as a regular expression, so callers must escape its parentheses and
// bars. The pattern stops at "src/shape", which leaves the rest of the file name and the line
// open.
std::string check_failure(const char *cond_regex)
{
    return std::string("\\[ERROR\\] Internal check `") + cond_regex + "` failed at .*src/shape";
}

} // namespace

// ---- Grid boxes -------------------------------------------------------------

TEST_F(ShapeTest, GridBoxIsOutlineAtRoundedBodyPosition)
{
    Body *b = body_at(100.4f, 50.6f);
    Shape *s = rect_on(b, BB{0, 10, 0, 20});
    EXPECT_EQ(s->objtype, OBJTYPE_SHAPE);
    EXPECT_EQ(s->body, b);
    EXPECT_EQ(s->group, g);
    EXPECT_EQ(s->color, 0u);
    EXPECT_TRUE(s->go.flags & GRIDFLAG_STORED);
    EXPECT_EQ(s->go.ptr, s);
    // Each coordinate is rounded by floor(x + 0.5): 100.4 gives 100 and 50.6 gives 51, so the
    // outline (0, 10, 0, 20) lands at (100, 110, 51, 71).
    expect_bb(s->go.area, BB{100, 110, 51, 71});
    EXPECT_EQ(shapes_in(BB{105, 106, 60, 61}), std::vector<Shape *>{s});
}

TEST_F(ShapeTest, GridBoxFollowsBodyChainAndSetters)
{
    Body *parent = body_at(10, 20);
    Body *child = body_at(1, 2, parent);
    Shape *s = rect_on(child, BB{0, 5, 0, 5});
    expect_bb(s->go.area, BB{11, 16, 22, 27});

    // Only the parent moves, yet the child's shape must be filed again: x is -100 + 1 + 0 = -99
    // and y is 0 + 2 + 0 = 2. The two lookups check that it left its old place as well as reaching
    // the new one.
    body_set_pos(parent, vect_f{-100, 0});
    expect_bb(s->go.area, BB{-99, -94, 2, 7});
    EXPECT_TRUE(shapes_in(BB{11, 16, 22, 27}).empty());
    EXPECT_EQ(shapes_in(BB{-99, -94, 2, 7}), std::vector<Shape *>{s});

    shape_set_def(s, ShapeDef{BB{-10, 0, 0, 1}});
    expect_bb(s->go.area, BB{-109, -99, 2, 3});
    expect_bb(shape_def(s).rect, BB{-10, 0, 0, 1});
}

// The grid box by its definition: the outline's box (united with the end
// outline while animated), moved by every body of the chain up to the static
// body: its rounded start position, widened along its running animation.
static BB expected_grid_box(const World *w, const Shape *s)
{
    const Property *d = s->def;
    const bool shape_animated = d->anim_type != ANIM_NONE;
    auto circle_box = [](const Circle &c) {
        // The radius becomes an int before the subtraction so that edges left of or below the
        // centre stay negative: radius 5 at offset (2, -3) gives (-3, 7, -8, 2).
        const int r = static_cast<int>(c.radius);
        return BB{c.offset.x - r, c.offset.x + r, c.offset.y - r, c.offset.y + r};
    };
    BB bb = s->shape_type == SHAPE_RECTANGLE ? d->_.shapedef.start.rect
                                             : circle_box(d->_.shapedef.start.circle);
    // A running animation may show any outline between its two ends, so the expected box is the
    // union of both: 0..10 moving to 20..30 needs 0..30.
    if (shape_animated) {
        const BB e = s->shape_type == SHAPE_RECTANGLE ? d->_.shapedef.end.rect
                                                      : circle_box(d->_.shapedef.end.circle);
        bb = BB{std::min(bb.l, e.l), std::max(bb.r, e.r), std::min(bb.b, e.b), std::max(bb.t, e.t)};
    }
    // Stops at the static body without adding its position. Each body is rounded on its own before
    // being added, so summing the chain first and rounding once could give another result.
    for (const Body *b = s->body; b != &w->static_body; b = b->parent) {
        const Property *p = b->pos;
        const vect_f start = p->_.vectf.start;
        const int x = static_cast<int>(std::floor(start.x + 0.5f));
        const int y = static_cast<int>(std::floor(start.y + 0.5f));
        bb = BB{bb.l + x, bb.r + x, bb.b + y, bb.t + y};
        if (p->anim_type == ANIM_NONE)
            continue;
        // Only the side the body moves towards grows, and by a whole number of units rounded
        // outwards. From x 10.4 to 12.7, dx is about 2.3 and r gains 3; the other way, floor(-2.3)
        // lowers l by 3. A zero distance takes the else branch and adds nothing.
        const float dx = p->_.vectf.end.x - start.x, dy = p->_.vectf.end.y - start.y;
        if (dx > 0)
            bb.r += static_cast<int>(std::ceil(dx));
        else
            bb.l += static_cast<int>(std::floor(dx));
        if (dy > 0)
            bb.t += static_cast<int>(std::ceil(dy));
        else
            bb.b += static_cast<int>(std::floor(dy));
    }
    return bb;
}

TEST_F(ShapeTest, GridBoxesFollowRandomMovesInATreeOfBodies)
{
    // A random forest of bodies carrying plain, animated and circle shapes.
    // Every move, animation and outline change must leave every shape in the
    // grid under the box its definition gives, with its cells' lists right.
    srand_eglibc(7);
    // Both ends are included, so rnd(0, 2) yields 0, 1 or 2. With the fixed seed above, a failing
    // operation number can be reproduced.
    auto rnd = [](int lo, int hi) { return lo + static_cast<int>(rand_eglibc() % (hi - lo + 1)); };
    // Roots within 300 units of the origin, children within 20 of their
    // parents, so that no chain leaves the grid.
    auto coord_for = [&](const Body *parent) {
        // A root is passed as nullptr while it is being created but has the static body as its
        // parent later on, so both count as roots. The reach is in tenths of a unit, which also
        // yields fractions such as .5 that exercise the rounding.
        const int reach = parent == nullptr || parent == &w->static_body ? 3000 : 200;
        return static_cast<float>(rnd(-reach, reach)) / 10.0f;
    };
    std::vector<Body *> bodies;
    std::vector<Shape *> shapes;
    for (int i = 0; i < 60; i++) {
        // Parents are picked among bodies that already exist, so the forest can have no cycles;
        // the first body is necessarily a root.
        Body *parent = bodies.empty() || rnd(0, 2) == 0
                           ? nullptr
                           : bodies[rnd(0, static_cast<int>(bodies.size()) - 1)];
        bodies.push_back(body_at(coord_for(parent), coord_for(parent), parent));
        for (int k = rnd(0, 2); k > 0; k--) {
            if (rnd(0, 4) == 0) {
                Circle c{static_cast<unsigned>(rnd(1, 30)), vect_i{rnd(-20, 20), rnd(-20, 20)}};
                ShapeDef def;
                def.circle = c;
                shapes.push_back(shape_new(bodies.back(), g, SHAPE_CIRCLE, def));
            } else {
                const int l = rnd(-30, 30), b = rnd(-30, 30);
                // Sizes start at 1 so that l < r and b < t hold, as shape_anim_def demands of the
                // outlines it is given.
                shapes.push_back(rect_on(bodies.back(), BB{l, l + rnd(1, 50), b, b + rnd(1, 50)}));
            }
        }
    }
    for (int op = 0; op < 600; op++) {
        SCOPED_TRACE("operation " + std::to_string(op));
        Body *b = bodies[rnd(0, static_cast<int>(bodies.size()) - 1)];
        // Half of the draws are plain moves; a position animation, a new outline and an outline
        // animation get one draw in six each. The test never advances a body's step, so animations
        // stay at their start while their whole range must already be covered.
        switch (rnd(0, 5)) {
        case 0:
        case 1:
        case 2:
            body_set_pos(b, vect_f{coord_for(b->parent), coord_for(b->parent)});
            break;
        case 3:
            // The range 1 to 5 leaves out 6, the value that ANIM_REVERSE_LOOP shows in the error
            // message expected further down.
            body_anim_pos(b, static_cast<uint8_t>(rnd(1, 5)),
                          vect_f{coord_for(b->parent), coord_for(b->parent)}, 2.0f, 0.0f);
            break;
        case 4: {
            Shape *s = shapes[rnd(0, static_cast<int>(shapes.size()) - 1)];
            if (s->shape_type == SHAPE_RECTANGLE) {
                const int l = rnd(-30, 30), bt = rnd(-30, 30);
                shape_set_def(s, ShapeDef{BB{l, l + rnd(1, 50), bt, bt + rnd(1, 50)}});
            }
            break;
        }
        default: {
            Shape *s = shapes[rnd(0, static_cast<int>(shapes.size()) - 1)];
            // Circles are passed over because shape_anim_def accepts rectangles only; the
            // operation then changes nothing, but the boxes are still checked.
            if (s->shape_type == SHAPE_RECTANGLE) {
                const int l = rnd(-30, 30), bt = rnd(-30, 30);
                shape_anim_def(s, ANIM_CLAMP, ShapeDef{BB{l, l + rnd(1, 50), bt, bt + rnd(1, 50)}},
                               1.0f, 0.0f);
            }
            break;
        }
        }
        // All shapes are checked, not just those of the chosen body, since a move shifts the
        // shapes of its descendants too. Comparing whole vectors prints both boxes, and ASSERT
        // stops at the first operation that goes wrong.
        for (Shape *s : shapes) {
            const BB want = expected_grid_box(w, s);
            ASSERT_EQ(std::vector<int>({s->go.area.l, s->go.area.r, s->go.area.b, s->go.area.t}),
                      std::vector<int>({want.l, want.r, want.b, want.t}));
        }
    }
    // Every shape is found exactly where its box is, and nowhere else.
    for (Shape *s : shapes) {
        const std::vector<Shape *> found = shapes_in(s->go.area);
        // Exactly one: zero would mean the shape is missing from its cells, and two that a shape
        // lying in several cells is reported more than once.
        EXPECT_EQ(std::count(found.begin(), found.end(), s), 1);
    }
}

TEST_F(ShapeTest, OutlineAnimationIsCoveredWholeAndCollapsesAtItsEnd)
{
    Body *b = body_at(0, 0);
    Shape *s = rect_on(b, BB{0, 10, 0, 10});
    shape_anim_def(s, ANIM_CLAMP, ShapeDef{BB{20, 30, 0, 10}}, 1.0f, 0.0f);
    expect_bb(s->go.area, BB{0, 30, 0, 10});
    expect_bb(shape_def(s).rect, BB{0, 10, 0, 10});

    // Setting the step directly moves the body's clock without running the world. Five steps of
    // 0.1 s are half of the 1 s duration, so the left edge is 0 + 0.5 * 20 = 10.
    b->step = 5; // half way
    expect_bb(shape_def(s).rect, BB{10, 20, 0, 10});
    expect_bb(s->go.area, BB{0, 30, 0, 10}); // no grid work while animating
    EXPECT_EQ(s->def->anim_type, ANIM_CLAMP);

    b->step = 10;
    // This read is what ends the animation: shape_def finds the duration used up, clears the
    // animation type and shrinks the grid box from 0..30 to 20..30. The two checks below therefore
    // have to come after it.
    expect_bb(shape_def(s).rect, BB{20, 30, 0, 10});
    EXPECT_EQ(s->def->anim_type, ANIM_NONE);
    expect_bb(s->go.area, BB{20, 30, 0, 10});
}

TEST_F(ShapeTest, OutlineAnimationStartsWhereTheOutlineIsAndRoundsHalfUp)
{
    Body *b = body_at(0, 0);
    Shape *s = rect_on(b, BB{0, 10, 0, 10});
    shape_anim_def(s, ANIM_LOOP, ShapeDef{BB{-1, 11, 0, 10}}, 1.0f, 0.0f);
    b->step = 5; // edges at -0.5 and 10.5: floor(x + 0.5) gives 0 and 11
    expect_bb(shape_def(s).rect, BB{0, 11, 0, 10});

    // Replaced half way: the new animation starts from the current outline,
    // after a delay of 0.2 s.
    shape_anim_def(s, ANIM_CLAMP, ShapeDef{BB{0, 20, 0, 10}}, 1.0f, 0.2f);
    // Body time 0.5 plus the delay of 0.2. The stored start below is the rounded outline (0, 11),
    // not the exact edges -0.5 and 10.5.
    EXPECT_FLOAT_EQ(s->def->start_time, 0.7f);
    expect_bb(s->def->_.shapedef.start.rect, BB{0, 11, 0, 10});
    b->step = 7;
    expect_bb(shape_def(s).rect, BB{0, 11, 0, 10});
    // During the delay the grid already covers both ends: 0..11 united with 0..20.
    expect_bb(s->go.area, BB{0, 20, 0, 10});
}

TEST_F(ShapeTest, UnsupportedOutlineAnimationAndBadShapesStopTheProgram)
{
    Body *b = body_at(0, 0);
    Shape *s = rect_on(b, BB{0, 10, 0, 10});
    // The type is accepted here and refused only when shape_def has to evaluate it, one step
    // later.
    shape_anim_def(s, ANIM_REVERSE_LOOP, ShapeDef{BB{20, 30, 0, 10}}, 1.0f, 0.0f);
    expect_bb(shape_def(s).rect, BB{0, 10, 0, 10}); // not begun: nothing evaluated yet
    b->step = 1;
    EXPECT_FATAL(shape_def(s), "\\[ERROR\\] Invalid animation type: \\(6\\)\\.");

    // A new shape is needed because s now carries an animation that stops the program whenever it
    // is evaluated. The end outline below has l equal to r, which the strict comparison refuses.
    Shape *r = rect_on(b, BB{0, 10, 0, 10});
    EXPECT_FATAL(shape_anim_def(r, ANIM_CLAMP, ShapeDef{BB{0, 0, 0, 10}}, 1.0f, 0.0f),
                 check_failure("s->shape_type == SHAPE_RECTANGLE && \\(\\(end.rect\\).l < "
                               "\\(end.rect\\).r && \\(end.rect\\).b < \\(end.rect\\).t\\)"));
    // The refused shape is half made when the check fires, and nothing could
    // release it afterwards: this one ends a child process.
    EXPECT_DEATH(shape_new(b, g, 3, ShapeDef{BB{0, 1, 0, 1}}),
                 "\\[ERROR\\] Invalid shape type \\(3\\)\\.");
    r->shape_type = 7;
    EXPECT_FATAL(shape_vs_bb(r, BB{0, 5, 0, 5}), "\\[ERROR\\] Invalid shape type \\(7\\)\\.");
    // The type check has to fire before anything is released, because r is used again and repaired
    // below.
    EXPECT_FATAL(shape_free(r),
                 check_failure("s->shape_type == SHAPE_CIRCLE \\|\\| s->shape_type == "
                               "SHAPE_RECTANGLE"));
    EXPECT_FATAL(shape_free(nullptr), check_failure("s && s->body"));
    r->shape_type = SHAPE_RECTANGLE; // whole again, so the world can be released
}

TEST_F(ShapeTest, CirclesAreBoxedButNotTested)
{
    ShapeDef def;
    def.circle = Circle{5, vect_i{2, -3}};
    Shape *c = shape_new(body_at(10, 10), g, SHAPE_CIRCLE, def);
    // The body at 10 plus the offset 2 puts the centre at x = 12, and 10 - 3 puts it at y = 7;
    // five units either way give (7, 17, 2, 12).
    expect_bb(c->go.area, BB{7, 17, 2, 12});
    EXPECT_FATAL(shape_vs_bb(c, BB{0, 50, 0, 50}), "\\[ERROR\\] not implemented");
    Shape *r = rect_on(body_at(0, 0), BB{0, 10, 0, 10});
    BB resolve;
    EXPECT_FATAL(shape_vs_shape(c, r, &resolve), check_failure("a->shape_type == SHAPE_RECTANGLE"));
    EXPECT_FATAL(shape_vs_shape(r, c, &resolve), check_failure("b->shape_type == SHAPE_RECTANGLE"));
    EXPECT_FATAL(shape_anim_def(c, ANIM_CLAMP, ShapeDef{BB{0, 1, 0, 1}}, 1.0f, 0.0f),
                 check_failure("s->shape_type == SHAPE_RECTANGLE && .*"));
}

// ---- Exact tests -------------------------------------------------------------

TEST_F(ShapeTest, ShapeVsShapeTouchingCountsAndResolvesAFromB)
{
    // On a hit, resolve holds a's edges minus b's opposite edges: l = a.l - b.r, r = a.r - b.l,
    // and likewise for b and t. In the first case r = 10 - 5 = 5, so moving a left by 5 leaves the
    // two just touching. A negative r or t means a gap and no hit.
    struct Case {
        vect_f pos_a;
        BB rect_b;
        int hit;
        BB resolve; // l and b are only written on a hit
    } cases[] = {
        {{0, 0}, {5, 15, 8, 20}, 1, {-15, 5, -20, 2}},
        {{0, 0}, {10, 20, 0, 10}, 1, {-20, 0, -10, 10}},       // shared edge
        {{0, 0}, {10, 20, 10, 20}, 1, {-20, 0, -20, 0}},       // shared corner
        {{0, 0}, {11, 20, 0, 10}, 0, {99, -1, 99, 10}},        // one unit apart
        {{0.49f, -0.5f}, {5, 15, 8, 20}, 1, {-15, 5, -20, 2}}, // -0.5 rounds up to 0
        {{0.5f, 0}, {5, 15, 8, 20}, 1, {-14, 6, -20, 2}},      // 0.5 rounds up to 1
        {{-10.5f, 0}, {0, 10, 0, 10}, 1, {-20, 0, -10, 10}},   // -10.5 rounds up to -10
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "a at (" << c.pos_a.x << ", " << c.pos_a.y << "), b.l " << c.rect_b.l);
        Shape *a = rect_on(body_at(c.pos_a.x, c.pos_a.y), BB{0, 10, 0, 10});
        Shape *b = rect_on(body_at(0, 0), c.rect_b);
        // The 99s mark edges the call leaves unwritten, which is how the miss case can expect 99
        // for l and b.
        BB resolve{99, 99, 99, 99};
        EXPECT_EQ(shape_vs_shape(a, b, &resolve), c.hit);
        expect_bb(resolve, c.resolve);
        body_free(a->body);
        body_free(b->body);
    }
}

TEST_F(ShapeTest, ShapeVsBoxIsStrictAndUsesTheBodyChain)
{
    Body *parent = body_at(100, 0);
    // The x positions round to 100 and -100 and cancel out, and y 0.5 rounds up to 1. Unlike
    // shape_vs_shape, this test does not count a shared edge as a hit.
    Shape *s = rect_on(body_at(-100.4f, 0.5f, parent), BB{0, 10, 0, 10}); // world (0,10,1,11)
    struct Case {
        BB box;
        int hit;
    } cases[] = {
        {{10, 20, 1, 11}, 0}, // shares the right edge only
        {{-5, 0, 1, 11}, 0},  // shares the left edge only
        {{0, 10, 11, 20}, 0}, // shares the top edge only
        {{9, 20, 10, 20}, 1}, // one unit of overlap at the top right
        {{2, 3, 2, 3}, 1},    // inside
        {{0, 10, 0, 1}, 0},   // below the rounded-up bottom edge
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "box " << c.box.l << " " << c.box.r << " " << c.box.b << " " << c.box.t);
        EXPECT_EQ(shape_vs_bb(s, c.box), c.hit);
    }
}

// ---- Clones and release --------------------------------------------------------

TEST_F(ShapeTest, CloneSharesOutlineUntilEitherIsGivenANewOne)
{
    Body *src = body_at(0, 0);
    Shape *s = rect_on(src, BB{0, 10, 0, 10});
    s->color = 0xFF00FF00u;
    s->flags = SHAPE_INTERSECT;
    Body *dst = body_at(50, 0);
    // An earlier shape on the target body makes the clone's place in the list visible.
    Shape *first = rect_on(dst, BB{0, 1, 0, 1});
    Shape *c = shape_clone(dst, s);

    EXPECT_EQ(c->def, s->def);
    EXPECT_EQ(s->def->refc, 2);
    EXPECT_EQ(c->shape_type, SHAPE_RECTANGLE);
    EXPECT_EQ(c->color, 0xFF00FF00u);
    EXPECT_EQ(c->flags, static_cast<unsigned>(SHAPE_INTERSECT));
    EXPECT_EQ(c->group, g);
    EXPECT_EQ(c->body, dst);
    EXPECT_EQ(dst->shapes, first); // appended at the tail
    EXPECT_EQ(first->next, c);
    // The head's prev points to the tail, while the tail's next is null; this is how the end of
    // the list is found from its head.
    EXPECT_EQ(dst->shapes->prev, c);
    expect_bb(c->go.area, BB{50, 60, 0, 10}); // entered into the grid at its own body
    EXPECT_EQ(shapes_in(BB{55, 56, 5, 6}), std::vector<Shape *>{c});

    // Kept because shape_set_def gives s another record. The old one drops from two references to
    // one and stays with the clone, outline unchanged.
    Property *shared = s->def;
    shape_set_def(s, ShapeDef{BB{0, 2, 0, 2}});
    EXPECT_EQ(c->def, shared);
    EXPECT_EQ(shared->refc, 1);
    expect_bb(shape_def(c).rect, BB{0, 10, 0, 10});
    expect_bb(shape_def(s).rect, BB{0, 2, 0, 2});
}

TEST_F(ShapeTest, FreeLeavesTheGridAndKeepsTheListIntact)
{
    Body *b = body_at(0, 0);
    Shape *s1 = rect_on(b, BB{0, 10, 0, 10});
    Shape *s2 = rect_on(b, BB{100, 110, 0, 10});
    Shape *s3 = rect_on(b, BB{200, 210, 0, 10});
    // Saved before the release, since freeing s2 zeroes the record that holds this pointer.
    Property *def2 = s2->def;
    EXPECT_EQ(w->grid.num_objects, 3u);

    shape_free(s2);
    EXPECT_TRUE(shapes_in(BB{100, 110, 0, 10}).empty());
    EXPECT_EQ(w->grid.num_objects, 2u);
    EXPECT_EQ(s2->objtype, 0); // the record is zeroed: stale handles read no tag
    EXPECT_EQ(def2->refc, 0);  // the outline went back to its pool
    EXPECT_EQ(b->shapes, s1);
    EXPECT_EQ(s1->next, s3);
    EXPECT_EQ(s3->prev, s1);
    EXPECT_EQ(b->shapes->prev, s3);

    shape_free(s3); // the tail
    EXPECT_EQ(s1->next, nullptr);
    EXPECT_EQ(b->shapes->prev, s1);
    shape_free(s1); // the last one
    EXPECT_EQ(b->shapes, nullptr);
    EXPECT_EQ(w->grid.num_objects, 0u);
}

TEST_F(ShapeTest, FilterAcceptsShapesOnly)
{
    Shape *s = rect_on(body_at(0, 0), BB{0, 10, 0, 10});
    EXPECT_EQ(shape_filter(s), 1);
    EXPECT_EQ(shape_filter(s->body), 0);
    shape_free(s);
    // The same pointer is refused once the shape is freed, because its zeroed tag no longer says
    // shape.
    EXPECT_EQ(shape_filter(s), 0);
}

// ---- Groups and handlers ----------------------------------------------------------

TEST_F(ShapeTest, GroupsAreFoundByNameAndIndexedFromOne)
{
    EXPECT_EQ(g->index, 1u);
    EXPECT_EQ(group_get(w, "g"), g);
    EXPECT_EQ(group_find(w, "G"), nullptr); // names are case-sensitive
    // A name of exactly GROUP_NAME_MAX characters is accepted and kept whole; one more character
    // stops the program.
    const std::string longest(GROUP_NAME_MAX, 'x');
    Group *l = group_get(w, longest.c_str());
    EXPECT_EQ(l->index, 2u);
    EXPECT_EQ(l->name, longest);
    EXPECT_EQ(l->num_handlers, 0u);
    EXPECT_EQ(group_find(w, longest.c_str()), l);
    EXPECT_EQ(w->next_group_id, 3u);
    const std::string too_long = longest + "x"; // outside the call: see fatal_trap.h
    EXPECT_FATAL(group_get(w, too_long.c_str()),
                 check_failure("strlen\\(name\\) <= GROUP_NAME_MAX"));

    // Indices 1 and 2 are taken, so this loop fills 3 to 19. Index 0 is not given to a group,
    // which leaves 19 groups in a map of 20 rows.
    for (unsigned i = 3; i < SHAPEGROUPS_MAX; i++) {
        EXPECT_TRUE(group_room(w));
        EXPECT_EQ(group_get(w, ("n" + std::to_string(i)).c_str())->index, i);
    }
    EXPECT_FALSE(group_room(w)); // 19 groups: the map has no row for a 20th
    EXPECT_EQ(group_get(w, "n19"), group_find(w, "n19")); // known names still resolve
    EXPECT_FATAL(group_get(w, "twentieth"), check_failure("group_room\\(w\\)"));
}

TEST_F(ShapeTest, HandlerCountChangesOnlyWhenAFunctionComesOrGoes)
{
    Group *h = group_get(w, "h");
    // The rows build on one another, so their order matters. A function counts for the first group
    // of its pair: g reaches 2 with the pairs (g, h) and (g, g), and returns to 1 when (g, h) is
    // cleared.
    struct Step {
        Group *a, *b;
        intptr_t func;
        unsigned g_handlers, h_handlers;
    } steps[] = {
        {g, h, 5, 1, 0}, {g, h, 6, 1, 0}, // replacing a function
        {g, g, 5, 2, 0}, {h, g, 7, 2, 1}, // the reverse pair is its own entry
        {g, h, 0, 1, 1}, {g, h, 0, 1, 1}, // removing twice
        {h, g, 0, 1, 0},
    };
    for (const Step &s : steps) {
        group_set_handler(w, s.a, s.b, HANDLER_LUA, s.func, 1, -3, 42);
        EXPECT_EQ(g->num_handlers, s.g_handlers);
        EXPECT_EQ(h->num_handlers, s.h_handlers);
        const Handler &e = w->handler_map[s.a->index][s.b->index];
        // The type is written even when the function is 0, so it is func, not type, that tells
        // whether a handler is present.
        EXPECT_EQ(e.type, HANDLER_LUA);
        EXPECT_EQ(e.func, s.func);
        EXPECT_EQ(e.update, 1);
        EXPECT_EQ(e.priority, -3);
        EXPECT_EQ(e.data, 42);
    }
    EXPECT_EQ(w->handler_map[h->index][h->index].type, HANDLER_NONE); // never written
}

static int count_calls(Shape *, Shape *, int, BB *, intptr_t data)
{
    // The handler's data is the address of the test's own counter, so that variable must outlive
    // every call made through the handler.
    ++*reinterpret_cast<int *>(data);
    return 0;
}

TEST_F(ShapeTest, FreeingCollisionDataForgetsGroupsHandlersAndContactsSilently)
{
    int calls = 0;
    Group *h = group_get(w, "h");
    group_set_handler(w, g, h, HANDLER_C, reinterpret_cast<intptr_t>(count_calls), 0, 0,
                      reinterpret_cast<intptr_t>(&calls));
    Shape *a = rect_on(body_at(0, 0), BB{0, 10, 0, 10});
    shape_new(body_at(5, 0), h, SHAPE_RECTANGLE, ShapeDef{BB{0, 10, 0, 10}});
    // The shape list is an array of one. The boxes 0..10 and 5..15 overlap, which gives one
    // handler call and one stored contact; the checks after it are meaningless without both, hence
    // the ASSERTs.
    resolve_collisions(w, &a, 1, L);
    ASSERT_EQ(calls, 1);
    ASSERT_NE(w->collisions, nullptr);

    world_free_collision_data(w);
    // The count stays at 1: dropping the stored contact does not call the handler again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w->groups, nullptr);
    EXPECT_EQ(w->collisions, nullptr);
    EXPECT_EQ(w->next_group_id, 1u);
    EXPECT_EQ(mp_first(&mp_group), nullptr);
    EXPECT_EQ(mp_first(&mp_collision), nullptr);
    // The square map is walked as one flat array, so the cleared (g, h) entry is checked along
    // with all the others.
    const Handler *map = &w->handler_map[0][0];
    EXPECT_TRUE(std::all_of(map, map + SHAPEGROUPS_MAX * SHAPEGROUPS_MAX, [](const Handler &e) {
        return e.type == HANDLER_NONE && e.func == 0;
    }));
    // This name had index 2 before the release, when "g" held index 1.
    EXPECT_EQ(group_get(w, "h")->index, 1u); // names start afresh
}
