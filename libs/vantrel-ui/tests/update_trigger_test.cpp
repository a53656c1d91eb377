/*
 * Checks the trigger that reads update.json, decides whether a check is due, stamps the time and
 * starts the home program. Most tests replace the finder and the starter with lambdas and pass the
 * clock in, so no process runs and the outcome depends on the file alone. The stamp rewrites a
 * file that the user may have edited, so the tests compare its exact bytes. One test starts a real
 * shell script to see the argument and the output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "vantrel/update/trigger.hpp"

namespace fs = std::filesystem;
using vantrel::update::TriggerOutcome;

namespace {

// A new folder for each call; the caller removes it.
fs::path temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-trigger-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr std::uint64_t now = 1'800'000'000;

struct Run {
    TriggerOutcome outcome;
    std::optional<std::string> file_after; // none: no file
    std::vector<fs::path> started;
};

// Runs the trigger over a settings folder holding `file` (none: no update.json).
Run run(const std::optional<std::string>& file, std::uint64_t clock, bool home_found = true) {
    const auto dir = temp_dir();
    const auto folder = dir / "vantrelsuites";
    // With no file the folder is left out as well, so that case also shows the trigger creating
    // it.
    if (file) {
        fs::create_directories(folder);
        std::ofstream(folder / "update.json", std::ios::binary) << *file;
    }
    Run r;
    // The finder gives a fixed path and the starter only records it, so nothing is launched.
    r.outcome = vantrel::update::run_update_trigger(
        {folder, clock,
         [&]() -> std::optional<fs::path> {
             if (!home_found) return std::nullopt;
             return fs::path("/opt/suite/vantrelsuites");
         },
         [&](const fs::path& home) { r.started.push_back(home); }});
    // slurp gives an empty string for a missing file too, so existence is checked first to tell
    // the two apart.
    if (fs::exists(folder / "update.json")) r.file_after = slurp(folder / "update.json");
    fs::remove_all(dir);
    return r;
}

// What is written when there is nothing to carry over: the stamp alone, with no "auto" key added.
std::string stamped(std::uint64_t at) { return "{\n  \"last_check\": " + std::to_string(at) + "\n}"; }

TEST(UpdateTrigger, SixHourRuleAndWhatIsWritten) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::uint64_t clock;
        TriggerOutcome outcome;
        std::optional<std::string> after; // the file after the run
    };
    // Used by two cases on either side of the limit: at `now` the stamp is 21,599 seconds old and
    // not due, at now + 1 it is 21,600 and due.
    const std::string last = std::to_string(now - 21599);
    // Unlike parse_prefs, the trigger judges each key by itself. A wrong "auto" counts as on and
    // is kept as written; a wrong "last_check" counts as due and is replaced. Off and NotDue leave
    // the file byte for byte as it was. After a start, an object keeps its other keys, sorted at
    // every level, and anything else gives way to the bare stamp.
    const Case cases[] = {
        {"no file", std::nullopt, now, TriggerOutcome::Started, stamped(now)},
        {"off", R"({"auto": false, "last_check": 0})", now, TriggerOutcome::Off, R"({"auto": false, "last_check": 0})"},
        {"auto as a string counts as on", R"({"auto": "no"})", now, TriggerOutcome::Started,
         "{\n  \"auto\": \"no\",\n  \"last_check\": " + std::to_string(now) + "\n}"},
        {"21,599 seconds ago", "{\"last_check\": " + last + "}", now, TriggerOutcome::NotDue, "{\"last_check\": " + last + "}"},
        {"21,600 seconds ago", "{\"last_check\": " + last + "}", now + 1, TriggerOutcome::Started, stamped(now + 1)},
        {"one second in the future", "{\"last_check\": " + std::to_string(now + 1) + "}", now, TriggerOutcome::NotDue,
         "{\"last_check\": " + std::to_string(now + 1) + "}"},
        {"future passed by 21,600", "{\"last_check\": " + std::to_string(now + 1) + "}", now + 1 + 21600,
         TriggerOutcome::Started, stamped(now + 1 + 21600)},
        {"negative", R"({"last_check": -5})", now, TriggerOutcome::Started, stamped(now)},
        {"fraction", R"({"last_check": 1.5})", now, TriggerOutcome::Started, stamped(now)},
        {"string", R"({"last_check": "7"})", now, TriggerOutcome::Started, stamped(now)},
        {"byte-order mark hides auto false", "\xEF\xBB\xBF{\"auto\": false}", now, TriggerOutcome::Started, stamped(now)},
        {"array", "[true, 1]", now, TriggerOutcome::Started, stamped(now)},
        // The home program reads this form as automatic updates off: the trigger honours it.
        {"array form with auto off", "[false, 1]", now, TriggerOutcome::Off, "[false, 1]"},
        {"number", "5", now, TriggerOutcome::Started, stamped(now)},
        {"null", "null", now, TriggerOutcome::Started, stamped(now)},
        // A repeated key reads as its last value: the user's "auto": false holds.
        {"repeated key", R"({"auto": false, "auto": false})", now, TriggerOutcome::Off,
         R"({"auto": false, "auto": false})"},
        {"repeated key, last value on", R"({"auto": false, "auto": true, "last_check": 0})", now,
         TriggerOutcome::Started, "{\n  \"auto\": true,\n  \"last_check\": " + std::to_string(now) + "\n}"},
        {"other keys kept and sorted", R"({"channel": "beta", "auto": true, "last_check": 0})", now,
         TriggerOutcome::Started,
         "{\n  \"auto\": true,\n  \"channel\": \"beta\",\n  \"last_check\": " + std::to_string(now) + "\n}"},
        {"nested values kept", R"({"z": {"b": [1, 2], "a": {}}, "last_check": 0})", now, TriggerOutcome::Started,
         "{\n  \"last_check\": " + std::to_string(now) +
             ",\n  \"z\": {\n    \"a\": {},\n    \"b\": [\n      1,\n      2\n    ]\n  }\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(c.file, c.clock);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.file_after, c.after);
        EXPECT_EQ(r.started.size(), c.outcome == TriggerOutcome::Started ? 1u : 0u);
    }
}

// A file the trigger cannot carry over whole is kept aside before the stamp replaces it.
TEST(UpdateTrigger, FileThatDoesNotReadIsKeptAsideBeforeTheStamp) {
    struct Case { const char* name; std::string file; bool kept_aside; };
    // The array goes aside here although saving preferences over one keeps no copy: the trigger
    // writes back only the stamp, so the array's first value would be lost.
    const Case cases[] = {
        {"damaged", R"({"auto": false, )", true},
        {"byte-order mark", "\xEF\xBB\xBF{\"auto\": false}", true},
        {"array", "[true, 1]", true},
        {"null", "null", true},
        {"too large to read", R"({"auto": false, "pad": ")" + std::string(1 << 20, ' ') + "\"}", true},
        {"object", R"({"channel": "beta"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = temp_dir();
        std::ofstream(dir / "update.json", std::ios::binary) << c.file;
        // The finder reports no home program, so the run ends there, yet the file has been put
        // aside and stamped all the same.
        const auto outcome = vantrel::update::run_update_trigger(
            {dir, now, [] { return std::optional<fs::path>(); }, [](const fs::path&) {}});
        EXPECT_EQ(outcome, TriggerOutcome::NoHomeProgram);
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != "update.json") aside.push_back(e.path());
        if (c.kept_aside) {
            ASSERT_EQ(aside.size(), 1u);
            // The middle of the name is the clock value passed in, so it can be checked exactly.
            EXPECT_EQ(aside[0].filename(), "update.damaged-" + std::to_string(now) + ".json");
            EXPECT_EQ(slurp(aside[0]), c.file);
            EXPECT_EQ(slurp(dir / "update.json"), stamped(now));
        } else {
            EXPECT_TRUE(aside.empty());
        }
        fs::remove_all(dir);
    }
}

TEST(UpdateTrigger, MissingHomeProgramStillStamps) {
    const auto r = run(std::nullopt, now, false);
    EXPECT_EQ(r.outcome, TriggerOutcome::NoHomeProgram);
    // Stamped even though nothing could be started, so the next run within six hours ends as
    // NotDue and doesn't look again.
    EXPECT_EQ(r.file_after, stamped(now));
    EXPECT_TRUE(r.started.empty());
}

TEST(UpdateTrigger, NoSettingsFolderTouchesNothing) {
    bool looked = false;
    // The starter is left empty because nothing may reach it, and `looked` shows that the finder
    // isn't called either.
    auto outcome = vantrel::update::run_update_trigger({std::nullopt, now, [&]() -> std::optional<fs::path> {
                                                            looked = true;
                                                            return std::nullopt;
                                                        }, {}});
    EXPECT_EQ(outcome, TriggerOutcome::NoFolder);
    EXPECT_FALSE(looked);
}

// The started home program gets exactly one argument, and its output does not reach the caller.
TEST(UpdateTrigger, StartsTheHomeProgramWithOneArgument) {
    const auto dir = temp_dir();
    const auto home = dir / "vantrelsuites";
    // The script writes each argument followed by a bar into a file named after itself, so
    // "--check-updates|" means one argument and no more. It also prints to both streams, to show
    // whether output gets through.
    std::ofstream(home) << "#!/bin/sh\necho to-stdout; echo to-stderr >&2\nprintf '%s|' \"$@\" > \"$0.args\"\n";
    ::chmod(home.c_str(), 0700);
    // gtest redirects the file descriptors themselves, so output from a child that inherited them
    // would be caught as well.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    vantrel::update::start_silent_check(home);
    const fs::path record = dir / "vantrelsuites.args";
    // The script runs on its own, so this waits up to five seconds. It asks for a size above 0
    // because the shell creates the file before printf fills it.
    for (int i = 0; i < 500 && !(fs::exists(record) && fs::file_size(record) > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives late output a little time to arrive before the captures are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(slurp(record), "--check-updates|");
    fs::remove_all(dir);
}

TEST(CheckDue, Boundaries) {
    struct Case { std::uint64_t now, last; bool due; };
    // With 100 and 200 an unsigned difference would wrap and look overdue, so a later stamp must
    // be handled apart. A stamp of 0 has no special meaning: at clock 0 it is not due, at 21,600
    // it is.
    const Case cases[] = {{21599, 0, false}, {21600, 0, true}, {100, 200, false}, {200 + 21600, 200, true}, {0, 0, false}};
    for (const auto& c : cases) EXPECT_EQ(vantrel::update::check_due(c.now, c.last), c.due) << c.now << " " << c.last;
}

} // namespace
