// Tiles: defaults that keep no property record, sharing with clones, the live
// tile count and the body's tile list, the size rule for sizes taken from the
// frames, frame rounding and collapse, angle pivots, the modes each property
// accepts, and the checks that refuse bad sizes and frames without a sprite list.
#include <gtest/gtest.h>

#include "sim_fixture.h"

#include <string.h>

#include <string>
#include <vector>

#include "body.h"
#include "camera.h"
#include "config_Lua.h"
#include "grid.h"
#include "log.h"
#include "mem.h"
#include "misc.h"
#include "property.h"
#include "shape.h"
#include "spritelist.h"
#include "tile.h"
#include "timer.h"
#include "world.h"
#include "fatal_trap.h"

namespace
{

// Steps of a quarter second: body time is a whole number of quarters, exact in floats.
const unsigned STEP_MS = 250;

// A world with one body at the origin; every test gets fresh pools, released afterwards.
class TileTest : public testing::Test
{
  protected:
    World *world = nullptr;
    Body *body = nullptr;
    SpriteList sprites{}; // only its address matters to tiles

    void SetUp() override
    {
        // The pools must exist before the world and the body are made. The configuration is filled
        // in by hand because no configuration script runs here.
        log_open(nullptr);
        config.grid_expand = 1;
        config.grid_info = 0;
        config.grid_many = 10;
        test_pools_init(64);
        world = world_new("tiles", STEP_MS, BB{0, 1000, 0, 1000}, 100, 0);
        body = body_new(&world->static_body, vect_f{0, 0}, 0);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the world goes while its pools still exist, and the pools are
        // released last.
        world_kill(world);
        world_free(world);
        test_pools_release();
    }

    // Advances the body's clock by whole steps, as the world step does.
    void advance(unsigned steps) { body->step += steps; }

