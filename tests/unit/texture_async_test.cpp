// Asynchronous texture loading driven step by step: the test holds the worker,
// stops it at its gate before a decode, and waits until it has nothing left
// it may do, so that every outcome below is the only one possible.
#include "gl_fixture.h"

#include <fstream>
#include <functional>
#include <iterator>

#include "mem.h"
#include "texture_async.h"
#include "fatal_trap.h"

namespace
{

// A pattern matching `text` literally.
std::string literal(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (strchr("\\^$.|?*+()[]{}", c) != nullptr)
            out += '\\';
        out += c;
    }
    return out;
}

// The callbacks seen, as "name flags data".
std::vector<std::string> done;

void note_done(const char *filename, uint32_t flags, void *cb_data)
{
    done.push_back(std::string(filename) + " " + std::to_string(flags) + " " +
                   static_cast<const char *>(cb_data));
}

void other_cb(const char *filename, uint32_t flags, void *cb_data)
{
    note_done(filename, flags, cb_data);
}

class TextureAsync : public GLFixture
{
  protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        static bool started = false; // one worker for the life of the process
        if (!started)
            texasync_thread_start();
        started = true;
        done.clear();
    }
    void TearDown() override
    {
        texasync_test_gate(false);
        texasync_test_hold(false);
        texasync_test_wait_idle();
        texasync_clear();
        GLFixture::TearDown();
    }
    // A 2 x 2 image file of one colour; returns its name.
    std::string image(const std::string &file, uint32_t colour)
    {
        return write_bmp(file, 2, 2, std::vector<uint32_t>(4, colour));
    }
    // The encoded bytes of a file in a buffer the engine may free.
    static void *bytes(const std::string &file, uint32_t *size)
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> v((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        void *buf = mem_alloc(static_cast<unsigned>(v.size()), "test image");
        memcpy(buf, v.data(), v.size());
        *size = static_cast<uint32_t>(v.size());
        return buf;
    }
    // Requests the image file `file` from memory.
    void request(const std::string &file, uintptr_t group, const char *data, uint32_t flags = 0,
                 TextureLoaded cb = note_done)
    {
        uint32_t size;
        void *buf = bytes(file, &size);
        texasync_loadmem(file.c_str(), flags, buf, size, group, cb, const_cast<char *>(data));
    }
    // The names of the callbacks seen, in order, and forgets them.
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const std::string &d : done)
            out.push_back(d.substr(d.rfind('/') + 1, d.find(' ') - d.rfind('/') - 1));
        done.clear();
        return out;
    }
};

TEST_F(TextureAsync, LoadedNamesNeedNoDecodingAndRepeatedRequestsMerge)
{
    // Already in the cache: done at the next sync of its group, though the
    // worker is held and decodes nothing.
    const std::string a = image("a.bmp", rgba(255, 0, 0));
    uint32_t size;
    void *raw = bytes(a, &size);
    texture_preload(a.c_str(), TEXFLAG_FILTER, raw, static_cast<int>(size));
    mem_free(raw);
    texasync_test_hold(true);
    request(a, 7, "da", TEXFLAG_FILTER);
    texasync_runsync(8, 0);
    EXPECT_TRUE(done.empty()) << "another group";
    texasync_runsync(7, 0);
    EXPECT_EQ(done, std::vector<std::string>{a + " 1 da"});
    done.clear();

    // Two requests for one name before it is decoded: one task, the second
    // request's group, flags, callback and data. Its buffer is the engine's
    // to free (the sanitizer build checks that none leaks).
    const std::string b = image("b.bmp", rgba(0, 255, 0));
    request(b, 1, "first");
    request(b, 2, "second", TEXFLAG_FILTER, other_cb);
    texasync_test_hold(false);
    texasync_test_wait_idle();
    EXPECT_EQ(texasync_test_finished(), 1u);
    texasync_runsync(1, 0);
    EXPECT_TRUE(done.empty());
    texasync_runsync(2, 0);
    EXPECT_EQ(done, std::vector<std::string>{b + " 1 second"});
    EXPECT_TRUE(texture_is_loaded(b.c_str(), TEXFLAG_FILTER));
    EXPECT_FALSE(texture_is_loaded(b.c_str(), 0));
    Texture *tex = texture_load(b.c_str(), TEXFLAG_FILTER);
    EXPECT_EQ(tex->w, 2u);
}

