/*
 * Table-driven tests that hand literal text to parse_version, is_newer and pick_channel and
 * compare each result with the expected value in the row. No state passes between rows or tests.
 * The checks are EXPECT_EQ, so a failing row is reported with its text or name and the rows after
 * it still run.
 */
#include <gtest/gtest.h>

#include "vantrel/update_client/versions.hpp"

using namespace vantrel::update;

namespace {

// The rows fix how odd text is read: a part that is empty, not a plain number or too big for 64
// bits becomes 0 and keeps its place, so "1..2" gives 1, 0, 2. Lower-case v is dropped from the
// front even when doubled, while upper-case V spoils the first part.
TEST(ParseVersion, Parts) {
    struct Case { const char* text; std::vector<std::uint64_t> parts; };
    const Case cases[] = {
        {" v1.2.3-beta ", {1, 2, 3}},
        {"V1.2", {0, 2}},
        {"1..2", {1, 0, 2}},
        {"", {0}},
        {"1.2+build.5", {1, 2}},
        {"vv2.0", {2, 0}},
        {"v1.2", {1, 2}},
        {"1.2.3-rc1", {1, 2, 3}},
        {"18446744073709551615.1", {18446744073709551615ULL, 1}},
        {"18446744073709551616.1", {0, 1}},
        {"1.+2", {1, 0}},
        {"1.2a.3", {1, 0, 3}},
        {"1.-2", {1, 0}},
        {"\t0.2.2\n", {0, 2, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.parts) << '"' << c.text << '"';
}

TEST(IsNewer, StrictlyHigherOnly) {
    struct Case { const char* candidate; const char* current; bool newer; };
    const Case cases[] = {
        {"0.2.10", "0.2.2", true},
        {"0.2.2.0", "0.2.2", false},
        {"0.3", "0.2.2", true},
        {"v0.2.2", "0.2.2", false},
        {"0.2.1", "0.2.2", false},
        {"0.2.2.1", "0.2.2", true},
        {"1.2.3-rc1", "1.2.3", false},
        {"1.2.4-rc1", "1.2.3", true},
        {"V9.0", "0.2.2", false}, // "V9" is not a number, so the first part is 0
        {"18446744073709551616", "0.2.2", false},
        {"18446744073709551615", "0.2.2", true},
        {"", "0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(Channel, EnvironmentDecidesAloneThenTheFile) {
    using Opt = std::optional<std::string>;
    // An env of nullopt lets the file decide, whereas an empty string is a value that yields no
    // channel.
    struct Case { const char* name; Opt env; Opt file; Opt channel; };
    const Case cases[] = {
        {"env beta wins over file", "beta", R"({"channel": "nightly"})", "beta"},
        {"env Beta is invalid and the file is not read", "Beta", R"({"channel": "nightly"})", std::nullopt},
        {"env stable", "stable", R"({"channel": "nightly"})", std::nullopt},
        {"env empty", "", R"({"channel": "nightly"})", std::nullopt},
        {"env 21 letters", std::string(21, 'a'), R"({"channel": "nightly"})", std::nullopt},
        {"env 20 letters", std::string(20, 'a'), std::nullopt, std::string(20, 'a')},
        {"env with a space", "beta ", std::nullopt, std::nullopt},
        {"file nightly", std::nullopt, R"({"auto": true, "channel": "nightly"})", "nightly"},
        {"file number", std::nullopt, R"({"channel": 5})", std::nullopt},
        {"file stable", std::nullopt, R"({"channel": "stable"})", std::nullopt},
        {"file with digits", std::nullopt, R"({"channel": "beta2"})", std::nullopt},
        {"file array", std::nullopt, R"(["beta"])", std::nullopt},
        {"file damaged", std::nullopt, R"({"channel": "beta")", std::nullopt},
        {"file with BOM", std::nullopt, "\xEF\xBB\xBF{\"channel\": \"beta\"}", std::nullopt},
        // The settings file's repeated key reads as its last value, as the preferences read it.
        {"file with a repeated key", std::nullopt, R"({"channel": "beta", "channel": "alpha"})", "alpha"},
        {"file with a repeated key, last one invalid", std::nullopt, R"({"channel": "beta", "channel": 5})",
         std::nullopt},
        {"no file", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_channel(c.env, c.file), c.channel) << c.name;
}

} // namespace