    // A tile that may show frames other than 0. Reading a frame record requires a sprite list, so
    // the fixture's empty one is attached directly; the body owns the tile as usual.
    Tile *textured_tile()
    {
        Tile *t = tile_new(body, vect_f{0, 0}, vect_f{16, 16}, 0, 1);
        t->sprite_list = &sprites;
        return t;
    }
};

using TileDeathTest = TileTest;

// The body's tiles head first, checking the links both ways on the way.
std::vector<Tile *> tiles_of(const Body *b)
{
    std::vector<Tile *> tiles;
    for (Tile *t = b->tiles; t != nullptr; t = t->next) {
        // The head is skipped here because its prev does not point to a predecessor but wraps
        // round to the last tile, which is checked after the loop.
        if (!tiles.empty()) {
            EXPECT_EQ(t->prev, tiles.back());
        }
        tiles.push_back(t);
    }
    if (!tiles.empty()) {
        EXPECT_EQ(b->tiles->prev, tiles.back()) << "head's prev is the last";
    }
    return tiles;
}

// Builds a pattern for the message about a mode that a property cannot run; the parentheses are
// escaped to match literally, so mode 2 matches "(2)".
std::string invalid_mode(int mode)
{
    return "\\[ERROR\\] Invalid animation type: \\(" + std::to_string(mode) + "\\)\\.";
}

// Builds a pattern for a failed internal check in the tile code. The condition is inserted as a
// regular expression, so callers must escape parentheses and asterisks themselves; an unescaped
// dot, as in size.x, still matches.
std::string check_failure(const char *cond_regex)
{
    return std::string("\\[ERROR\\] Internal check `") + cond_regex + "` failed at .*src/tile";
}

// ---- Life cycle ------------------------------------------------------------

TEST_F(TileTest, NewTileHoldsPlainPosAndSizeAndNoOtherRecord)
{
    // Record counts are compared with a base taken beforehand, so records held by anything other
    // than this tile do not matter.
    const unsigned base = in_use(&mp_property);
    Tile *t = tile_new(body, vect_f{1.5f, -2}, vect_f{10, 20}, 0.25f, 1);
    EXPECT_EQ(t->objtype, OBJTYPE_TILE);
    EXPECT_EQ(t->body, body);
    EXPECT_EQ(t->depth, 0.25f);
    EXPECT_EQ(t->flags, 0u);
    EXPECT_EQ(t->sprite_list, nullptr);
    EXPECT_EQ(t->frame, nullptr);
    EXPECT_EQ(t->color, nullptr);
    EXPECT_EQ(t->angle, nullptr);
    EXPECT_EQ(t->go.flags, 0) << "grid_store is ignored: tiles stay out of the grid";
    EXPECT_EQ(world->grid.num_objects, 0u);
    EXPECT_EQ(in_use(&mp_property), base + 2) << "only pos and size";

    EXPECT_EQ(tile_pos(t).x, 1.5f);
    EXPECT_EQ(tile_pos(t).y, -2.0f);
    EXPECT_EQ(tile_size(t).x, 10.0f);
    EXPECT_EQ(tile_size(t).y, 20.0f);
    EXPECT_EQ(tile_frame(t), 0u) << "no sprite list is needed to read the default frame";
    EXPECT_EQ(tile_color(t), 0xFFFFFFFFu);
    EXPECT_EQ(tile_angle(t), 0.0f);
    EXPECT_EQ(tile_pivot(t).x, 0.0f);
    EXPECT_EQ(tile_pivot(t).y, 0.0f);
    EXPECT_EQ(t->frame, nullptr) << "reading defaults attaches nothing";
    EXPECT_EQ(t->color, nullptr);
    EXPECT_EQ(t->angle, nullptr);
}

TEST_F(TileTest, TilesJoinTheTailAndLeaveFromAnyPlaceKeepingTheCount)
{
    // The tile count is a global that the pools do not reset, so it is compared with its starting
    // value, whereas the tile pool is fresh and can be compared with 0 below.
    const int start = total_tile_count;
    const unsigned base = in_use(&mp_property);
    Tile *a = tile_new(body, vect_f{0, 0}, vect_f{1, 1}, 0, 0);
    Tile *b = tile_new(body, vect_f{0, 0}, vect_f{1, 1}, 0, 0);
    Tile *c = tile_new(body, vect_f{0, 0}, vect_f{1, 1}, 0, 0);
    // The clone goes to the tail like a new tile, not next to its source b.
    Tile *d = tile_clone(body, b);
    EXPECT_EQ(total_tile_count, start + 4);
    EXPECT_EQ(tiles_of(body), (std::vector<Tile *>{a, b, c, d}));

    tile_free(b); // middle
    EXPECT_EQ(tiles_of(body), (std::vector<Tile *>{a, c, d}));
    tile_free(d); // last: the head's prev must follow
    EXPECT_EQ(tiles_of(body), (std::vector<Tile *>{a, c}));
    tile_free(a); // head
    EXPECT_EQ(tiles_of(body), (std::vector<Tile *>{c}));
    tile_free(c);
    EXPECT_EQ(body->tiles, nullptr);
    EXPECT_EQ(total_tile_count, start);
    EXPECT_EQ(in_use(&mp_tile), 0u);
    EXPECT_EQ(in_use(&mp_property), base);
}

TEST_F(TileTest, CloneSharesEveryRecordAndReplacingOneLeavesTheSourceAlone)
{
    Tile *src = textured_tile();
    src->flags = TILE_FLIP_X | TILE_BLEND_ADD;
    src->depth = 3;
    // Frame, colour and angle all get values other than their defaults. Otherwise their slots
    // would be null in both tiles and the comparison below would prove no sharing.
    tile_set_frame(src, 2);
    tile_set_color(src, 0x80402010u);
    tile_set_angle(src, vect_f{4, 5}, 0.5f);

    Body *other = body_new(&world->static_body, vect_f{0, 0}, 0);
    Tile *copy = tile_clone(other, src);
    EXPECT_EQ(copy->body, other);
    EXPECT_EQ(other->tiles, copy);
    EXPECT_EQ(copy->sprite_list, &sprites);
    EXPECT_EQ(copy->flags, src->flags);
    EXPECT_EQ(copy->depth, 3.0f);
    // Pointers to members let one loop check all five property slots on either tile.
    Property *Tile::*slots[] = {&Tile::pos, &Tile::size, &Tile::frame, &Tile::color, &Tile::angle};
    for (Property *Tile::*slot : slots) {
        EXPECT_EQ(copy->*slot, src->*slot);
        // Two references: one from the source, one from the copy.
        EXPECT_EQ((src->*slot)->refc, 2);
    }

    // The setter must detach the copy from the shared record instead of writing into it. The copy
    // gets a record of its own, and the source's falls from two references to one.
    tile_set_color(copy, 0x11223344u);
    EXPECT_EQ(tile_color(copy), 0x11223344u);
    EXPECT_EQ(tile_color(src), 0x80402010u);
    EXPECT_EQ(src->color->refc, 1);

    // Frees the copy's own colour record and drops its references to the four still shared, so all
    // five of the source's records end with one reference.
    tile_free(copy);
    for (Property *Tile::*slot : slots)
        EXPECT_EQ((src->*slot)->refc, 1);
}

TEST_F(TileTest, CloneOfAPlainTileSharesOnlyPosAndSize)
{
    Tile *src = tile_new(body, vect_f{1, 2}, vect_f{3, 4}, 0, 1);
    const unsigned before = in_use(&mp_property);
    Tile *copy = tile_clone(body, src);
    EXPECT_EQ(in_use(&mp_property), before) << "a clone allocates no property record";
    // Slots that are null in the source stay null, so the copy reads the defaults too.
    EXPECT_EQ(copy->frame, nullptr);
    EXPECT_EQ(copy->color, nullptr);
    EXPECT_EQ(copy->angle, nullptr);
}

// ---- Default values --------------------------------------------------------

TEST_F(TileTest, DefaultFrameColourAndAngleDropTheirRecord)
{
    Tile *t = textured_tile();
    // Taken after the tile is made, so pos and size are already counted and the three setters
    // below account for exactly three more records.
    const unsigned base = in_use(&mp_property);

    tile_set_frame(t, 4);
    tile_set_color(t, 0xFF0000FFu);
    tile_set_angle(t, vect_f{0, 0}, 1.0f);
    EXPECT_EQ(in_use(&mp_property), base + 3);
    EXPECT_EQ(tile_frame(t), 4u);
    EXPECT_EQ(tile_color(t), 0xFF0000FFu);
    EXPECT_EQ(tile_angle(t), 1.0f);

    // Setting a default value removes the record instead of storing the value, which brings the
    // count back to the base.
    tile_set_frame(t, 0);
    tile_set_color(t, 0xFFFFFFFFu);
    tile_set_angle(t, vect_f{0, 0}, 0.0f);
    EXPECT_EQ(t->frame, nullptr);
    EXPECT_EQ(t->color, nullptr);
    EXPECT_EQ(t->angle, nullptr);
    EXPECT_EQ(in_use(&mp_property), base);
}

TEST_F(TileTest, AngleZeroAboutAnotherPivotKeepsItsRecord)
{
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
    // Each pivot has just one nonzero coordinate, so the record would be lost in one of the rounds
    // if the setter looked at only x or only y before treating the angle as default.
    const vect_f pivots[] = {{4, 0}, {0, 4}};
    for (vect_f pivot : pivots) {
        tile_set_angle(t, pivot, 0.0f);
        ASSERT_NE(t->angle, nullptr);
        EXPECT_EQ(tile_angle(t), 0.0f);
        EXPECT_EQ(tile_pivot(t).x, pivot.x);
        EXPECT_EQ(tile_pivot(t).y, pivot.y);
    }
}

// ---- Sizes -----------------------------------------------------------------

TEST_F(TileTest, SizeFromTheFramesAnimatesFromItsMagnitudes)
{
    // Two negative components mark a size taken from the frames. Plain reads return them
    // unchanged, but an animation starts from the magnitudes, here 32 and 16.
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{-32, -16}, 0, 1);
    EXPECT_EQ(tile_size(t).x, -32.0f) << "a plain size reads as stored";
    EXPECT_EQ(tile_size(t).y, -16.0f);

