// End-to-end: random mutations of a valid config.lua. Whatever the file holds,
// the program must start, or stop with a configuration error or another fatal
// line of its own: never a crash, a hang, a failed internal check or a
// sanitizer report. Every outcome is counted by kind.
//
// The suite runs a short fixed budget (seeds 1..CONFIG_FUZZ_RUNS, default 40).
// scripts/config-fuzz runs it for as long as asked through the environment:
// CONFIG_FUZZ_RUNS (how many files), CONFIG_FUZZ_SEED (the first seed) and
// CONFIG_FUZZ_KEEP (a folder that receives every file with a bad outcome).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_pomyl.h"

namespace fs = std::filesystem;

namespace
{

const std::string base = std::string(POMYL_E2E_GAMES) + "/base";

std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

unsigned long env_number(const char *name, unsigned long fallback)
{
    const char *text = getenv(name);
    return text != nullptr && *text != '\0' ? strtoul(text, nullptr, 10) : fallback;
}

// A small fixed generator: the same seed makes the same file everywhere.
struct Rng {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    size_t below(size_t n) { return n == 0 ? 0 : next() % n; }
};

// Values a key may be given: boundaries, non-finite and huge numbers, every
// other type, numeric and other strings.
const char *const values[] = {
    "-1",
    "0",
    "1",
    "2",
    "7",
    "0.5",
    "-0.5",
    "640",
    "2^31",
    "-2^31",
    "2^31 - 1",
    "2^32",
    "2^53",
    "2^63",
    "-2^63",
    "1e18",
    "1e308",
    "-1e308",
    "1e39",
    "0/0",
    "1/0",
    "-1/0",
    "16383",
    "16384",
    "32767",
    "32768",
    "65536",
    "'abc'",
    "'640'",
    "' 12 '",
    "'0x10'",
    "''",
    "string.rep('x', 300)",
    "nil",
    "true",
    "false",
    "{}",
    "{1, 2}",
    "{r = 'red'}",
    "{r = 0/0}",
    "{r = 1e39, g = -1}",
    "function() end",
    "coroutine.create(function() end)",
    "io.stdout",
    "setmetatable({}, "
    "{__index = function() error('no') end})",
};

// Values that many keys accept, so that mutated files also start.
const char *const plain_values[] = {"1",   "2",    "16",    "100",   "320",       "800", "'200'",
                                    "4.5", "true", "false", "'1.0'", "{r = 0.5}", "{}",  "64"};

// A value for a key: half the time one that may well be accepted.
const char *pick_value(Rng &rng)
{
    if (rng.below(2) == 0)
        return plain_values[rng.below(std::size(plain_values))];
    return values[rng.below(std::size(values))];
}

// Keys of the configuration as they appear in the base file.
const char *const keys[] = {
    "version",
    "FPSUpdateInterval",
    "fullscreen",
    "debug",
    "useDesktop",
    "gameSpeed",
    "defaultShapeColor",
    "screenWidth",
    "screenHeight",
    "windowWidth",
    "windowHeight",
    "collision_dist",
    "cam_vicinity_factor",
    "printExtensions",
    "frequency",
    "channels",
    "chunksize",
    "stereo",
    "poolsize",
};
const char *const pool_keys[] = {"world",    "body",      "tile",       "shape", "group",
                                 "camera",   "texture",   "spritelist", "timer", "gridcell",
                                 "property", "collision", "sound",      "music", "touch"};

// One mutation of the file's text.
std::string mutate(const std::string &text, Rng &rng)
{
    std::string out = text;
    switch (rng.below(20)) {
    case 0: // a key given a strange value (appended, so it wins)
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return out + "\nCfg." + keys[rng.below(std::size(keys))] + " = " + pick_value(rng) + "\n";
    case 8: // a pool size given a strange value
    case 9:
    case 10:
    case 11:
        return out +
               "\nif type(Cfg) == 'table' and type(Cfg.poolsize) == 'table' then "
               "rawset(Cfg.poolsize, '" +
               pool_keys[rng.below(std::size(pool_keys))] + "', " + pick_value(rng) + ") end\n";
    case 12: // a key removed
    case 13:
        return out + "\nif type(Cfg) == 'table' then rawset(Cfg, '" +
               keys[rng.below(std::size(keys))] + "', nil) end\n";
    case 14: // Cfg itself replaced
        return out + "\nCfg = " + values[rng.below(std::size(values))] + "\n";
    case 15: // a byte changed
    case 16: {
        if (!out.empty())
            out[rng.below(out.size())] = static_cast<char>(rng.below(95) + 32);
        return out;
    }
    case 17: // the file cut short
        return out.substr(0, rng.below(out.size() + 1));
    default: { // a stretch of the file copied elsewhere
        size_t from = rng.below(out.size()), len = rng.below(40);
        std::string piece = out.substr(from, len);
        out.insert(rng.below(out.size() + 1), piece);
        return out;
    }
    }
}

enum Outcome { STARTED, CONFIG_ERROR, OTHER_FATAL, INTERNAL_CHECK, SANITIZER, CRASH, HANG };
const char *const outcome_names[] = {"started",
                                     "configuration error",
                                     "other fatal line",
                                     "internal check",
                                     "sanitizer report",
                                     "crash",
                                     "hang"};

bool contains(const std::string &text, const char *what)
{
    return text.find(what) != std::string::npos;
}

// The last line logged at error level, or "".
std::string last_error_line(const std::string &err)
{
    std::string found;
    for (const std::string &line : lines_of(err))
        if (line.rfind("[ERROR] ", 0) == 0)
            found = line;
    return found;
}

Outcome classify(const RunResult &r)
{
    if (r.timed_out)
        return HANG;
    if (contains(r.err, "Sanitizer") || contains(r.err, "runtime error:"))
        return SANITIZER;
    if (contains(r.err, "Internal check"))
        return INTERNAL_CHECK;
    if (r.exited && r.exit_status == 0)
        return contains(r.err, "first.lua ran") ? STARTED : OTHER_FATAL;
    // A fatal line of the engine's own ends with status 1 or an abort after it.
    const bool own_ending = (r.exited && r.exit_status == 1) || r.signal == SIGABRT;
    if (!own_ending || last_error_line(r.err).empty())
        return CRASH;
    if (contains(r.err, "Failure while reading configuration data.") ||
        contains(r.err, "[ERROR] config.lua:") || contains(r.err, "[ERROR] [Lua] config.lua:") ||
        contains(r.err, "pool size"))
        return CONFIG_ERROR;
    return OTHER_FATAL;
}

TEST(ConfigFuzz, MutatedConfigurationsStartOrStopWithTheirOwnLines)
{
    const unsigned long runs = env_number("CONFIG_FUZZ_RUNS", 40);
    const unsigned long first_seed = env_number("CONFIG_FUZZ_SEED", 1);
    const char *keep = getenv("CONFIG_FUZZ_KEEP");
    const std::string valid = read_file(base + "/config.lua");

    char tmpl[] = "/tmp/pomyl-cfgfuzz-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    fs::create_directory(dir + "/script");
    fs::copy_file(std::string(POMYL_SOURCE_DIR) + "/support/eapi.lua", dir + "/eapi.lua");
    fs::copy_file(base + "/script/first.lua", dir + "/script/first.lua");

    std::map<Outcome, unsigned long> counts;
    std::map<std::string, unsigned long> config_lines;
    std::map<std::string, unsigned long> other_lines;
    for (unsigned long seed = first_seed; seed < first_seed + runs; seed++) {
        Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
        std::string text = valid;
        for (size_t n = 1 + rng.below(2); n > 0; n--)
            text = mutate(text, rng);
        std::ofstream(dir + "/config.lua", std::ios::trunc) << text;

        RunOptions opt;
        opt.args = {"-L", dir};
        opt.env = drawing_env();
        opt.timeout_s = 60;
        const RunResult r = run_pomyl(opt);
        const Outcome outcome = classify(r);
        counts[outcome]++;
        // Messages counted without their varying numbers' line of origin.
        if (outcome == CONFIG_ERROR)
            config_lines[last_error_line(r.err)]++;
        else if (outcome == OTHER_FATAL)
            other_lines[last_error_line(r.err)]++;
        const bool bad = outcome >= INTERNAL_CHECK;
        EXPECT_FALSE(bad) << "seed " << seed << ": " << outcome_names[outcome] << " (status "
                          << r.exit_status << ", signal " << r.signal << ")\n--- config.lua\n"
                          << text << "\n--- standard error\n"
                          << r.err;
        if (bad && keep != nullptr)
            std::ofstream(std::string(keep) + "/config-" + std::to_string(seed) + ".lua") << text;
    }
    fs::remove_all(dir);

    std::printf("config fuzz: %lu files, seeds %lu..%lu\n", runs, first_seed,
                first_seed + runs - 1);
    for (int o = STARTED; o <= HANG; o++)
        std::printf("  %-20s %lu\n", outcome_names[o], counts[static_cast<Outcome>(o)]);
    for (const auto &[line, n] : config_lines)
        std::printf("  %6lu  config: %s\n", n, line.c_str());
    for (const auto &[line, n] : other_lines)
        std::printf("  %6lu  other:  %s\n", n, line.c_str());
    // The budget must have reached both ends: files that start and files refused.
    if (runs >= 40) {
        EXPECT_GT(counts[STARTED], 0u);
        EXPECT_GT(counts[CONFIG_ERROR], 0u);
    }
}

} // namespace
