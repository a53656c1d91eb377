// Counts, cursor positions, line starts and page estimates.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "support/encode_helpers.hpp"
#include "text/text_stats.hpp"
#include "vantrel/utf8.hpp"

namespace vantrel::notes {

// These two printers stand outside the unnamed namespace because gtest finds PrintTo by
// argument-dependent lookup, which searches the namespace of the argument's type and does not
// follow into an unnamed one.
void PrintTo(const TextStats& s, std::ostream* os) {
    *os << "(" << s.lines << ", " << s.words << ", " << s.characters << ")";
}
void PrintTo(const LineCol& p, std::ostream* os) { *os << "(" << p.line << ", " << p.column << ")"; }

namespace {

using testing::utf8_char;

const std::string e_acute = utf8_char(0xE9); // 2 bytes
const std::string euro = utf8_char(0x20AC);  // 3 bytes
const std::string grin = utf8_char(0x1F600); // 4 bytes

// The name becomes part of the test's name, so gtest needs it unique in the suite and made of
// letters, digits and underscores.
struct StatsCase {
    const char* name;
    std::string text;
    // Brace values are lines, words, characters: "one two\nthree\n" gives 2, 3 and 7 + 1 + 5 + 1 =
    // 14, line feeds included.
    TextStats stats;
};

// Test names are enough in gtest's messages.
void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }

class Stats : public ::testing::TestWithParam<StatsCase> {};

TEST_P(Stats, CountsLinesWordsCharacters) { EXPECT_EQ(text_stats(GetParam().text), GetParam().stats); }

// A final line feed ends its line and opens no new one, so "\n" is 1 line and "\n\n" is 2, while
// the empty text still has 1. In "\xE2\x82 x" the two bytes of the cut-off sequence count one each
// and form a word: 2 + space + x = 4 characters, 2 words.
INSTANTIATE_TEST_SUITE_P(
    Texts, Stats,
    ::testing::Values(
        StatsCase{"empty", "", {1, 0, 0}}, StatsCase{"one_char", "a", {1, 1, 1}},
        StatsCase{"example", "one two\nthree\n", {2, 3, 14}},
        StatsCase{"two_line_feeds", "\n\n", {2, 0, 2}}, StatsCase{"one_line_feed", "\n", {1, 0, 1}},
        StatsCase{"no_final_feed", "a\nb", {2, 2, 3}},
        StatsCase{"ascii_spaces", " a\t\tb\vc\fd\re ", {1, 5, 12}},
        StatsCase{"multibyte_chars", e_acute + euro + grin, {1, 1, 3}},
        // Unicode white space separates words; a zero-width space does not.
        StatsCase{"no_break_space", "a" + utf8_char(0xA0) + "b", {1, 2, 3}},
        StatsCase{"next_line", "a" + utf8_char(0x85) + "b", {1, 2, 3}},
        StatsCase{"ideographic_space", "a" + utf8_char(0x3000) + "b", {1, 2, 3}},
        StatsCase{"em_space_and_line_separator",
                  "a" + utf8_char(0x2003) + "b" + utf8_char(0x2028) + "c",
                  {1, 3, 5}},
        StatsCase{"narrow_nbsp", "a" + utf8_char(0x202F) + "b" + utf8_char(0x205F) + "c", {1, 3, 5}},
        StatsCase{"zero_width_space", "a" + utf8_char(0x200B) + "b", {1, 1, 3}},
        StatsCase{"ogham_space", utf8_char(0x1680) + "x", {1, 1, 2}},
        // A byte that starts no character is one character (U+FFFD), as the editor counts it.
        StatsCase{"stray_continuation", "a\x80" "b", {1, 1, 3}},
        StatsCase{"stray_after_space", "a \x80", {1, 2, 3}},
        StatsCase{"truncated_sequence", "\xE2\x82 x", {1, 2, 4}},
        StatsCase{"stray_in_long_text", std::string(40, 'a') + "\x80 " + std::string(40, 'b'), {1, 2, 82}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reference: ICU walks the characters and says which are white space.
TextStats reference_stats(const std::string& text) {
    TextStats stats{1, 0, 0};
    std::size_t feeds = 0;
    // Starting as if after a space lets a character at the very start open a word.
    bool after_space = true;
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        UChar32 c;
        // U8_NEXT moves i past the character it reads, which is why the loop header has no
        // increment.
        U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        const bool space = u_isUWhiteSpace(c);
        // A word is counted at its first character, when a space or the start comes before it; "a
        // b" adds 1 at a and 1 at b.
        stats.words += !space && after_space;
        after_space = space;
        ++stats.characters;
        feeds += c == '\n';
    }
    // "a\nb" has one feed and 2 lines; "a\nb\n" has two feeds and also 2 lines. The empty check
    // must come first because back() needs a character.
    stats.lines = (!text.empty() && text.back() == '\n') ? feeds : feeds + 1;
    return stats;
}

// All parts are whole characters, so the reference is not asked about broken bytes: U8_NEXT can
// step over a cut-off sequence as one unit, where the cases above count its bytes singly. The
// 13-byte part shifts what follows it to other block offsets.
TEST(Stats, AgreesWithReferenceAcrossBlocks) {
    // White space of one to three bytes lands on every offset of the 16-byte blocks.
    const std::vector<std::string> parts = {"a",
                                            "bc",
                                            " ",
                                            "\t",
                                            "\n",
                                            "\r",
                                            e_acute,
                                            euro,
                                            grin,
                                            utf8_char(0xA0),
                                            utf8_char(0x85),
                                            utf8_char(0x3000),
                                            utf8_char(0x2028),
                                            utf8_char(0x1680),
                                            utf8_char(0x200B),
                                            utf8_char(0xE000),
                                            std::string(13, 'x')};
    // The fixed seed makes a failing round repeat. The standard fixes this generator's numbers,
    // and plain % keeps the chosen parts the same with any library, which a distribution object
    // would not.
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // From 0 to 49 parts, so the empty text comes up too.
        const std::size_t count = random() % 50;
        for (std::size_t i = 0; i < count; ++i) text += parts[random() % parts.size()];
        ASSERT_EQ(text_stats(text), reference_stats(text)) << "round " << round << ": " << text;
    }
}

// The offset counts bytes from 0, while line and column both count from 1 and the column counts
// characters.
struct PositionCase {
    const char* name;
    std::string text;
    std::size_t offset;
    LineCol position;
};

// Test names are enough in gtest's messages.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class CursorLineCol : public ::testing::TestWithParam<PositionCase> {};

TEST_P(CursorLineCol, CountsLineFeedsAndCharacters) {
    EXPECT_EQ(cursor_line_col(GetParam().text, GetParam().offset), GetParam().position);
}

const std::string sample = "a" + e_acute + "\n" + euro + grin + "b\n";
// Offsets: a 0, é 1-2, LF 3, € 4-6, 😀 7-10, b 11, LF 12, end 13.

INSTANTIATE_TEST_SUITE_P(Offsets, CursorLineCol,
                         ::testing::Values(PositionCase{"start", sample, 0, {1, 1}},
                                           PositionCase{"after_one_byte_char", sample, 1, {1, 2}},
                                           PositionCase{"inside_two_byte_char", sample, 2, {1, 1}},
                                           PositionCase{"before_line_feed", sample, 3, {1, 3}},
                                           PositionCase{"just_after_line_feed", sample, 4, {2, 1}},
                                           PositionCase{"inside_three_byte_char", sample, 6, {1, 1}},
                                           PositionCase{"after_three_byte_char", sample, 7, {2, 2}},
                                           PositionCase{"inside_four_byte_char", sample, 10, {1, 1}},
                                           PositionCase{"after_four_byte_char", sample, 11, {2, 3}},
                                           PositionCase{"end", sample, 13, {3, 1}},
                                           PositionCase{"past_end_clamped", sample, 1000, {3, 1}},
                                           PositionCase{"empty_text", "", 5, {1, 1}},
                                           PositionCase{"cr_is_a_character", "a\r\nb", 2, {1, 3}},
                                           PositionCase{"at_stray_byte", "a\x80" "b", 1, {1, 2}},
                                           PositionCase{"after_stray_byte", "a\x80" "b", 2, {1, 3}},
                                           PositionCase{"inside_truncated", "\xE2\x82" "b", 1, {1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The editor reports its cursor as a character index and the status bar shows the column of
// that index's byte offset: the two must count alike, stray bytes included.
TEST(CursorLineCol, ColumnFollowsTheEditorsCharacterIndex) {
    // None of the texts has a line feed, so the line stays 1 throughout. The second has 5
    // characters: two single bytes, a, the four-byte one and the last byte. The third puts its
    // stray byte behind 70 plain ones.
    for (const std::string& text : std::vector<std::string>{"a\x80" "b\xFF\xFEz", "\xE2\x82" "a\xF0\x9F\x98\x80\xC3", std::string(70, 'x') + "\x80y"}) {
        const std::size_t chars = vantrel::utf8::count_chars(text);
        // The index runs up to and including the count, because the cursor can also stand after
        // the last character.
        for (std::size_t index = 0; index <= chars; ++index) {
            const std::size_t offset = vantrel::utf8::char_to_byte(text, index);
            EXPECT_EQ(cursor_line_col(text, offset), (LineCol{1, index + 1})) << "index " << index;
        }
        EXPECT_EQ(text_stats(text).characters, chars);
    }
}

TEST(LineStartOffset, FindsLineStarts) {
    const std::string text = "ab\ncd\n\nef";
    const std::size_t expected[][2] = {{0, 0}, {1, 0}, {2, 3}, {3, 6}, {4, 7}, {5, 9}, {99, 9}};
    for (const auto& e : expected) EXPECT_EQ(line_start_offset(text, e[0]), e[1]) << "line " << e[0];
    EXPECT_EQ(line_start_offset("", 3), 0u);
    EXPECT_EQ(line_start_offset("abc\n", 2), 4u);
}

// A width of 0 gives empty lines; the end string follows the last line too.
std::string lines_of(std::size_t count, std::size_t width, const std::string& end = "\n") {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += std::string(width, 'x') + end;
    return s;
}

struct PagesCase {
    const char* name;
    std::string text;
    std::size_t pages;
};

// Test names are enough in gtest's messages.
void PrintTo(const PagesCase& c, std::ostream* os) { *os << c.name; }

class Pages : public ::testing::TestWithParam<PagesCase> {};

TEST_P(Pages, Fits60RowsOf80) { EXPECT_EQ(estimate_pages(GetParam().text), GetParam().pages); }

// 60 rows of 80 hold 4800 characters, so 4801 in one line need a 61st row and a second page. If
// the CR of a CR LF end counted, each 80-character line would take two rows and 60 lines would
// fill two pages.
INSTANTIATE_TEST_SUITE_P(
    Texts, Pages,
    ::testing::Values(PagesCase{"empty", "", 1}, PagesCase{"full_page", lines_of(60, 80), 1},
                      PagesCase{"one_line_more", lines_of(61, 80), 2},
                      PagesCase{"long_line", std::string(4801, 'x'), 2},
                      PagesCase{"long_line_fits", std::string(4800, 'x'), 1},
                      PagesCase{"empty_lines_take_a_row", lines_of(61, 0), 2},
                      PagesCase{"cr_before_lf_not_counted", lines_of(60, 80, "\r\n"), 1},
                      PagesCase{"lone_cr_counted", std::string(4800, 'x') + "\r", 2},
                      PagesCase{"characters_not_bytes",
                                [] {
                                    // 4800 characters in 9600 bytes: counting bytes would give 120
                                    // rows and two pages.
                                    std::string s;
                                    for (int i = 0; i < 4800; ++i) s += "\xC3\xA9";
                                    return s;
                                }(),
                                1},
                      PagesCase{"no_final_feed", lines_of(60, 80) + "x", 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel::notes