    tile_anim_size(t, ANIM_CLAMP, vect_f{64, 64}, 1.0f, 0.0f);
    EXPECT_EQ(t->size->_.vectf.start.x, 32.0f);
    EXPECT_EQ(t->size->_.vectf.start.y, 16.0f);
    EXPECT_EQ(tile_size(t).x, 32.0f);
    EXPECT_EQ(tile_size(t).y, 16.0f);

    // Two steps are 0.5 s of the 1 s run: 32 + 32 / 2 = 48 and 16 + 48 / 2 = 40.
    advance(2); // half way
    EXPECT_EQ(tile_size(t).x, 48.0f);
    EXPECT_EQ(tile_size(t).y, 40.0f);

    // advance() changes nothing but the clock, so it is the tile_size() reads that notice the end
    // and collapse the record. The type has to be checked after them.
    advance(2);
    EXPECT_EQ(tile_size(t).x, 64.0f);
    EXPECT_EQ(tile_size(t).y, 64.0f);
    EXPECT_EQ(t->size->anim_type, ANIM_NONE) << "an ended clamp collapses to a plain size";
}

TEST_F(TileTest, ReverseClampOfASizeComesBackToItsMagnitudes)
{
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{-10, -20}, 0, 1);
    tile_anim_size(t, ANIM_REVERSE_CLAMP, vect_f{30, 40}, 1.0f, 0.0f);
    // A reverse clamp takes the duration once on the way out and once on the way back, so a 1 s
    // animation ends after 2 s, which is eight steps.
    advance(8);
    EXPECT_EQ(tile_size(t).x, 10.0f) << "the collapsed size is positive";
    EXPECT_EQ(tile_size(t).y, 20.0f);
    EXPECT_EQ(t->size->anim_type, ANIM_NONE);
}

