/*
 * Pins how the update preferences are read from JSON text, turned back into exact bytes, and saved
 * in a settings folder. Reading is strict, and one wrong value gives the defaults for everything.
 * Writing merges the two preference values into the object already there, and saving first moves
 * an unreadable file out of the way. The file tests work in a temporary folder and compare raw
 * bytes, so layout counts as well as content.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>
#include <unistd.h>

#include "vantrel/update/prefs.hpp"

namespace fs = std::filesystem;
using vantrel::update::Prefs;

namespace {

// Makes a new folder on each call, which the caller has to remove. It throws because gtest's
// ASSERT macros only work in functions returning void; gtest reports the exception as a test
// failure.
fs::path temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-prefs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Binary mode keeps line ends and byte-order marks as they are. A file that can't be opened reads
// as an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ParsePrefs, AllOrNothing) {
    struct Case { const char* name; std::string text; Prefs prefs; };
    const Prefs defaults{};
    // A missing "auto" reads as true and a missing "last_check" as 0, but a wrong value spoils the
    // good ones beside it: false with 1.5 comes back as the defaults, not as {false, 0}. The
    // largest value, 18446744073709551615, is 2^64 - 1, and one more rejects the whole text.
    // Unknown keys are ignored, yet 40 nested arrays under one of them still reject it. The array
    // form goes by position, auto and then last_check, and needs one or two elements.
    const Case cases[] = {
        {"auto false", R"({"auto": false})", {false, 0}},
        {"both", R"({"auto": false, "last_check": 7, "channel": "beta"})", {false, 7}},
        {"auto not a boolean", R"({"auto": "no", "last_check": 5})", defaults},
        {"fractional last_check", R"({"auto": false, "last_check": 1.5})", defaults},
        {"negative last_check", R"({"last_check": -1})", defaults},
        {"null last_check", R"({"auto": false, "last_check": null})", defaults},
        {"last_check above 64 bits", R"({"auto": false, "last_check": 18446744073709551616})", defaults},
        {"largest last_check", R"({"last_check": 18446744073709551615})", {true, 18446744073709551615ULL}},
        // A repeated key reads as its last value, as other JSON readers take it.
        {"repeated key", R"({"auto": false, "auto": true})", {true, 0}},
        {"repeated auto false", R"({"auto": false, "last_check": 3, "auto": false})", {false, 3}},
        {"repeated key, last value wrong", R"({"auto": false, "auto": "no"})", defaults},
        {"second object", R"({"auto": false} {})", defaults},
        {"trailing character", R"({"auto": false}x)", defaults},
        {"trailing line feeds", "{\"auto\": false}\n\n\r\n", {false, 0}},
        {"byte-order mark", "\xEF\xBB\xBF{\"auto\": false}", defaults},
        {"deep nesting in another key", R"({"auto": false, "x": )" + std::string(40, '[') + std::string(40, ']') + "}",
         defaults},
        {"array form", R"([false, 9])", {false, 9}},
        {"short array form", R"([false])", {false, 0}},
        {"empty array form", R"([])", defaults},
        {"long array form", R"([false, 9, 1])", defaults},
        {"not JSON", "auto=false", defaults},
        {"a number", "5", defaults},
        {"empty", "", defaults},
    };
    for (const auto& c : cases) EXPECT_EQ(vantrel::update::parse_prefs(c.text), c.prefs) << c.name;
}

TEST(PrefsBytes, ExactFormAndOtherKeysKept) {
    struct Case { const char* name; Prefs prefs; std::optional<std::string> existing; std::string bytes; };
    // Keys come out sorted, indented by two spaces, with no line feed at the end. Only an object
    // has keys to carry over: [false, 1] reads as preferences but leaves nothing to merge. Old
    // values of the two owned keys are replaced, here false and 1 by true and 5.
    const Case cases[] = {
        {"new file", {true, 5}, std::nullopt, "{\n  \"auto\": true,\n  \"last_check\": 5\n}"},
        {"auto off", {false, 1766350000}, std::nullopt, "{\n  \"auto\": false,\n  \"last_check\": 1766350000\n}"},
        {"channel kept", {true, 5}, R"({"channel": "beta", "auto": false, "last_check": 1})",
         "{\n  \"auto\": true,\n  \"channel\": \"beta\",\n  \"last_check\": 5\n}"},
        {"damaged file replaced", {true, 5}, R"({"channel": "beta")", "{\n  \"auto\": true,\n  \"last_check\": 5\n}"},
        {"array file replaced", {true, 5}, R"([false, 1])", "{\n  \"auto\": true,\n  \"last_check\": 5\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(vantrel::update::prefs_bytes(c.prefs, c.existing), c.bytes) << c.name;
    // Two bytes for the opening line, 16 for the auto line, 18 for the last_check line and 1 for
    // the closing brace make 37.
    EXPECT_EQ(vantrel::update::prefs_bytes({true, 5}).size(), 37u);
}

// Our own rewrite never loses what the user wrote: a file that does not read is kept aside
// first, and one that reads keeps the keys the preferences do not own.
TEST(PrefsFile, SavingOverAFileThatDoesNotReadKeepsItAside) {
    struct Case { const char* name; std::string file; bool kept_aside; };
    // The padded case is valid JSON and is put aside for its size alone, a little over 1 MiB. The
    // last two cases do read, so no copy is left behind.
    const Case cases[] = {
        {"damaged", R"({"auto": false, )", true},
        {"byte-order mark", "\xEF\xBB\xBF{\"auto\": false}", true},
        {"trailing text", R"({"auto": false} x)", true},
        {"a number", "5", true},
        {"too large to read", R"({"auto": false, "pad": ")" + std::string(1 << 20, ' ') + "\"}", true},
        {"repeated key reads", R"({"auto": false, "auto": false, "channel": "beta"})", false},
        {"array form reads", "[false, 3]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = temp_dir();
        std::ofstream(dir / "update.json", std::ios::binary) << c.file;
        vantrel::update::save_prefs_in(dir, {false, 9});
        std::vector<fs::path> aside;
        // Anything besides update.json is collected, so a leftover temporary file would fail the
        // checks below too.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != "update.json") aside.push_back(e.path());
        if (c.kept_aside) {
            ASSERT_EQ(aside.size(), 1u);
            // Only the start and end of the name are fixed here; the part between them is left
            // open.
            EXPECT_TRUE(aside[0].filename().string().starts_with("update.damaged-")) << aside[0];
            EXPECT_TRUE(aside[0].filename().string().ends_with(".json")) << aside[0];
            EXPECT_EQ(slurp(aside[0]), c.file);
        } else {
            EXPECT_TRUE(aside.empty());
        }
        const std::string written = slurp(dir / "update.json");
        EXPECT_EQ(vantrel::update::parse_prefs(written), (Prefs{false, 9}));
        // `name` is a char pointer, so without the std::string this would compare addresses
        // instead of text.
        if (std::string(c.name) == "repeated key reads") {
            EXPECT_NE(written.find("\"channel\": \"beta\""), std::string::npos);
        }
        fs::remove_all(dir);
    }
}

TEST(PrefsFile, SaveThenLoadKeepsTheChannel) {
    const auto dir = temp_dir();
    const auto folder = dir / "settings" / "vantrelsuites";
    // The folder doesn't exist yet, which reads as the defaults. The save that follows has to
    // create both missing levels.
    EXPECT_EQ(vantrel::update::load_prefs_in(folder), Prefs{});
    vantrel::update::save_prefs_in(folder, {false, 42});
    EXPECT_EQ(slurp(folder / "update.json"), "{\n  \"auto\": false,\n  \"last_check\": 42\n}");
    // The mask drops the set-id and sticky bits, leaving the nine permission bits, which must be
    // 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // Rewritten as a user would by hand, adding a key that Prefs has no field for. Loading passes
    // over it, and the next save must still write it back.
    std::ofstream(folder / "update.json") << R"({"auto": false, "last_check": 42, "channel": "nightly"})";
    EXPECT_EQ(vantrel::update::load_prefs_in(folder), (Prefs{false, 42}));
    vantrel::update::save_prefs_in(folder, {true, 43});
    EXPECT_EQ(slurp(folder / "update.json"), "{\n  \"auto\": true,\n  \"channel\": \"nightly\",\n  \"last_check\": 43\n}");

    // No settings folder: defaults, and nothing is written.
    EXPECT_EQ(vantrel::update::load_prefs_in(std::nullopt), Prefs{});
    vantrel::update::save_prefs_in(std::nullopt, {false, 1});
    fs::remove_all(dir);
}

} // namespace
