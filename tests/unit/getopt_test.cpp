// The option scanner and the command line it feeds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config_Lua.h"
#include "getopt.h"
#include "init.h"

// Runs the scanner over `words` (program name first) and records what it returns.
static std::string scan(std::vector<std::string> words, const char *optstring,
                        int *end_index = nullptr)
{
    std::vector<const char *> argv;
    for (const auto &w : words)
        argv.push_back(w.c_str());
    optind = 1;
    optreset = 1;
    opterr = 0;
    std::string got;
    int c;
    while ((c = getopt_bsd(static_cast<int>(argv.size()), argv.data(), optstring)) != -1) {
        got += static_cast<char>(c);
        if (c == 'L')
            got += std::string("=") + optarg + ";";
    }
    if (end_index != nullptr)
        *end_index = optind;
    return got;
}

TEST(Getopt, ScansShortOptionsInTheClassicForms)
{
    struct Case {
        std::vector<std::string> words;
        const char *optstring;
        std::string expected;
        int end_index;
    } cases[] = {
        {{"p", "-f", "-w"}, "fwL:", "fw", 3},
        {{"p", "-fw"}, "fwL:", "fw", 2},                  // grouped
        {{"p", "-L", "dir", "-f"}, "fwL:", "L=dir;f", 4}, // separate value
        {{"p", "-Ldir", "-w"}, "fwL:", "L=dir;w", 3},     // joined value
        {{"p", "-fLdir"}, "fwL:", "fL=dir;", 2},          // group ending in a valued option
        {{"p", "-L", "-f"}, "fwL:", "L=-f;", 3},          // the next word is the value, even "-f"
        {{"p", "x", "-f"}, "fwL:", "", 1},                // an operand ends scanning
        {{"p", "--", "-f"}, "fwL:", "", 2},               // "--" is consumed and ends scanning
        {{"p", "-", "-f"}, "fwL:", "", 1},                // a lone "-" is an operand
        {{"p", "-", "-f"}, "-f", "-f", 3},                // ... unless '-' is an option
        {{"p", "-x", "-f"}, "fwL:", "?f", 3},             // unknown option
        {{"p", "-:"}, "fwL:", "?", 2},                    // ':' is never an option
        {{"p", "-f", "-L"}, "fwL:", "f?", 3},             // missing value
        {{"p", "-L"}, ":fwL:", ":", 2},                   // missing value, quiet form
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[1] + " with " + c.optstring);
        int end_index = 0;
        EXPECT_EQ(scan(c.words, c.optstring, &end_index), c.expected);
        EXPECT_EQ(end_index, c.end_index);
    }
}

TEST(Getopt, DiagnosticsFollowOpterr)
{
    std::vector<const char *> argv = {"p", "-x", "-L"};
    optind = 1;
    optreset = 1;
    opterr = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(getopt_bsd(3, argv.data(), "fL:"), '?');
    EXPECT_EQ(optopt, 'x');
    EXPECT_EQ(getopt_bsd(3, argv.data(), "fL:"), '?');
    EXPECT_EQ(optopt, 'L');
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "unknown option -- x\noption requires an argument -- L\n");
}

// parse_cmd_opt over `words`, from a config with the given fullscreen value.
static void apply(std::vector<const char *> words, int fullscreen_before)
{
    config.fullscreen = fullscreen_before;
    config.location[0] = '\0';
    optind = 1;
    optreset = 1;
    parse_cmd_opt(static_cast<int>(words.size()), const_cast<char **>(words.data()));
}

TEST(CommandLine, LastFullscreenOptionWinsAndOperandsStopOptions)
{
    struct Case {
        std::vector<const char *> words;
        int before, after;
        const char *location;
    } cases[] = {
        {{"p"}, 1, 1, ""},
        {{"p", "-f"}, 0, 1, ""},
        {{"p", "-fw"}, 0, 0, ""},
        {{"p", "-f", "-w"}, 1, 0, ""},
        {{"p", "-w", "-f"}, 0, 1, ""},
        {{"p", "x", "-f"}, 0, 0, ""},
        {{"p", "-Lgames/x", "-f"}, 0, 1, "games/x"},
        {{"p", "-L", "a", "-L", "b"}, 0, 0, "b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words.back());
        apply(c.words, c.before);
        EXPECT_EQ(config.fullscreen, c.after);
        EXPECT_STREQ(config.location, c.location);
    }
}

TEST(CommandLine, EarlyScanTakesOnlySeparateLocations)
{
    struct Case {
        std::vector<const char *> words;
        const char *location;
    } cases[] = {
        {{"p", "-L", "a", "-L", "b"}, "b"},
        {{"p", "-f", "-L"}, ""},       // -L as the last word is ignored
        {{"p", "-Ldir"}, ""},          // the joined form is not seen
        {{"p", "x", "-L", "d"}, "d"},  // found after an operand too
        {{"p", "-L", "-L", "d"}, "d"}, // the value is examined next
        {{"p", "-L", ""}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words.back());
        config.location[0] = '\0';
        scan_app_location(static_cast<int>(c.words.size()), const_cast<char **>(c.words.data()));
        EXPECT_STREQ(config.location, c.location);
    }
}