// ---- Frames ----------------------------------------------------------------

TEST_F(TileTest, FrameLoopRoundsHalvesUpSoTheEndFramesShowASixthEach)
{
    Tile *t = textured_tile();
    // 0 -> 3 over 6 s: the value is delta / 2, so frames change at 1, 3 and 5 s.
    tile_anim_frame(t, ANIM_LOOP, 3, 6.0f, 0.0f);
    struct {
        float seconds;
        unsigned frame;
    } cases[] = {
        {0.75f, 0}, {1.0f, 1},  {2.75f, 1}, {3.0f, 2}, {4.75f, 2},
        {5.0f, 3},  {5.75f, 3}, {6.0f, 0},  {7.0f, 1},
    };
    for (const auto &c : cases) {
        // Sets the clock outright instead of advancing it. The animation began at step 0 and a
        // second has four steps, so 2.75 s is step 11, with no rounding. At 6 s the loop wraps to
        // frame 0, and 7 s reads like 1 s.
        body->step = static_cast<unsigned>(c.seconds * 4);
        EXPECT_EQ(tile_frame(t), c.frame) << "at " << c.seconds << " s";
    }
    EXPECT_EQ(t->frame->anim_type, ANIM_LOOP) << "loops never collapse";
}

TEST_F(TileTest, EndedFrameClampsCollapseThroughTheSetter)
{
    // Both modes run 0 to 3 and read the same half a second in; they differ in the frame they rest
    // on, and so in whether a record remains.
    struct {
        uint8_t mode;
        unsigned final_frame;
        bool keeps_record;
    } cases[] = {
        {ANIM_CLAMP, 3, true},
        {ANIM_REVERSE_CLAMP, 0, false}, // back to frame 0, the default: no record
    };
    for (const auto &c : cases) {
        Tile *t = textured_tile();
        tile_anim_frame(t, c.mode, 3, 1.0f, 0.0f);
        advance(2);
        EXPECT_EQ(tile_frame(t), 2u) << "mode " << int(c.mode) << ": 1.5 rounds away from zero";
        // Eight steps in all, 2 s: the clamp ended after the first second, the reverse clamp has
        // just come back.
        advance(6);
        EXPECT_EQ(tile_frame(t), c.final_frame) << "mode " << int(c.mode);
        // The frame read above did the collapsing, so the record can be inspected only now.
        if (c.keeps_record) {
            ASSERT_NE(t->frame, nullptr);
            EXPECT_EQ(t->frame->anim_type, ANIM_NONE);
        } else {
            EXPECT_EQ(t->frame, nullptr) << "mode " << int(c.mode);
        }
        tile_free(t);
    }
}

