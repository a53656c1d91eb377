/*
 * Checks the small pure rules behind a download: file names, origins, progress steps, hex digits
 * and strict JSON. Apart from the hex test, each test runs a table of inputs in a loop and names
 * the failing row in its message. No server or file is needed.
 */
#include <gtest/gtest.h>

#include "vantrel/update_client/download.hpp"
#include "vantrel/update_client/strict_json.hpp"

using namespace vantrel::update;

namespace {

TEST(DownloadFileName, PlainBaseNamesOnly) {
    struct Case { const char* url; const char* name; };
    // The name is what follows the last slash, and a query stays part of it. A null name means
    // refusal with the fixed text. The literal with \x7f is split because the following b would
    // otherwise be read as another hex digit.
    const Case cases[] = {
        {"https://h/files/setup-0.3.exe", "setup-0.3.exe"},
        {"https://h/files/setup.exe?x=1", "setup.exe?x=1"},
        {"https://h/files/", nullptr},
        {"https://h/.hidden.exe", nullptr},
        {"https://h/..", nullptr},
        {"https://h/a\\b.exe", nullptr},
        {"https://h/a\tb.exe", nullptr},
        {"https://h/a\x7f" "b.exe", nullptr},
    };
    for (const auto& c : cases) {
        auto name = download_file_name(c.url);
        if (c.name) EXPECT_EQ(name, std::string(c.name)) << c.url;
        else EXPECT_EQ(name, std::unexpected(std::string("the update has no file name"))) << c.url;
    }
    // The length is given because a plain C string would end at the NUL: 10 characters up to the
    // last slash, then 7 for the name including the NUL.
    EXPECT_FALSE(download_file_name(std::string_view("https://h/a\0b.exe", 17)));
}

TEST(HttpsOrigin, SchemeHostAndPort) {
    struct Case { const char* url; std::optional<Origin> origin; };
    // Host names are compared in lower case and a missing port means 443, so equal origins compare
    // equal however they are written. User information, a port above 65535 and an empty host leave
    // no origin.
    const Case cases[] = {
        {"https://Updates.Example.IN/x", Origin{"updates.example.in", 443}},
        {"HTTPS://h:8443", Origin{"h", 8443}},
        {"https://h:443/a?b#c", Origin{"h", 443}},
        {"https://[::1]:9/x", Origin{"[::1]", 9}},
        {"http://h/x", std::nullopt},
        {"https://user@h/x", std::nullopt},
        {"https://h:99999/x", std::nullopt},
        {"https://h:8x/x", std::nullopt},
        {"https:///x", std::nullopt},
        {"https://h\n.example/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(https_origin(c.url), c.origin) << c.url;
}

// The window hears about progress at most once a MiB, and always at the end.
TEST(ProgressDue, OncePerMibAndAtTheEnd) {
    struct Case { const char* name; std::uint64_t total; std::uint64_t chunk; std::vector<std::uint64_t> reported; };
    const std::uint64_t mib = 1048576;
    // In the odd row 700000 is under a MiB and 1400000 is reported; 2100000 is only 700000
    // further, 2800000 is reported, and the end at 3145728 is reported although it is near. The
    // first row needs download_chunk to divide a MiB evenly.
    const Case cases[] = {
        {"2.5 MiB in full chunks", mib * 5 / 2, download_chunk, {mib, 2 * mib, mib * 5 / 2}},
        {"exactly 1 MiB", mib, download_chunk, {mib}},
        {"small file", 1000, download_chunk, {1000}},
        {"odd chunks", 3 * mib, 700000, {1400000, 2800000, 3 * mib}},
    };
    for (const auto& c : cases) {
        std::uint64_t last_sent = 0;
        std::vector<std::uint64_t> reported;
        for (std::uint64_t done = 0; done < c.total;) {
            done = std::min(c.total, done + c.chunk);
            // The loop never changes last_sent itself, so the expected rows depend on progress_due
            // moving it forward at each report.
            if (progress_due(done, c.total, last_sent)) reported.push_back(done);
        }
        EXPECT_EQ(reported, c.reported) << c.name;
    }
}

TEST(HexLower, TwoDigitsAByte) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hex_lower(bytes), "000fa0ff");
}

TEST(StrictJson, RefusesWhatALaxReaderTakes) {
    struct Case { const char* name; std::string text; bool parses; };
    // parse_strict_json is called without its second argument, so the repeated-key rows also pin
    // the default to refusal. The two bracket rows pin the depth limit at 16.
    const Case cases[] = {
        {"object then line feeds", "{\"a\": 1}\n\n", true},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"repeated key", R"({"a": 1, "a": 1})", false},
        {"repeated key in a nested object", R"({"a": {"b": 1, "b": 2}})", false},
        {"same key in two objects", R"({"a": {"b": 1}, "c": {"b": 2}})", true},
        {"second value", "{} {}", false},
        {"trailing text", "{}x", false},
        {"nested 16 deep", std::string(16, '[') + std::string(16, ']'), true},
        {"nested 17 deep", std::string(17, '[') + std::string(17, ']'), false},
        {"invalid UTF-8", "\"\xff\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_strict_json(c.text).has_value(), c.parses) << c.name;
}

} // namespace
