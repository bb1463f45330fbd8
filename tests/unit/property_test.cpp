// Animated properties: record sharing and release, the interpolation curves to
// the bit, the evaluation rule of every mode, the modes each kind accepts, and
// the rounding of frames, colours and outlines.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "log.h"
#include "mem.h"
#include "property.h"
#include "fatal_trap.h"

namespace
{

// Every test gets a fresh property pool of its own, released afterwards.
class PropertyTest : public testing::Test
{
  protected:
    // Frees any block the pool already holds before initialising it again, because mem_pool_init
    // is about to take over the same global and the old block would lose its only known owner.
    void SetUp() override
    {
        log_open(nullptr);
        if (mp_property.block != nullptr)
            mem_free(mp_property.block);
        mem_pool_init(&mp_property, sizeof(Property), 8, "Property");
    }
    void TearDown() override
    {
        mem_free(mp_property.block);
        // Clearing the descriptor leaves its block pointer null, so the next SetUp does not free
        // the same block a second time.
        mp_property = mem_pool{};
    }
};

using PropertyDeathTest = PropertyTest;

// Walks the pool from mp_first through mp_next and keeps the order of the walk. Vector comparison
// is order-sensitive, so a test that compares against this list pins the order of the records as
// well as which ones are live.
std::vector<void *> in_use()
{
    std::vector<void *> records;
    for (void *r = mp_first(&mp_property); r != nullptr; r = mp_next(r))
        records.push_back(r);
    return records;
}

// The result is a regular expression, so the brackets, parentheses and full stop of the message
// are escaped. The mode number is spliced in as plain digits, which need no escaping.
std::string invalid_mode(int mode)
{
    return "\\[ERROR\\] Invalid animation type: \\(" + std::to_string(mode) + "\\)\\.";
}

// The condition is inserted into the pattern as it stands, so a caller must escape any regex
// metacharacters in it. The pattern ends at the start of the source path: the directory in front
// may vary, and neither the full file name nor the line number is pinned.
std::string check_failure(const char *cond_regex)
{
    return std::string("\\[ERROR\\] Internal check `") + cond_regex + "` failed at .*src/property";
}

// Frame numbers are stored unsigned but interpolated as signed values. The cast wraps modulo 2^32,
// so -1 travels as 0xFFFFFFFF and negative frames can be written plainly in the test tables.
uint32_t frame_bits(int32_t frame)
{
    return static_cast<uint32_t>(frame);
}

// ---- Records and sharing ---------------------------------------------------

TEST_F(PropertyTest, FreshRecordIsAPlainZeroWithOneHolder)
{
    Property *p = prop_new();
    EXPECT_EQ(p->refc, 1);
    EXPECT_EQ(p->anim_type, ANIM_NONE);
    EXPECT_EQ(p->start_time, 0.0f);
    EXPECT_EQ(p->duration, 0.0f);
    // Comparing the bytes of the whole value storage covers every kind of value at once, instead
    // of only the fields of one kind.
    static const unsigned char zeros[sizeof p->_] = {};
    EXPECT_EQ(memcmp(&p->_, zeros, sizeof p->_), 0);
    prop_free(p);
    EXPECT_EQ(mp_first(&mp_property), nullptr);
}

TEST_F(PropertyTest, SharedRecordSurvivesReplacementUntilTheLastHolderLetsGo)
{
    Property *a = prop_new_vectf(vect_f{1, 2});
    Property *b = prop_share(a); // a clone's slot
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->refc, 2);

    // prop_replace overwrites the slot a, so the old address is kept here to prove that the slot
    // now points to another record.
    Property *old = a;
    prop_replace(&a, prop_new_vectf(vect_f{3, 4}));
    EXPECT_NE(a, old);
    // The replacement dropped one of the two holds, taking the count from 2 to 1. The record
    // therefore stays in the pool, and b must still read (1, 2), not the new (3, 4).
    EXPECT_EQ(b->refc, 1);
    vect_f v;
    EXPECT_EQ(prop_eval_vectf(b, 0, PROP_MODES_TILE_POS, &v), 0);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(in_use(), (std::vector<void *>{a, b}));