TEST_F(TileTest, FrameCountdownEndingAtZeroDropsTheRecord)
{
    Tile *t = textured_tile();
    tile_set_frame(t, 4);
    tile_anim_frame(t, ANIM_CLAMP, 0, 1.0f, 0.0f); // counting down
    // A quarter of the way from 4 down to 0 is exactly 3, so no rounding is involved.
    advance(1);
    EXPECT_EQ(tile_frame(t), 3u);
    // At the end the value is 0, the default, so the read drops the record altogether instead of
    // leaving a plain one.
    advance(3);
    EXPECT_EQ(tile_frame(t), 0u);
    EXPECT_EQ(t->frame, nullptr);
}

// ---- Colours and angles ----------------------------------------------------

TEST_F(TileTest, ColourAnimationCollapsesAndWhiteDropsTheRecord)
{
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
    tile_anim_color(t, ANIM_CLAMP_EASEIN, 0x00000000u, 1.0f, 0.0f); // from the default white
    advance(2);
    // Ease-in at half time covers a quarter: 1 - 0.25 = 0.75, 0.75 * 255 truncated is 191.
    EXPECT_EQ(tile_color(t), 0xBFBFBFBFu);
    advance(2);
    EXPECT_EQ(tile_color(t), 0u);
    // Transparent black is not the default colour, so a plain record has to remain.
    ASSERT_NE(t->color, nullptr);
    EXPECT_EQ(t->color->anim_type, ANIM_NONE);

    tile_anim_color(t, ANIM_CLAMP, 0xFFFFFFFFu, 1.0f, 0.0f);
    advance(4);
    EXPECT_EQ(tile_color(t), 0xFFFFFFFFu);
    EXPECT_EQ(t->color, nullptr) << "collapsing to white goes through the setter";
}

TEST_F(TileTest, EndedAngleClampsKeepTheirPivot)
{
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
    // The tile has no angle record yet, so the animation starts from angle 0 and carries the new
    // pivot with it.
    tile_anim_angle(t, ANIM_CLAMP, vect_f{3, 4}, 2.0f, 1.0f, 0.0f);
    advance(2);
    EXPECT_EQ(tile_angle(t), 1.0f);
    advance(2);
    EXPECT_EQ(tile_angle(t), 2.0f);
    ASSERT_NE(t->angle, nullptr);
    EXPECT_EQ(t->angle->anim_type, ANIM_NONE);
    EXPECT_EQ(tile_pivot(t).x, 3.0f);
    EXPECT_EQ(tile_pivot(t).y, 4.0f);

    // A reverse clamp rests at its start, angle 0 here: the record stays for
    // pivot (3, 4) and goes for pivot (0, 0).
    const vect_f pivots[] = {{3, 4}, {0, 0}};
    for (vect_f pivot : pivots) {
        // Clears what the previous round or the clamp above left behind. Without it the first
        // reverse clamp would start, and come to rest, at angle 2.
        tile_set_angle(t, vect_f{0, 0}, 0.0f);
        tile_anim_angle(t, ANIM_REVERSE_CLAMP, pivot, 1.0f, 1.0f, 0.0f);
        advance(8);
        EXPECT_EQ(tile_angle(t), 0.0f);
        bool kept = t->angle != nullptr;
        // The x coordinate is enough to tell the two pivots apart: 3 keeps the record, 0 does not.
        EXPECT_EQ(kept, pivot.x != 0) << "pivot " << pivot.x << "," << pivot.y;
        EXPECT_EQ(tile_pivot(t).x, pivot.x);
        EXPECT_EQ(tile_pivot(t).y, pivot.y);
    }
}

