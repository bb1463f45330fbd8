// Debug-mode pools seen from scripts: a handle of a destroyed object names
// how it died after the assertion line, freed records are held back so that
// stale handles stay refused, and the pool-use report.
#include "eapi_fixture.h"

#include <regex>

#include "pooldebug.h"
#include "restart.h"

namespace
{

class PoolDebug : public EapiFixture
{
  protected:
    void SetUp() override
    {
        EapiFixture::SetUp();
        frame_count = 0;
    }
    void TearDown() override
    {
        EapiFixture::TearDown();
        pooldebug_reset();
        frame_count = 0;
    }
    // Debug mode as start-up sets it up, over the fixture's fresh pools.
    static void watch()
    {
        pooldebug_watch(&mp_body, "poolsize.body", true);
        pooldebug_watch(&mp_camera, "poolsize.camera", true);
        pooldebug_watch(&mp_shape, "poolsize.shape", true);
        pooldebug_watch(&mp_tile, "poolsize.tile", true);
        pooldebug_watch(&mp_world, "poolsize.world", true);
        pooldebug_watch(&mp_timer, "poolsize.timer", false);
        pooldebug_watch(&mp_property, "poolsize.property", false);
    }
};

// The line after "Assertion failed in ..." when a script uses `handle`,
// destroyed by `kill` (a chunk run at frame 7) after the scene was built.
TEST_F(PoolDebug, StaleHandleSaysWhenAndHowItsObjectDied)
{
    static const char SCENE[] = "w = eapi.NewWorld('arena', 10, {l = -100, r = 100, b = -100, t "
                                "= 100}, 16)\n"
                                "b = eapi.NewBody(w, {0, 0})\n"
                                "child = eapi.NewBody(b, {1, 0})\n"
                                "t = eapi.NewTile(b, {0, 0}, {4, 4})\n"
                                "s = eapi.NewShape(b, {0, 0}, {l = -1, r = 1, b = -1, t = 1}, "
                                "'g')\n";
    struct Case {
        const char *what;
        bool debug;
        const char *kill; // run as chunk "t"; "restart" releases everything instead
        const char *use;
        const char *line; // expected after the assertion line; "" for none
    };
    const Case cases[] = {
        {"Destroy", true, "\n\neapi.Destroy(b)", "eapi.GetPos(b)",
         "Stale handle: a Body, destroyed at frame 7 by t:3."},
        {"child of a destroyed body", true, "eapi.Destroy(b)", "eapi.GetPos(child)",
         "Stale handle: a Body, destroyed at frame 7 by t:1."},
        {"tile of a destroyed body", true, "eapi.Destroy(b)", "eapi.SetColor(t, {1, 1, 1, 1})",
         "Stale handle: a Tile, destroyed at frame 7 by t:1."},
        {"shape passed where kinds are told apart", true, "eapi.Destroy(s)", "eapi.Destroy(s)",
         "Stale handle: a Shape, destroyed at frame 7 by t:1."},
        {"the world itself", true, "eapi.Destroy(w)", "eapi.NewBody(w, {0, 0})",
         "Stale handle: a World, destroyed at frame 7 by t:1."},
        {"body of a destroyed world", true, "eapi.Destroy(w)", "eapi.GetPos(b)",
         "Stale handle: a Body, destroyed at frame 7 with its world `arena`."},
        {"shape of a destroyed world", true, "eapi.Destroy(w)", "eapi.GetPos(s)",
         "Stale handle: a Shape, destroyed at frame 7 with its world `arena`."},
        {"Clear", true, "eapi.Clear()", "eapi.GetPos(b)",
         "Stale handle: a Body, destroyed at frame 7 by Clear."},
        {"world after Clear", true, "eapi.Clear()", "eapi.NewBody(w, {0, 0})",
         "Stale handle: a World, destroyed at frame 7 by Clear."},
        {"restart", true, "restart", "eapi.GetPos(t)",
         "Stale handle: a Tile, destroyed at frame 7 by a restart."},
        {"debug mode off", false, "eapi.Destroy(b)", "eapi.GetPos(b)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.debug)
            watch();
        ok(SCENE);
        frame_count = 7;
        if (std::string(c.kill) == "restart") {
            testing::internal::CaptureStderr();
            restart_release_all();
            testing::internal::GetCapturedStderr();
        } else {
            ok(c.kill);
        }
        frame_count = 9;
        const std::string out = run(c.use);
        EXPECT_EQ(out.rfind("error: ", 0), 0u) << out;
        // The assertion line first, then the line about the death, then nothing.
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(log, m, std::regex("Assertion failed in src/eapi_Lua:[0-9]+\n")))
            << log;
        EXPECT_EQ(m.suffix().str(), c.line[0] != '\0' ? std::string(c.line) + "\n" : "");
    }
}

// A full pool of bodies whose free list (10 records) is far shorter than the
// gap between destroying a body and using its handle again (100 records): a
// body is destroyed and a new one created 10^5 times, and each time the
// handle destroyed 100 times earlier is used. In debug mode every use is
// refused; without it the records come back and the stale handles work.
TEST_F(PoolDebug, QuarantineKeepsEveryStaleUseRefused)
{
    static const char CHURN[] = R"(
        local w = eapi.NewWorld('churn', 10, {l = -100, r = 100, b = -100, t = 100}, 16)
        local live, dead = {}, {}
        local n, gap = 1990, 100
        for i = 1, n do live[i] = eapi.NewBody(w, {0, 0}) end
        local refused, worked = 0, 0
        for i = 1, 100000 do
            local k = i % n + 1
            eapi.Destroy(live[k])
            dead[i] = live[k]
            live[k] = eapi.NewBody(w, {0, 0})
            local stale = dead[i - gap]
            if stale then
                dead[i - gap] = nil
                if pcall(eapi.GetPos, stale) then worked = worked + 1 else refused = refused + 1 end
            end
        end
        return refused, worked
    )";
    ASSERT_EQ(mp_body.num_cells, 2000u); // a world's static body lives in the world's record
    watch();
    EXPECT_EQ(run(CHURN), "99900 0");
    size_t lines = 0;
    const std::string line = "\nStale handle: a Body, destroyed at frame 0 by t:9.\n";
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        lines++;
    EXPECT_EQ(lines, 99900u);

    TearDown();
    SetUp();
    const std::string off = run(CHURN);
    EXPECT_NE(off, "99900 0") << "without debug mode the records should come back";
}

TEST_F(PoolDebug, ReportListsEachPoolsSizeUseHighWaterAndKey)
{
    watch();
    ok("w = eapi.NewWorld('r', 10, {l = -100, r = 100, b = -100, t = 100}, 16)\n"
       "for i = 1, 30 do eapi.NewBody(w, {0, 0}) end\n"
       "eapi.Destroy(eapi.NewBody(w, {0, 0}))");
    testing::internal::CaptureStderr();
    pooldebug_report();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        report.rfind("Pool use (size, in use now, most in use at once, config.lua key):\n", 0), 0u)
        << report;
    // The world's static body lives inside its world record: 30 bodies, and at
    // most 31 at once.
    EXPECT_NE(report.find("    Body                      2000      30      31  poolsize.body\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("    World                       16       1       1  poolsize.world\n"),
              std::string::npos)
        << report;
}

} // namespace
