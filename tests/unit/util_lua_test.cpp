// Float and colour readers, and the wording of script assertions.
#include <gtest/gtest.h>

#include "death_end.h"

#include <string>

#include "log.h"
#include "property.h"
#include "util_lua.h"
#include "fatal_trap.h"

// A fresh Lua state with the readers exposed as global functions.
class Readers : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        log_open(nullptr);
        L = luaL_newstate();
        luaL_openlibs(L);
        // The wrappers are lambdas without captures, since Lua takes only plain C functions. The
        // float goes back as a Lua number, so run() can turn it into text.
        lua_register(L, "read_float", [](lua_State *S) -> int {
            lua_pushnumber(S, static_cast<lua_Number>(L_arg_float(S, 1)));
            return 1;
        });
        lua_register(L, "read_color", [](lua_State *S) -> int {
            lua_pushnumber(S, static_cast<lua_Number>(L_arg_color(S, 1)));
            return 1;
        });
        // Reads through the relative index -1. Values the reader pushes while it works move the
        // top, so this catches a reader that goes on using -1 as if it still meant the table.
        lua_register(L, "read_color_at_top", [](lua_State *S) -> int {
            lua_pushvalue(S, 1);
            uint32_t c = L_getstk_color(S, -1);
            lua_pop(S, 1);
            lua_pushnumber(S, static_cast<lua_Number>(c));
            return 1;
        });
        // Needs no return statement, because the failed assertion leaves through a Lua error. The
        // arguments cover a string, an integer, %f, a precision, a literal percent sign and a
        // number with more digits than Lua prints.
        lua_register(L, "fail_with", [](lua_State *S) -> int {
            L_assert_fail(S, "src/util_lua", 7, "%s|%d|%f|%.2f|%%|%f", "txt", -3, 2.5, 1.0 / 3.0,
                          1e15 + 0.5);
        });
    }
    void TearDown() override { lua_close(L); }

    // Runs `chunk`; returns "ok:<value>" or "err:<message>". Log lines are captured in `log`.
    std::string run(const std::string &chunk)
    {
        // Capture surrounds the call so that the log lines of a refusal end up in `log` instead of
        // the test output.
        testing::internal::CaptureStderr();
        // Not a tail call, so the caller's line is there for the error position.
        int status = luaL_dostring(L, ("local v = " + chunk + "; return v").c_str());
        log = testing::internal::GetCapturedStderr();
        // The chunk must give a string or a number: for other values lua_tostring returns a null
        // pointer, which std::string cannot be built from. The text is copied here, before the
        // stack is cleared and Lua may collect it.
        std::string result = (status == 0 ? "ok:" : "err:") + std::string(lua_tostring(L, -1));
        // Leaves the stack empty for the next call, whether the chunk gave a value or an error
        // message.
        lua_settop(L, 0);
        return result;
    }

    lua_State *L = nullptr;
    // Standard error of the latest run() only; the next call overwrites it.
    std::string log;
};

// %f follows Lua's own number format of 14 significant digits, not C's six decimals: 2.5 stays
// 2.5, and 1e15 + 0.5 becomes 1e+15. An explicit precision is kept, so 1/3 with %.2f gives 0.33.
TEST_F(Readers, AssertionMessageUsesLuaNumberForms)
{
    EXPECT_EQ(run("fail_with()"),
              "err:[string \"local v = fail_with(); return v\"]:1: txt|-3|2.5|0.33|%|1e+15");
    // The log gets only the source position; the message itself travels in the Lua error.
    EXPECT_EQ(log, "Assertion failed in src/util_lua:7\n");
}

TEST_F(Readers, FloatAcceptsNumbersAndNumericStringsThatFit)
{
    EXPECT_EQ(run("read_float(0.25)"), "ok:0.25");
    EXPECT_EQ(run("read_float('2')"), "ok:2");
    EXPECT_EQ(run("read_float(true)"), "err:[string \"local v = read_float(true); return v\"]:1: "
                                       "Assertion `lua_isnumber(L, index)` "
                                       "failed: Argument 1: expected number, got `boolean`.");
    // 1e39 is a valid double but lies above the largest float, about 3.4e38, so it turns infinite
    // when narrowed and is refused. The message prints the double as it was before narrowing.
    std::string big = run("read_float(1e39)");
    EXPECT_EQ(big.rfind("err:", 0), 0u) << big;
    EXPECT_NE(big.find("Assertion `isfinite(f)` failed: Invalid number value: "
                       "999999999999999939709166371603178586112.00"),
              std::string::npos)
        << big;
    // Compared without the line number, so edits that move the assertion do not break the test.
    EXPECT_EQ(log.rfind("Assertion failed in src/util_lua:", 0), 0u);
}