// ---- Positions and timing --------------------------------------------------

TEST_F(TileTest, AnimationsStartFromTheCurrentValueAtTheBodysTime)
{
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
    advance(40); // the body's clock is not at zero
    tile_anim_pos(t, ANIM_CLAMP, vect_f{8, -4}, 1.0f, 0.0f);
    // 40 steps of 0.25 s: the start time is the body's current time, not zero.
    EXPECT_EQ(t->pos->start_time, 10.0f);
    // Half way from (0, 0) to (8, -4); these values become the start of the next animation.
    advance(2);
    EXPECT_EQ(tile_pos(t).x, 4.0f);
    EXPECT_EQ(tile_pos(t).y, -2.0f);

    // Replaced part-way: the new animation starts where the old one is.
    tile_anim_pos(t, ANIM_CLAMP, vect_f{4, 8}, 1.0f, 0.5f); // starts in half a second
    EXPECT_EQ(tile_pos(t).x, 4.0f);
    advance(2);
    EXPECT_EQ(tile_pos(t).x, 4.0f) << "delayed: still at the start value";
    EXPECT_EQ(tile_pos(t).y, -2.0f);
    // Half a second after the delay ran out: y is midway between -2 and 8, which is 3. x starts
    // and ends at 4, so only y shows the movement.
    advance(2);
    EXPECT_EQ(tile_pos(t).y, 3.0f);
    advance(2);
    EXPECT_EQ(tile_pos(t).y, 8.0f);
    EXPECT_EQ(t->pos->anim_type, ANIM_NONE);
}

TEST_F(TileTest, TheClockIsTheOwningBodys)
{
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
    tile_anim_pos(t, ANIM_LOOP, vect_f{4, 0}, 1.0f, 0.0f);
    world->static_body.step += 2; // another body's clock moves: nothing happens
    EXPECT_EQ(tile_pos(t).x, 0.0f);
    // One step of the tile's own body is a quarter of the loop: 4 * 0.25 = 1.
    advance(1);
    EXPECT_EQ(tile_pos(t).x, 1.0f);
}

// ---- Refused requests ------------------------------------------------------