    prop_replace(&b, nullptr); // a default value that needs no record
    EXPECT_EQ(b, nullptr);
    // Clearing b released the last hold on the first record, so only the replacement made for a is
    // left in the pool.
    EXPECT_EQ(in_use(), (std::vector<void *>{a}));
    prop_free(a);
    EXPECT_EQ(mp_first(&mp_property), nullptr);
}

TEST_F(PropertyDeathTest, ReleasingOrSharingAReleasedRecordIsFatal)
{
    Property *p = prop_new();
    prop_free(p);
    // Releasing the last hold leaves the count at zero, and both calls test that count before
    // doing anything else. The record is still readable because the pool's block is freed only in
    // TearDown.
    EXPECT_FATAL(prop_free(p), check_failure("p->refc"));
    EXPECT_FATAL(prop_share(p), check_failure("p->refc > 0 && p->refc < UINT16_MAX"));
}

// ---- Interpolation curves --------------------------------------------------

TEST(InterpCurves, HalfAndFullDurationClosedForms)
{
    // The inputs are chosen so that every intermediate result is exact in binary, which is why
    // plain equality can be used. For 10 to -6 over 4, the values at time 2 are 2 for linear, 6
    // for ease-in, -2 for ease-out and 2 for ease-in-out.
    struct {
        float start, end, duration;
    } cases[] = {{0, 8, 2}, {10, -6, 4}, {-3, 5, 0.5f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.end << " over " << c.duration);
        float s = c.start, e = c.end, dur = c.duration, half = dur / 2;
        EXPECT_EQ(interp_linear(s, e, dur, half), s + (e - s) / 2);
        EXPECT_EQ(interp_easein(s, e, dur, half), s + (e - s) / 4);
        EXPECT_EQ(interp_easeout(s, e, dur, half), s + 3 * (e - s) / 4);
        EXPECT_EQ(interp_easeinout(s, e, dur, half), s + (e - s) / 2);
        // All four curves share one signature, so a single loop can check that each starts exactly
        // at s and lands exactly on e, without a rounding remainder at the end.
        for (auto curve : {interp_linear, interp_easein, interp_easeout, interp_easeinout}) {
            EXPECT_EQ(curve(s, e, dur, 0), s);
            EXPECT_EQ(curve(s, e, dur, dur), e);
        }
    }
}

// The curves as the engine defines them, precision step by precision step.
float ref_linear(float s, float e, float dur, float dl)
{
    // Multiplies before dividing, and storing the product in a float rounds it to single precision
    // at this point. Changing either the order or the type can alter the last bits.
    float num = (e - s) * dl;
    return num / dur + s;
}
float ref_easein(float s, float e, float dur, float dl)
{
    float t = dl / dur;
    float sq = (e - s) * t * t;
    return sq + s;
}
float ref_easeout(float s, float e, float dur, float dl)
{
    float t = dl / dur;
    float inner = (e - s) * t;
    // Only the factor (2 - t) and its product are in double; t and inner have already been rounded
    // to float. At half time the factor is 1.5 and inner is half the distance, giving three
    // quarters of the way.
    double outer = (2.0 - static_cast<double>(t)) * static_cast<double>(inner);
    return static_cast<float>(static_cast<double>(s) + outer);
}
float ref_easeinout(float s, float e, float dur, float dl)
{
    double half = static_cast<double>(dur) / 2.0;
    // Time is measured in half durations, so u runs from 0 to 2 and u = 1 is the midpoint where
    // the two formulas meet.
    float u = static_cast<float>(static_cast<double>(dl) / half);
    if (u < 1.0f) {
        float prod = (e - s) * u * u;
        return static_cast<float>(static_cast<double>(s) + static_cast<double>(prod) / 2.0);
    }
    float v = u - 1.0f;
    // k runs from 1 to 2 over the second half, and half of it is the fraction covered. At three
    // quarters of the duration u = 1.5, v = 0.5 and k = 1.75, so 0.875 of the distance is done.
    double k = (2.0 - static_cast<double>(v)) * static_cast<double>(v) + 1.0;
    return static_cast<float>(static_cast<double>(s) + static_cast<double>(e - s) * k / 2.0);
}