TEST_F(Readers, ColourChannelsDefaultToOneAndClampTruncating)
{
    // Red is the lowest byte and alpha the highest. For {r=0.5}, 0.5 * 255 = 127.5 is cut to 127
    // (0x7F), and the three missing channels count as 1.0 and fill their bytes with 0xFF. For
    // {r=2, a=-1}, red is clamped to 0xFF and alpha to 0.
    struct Case {
        const char *table;
        uint32_t packed;
    } cases[] = {
        {"{}", 0xFFFFFFFFu},
        {"{r=0.5}", 0xFFFFFF7Fu},
        {"{r='0.5', g=0, b=0}", 0xFF00007Fu},
        {"{r=2, a=-1}", 0x00FFFFFFu},
        {"{r=0, g=0, b=0, a=0}", 0u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        // The packed value is compared as decimal text. Even 4294967295 has only ten digits, so
        // Lua prints it whole, without an exponent.
        EXPECT_EQ(run(std::string("read_color(") + c.table + ")"),
                  "ok:" + std::to_string(c.packed));
        EXPECT_EQ(run(std::string("read_color_at_top(") + c.table + ")"),
                  "ok:" + std::to_string(c.packed));
    }
}

TEST_F(Readers, ColourRefusalsNameTheChannelOrTheType)
{
    // Some messages are given in full and others only by the part that names the channel. The NaN
    // case stops at `{r=` because the printed form of a NaN differs between platforms.
    struct Case {
        const char *arg;
        const char *message;
    } cases[] = {
        {"'red'", "Assertion `lua_istable(L, i)` failed: Argument 1: expected color table -- "
                  "{r=?, g=?, b=?, a=?} -- color components default to 1.0, got `string`."},
        {"{r='red'}", "Assertion `lua_isnil(L, -1) || lua_isnumber(L, -1)` failed: Argument 1: "
                      "invalid RED value."},
        {"{g={}}", "invalid GREEN value."},
        {"{b=true}", "invalid BLUE value."},
        {"{a='x'}", "invalid ALPHA value."},
        {"{r=0/0}", "Assertion `isfinite(r) && isfinite(g) && isfinite(b) && isfinite(a)` "
                    "failed: Argument 1: invalid floating point color component value {r="},
        {"{g=1e39}", "invalid floating point color component value {r=1, g=inf, b=1, a=1}."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        std::string got = run(std::string("read_color(") + c.arg + ")");
        // rfind with start 0 can match only at the very beginning, so this is a prefix test: the
        // chunk has to fail before its message is looked at.
        EXPECT_EQ(got.rfind("err:", 0), 0u) << got;
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
}

TEST(Colour, PackingClampsAndTruncatesEachChannel)
{
    // Arguments come in the order r, g, b, a while the result has alpha on top: 1 gives 0xFF in
    // the lowest byte, 0.5 gives 0x7F above it, 0 gives 0x00, and 2 is clamped to 0xFF.
    EXPECT_EQ(color_32bit(1, 0.5f, 0, 2), 0xFF007FFFu);
    EXPECT_EQ(color_32bit(-1, 0, 0, 0), 0u);
    // Truncation could lose a step if byte / 255 were rounded down as a float, so all 256 values
    // are checked to come back unchanged. The multiplication copies the byte into the four
    // channels: 0x7F becomes 0x7F7F7F7F.
    for (unsigned byte = 0; byte < 256; byte++) {
        float channel = static_cast<float>(byte / 255.0);
        EXPECT_EQ(color_32bit(channel, channel, channel, channel), byte * 0x01010101u);
    }
}

// ---- Every reader and writer, exposed to Lua ----------------------------------

// Registers Lua functions that run the readers on their arguments and return
// what was read, so that both the values and the refusals can be checked.
static void reg(lua_State *L, const char *name, lua_CFunction f)
{
    lua_register(L, name, f);
}

static void register_readers(lua_State *L)
{
    reg(L, "vectf", [](lua_State *S) -> int {
        vect_f v = L_arg_vectf(S, 1);
        // Lua's %f writes whole numbers without decimals, so the vector {3, 4} comes out as "3,4".
        lua_pushfstring(S, "%f,%f", static_cast<double>(v.x), static_cast<double>(v.y));
        return 1;
    });
    reg(L, "vecti", [](lua_State *S) -> int {
        vect_i v = L_arg_vecti(S, 1);
        lua_pushfstring(S, "%d,%d", v.x, v.y);
        return 1;
    });
    // The number after the bar is the stack height once the reader is done. Argument plus copy
    // make 2; a higher number would mean that the reader left values behind.
    reg(L, "vecti_at_top", [](lua_State *S) -> int {
        lua_pushvalue(S, 1);
        vect_i v = L_getstk_vecti(S, -1);
        lua_pushfstring(S, "%d,%d|%d", v.x, v.y, lua_gettop(S));
        return 1;
    });
    reg(L, "box", [](lua_State *S) -> int {
        BB b = L_arg_BB(S, 1);
        lua_pushfstring(S, "%d,%d,%d,%d", b.l, b.r, b.b, b.t);
        return 1;
    });
    reg(L, "texfrag", [](lua_State *S) -> int {
        TexFrag f = L_arg_TexFrag(S, 1);
        lua_pushfstring(S, "%d,%d,%d,%d", f.l, f.r, f.b, f.t);
        return 1;
    });
    reg(L, "int", [](lua_State *S) -> int {
        lua_pushinteger(S, L_arg_int(S, 1));
        return 1;
    });
    reg(L, "uint", [](lua_State *S) -> int {
        // Pushed as a number, not as an integer: lua_Integer can be as narrow as 32 signed bits,
        // too small for 4294967295.
        lua_pushnumber(S, L_arg_uint(S, 1));
        return 1;
    });
    reg(L, "bool", [](lua_State *S) -> int {
        // Returned as 0 or 1, because run() can show numbers but not booleans.
        lua_pushinteger(S, L_arg_bool(S, 1));
        return 1;
    });
    reg(L, "cstr", [](lua_State *S) -> int {
        lua_pushstring(S, L_arg_cstr(S, 1));
        return 1;
    });
    reg(L, "udata", [](lua_State *S) -> int {
        lua_pushboolean(S, L_arg_userdata(S, 1) == lua_touserdata(S, 1));
        return 1;
    });
    // Optional readers at argument 2: "absent", or the value and whether the
    // store was left alone when absent.
    reg(L, "opt_vecti", [](lua_State *S) -> int {
        // -7 is a marker: if it is still there after an absent argument, the reader did not write
        // to the store.
        vect_i store{-7, -7};
        vect_i *got = L_argptr_vecti(S, 2, &store);
        if (got == nullptr)
            lua_pushfstring(S, "absent %d", store.x);
        else
            lua_pushfstring(S, "%d,%d", got->x, got->y);
        return 1;
    });
    reg(L, "opt_vectf", [](lua_State *S) -> int {
        vect_f store{-7, -7};
        vect_f *got = L_argptr_vectf(S, 2, &store);
        lua_pushstring(S, got == nullptr ? "absent" : "present");
        return 1;
    });
    reg(L, "opt_box", [](lua_State *S) -> int {
        BB store{};
        BB *got = L_argptr_BB(S, 2, &store);
        lua_pushstring(S, got == nullptr ? "absent" : "present");
        return 1;
    });
    reg(L, "boolpair", [](lua_State *S) -> int {
        // Starting at -1, a value that false, true and the tested pairs never give, shows an
        // output the reader failed to set.
        int a = -1, b = -1;
        lua_pushvalue(S, 1);
        L_getstk_boolpair(S, -1, &a, &b);
        lua_pushfstring(S, "%d,%d|%d", a, b, lua_gettop(S));
        return 1;
    });
    reg(L, "intpair", [](lua_State *S) -> int {
        int a = -1, b = -1;
        // Uses the absolute index 1, while the boolean pair above is read through -1, so the pair
        // readers are tried with both kinds of index.
        L_getstk_intpair(S, 1, &a, &b);
        lua_pushfstring(S, "%d,%d", a, b);
        return 1;
    });
}

// Adds the wrappers of register_readers to the state that Readers sets up, and cuts the script
// position off refusals so that tables of cases can hold the bare message.
class AllReaders : public Readers
{
  protected:
    void SetUp() override
    {
        // Must come first: the base class creates the Lua state into which the wrappers are
        // registered.
        Readers::SetUp();
        register_readers(L);
    }
    // The refusal message without the script position, or "ok:<value>".
    std::string message(const std::string &chunk)
    {
        std::string got = run(chunk);
        // Error text begins with [string "..."]:1: and the message starts five characters after
        // the closing bracket. An error without such a position is returned whole, with its "err:"
        // prefix, so it cannot pass for an expected message.
        size_t at = got.find("]:1: ");
        return got.rfind("err:", 0) == 0 && at != std::string::npos ? got.substr(at + 5) : got;
    }
};

TEST_F(AllReaders, VectorsComeInPositionalOrNamedForm)
{
    // A value at [1] selects the positional form, and the forms do not mix: {0.5, y=9} is read as
    // 0.5 and a missing [2], and {5, x=1, y=2} is refused although x and y are complete. Integer
    // vectors refuse nil but read other non-numbers as 0, hence {x=true, y=false} gives 0,0. Their
    // components are compared as floats, so 2^24 passes, while 2^24 + 1, which a float rounds to
    // 2^24, does not.
    struct Case {
        const char *chunk, *expected;
    } cases[] = {
        {"vectf({3, 4})", "ok:3,4"},
        {"vectf({x=3, y=4})", "ok:3,4"},
        {"vectf({'3', '4'})", "ok:3,4"},
        {"vectf({0.5, y=9})", "Assertion `lua_isnumber(L, -1) && lua_isnumber(L, -2)` failed: "
                              "Argument 1: doesn't look like a vector {number, nil}."},
        {"vectf({x=3})", "Assertion `lua_isnumber(L, -1) && lua_isnumber(L, -2)` failed: "
                         "Argument 1: doesn't look like a vector {number, nil}."},
        {"vectf({x='a', y={}})", "Assertion `lua_isnumber(L, -1) && lua_isnumber(L, -2)` failed: "
                                 "Argument 1: doesn't look like a vector {string, table}."},
        {"vectf(5)", "Assertion `lua_istable(L, index)` failed: Argument 1: expected vector table "
                     "-- {x, y} or {x=?, y=?}, got `number`."},
        {"vectf({1, 1e39})", "Assertion `isfinite(v.x) && isfinite(v.y)` failed: Argument 1: "
                             "Invalid floating point value {x=1, y=inf}."},
        {"vecti({3, 4})", "ok:3,4"},
        {"vecti({x=-3, y='4'})", "ok:-3,4"},
        {"vecti({x=true, y=false})", "ok:0,0"},
        {"vecti({5, x=1, y=2})", "Assertion `!lua_isnil(L, -1) && !lua_isnil(L, -2)` failed: "
                                 "Doesn't look like a vector."},
        {"vecti({1.5, 2})", "Assertion `lua_tonumber(L, -2) == (float)v.x && lua_tonumber(L, -1) "
                            "== (float)v.y` failed: Integer vector was expected, got this: "
                            "{x=1.5, y=2}."},
        {"vecti({2^24 + 1, 0})", "Integer vector was expected, got this: {x=16777217, y=0}."},
        {"vecti({2^24, 2^31})",
         "Integer vector was expected, got this: {x=16777216, y=2147483648}."},
        {"vecti_at_top({x=6, y=7})", "ok:6,7|2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunk);
        std::string got = message(c.chunk);
        // Entries that start with "ok:" or "Assertion" are complete and must match exactly; the
        // others are only the end of a message and are searched for.
        if (std::string(c.expected).rfind("ok:", 0) == 0 ||
            std::string(c.expected).rfind("Assertion", 0) == 0)
            EXPECT_EQ(got, c.expected);
        else
            EXPECT_NE(got.find(c.expected), std::string::npos) << got;
    }
}

TEST_F(AllReaders, ScalarsCheckTypeAndRange)
{
    // Fractions are cut toward zero before anything else: 2^32 + 5.7 becomes 4294967301 and wraps
    // to 5, and -0.5 becomes 0, which the unsigned reader accepts. That reader tests the sign
    // before wrapping, so -2^32 - 1 is refused although the message shows the wrapped -1. Only
    // light userdata is accepted; io.stdout is full userdata, which Lua gives the same type name,
    // so the message reads as it does.
    struct Case {
        const char *chunk, *expected;
    } cases[] = {
        {"int('12')", "ok:12"},
        {"int(-2.9)", "ok:-2"},
        {"uint(2.9)", "ok:2"},
        {"uint(-1)", "Assertion `lua_isnumber(L, index) && value >= 0` failed: Argument 1: "
                     "expected unsigned integer, got -1."},
        {"uint('x')", "Assertion `lua_isnumber(L, index)` failed: Argument 1: expected number, "
                      "got `string`."},
        // Whole numbers are taken at 64 bits and then wrapped into 32, on the
        // 32-bit programs as on the 64-bit one.
        {"int(2^31)", "ok:-2147483648"},
        {"int(2^32 + 5.7)", "ok:5"},
        {"int(-2^32 - 1)", "ok:-1"},
        {"int(2^70)", "ok:0"},
        {"uint(2^32 - 1)", "ok:4294967295"},
        {"uint(2^32 + 3)", "ok:3"},
        {"uint(-0.5)", "ok:0"},
        {"uint(-2^32 - 1)", "Assertion `lua_isnumber(L, index) && value >= 0` failed: Argument "
                            "1: expected unsigned integer, got -1."},
        {"intpair({2^32 + 7, -2^31 - 1})", "ok:7,2147483647"},
        {"bool(false)", "ok:0"},
        {"bool(nil)", "Assertion `lua_isboolean(L, index)` failed: Argument 1: expected boolean, "
                      "got `nil`."},
        {"bool(0)", "Assertion `lua_isboolean(L, index)` failed: Argument 1: expected boolean, "
                    "got `number`."},
        {"bool('true')", "Assertion `lua_isboolean(L, index)` failed: Argument 1: expected "
                         "boolean, got `string`."},
        {"cstr(5)", "ok:5"},
        {"cstr({})", "Assertion `lua_isstring(L, index)` failed: Argument 1: expected string, got "
                     "`table`."},
        {"udata(io.stdout)", "Assertion `lua_islightuserdata(L, index)` failed: Argument 1: "
                             "expected userdata, got `userdata`."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(message(c.chunk), c.expected);
    }
}

TEST_F(AllReaders, BoxesTruncateTowardZeroAndFragmentsNarrow)
{
    // Out of range, a box side stops at the limit of int, unlike the integer readers above, which
    // wrap. Texture fragments are narrowed to 16 bits and do wrap: 40000 - 65536 = -25536. The
    // last case also shows that the message rounds to two decimals, 0.126 to 0.13.
    struct Case {
        const char *chunk, *expected;
    } cases[] = {
        {"box({l=0.9, r=-0.9, b=1.9, t=-1.9})", "ok:0,0,1,-1"},
        {"box({l='1', r=2, b=3, t=4})", "ok:1,2,3,4"},
        {"box({l=-1e12, r=1e12, b=0, t=1})", "ok:-2147483648,2147483647,0,1"},
        {"texfrag({l=40000, r=2, b=3, t=-1.5})", "ok:-25536,2,3,-1"},
        {"box({l=1, r=2, b=3})", "Assertion `lua_isnumber(LS, -1) && lua_isnumber(LS, -2) && "
                                 "lua_isnumber(LS, -3) && lua_isnumber(LS, -4)` failed: Expected "
                                 "bounding box in the form {l=?, r=?, b=?, t=?}."},
        {"box(1)", "Assertion `lua_istable(LS, index)` failed: Expected bounding box in the form "
                   "{l=?, r=?, b=?, t=?}."},
        {"texfrag('x')", "Assertion `lua_istable(LS, index)` failed: Expected texture fragment "
                         "{l=?, r=?, b=?, t=?}."},
        {"texfrag({l=1, r=2, b=3, t={}})",
         "Assertion `lua_isnumber(LS, -1) && lua_isnumber(LS, "
         "-2) && lua_isnumber(LS, -3) && lua_isnumber(LS, -4)` "
         "failed: Expected texture fragment {l=?, r=?, b=?, t=?}."},
        {"box({l=1, r=1/0, b=3, t=0.126})", "Assertion `isfinite(l) && isfinite(r) && isfinite(b) "
                                            "&& isfinite(t)` failed: Invalid value: {l=1.00, "
                                            "r=inf, b=3.00, t=0.13}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(message(c.chunk), c.expected);
    }
}

TEST_F(AllReaders, OptionalReadersTreatNilAndAbsenceAlike)
{
    // The argument is missing here and an explicit nil on the next line. Lua tells the two apart
    // by type, so the reader has to accept both as absent.
    EXPECT_EQ(run("opt_vecti(0)"), "ok:absent -7");
    EXPECT_EQ(run("opt_vecti(0, nil)"), "ok:absent -7");
    EXPECT_EQ(run("opt_vecti(0, {1, 2})"), "ok:1,2");
    EXPECT_EQ(run("opt_vectf(0)"), "ok:absent");
    EXPECT_EQ(run("opt_vectf(0, {x=1, y=2})"), "ok:present");
    EXPECT_EQ(run("opt_box(0, nil)"), "ok:absent");
    EXPECT_EQ(run("opt_box(0, {l=0, r=1, b=0, t=1})"), "ok:present");
    // Present but malformed is refused, not taken as absent.
    EXPECT_NE(message("opt_vecti(0, 3)").find("Argument 2: expected vector table"),
              std::string::npos);
    EXPECT_NE(message("opt_box(0, 3)").find("Expected bounding box"), std::string::npos);
}

TEST_F(AllReaders, PairsUseOrdinaryIndexing)
{
    EXPECT_EQ(run("boolpair({true, false})"), "ok:1,0|2");
    // The table itself is empty, so the values 10 and 20 can come only from its __index function,
    // called with keys 1 and 2.
    EXPECT_EQ(run("intpair(setmetatable({}, {__index = function(_, k) return k * 10 end}))"),
              "ok:10,20");
    EXPECT_EQ(message("boolpair(1)"),
              "Assertion `lua_istable(L, index)` failed: Table (pair of boolean values) expected.");
    EXPECT_EQ(message("boolpair({true})"), "Assertion `lua_isboolean(L, -2) && lua_isboolean(L, "
                                           "-1)` failed: Expected two boolean values.");
    EXPECT_EQ(message("intpair('x')"),
              "Assertion `lua_istable(L, index)` failed: Table (pair of integer values) expected.");
    EXPECT_EQ(message("intpair({1, 'b'})"), "Assertion `lua_isnumber(L, -2) && lua_isnumber(L, "
                                            "-1)` failed: Expected two integer values.");
}

TEST_F(Readers, WritersBuildTablesAndFieldReadsAreRaw)
{
    // Red is the lowest byte, 0xFF, and alpha the highest, 0x80, so alpha reads back as 128 / 255
    // = 0.501961.
    L_push_color(L, 0x800000FFu);
    lua_setglobal(L, "c");
    L_push_vecti(L, vect_i{-3, 4});
    lua_setglobal(L, "vi");
    L_push_vectf(L, vect_f{0.5f, -2});
    lua_setglobal(L, "vf");
    L_push_BB(L, BB{1, 2, 3, 4});
    lua_setglobal(L, "bb");
    L_push_boolpair(L, 1, 0);
    lua_setglobal(L, "bp");
    EXPECT_EQ(run("string.format('%g %g %g %.6f', c.r, c.g, c.b, c.a)"), "ok:1 0 0 0.501961");
    EXPECT_EQ(run("vi.x .. ',' .. vi.y .. ' ' .. vf.x .. ',' .. vf.y"), "ok:-3,4 0.5,-2");
    // Each side gets its own decimal digit, 1 + 20 + 300 + 4000, so two sides that were swapped
    // would change the sum.
    EXPECT_EQ(run("bb.l + 10 * bb.r + 100 * bb.b + 1000 * bb.t"), "ok:4321");
    EXPECT_EQ(run("tostring(bp[1]) .. tostring(bp[2])"), "ok:truefalse");

    // Raw field reads: a metatable's __index is not consulted.
    ASSERT_EQ(luaL_dostring(L, "return setmetatable({a = 1}, {__index = function() return 9 end})"),
              0);
    // run() left the stack empty, so the table is at slot 1; here it is reached as -1, and below,
    // with the field popped again, as 1.
    L_get_strfield(L, -1, "a");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    // A normal read of the missing key would give 9 through __index; nil shows that the metatable
    // was passed over.
    L_get_strfield(L, 1, "b");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_pushinteger(L, 5);
    // Takes the 5 off the stack and stores it at [3], which leaves the table on top again.
    lua_rawseti(L, 1, 3);
    L_get_intfield(L, 1, 3);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, 0);
}

TEST_F(Readers, PrintStackListsEverySlot)
{
    lua_pushstring(L, "abc");
    lua_createtable(L, 0, 0);
    lua_pushinteger(L, 1);
    // Stores the 1 into the table and pops it, so the table has length 1 and the stack still holds
    // one value for it.
    lua_rawseti(L, -2, 1);
    lua_pushnil(L);
    testing::internal::CaptureStderr();
    L_printstk(L, "here");
    // Slots are listed from the bottom up, each with its type and length, and each followed by a
    // space, also the last one before the line break.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "here: string(#=3) table(#=1) nil(#=0) \n");
    lua_settop(L, 0);
}

// ---- Main script state -----------------------------------------------------

// An eapi table (the global `eapi` too) whose __CallFunc keeps its arguments in
// the global `got`.
static void push_recording_eapi(lua_State *L)
{
    // The flag goes through tostring because table.concat refuses booleans. A failed ASSERT leaves
    // only this function, in which case no table is pushed.
    ASSERT_EQ(luaL_dostring(L, "eapi = {}\n"
                               "function eapi.__CallFunc(f, a, is_timer, v)\n"
                               "  got = table.concat({f, a, tostring(is_timer), v}, ' ')\n"
                               "end\n"),
              0);
    // Leaves the table on the stack, where script_state_open expects its filling step to put it.
    lua_getglobal(L, "eapi");
}

TEST(ScriptState, FixedSlotsHoldTheHandlerTheEapiTableAndItsDispatcher)
{
    // The three indexes are globals that outlive a test. Zeroing them makes sure the values
    // checked below were set by the calls here.
    errfunc_index = eapi_index = callfunc_index = 0;
    lua_State *L = script_state_new();
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(errfunc_index, 1);
    EXPECT_EQ(lua_tocfunction(L, 1), L_error_handler);
    lua_getglobal(L, "string"); // the standard libraries are open
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);

    script_state_open(L, push_recording_eapi);
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(eapi_index, 2);
    EXPECT_EQ(callfunc_index, 3);
    lua_getglobal(L, "eapi");
    // Raw equality on tables is identity: slot 2 must hold the very table that scripts see as the
    // global, not a copy.
    EXPECT_TRUE(lua_rawequal(L, -1, 2));
    lua_getfield(L, -1, "__CallFunc");
    EXPECT_TRUE(lua_isfunction(L, -1));
    EXPECT_TRUE(lua_rawequal(L, -1, 3));
    // Drops the global table and the function read from it, back to the three fixed slots.
    lua_pop(L, 2);

    // Callbacks reach the dispatcher in its slot; the slots stay put.
    L_callback_begin(L, 7, 8, true);
    lua_pushinteger(L, 9);
    L_callback_end(L, 1, 0);
    lua_getglobal(L, "got");
    EXPECT_STREQ(lua_tostring(L, -1), "7 8 true 9");
    lua_pop(L, 1);
    // The call used up all it had pushed. A leftover value would make the stack grow with every
    // callback.
    EXPECT_EQ(lua_gettop(L), 3);
    lua_close(L);
}

TEST(ScriptStateDeathTest, SlotsAnywhereButAtTheBottomAreAnEngineCheckFailure)
{
    // In both cases a nil takes slot 2, right above the error handler, and pushes the eapi table
    // to slot 3 and the dispatcher to slot 4, so the check on fixed positions has to stop the
    // program.
    struct Case {
        const char *what;
        void (*before_open)(lua_State *L);
        void (*push_eapi)(lua_State *L);
    } cases[] = {
        {"a value left on the stack before opening", [](lua_State *L) { lua_pushnil(L); },
         push_recording_eapi},
        {"the filling step leaves a value under the table", [](lua_State *) {},
         [](lua_State *L) {
             lua_pushnil(L);
             push_recording_eapi(L);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lua_State *L = script_state_new();
        EXPECT_FATAL(
            {
                c.before_open(L);
                script_state_open(L, c.push_eapi);
            },
            "\\[ERROR\\] Internal check `errfunc_index == 1 && eapi_index == 2 && "
            "callfunc_index == 3` failed at .*src/util_lua");
        lua_close(L);
    }
}

// ---- Error reports -------------------------------------------------------------

// The message a protected call with the engine's handler gives for `chunk`,
// with the trace it writes swallowed.
static std::string handled_message(const char *chunk)
{
    log_open(nullptr);
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    // Pushed before the chunk, so the handler sits at slot 1, the index given to lua_pcall as its
    // last argument.
    lua_pushcfunction(L, L_error_handler);
    EXPECT_EQ(luaL_loadstring(L, chunk), 0);
    testing::internal::CaptureStderr();
    // The chunk is required to fail; one that ended normally would leave no message to return.
    EXPECT_NE(lua_pcall(L, 0, 0, 1), 0);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace.rfind("error_handler():\nstack traceback:\n", 0), 0u) << trace;
    // Copied into a std::string before the state is closed, since Lua owns the text. lua_isstring
    // is true for numbers as well, so a message left as a number would also be accepted.
    std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
    lua_close(L);
    return msg;
}

TEST(ErrorText, ErrorObjectsOfEveryKindBecomeReadableMessages)
{
    struct Case {
        const char *chunk, *message;
    };
    // error() puts the position in front of strings and numbers unless the level is 0, hence the 0
    // with 'boom' and 42. For tables, a __tostring that works comes first; otherwise the fields
    // are listed, with keys that are not plain names in brackets and quotes, and nested tables and
    // functions shown by type alone.
    const Case cases[] = {
        {"error('boom')", "[string \"error('boom')\"]:1: boom"},
        {"error('boom', 0)", "boom"},
        {"error(42, 0)", "42"},
        {"error(nil)", "nil"},
        {"error(false)", "false"},
        {"error(setmetatable({}, {__tostring = function() return 'custom text' end}))",
         "custom text"},
        // Plain tables: type and first-level fields, keys in order.
        {"error({code = 1, msg = 'bad', [1] = true, nested = {}, f = print})",
         "table {[1] = true, code = 1, f = function, msg = \"bad\", nested = table}"},
        {"error({})", "table {}"},
        {"error({['two words'] = 2.5})", "table {[\"two words\"] = 2.5}"},
        // A __tostring that fails or gives no string: the plain form.
        {"error(setmetatable({x = 1}, {__tostring = function() error('inner') end}))",
         "table {x = 1}"},
        {"error(setmetatable({x = 1}, {__tostring = function() return {} end}))", "table {x = 1}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(handled_message(c.chunk), c.message) << c.chunk;

    // Past 32 fields the rest is counted, not dropped silently.
    std::string many =
        handled_message("local t = {} for i = 1, 40 do t['k' .. i] = i end error(t)");
    // Keys are sorted as text, so k10 and k11 come before k2.
    EXPECT_EQ(many.rfind("table {k1 = 1, k10 = 10, k11 = 11, ", 0), 0u) << many;
    // 40 fields less the 32 shown leave 8; the expected ending is 15 characters long.
    EXPECT_EQ(many.substr(many.size() - 15), ", ... (8 more)}") << many;
    // Values without a readable form keep their type and address.
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        handled_message("error(coroutine.create(function() end))"), "thread: 0x[0-9a-f]+"));
}

TEST(ErrorTextDeathTest, AFailedCallbackNamesItsKindOnALineBeforeTheErrorLine)
{
    // Every kind goes through the same failing dispatcher, so the word on the line before the
    // error can come only from the kind given to L_callback_begin.
    const std::pair<CallbackKind, const char *> kinds[] = {
        {CALLBACK_STEP, "step"},   {CALLBACK_AFTERSTEP, "after-step"},
        {CALLBACK_TIMER, "timer"}, {CALLBACK_COLLISION, "collision"},
        {CALLBACK_KEY, "key"},     {CALLBACK_JOYSTICK, "joystick"},
    };
    for (const auto &k : kinds) {
        log_open(nullptr);
        lua_State *L = script_state_new();
        EXPECT_FATAL(
            {
                script_state_open(L, [](lua_State *L) {
                    // The error value is a table, so this also shows that the fatal report prints
                    // the readable form, `table {code = 3}`.
                    luaL_dostring(L, "eapi = {__CallFunc = function() error({code = 3}) end}");
                    // Puts the table on the stack for script_state_open, which takes its
                    // dispatcher from it.
                    lua_getglobal(L, "eapi");
                });
                L_callback_begin(L, 1, 0, false, k.first);
                L_callback_end(L, 0, 0);
            },
            std::string("\nScript error in a ") + k.second +
                " callback\\.\n\\[ERROR\\] \\[Lua\\] table \\{code = 3\\}\n" DEATH_END);
        lua_close(L);
    }
}