TEST_F(TileDeathTest, EasedFrameAndAngleAnimationsStopTheProgramWhenRead)
{
    // The sprite list is needed for the frame cases below; without it tile_frame() would stop at
    // that check before reaching the mode.
    Tile *t = textured_tile();
    tile_anim_angle(t, ANIM_CLAMP_EASEIN, vect_f{0, 0}, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(tile_angle(t), 0.0f) << "not begun yet: the mode is checked once it runs";
    advance(1);
    EXPECT_FATAL(tile_angle(t), invalid_mode(2));

    for (uint8_t mode : {ANIM_CLAMP_EASEIN, ANIM_CLAMP_EASEOUT, ANIM_CLAMP_EASEINOUT}) {
        // Puts a plain frame back, so that the next animation does not start from the previous
        // eased one, whose value cannot be read.
        tile_set_frame(t, 0);
        tile_anim_frame(t, mode, 3, 1.0f, 0.0f);
        advance(1);
        EXPECT_FATAL(tile_frame(t), invalid_mode(mode));
    }
}

TEST_F(TileDeathTest, PositionSizeAndColourRunInEveryModeAndNoOther)
{
    // Relies on the mode constants being consecutive from ANIM_CLAMP to ANIM_REVERSE_CLAMP.
    for (uint8_t mode = ANIM_CLAMP; mode <= ANIM_REVERSE_CLAMP; mode++) {
        Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
        tile_anim_pos(t, mode, vect_f{4, 4}, 1.0f, 0.0f);
        tile_anim_size(t, mode, vect_f{4, 4}, 1.0f, 0.0f);
        tile_anim_color(t, mode, 0u, 1.0f, 0.0f);
        advance(1); // a quarter of the way: every curve is strictly between start and end
        // Position runs 0 to 4, size 8 to 4 and colour white to zero. A plain clamp, for example,
        // gives 1, 7 and 191 here. The strict bounds below rule out an animation that has not
        // moved as well as one that has already ended.
        float x = tile_pos(t).x, w = tile_size(t).x;
        uint32_t red = tile_color(t) & 0xFFu;
        EXPECT_TRUE(x > 0 && x < 4) << "mode " << int(mode) << ": " << x;
        EXPECT_TRUE(w < 8 && w > 4) << "mode " << int(mode) << ": " << w;
        EXPECT_TRUE(red < 0xFF && red > 0) << "mode " << int(mode) << ": " << red;
        tile_free(t);
    }
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
    // Starting an animation does not check the mode, so these three calls pass; the reads after
    // the clock has moved are what stop the program.
    tile_anim_pos(t, 8, vect_f{4, 4}, 1.0f, 0.0f);
    tile_anim_size(t, 8, vect_f{4, 4}, 1.0f, 0.0f);
    tile_anim_color(t, 8, 0u, 1.0f, 0.0f);
    advance(1);
    EXPECT_FATAL(tile_pos(t), invalid_mode(8));
    EXPECT_FATAL(tile_size(t), invalid_mode(8));
    EXPECT_FATAL(tile_color(t), invalid_mode(8));
}

TEST_F(TileDeathTest, AFrameRecordWithoutASpriteListStopsTheProgram)
{
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
    // The setter accepts a frame on a tile without sprites; the check belongs to the read, and
    // only applies once a frame record exists.
    tile_set_frame(t, 1);
    // The message shows the condition with NULL already expanded by the preprocessor, hence the
    // escaped "((void *)0)".
    EXPECT_FATAL(tile_frame(t), check_failure("t->sprite_list != \\(\\(void \\*\\)0\\)"));
}

TEST_F(TileDeathTest, ZeroAndNonPositiveSizesAreRefused)
{
    Tile *t = tile_new(body, vect_f{0, 0}, vect_f{8, 8}, 0, 1);
    // One zero component is enough to refuse a size, so each is tried alone.
    EXPECT_FATAL(tile_set_size(t, vect_f{0, 5}), check_failure("size.x != 0 && size.y != 0"));
    EXPECT_FATAL(tile_set_size(t, vect_f{5, 0}), check_failure("size.x != 0 && size.y != 0"));
    // The end of an animation is held to a stricter rule than a plain size: both components must
    // be positive, so even a negative value that tile_set_size() accepts is refused.
    EXPECT_FATAL(tile_anim_size(t, ANIM_CLAMP, vect_f{5, 0}, 1.0f, 0.0f),
                 check_failure("end.x > 0 && end.y > 0"));
    EXPECT_FATAL(tile_anim_size(t, ANIM_CLAMP, vect_f{-5, 5}, 1.0f, 0.0f),
                 check_failure("end.x > 0 && end.y > 0"));
    tile_set_size(t, vect_f{8, -8}); // mixed signs: not a size from the frames
    // Only a size negative in both components is turned into magnitudes. Here y stays -8, so the
    // check on the start value fails although the end is valid.
    EXPECT_FATAL(tile_anim_size(t, ANIM_CLAMP, vect_f{5, 5}, 1.0f, 0.0f),
                 check_failure("start_value.x > 0 && start_value.y > 0"));
}

TEST_F(TileDeathTest, CreatingOrFreeingWithoutABodyIsRefused)
{
    EXPECT_FATAL(tile_new(nullptr, vect_f{0, 0}, vect_f{8, 8}, 0, 1), check_failure("t && body"));
    // Zero-initialised, so its body is null. It lives on the stack and not in the tile pool, so
    // the check must stop the call before the tile is released.
    Tile orphan{};
    EXPECT_FATAL(tile_free(&orphan), check_failure("t && t->body"));
}

} // namespace