TEST(InterpCurves, BitExactPrecisionMix)
{
    // For these inputs uniform single or uniform double arithmetic (or dividing
    // before multiplying in the linear curve) changes the last bits of some results.
    const float s = 0.3f, e = 7.9f, dur = 1.7f;
    // The midpoint is 0.85, so the first five times take the first branch of ref_easeinout and the
    // last three take the second.
    for (float dl : {0.1f, 0.25f, 0.37f, 0.55f, 0.7f, 1.1f, 1.3f, 1.69f}) {
        SCOPED_TRACE(dl);
        EXPECT_EQ(interp_linear(s, e, dur, dl), ref_linear(s, e, dur, dl));
        EXPECT_EQ(interp_easein(s, e, dur, dl), ref_easein(s, e, dur, dl));
        EXPECT_EQ(interp_easeout(s, e, dur, dl), ref_easeout(s, e, dur, dl));
        EXPECT_EQ(interp_easeinout(s, e, dur, dl), ref_easeinout(s, e, dur, dl));
    }
}

// ---- Evaluation by mode ----------------------------------------------------

// A position moving from (10, -20) to (30, 100) over 2 s, starting at body time 1.
const vect_f FROM{10, -20}, TO{30, 100};
// A start time other than zero makes body time differ from elapsed time, so an evaluator that
// forgot to subtract it would fail.
const float T0 = 1.0f, DUR = 2.0f;
// The points a quarter and half of the way along: 10 + 20/4 = 15 and -20 + 120/4 = 10, then 20 and
// 40.
const vect_f QUARTER{15, 10}, MID{20, 40};

struct ModeCase {
    uint8_t mode;
    float delta; // body time minus T0
    vect_f value;
    // Expected return value: 1 once a clamping mode has reached its final value, 0 while it is
    // still moving, and 0 at all times for plain values and loops.
    int rest;
};

const ModeCase mode_cases[] = {
    {ANIM_NONE, 5, FROM, 0},
    {ANIM_CLAMP, -0.5f, FROM, 0}, // delayed start not reached yet
    {ANIM_CLAMP, 0, FROM, 0},
    {ANIM_CLAMP, 1, MID, 0},
    {ANIM_CLAMP, 2, TO, 1},
    {ANIM_CLAMP, 7, TO, 1},
    {ANIM_CLAMP_EASEIN, 1, QUARTER, 0},
    {ANIM_CLAMP_EASEIN, 2, TO, 1},
    {ANIM_CLAMP_EASEOUT, 1, {25, 70}, 0},
    {ANIM_CLAMP_EASEOUT, 2, TO, 1},
    {ANIM_CLAMP_EASEINOUT, 0.5f, {12.5f, -5}, 0},
    {ANIM_CLAMP_EASEINOUT, 1, MID, 0},
    {ANIM_CLAMP_EASEINOUT, 1.5f, {27.5f, 85}, 0},
    {ANIM_CLAMP_EASEINOUT, 2, TO, 1},
    {ANIM_LOOP, 0.5f, QUARTER, 0},
    {ANIM_LOOP, 2, FROM, 0},
    {ANIM_LOOP, 2.5f, QUARTER, 0},
    {ANIM_LOOP, 8, FROM, 0},
    {ANIM_REVERSE_LOOP, 0.5f, QUARTER, 0},
    {ANIM_REVERSE_LOOP, 2, TO, 0},
    {ANIM_REVERSE_LOOP, 3, MID, 0},
    {ANIM_REVERSE_LOOP, 3.5f, QUARTER, 0},
    {ANIM_REVERSE_LOOP, 4, FROM, 0},
    {ANIM_REVERSE_LOOP, 4.5f, QUARTER, 0},
    {ANIM_REVERSE_CLAMP, 0.5f, QUARTER, 0},
    {ANIM_REVERSE_CLAMP, 2, TO, 0},
    {ANIM_REVERSE_CLAMP, 3.5f, QUARTER, 0},
    {ANIM_REVERSE_CLAMP, 4, FROM, 1},
    {ANIM_REVERSE_CLAMP, 9, FROM, 1},
};

TEST_F(PropertyTest, EveryModeFollowsTheEvaluationRule)
{
    for (const ModeCase &c : mode_cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " at delta " << c.delta);
        Property *p = prop_new_anim_vectf(c.mode, FROM, TO, T0, DUR);
        // No row expects (-1, -1), so an evaluator that returns without writing its output is
        // caught.
        vect_f v{-1, -1};
        EXPECT_EQ(prop_eval_vectf(p, T0 + c.delta, PROP_MODES_TILE_POS, &v), c.rest);
        EXPECT_EQ(v.x, c.value.x);
        EXPECT_EQ(v.y, c.value.y);
        prop_free(p);
    }
}