TEST_F(TextureAsync, TwoDecodedImagesHoldTheWorkerBackAndTheNewestGoesFirst)
{
    for (const char *f : {"x.bmp", "y.bmp", "a.bmp", "b.bmp", "c.bmp"})
        image(f, rgba(10, 20, 30));
    request(path("x.bmp"), 1, "x");
    texasync_test_wait_idle();
    request(path("y.bmp"), 1, "y");
    texasync_test_wait_idle();
    EXPECT_EQ(texasync_test_finished(), 2u);
    // Held back by two finished images: A, B and C only queue up.
    request(path("a.bmp"), 1, "a");
    request(path("b.bmp"), 1, "b");
    request(path("c.bmp"), 1, "c");
    texasync_test_wait_idle();
    EXPECT_EQ(texasync_test_finished(), 2u);
    texasync_runsync(1, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"x.bmp", "y.bmp"}));
    // The hand-over emptied the finished list: C, then B, then held back again.
    texasync_test_wait_idle();
    EXPECT_EQ(texasync_test_finished(), 2u);
    texasync_runsync(1, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"c.bmp", "b.bmp"}));
    texasync_test_wait_idle();
    texasync_runsync(1, 0);
    EXPECT_EQ(names(), std::vector<std::string>{"a.bmp"});
    // A repeated request moves a queued name to the head.
    image("n1.bmp", rgba(1, 1, 1));
    image("n2.bmp", rgba(2, 2, 2));
    texasync_test_hold(true);
    request(path("n1.bmp"), 1, "1");
    request(path("n2.bmp"), 1, "2");
    request(path("n1.bmp"), 1, "1");
    texasync_test_hold(false);
    texasync_test_wait_idle();
    texasync_runsync(1, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"n1.bmp", "n2.bmp"}));
    // Names loaded meanwhile need no decoding: the newest request goes to the
    // head of the finished ones.
    texasync_test_hold(true);
    request(path("x.bmp"), 1, "x");
    request(path("y.bmp"), 1, "y");
    texasync_runsync(1, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"y.bmp", "x.bmp"}));
}

TEST_F(TextureAsync, GroupZeroIsHandedOverByTheCallbacksAddress)
{
    const std::string a = image("a.bmp", rgba(1, 2, 3));
    request(a, 0, "z");
    texasync_test_wait_idle();
    texasync_runsync(1, 2, 3, 0);
    EXPECT_TRUE(done.empty());
    texasync_runsync(5, reinterpret_cast<uintptr_t>(note_done), 0);
    EXPECT_EQ(done, std::vector<std::string>{a + " 0 z"});
}

