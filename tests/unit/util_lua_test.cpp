// Float and colour readers, and the wording of script assertions.
#include <gtest/gtest.h>

#include <string>

#include "log.h"
#include "property.h"
#include "util_lua.h"

// A fresh Lua state with the readers exposed as global functions.
class Readers : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        log_open(nullptr);
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_register(L, "read_float", [](lua_State *S) -> int {
            lua_pushnumber(S, static_cast<lua_Number>(L_arg_float(S, 1)));
            return 1;
        });
        lua_register(L, "read_color", [](lua_State *S) -> int {
            lua_pushnumber(S, static_cast<lua_Number>(L_arg_color(S, 1)));
            return 1;
        });
        lua_register(L, "read_color_at_top", [](lua_State *S) -> int {
            lua_pushvalue(S, 1);
            uint32_t c = L_getstk_color(S, -1);
            lua_pop(S, 1);
            lua_pushnumber(S, static_cast<lua_Number>(c));
            return 1;
        });
        lua_register(L, "fail_with", [](lua_State *S) -> int {
            L_assert_fail(S, "src/util_lua", 7, "%s|%d|%f|%.2f|%%|%f", "txt", -3, 2.5, 1.0 / 3.0, 1e15 + 0.5);
        });
    }
    void TearDown() override { lua_close(L); }

    // Runs `chunk`; returns "ok:<value>" or "err:<message>". Log lines are captured in `log`.
    std::string run(const std::string &chunk)
    {
        testing::internal::CaptureStderr();
        // Not a tail call, so the caller's line is there for the error position.
        int status = luaL_dostring(L, ("local v = " + chunk + "; return v").c_str());
        log = testing::internal::GetCapturedStderr();
        std::string result = (status == 0 ? "ok:" : "err:") + std::string(lua_tostring(L, -1));
        lua_settop(L, 0);
        return result;
    }

    lua_State *L = nullptr;
    std::string log;
};

TEST_F(Readers, AssertionMessageUsesLuaNumberForms)
{
    EXPECT_EQ(run("fail_with()"), "err:[string \"local v = fail_with(); return v\"]:1: txt|-3|2.5|0.33|%|1e+15");
    EXPECT_EQ(log, "Assertion failed in src/util_lua:7\n");
}

TEST_F(Readers, FloatAcceptsNumbersAndNumericStringsThatFit)
{
    EXPECT_EQ(run("read_float(0.25)"), "ok:0.25");
    EXPECT_EQ(run("read_float('2')"), "ok:2");
    EXPECT_EQ(run("read_float(true)"),
              "err:[string \"local v = read_float(true); return v\"]:1: Assertion `lua_isnumber(L, index)` "
              "failed: Argument 1: expected number, got `boolean`.");
    std::string big = run("read_float(1e39)");
    EXPECT_EQ(big.rfind("err:", 0), 0u) << big;
    EXPECT_NE(big.find("Assertion `isfinite(f)` failed: Invalid number value: "
                       "999999999999999939709166371603178586112.00"),
              std::string::npos)
        << big;
    EXPECT_EQ(log.rfind("Assertion failed in src/util_lua:", 0), 0u);
}

TEST_F(Readers, ColourChannelsDefaultToOneAndClampTruncating)
{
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
        EXPECT_EQ(run(std::string("read_color(") + c.table + ")"),
                  "ok:" + std::to_string(c.packed));
        EXPECT_EQ(run(std::string("read_color_at_top(") + c.table + ")"),
                  "ok:" + std::to_string(c.packed));
    }
}

TEST_F(Readers, ColourRefusalsNameTheChannelOrTheType)
{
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
        EXPECT_EQ(got.rfind("err:", 0), 0u) << got;
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
}

TEST(Colour, PackingClampsAndTruncatesEachChannel)
{
    EXPECT_EQ(color_32bit(1, 0.5f, 0, 2), 0xFF007FFFu);
    EXPECT_EQ(color_32bit(-1, 0, 0, 0), 0u);
    for (unsigned byte = 0; byte < 256; byte++) {
        float channel = static_cast<float>(byte / 255.0);
        EXPECT_EQ(color_32bit(channel, channel, channel, channel), byte * 0x01010101u);
    }
}