TEST_F(PropertyTest, ClampModesRestExactlyAtTheDuration)
{
    const float end_time = T0 + DUR;
    // The largest float below the end time, so the two evaluations are one representable step
    // apart and no gap is left in which the mode could come to rest early.
    const float just_before = nextafterf(end_time, 0);
    // Relies on the clamp modes having consecutive values from ANIM_CLAMP to ANIM_CLAMP_EASEINOUT.
    for (uint8_t mode = ANIM_CLAMP; mode <= ANIM_CLAMP_EASEINOUT; mode++) {
        SCOPED_TRACE(int(mode));
        Property *p = prop_new_anim_vectf(mode, FROM, TO, T0, DUR);
        vect_f v;
        EXPECT_EQ(prop_eval_vectf(p, just_before, PROP_MODES_TILE_POS, &v), 0);
        EXPECT_GT(v.y, 99.0f);
        // The eased curves are flat enough at the end to round to it already.
        if (mode == ANIM_CLAMP) {
            // One float step below 3 is about 2.4e-7; at 60 units per second that moves y by about
            // 1.4e-5, which a float near 100 can still show.
            EXPECT_LT(v.y, TO.y);
        }
        EXPECT_EQ(prop_eval_vectf(p, end_time, PROP_MODES_TILE_POS, &v), 1);
        EXPECT_EQ(v.y, TO.y);
        prop_free(p);
    }
}

// The modes each property kind accepts, as the engine documents them.
struct KindModes {
    const char *kind;
    unsigned mask;
    // Written out as plain numbers instead of being derived from the mask, so that a wrong bit in
    // a mask shows up as a mismatch.
    std::vector<int> accepted;
};

// Body positions lack modes 6 and 7, frames and angles lack 2 to 4, and outlines lack both groups.
const KindModes kind_modes[] = {
    {"body position", PROP_MODES_BODY_POS, {1, 2, 3, 4, 5}},
    {"tile position", PROP_MODES_TILE_POS, {1, 2, 3, 4, 5, 6, 7}},
    {"tile size", PROP_MODES_TILE_SIZE, {1, 2, 3, 4, 5, 6, 7}},
    {"tile frame", PROP_MODES_TILE_FRAME, {1, 5, 6, 7}},
    {"tile colour", PROP_MODES_TILE_COLOR, {1, 2, 3, 4, 5, 6, 7}},
    {"tile angle", PROP_MODES_TILE_ANGLE, {1, 5, 6, 7}},
    {"shape outline", PROP_MODES_SHAPE_DEF, {1, 5}},
    {"camera colour", PROP_MODES_CAM_COLOR, {1, 2, 3, 4, 5, 6, 7}},
};

TEST_F(PropertyDeathTest, EachKindRejectsItsForbiddenModesOnceTheAnimationRuns)
{
    for (const KindModes &k : kind_modes) {
        // Mode 8 is in none of the lists, so each kind is also tested with a number outside the
        // accepted range.
        for (int mode = 1; mode <= 8; mode++) {
            SCOPED_TRACE(testing::Message() << k.kind << ", mode " << mode);
            Property *p = prop_new_anim_vectf(static_cast<uint8_t>(mode), FROM, TO, T0, DUR);
            float d = -1;
            // Before the start the value is the start value whatever the mode.
            EXPECT_EQ(prop_phase(p, T0, k.mask, &d), PROP_START);
            bool ok = false;
            for (int a : k.accepted)
                ok = ok || a == mode;
            if (ok) {
                // Only a lower bound is asked for, so this depends on the order of the phase
                // constants and not on which one a given mode yields.
                EXPECT_GE(prop_phase(p, T0 + 0.5f, k.mask, &d), PROP_LINEAR);
            } else {
                EXPECT_FATAL(prop_phase(p, T0 + 0.5f, k.mask, &d), invalid_mode(mode));
            }
            prop_free(p);
        }
    }
}