TEST_F(TextureAsync, ClearDropsQueuedAndFinishedTasksButNotTheOneBeingDecoded)
{
    const std::string f = image("f.bmp", rgba(1, 1, 1));
    const std::string d = image("d.bmp", rgba(2, 2, 2));
    const std::string q = image("q.bmp", rgba(3, 3, 3));
    request(f, 1, "f");
    texasync_test_wait_idle(); // f finished
    texasync_test_gate(true);
    request(d, 1, "d");
    EXPECT_EQ(texasync_test_wait_gate(), d); // d taken, not yet decoded
    request(q, 1, "q");                      // queued behind it
    texasync_clear();
    EXPECT_EQ(texasync_test_finished(), 0u);
    texasync_test_gate(false);
    texasync_test_wait_idle();
    texasync_runsync(1, 0);
    EXPECT_EQ(names(), std::vector<std::string>{"d.bmp"});
    EXPECT_FALSE(texture_is_loaded(f.c_str(), 0));
    EXPECT_FALSE(texture_is_loaded(q.c_str(), 0));
    EXPECT_TRUE(texture_is_loaded(d.c_str(), 0));
    // A request for the name being decoded leaves the task to the worker and
    // updates what the hand-over uses (the worker reads none of it meanwhile).
    const std::string e = image("e.bmp", rgba(4, 4, 4));
    texasync_test_gate(true);
    request(e, 1, "e");
    EXPECT_EQ(texasync_test_wait_gate(), e);
    texasync_test_gate(false);
    request(e, 2, "e again", TEXFLAG_FILTER);
    texasync_test_wait_idle();
    texasync_runsync(1, 0);
    EXPECT_TRUE(done.empty());
    texasync_runsync(2, 0);
    EXPECT_EQ(done, std::vector<std::string>{e + " 1 e again"});
    done.clear();
    // Cleared names can be requested again.
    request(q, 1, "q");
    texasync_test_wait_idle();
    texasync_runsync(1, 0);
    EXPECT_EQ(names(), std::vector<std::string>{"q.bmp"});
}

TEST_F(TextureAsync, FilesAreReadByTheWorkerAndBadImagesReportedToTheCallback)
{
    // Without data the worker reads the named file.
    const std::string file = image("file.bmp", rgba(9, 9, 9));
    texasync_test_hold(true); // both queued: the newer is decoded first
    texasync_load(file.c_str(), 0, 3, note_done, const_cast<char *>("file"));
    // Bytes that are no image, and a file that does not exist.
    void *junk = mem_alloc(16, "junk");
    memset(junk, 'j', 16);
    texasync_loadmem("junk.png", 0, junk, 16, 3, note_done, const_cast<char *>("junk"));
    texasync_test_hold(false);
    texasync_test_wait_idle();
    testing::internal::CaptureStderr();
    texasync_runsync(3, 0);
    texasync_load("/nonexistent/none.png", TEXFLAG_FILTER, 3, note_done,
                  const_cast<char *>("none"));
    texasync_test_wait_idle();
    texasync_runsync(3, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string failed = std::to_string(TEXASYNC_FAILED);
    const std::string failed_filter = std::to_string(TEXASYNC_FAILED | TEXFLAG_FILTER);
    EXPECT_EQ(done, (std::vector<std::string>{"junk.png " + failed + " junk", file + " 0 file",
                                              "/nonexistent/none.png " + failed_filter + " none"}));
    EXPECT_TRUE(texture_is_loaded(file.c_str(), 0));
    EXPECT_FALSE(texture_is_loaded("junk.png", 0));
    EXPECT_NE(err.find("[ERROR] Unable to decode image `junk.png` for the texture cache.\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[ERROR] Unable to decode image `/nonexistent/none.png` for the texture "
                       "cache.\n"),
              std::string::npos)
        << err;
}

TEST_F(TextureAsync, ProgrammingErrorsStopTheProgramNamingTheCondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string a = image("a.bmp", rgba(1, 2, 3));
    const struct {
        const char *name;
        std::function<void()> call;
        const char *cond;
    } cases[] = {
        {"first group 0", [] { texasync_runsync(0, 1, 0); }, "group != 0"},
        {"eleven groups", [] { texasync_runsync(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0); },
         "n < TEXASYNC_GROUPS_MAX"},
        {"no callback", [] { texasync_load("x.bmp", 0, 1, nullptr, nullptr); },
         "sync_cb != nullptr"},
        {"empty name", [] { texasync_load("", 0, 1, note_done, nullptr); },
         "filename != nullptr && filename[0] != '\\0'"},
        {"no buffer", [] { texasync_loadmem("x.bmp", 0, nullptr, 4, 1, note_done, nullptr); },
         "img_data != nullptr && img_size > 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FATAL(c.call(), "\\[ERROR\\] Internal check `" + literal(c.cond));
    }
}

} // namespace