TEST_F(PropertyDeathTest, EveryEvaluatorChecksTheMode)
{
    vect_f v;
    uint32_t u;
    float f;
    ShapeDef sd;
    ShapeDef rect{};
    struct {
        const char *what;
        uint8_t mode;
        // The evaluators write to outputs of different types. Wrapping each call in a lambda that
        // captures its output gives them one signature, so a single loop can run them all.
        std::function<void(const Property *)> eval;
    } cases[] = {
        {"body position, reverse loop", ANIM_REVERSE_LOOP,
         [&](const Property *p) { prop_eval_vectf(p, 2, PROP_MODES_BODY_POS, &v); }},
        {"tile size, mode 8", 8,
         [&](const Property *p) { prop_eval_size(p, 2, PROP_MODES_TILE_SIZE, &v); }},
        {"tile frame, ease-in", ANIM_CLAMP_EASEIN,
         [&](const Property *p) { prop_eval_frame(p, 2, PROP_MODES_TILE_FRAME, &u); }},
        {"tile colour, mode 8", 8,
         [&](const Property *p) { prop_eval_color(p, 2, PROP_MODES_TILE_COLOR, &u); }},
        {"tile angle, ease-in-out", ANIM_CLAMP_EASEINOUT,
         [&](const Property *p) { prop_eval_angle(p, 2, PROP_MODES_TILE_ANGLE, &f); }},
        {"shape outline, reverse loop", ANIM_REVERSE_LOOP,
         [&](const Property *p) { prop_eval_shapedef(p, 2, PROP_MODES_SHAPE_DEF, &sd); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The check is made when the value is read, not when the animation is set.
        Property *p = prop_new_anim_shapedef(c.mode, rect, rect, T0, DUR);
        // One outline record serves every evaluator, since the mode is expected to be refused
        // before the kind of the stored value matters. Body time 2 is one second after T0; at T0
        // or earlier the start value would be returned and no mode refused.
        EXPECT_FATAL(c.eval(p), invalid_mode(c.mode));
        prop_free(p);
    }
    // interp_color has no plain mode: mode 0 is as invalid as 8 once time has passed.
    EXPECT_FATAL(interp_color(ANIM_NONE, 0, ~0u, 1, 0.5f, &u), invalid_mode(0));
    EXPECT_FATAL(interp_color(8, 0, ~0u, 1, 0.5f, &u), invalid_mode(8));
    // With no time elapsed the start colour comes back before the mode is looked at, so even mode
    // 0 succeeds here.
    EXPECT_EQ(interp_color(ANIM_NONE, 0x12345678u, ~0u, 1, 0, &u), 0);
    EXPECT_EQ(u, 0x12345678u);
}

// ---- Kinds -----------------------------------------------------------------

TEST_F(PropertyTest, FramesRoundToNearestWithHalvesAwayFromZero)
{
    // Because of the rounding, the first and last frames of a loop show for half as long as the
    // others. From 0 to 3 over 6 seconds each frame step takes 2 seconds: 0.99 gives 0.495 and
    // frame 0, while 5.5 gives 2.75 and frame 3.
    struct {
        uint8_t mode;
        int32_t start, end;
        float duration, delta;
        int32_t frame;
        int rest;
    } cases[] = {
        {ANIM_CLAMP, 0, 3, 4, 2, 2, 0},    // 1.5
        {ANIM_CLAMP, 0, 5, 2, 1, 3, 0},    // 2.5: not to even
        {ANIM_CLAMP, 0, 1, 2, 1, 1, 0},    // 0.5
        {ANIM_CLAMP, 0, 3, 4, 0.7f, 1, 0}, // 0.525
        {ANIM_CLAMP, -3, 0, 4, 2, -2, 0},  // -1.5: away from zero
        {ANIM_CLAMP, 0, -1, 2, 1, -1, 0},  // -0.5: away from zero, not up
        {ANIM_CLAMP, 0, -3, 4, 1, -1, 0},  // -0.75
        {ANIM_LOOP, 0, 3, 6, 0.99f, 0, 0}, // frame 0 for the first sixth
        {ANIM_LOOP, 0, 3, 6, 5.5f, 3, 0},  // frame 3 for the last sixth
        {ANIM_LOOP, 0, 3, 6, 6, 0, 0},     // and round again
        {ANIM_CLAMP, 2, 7, 4, 4, 7, 1},    // ended: the end frame
        {ANIM_REVERSE_CLAMP, 2, 7, 4, 8, 2, 1}, {ANIM_NONE, 9, 0, 0, 3, 9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.end << " at " << c.delta);
        Property *p =
            prop_new_anim_frame(c.mode, frame_bits(c.start), frame_bits(c.end), T0, c.duration);
        uint32_t frame = 12345;
        EXPECT_EQ(prop_eval_frame(p, T0 + c.delta, PROP_MODES_TILE_FRAME, &frame), c.rest);
        EXPECT_EQ(frame, frame_bits(c.frame));
        prop_free(p);
    }
}

TEST(InterpColor, ChannelsInterpolateSeparatelyAndTruncate)
{
    // The second row tells separate channels from one interpolated 32-bit number: its bytes go 00
    // to FF, 00 to 00, 00 to FF and FF to 00, so halfway they are 7F, 00, 7F and 7F. The falling
    // byte also truncates 127.5 to 127.
    struct {
        uint8_t mode;
        uint32_t start, end;
        float delta; // duration 2
        uint32_t color;
        int rest;
    } cases[] = {
        {ANIM_CLAMP, 0, 0xFFFFFFFFu, 1, 0x7F7F7F7Fu, 0}, // 127.5 truncates
        {ANIM_CLAMP, 0x000000FFu, 0xFF00FF00u, 1, 0x7F007F7Fu, 0},
        {ANIM_CLAMP_EASEIN, 0, 0xFFFFFFFFu, 1, 0x3F3F3F3Fu, 0},  // 63.75
        {ANIM_CLAMP_EASEOUT, 0, 0xFFFFFFFFu, 1, 0xBFBFBFBFu, 0}, // 191.25
        {ANIM_CLAMP_EASEINOUT, 0, 0xFFFFFFFFu, 2, 0xFFFFFFFFu, 1},
        {ANIM_CLAMP, 0x11223344u, 0xFFFFFFFFu, 0, 0x11223344u, 0},
        {ANIM_CLAMP, 0x11223344u, 0x55667788u, 2.5f, 0x55667788u, 1},
        {ANIM_LOOP, 0x12345678u, 0x9ABCDEF0u, 2, 0x12345678u, 0}, // bytes survive the trip
        {ANIM_REVERSE_LOOP, 0, 0xFFFFFFFFu, 3, 0x7F7F7F7Fu, 0},
        {ANIM_REVERSE_CLAMP, 0x11223344u, 0x55667788u, 4, 0x11223344u, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " at " << c.delta);
        uint32_t color = 0xDEADBEEFu;
        // interp_color takes the elapsed time itself, not a body time with a separate start, so
        // delta is passed without adding T0.
        EXPECT_EQ(interp_color(c.mode, c.start, c.end, 2, c.delta, &color), c.rest);
        EXPECT_EQ(color, c.color) << std::hex << color;
    }
}

TEST_F(PropertyTest, ColourPropertiesEvaluateAtBodyTime)
{
    Property *plain = prop_new_color(0x80402010u);
    Property *anim = prop_new_anim_color(ANIM_CLAMP, 0, 0xFFFFFFFFu, T0, DUR);
    uint32_t c;
    // Without an animation the time has no influence, and the return value stays 0 however late
    // the colour is read.
    EXPECT_EQ(prop_eval_color(plain, 100, PROP_MODES_CAM_COLOR, &c), 0);
    EXPECT_EQ(c, 0x80402010u);
    // One of two seconds has elapsed, hence 7F in each channel. Taking the body time 2 for the
    // elapsed time would already give the end colour.
    EXPECT_EQ(prop_eval_color(anim, T0 + 1, PROP_MODES_TILE_COLOR, &c), 0);
    EXPECT_EQ(c, 0x7F7F7F7Fu);
    EXPECT_EQ(prop_eval_color(anim, T0 + DUR, PROP_MODES_TILE_COLOR, &c), 1);
    EXPECT_EQ(c, 0xFFFFFFFFu);
    prop_free(plain);
    prop_free(anim);
}

TEST_F(PropertyTest, AnimatedSizesUseAbsoluteValues)
{
    Property *plain = prop_new_vectf(vect_f{-10, -10}); // "size of the frames"
    // The signs are dropped from both ends before interpolating, not from the result. Halfway, x
    // goes from 10 to 30 and gives 20, whereas interpolating -10 to 30 first would give 10; y
    // likewise gives 30 instead of 10.
    Property *anim = prop_new_anim_vectf(ANIM_CLAMP, vect_f{-10, 20}, vect_f{30, -40}, T0, DUR);
    vect_f v;
    EXPECT_EQ(prop_eval_size(plain, 5, PROP_MODES_TILE_SIZE, &v), 0);
    // A plain size keeps its sign, because negative values carry a meaning there that an absolute
    // value would destroy.
    EXPECT_EQ(v.x, -10.0f);
    EXPECT_EQ(v.y, -10.0f);
    struct {
        float delta;
        vect_f size;
        int rest;
    } cases[] = {{-1, {10, 20}, 0}, {1, {20, 30}, 0}, {2, {30, 40}, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(prop_eval_size(anim, T0 + c.delta, PROP_MODES_TILE_SIZE, &v), c.rest);
        EXPECT_EQ(v.x, c.size.x);
        EXPECT_EQ(v.y, c.size.y);
    }
    prop_free(plain);
    prop_free(anim);
}

TEST_F(PropertyTest, AnglesInterpolateAndKeepTheirPivot)
{
    Property *p = prop_new_anim_angle(ANIM_REVERSE_LOOP, vect_f{4, 5}, 1.0f, 3.0f, T0, DUR);
    float a;
    // Three seconds in, the angle has gone from 1 to 3 and is halfway back, so it reads 2.
    EXPECT_EQ(prop_eval_angle(p, T0 + 3, PROP_MODES_TILE_ANGLE, &a), 0);
    EXPECT_EQ(a, 2.0f);
    // prop_eval_angle returns only the angle, so the pivot has to be read from the record itself.
    EXPECT_EQ(p->_.angle.pivot.x, 4.0f);
    EXPECT_EQ(p->_.angle.pivot.y, 5.0f);
    prop_free(p);
    p = prop_new_angle(vect_f{4, 5}, 0.5f);
    EXPECT_EQ(prop_eval_angle(p, T0 + 3, PROP_MODES_TILE_ANGLE, &a), 0);
    EXPECT_EQ(a, 0.5f);
    prop_free(p);
}

TEST_F(PropertyTest, OutlineEdgesRoundHalvesUp)
{
    ShapeDef from, to;
    // The edges are given in the order left, right, bottom, top.
    from.rect = BB{0, 10, 0, 10};
    to.rect = BB{5, 15, -5, 21};
    Property *p = prop_new_anim_shapedef(ANIM_CLAMP, from, to, T0, DUR);
    ShapeDef r;
    // Halfway: l 2.5, r 12.5, b -2.5, t 15.5, each rounded as floor(x + 0.5).
    EXPECT_EQ(prop_eval_shapedef(p, T0 + 1, PROP_MODES_SHAPE_DEF, &r), 0);
    EXPECT_EQ(r.rect.l, 3);
    EXPECT_EQ(r.rect.r, 13);
    // The negative half shows which rule applies: floor(-2.5 + 0.5) is -2, while the rounding used
    // for frames, away from zero, would give -3.
    EXPECT_EQ(r.rect.b, -2);
    EXPECT_EQ(r.rect.t, 16);
    EXPECT_EQ(prop_eval_shapedef(p, T0 + 2, PROP_MODES_SHAPE_DEF, &r), 1);
    // Only the rectangle is compared, because the test never sets any other part of the ShapeDef.
    EXPECT_EQ(memcmp(&r.rect, &to.rect, sizeof(BB)), 0);
    prop_free(p);

    p = prop_new_anim_shapedef(ANIM_LOOP, from, to, T0, DUR);
    // The same instant that ends the clamped outline wraps the looping one back to its first
    // rectangle, and the return value stays 0 because it goes on moving.
    EXPECT_EQ(prop_eval_shapedef(p, T0 + 2, PROP_MODES_SHAPE_DEF, &r), 0);
    EXPECT_EQ(memcmp(&r.rect, &from.rect, sizeof(BB)), 0);
    prop_free(p);
}

} // namespace
