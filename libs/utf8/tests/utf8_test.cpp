// The one UTF-8 rule: decoding, counting, boundaries, cutting and repair agree on every text,
// well-formed or not.
#include "vantrel/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <random>
#include <string>
#include <vector>

namespace vantrel::utf8 {
namespace {

using namespace std::string_literals;

// Holds the library's functions to one another, and to fixed tables and ICU. The yardstick is a
// walk with decode_at that advances by each decoded length: its steps set the character count, the
// boundaries and the repaired text that the other functions must give. Tables pin chosen texts,
// full loops cover the code points, and seeded random texts cover the combinations. In the
// expected strings, fffd stands for each byte that is not part of a well-formed character.
const std::string fffd = "\xEF\xBF\xBD";

// The field chars counts every ill-formed byte as one character. Since repaired equals text
// exactly when text is well-formed, the test derives the expected validity from the two and needs
// no flag.
struct TextCase {
    const char* name;
    std::string text;
    std::size_t chars;
    std::string repaired;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class Texts : public ::testing::TestWithParam<TextCase> {};

// Counting, decoding step by step and repairing see the same characters.
TEST_P(Texts, CountDecodeAndRepairAgree) {
    const TextCase& c = GetParam();
    EXPECT_EQ(count_chars(c.text), c.chars);
    // Long enough to take the vector path as well.
    EXPECT_EQ(count_chars(c.text + std::string(100, 'x')), c.chars + 100);
    // Here the case ends the text, so a cut sequence meets the end instead of an x. The sum is
    // exact because an x can neither complete a sequence nor be taken into one.
    EXPECT_EQ(count_chars(std::string(100, 'x') + c.text), c.chars + 100);
    std::size_t steps = 0;
    std::string re_encoded;
    for (std::size_t p = 0; p < c.text.size(); ++steps) {
        const Decoded d = decode_at(c.text, p);
        // An ill-formed byte has to decode to U+FFFD with length 1 for this to match repair: E2 82
        // 41 takes three steps and gives two replacements and an A.
        append(re_encoded, d.code_point);
        p += d.length;
    }
    EXPECT_EQ(steps, c.chars);
    EXPECT_EQ(re_encoded, c.repaired);
    EXPECT_EQ(repair(c.text), c.repaired);
    // A genuine U+FFFD in the text is well-formed and stays as it is, so replacement_itself counts
    // as valid.
    EXPECT_EQ(is_valid(c.text), c.repaired == c.text);
    // At the end of the text the two conversions must be inverses, also when it holds stray bytes.
    EXPECT_EQ(byte_to_char(c.text, c.text.size()), c.chars);
    EXPECT_EQ(char_to_byte(c.text, c.chars), c.text.size());
}

// In latin1_name, E9 is a three-byte lead but a space follows, so it counts alone: 3 letters, 1
// bad byte, a space, 1 bad byte and 4 for ".txt" make 10.
INSTANTIATE_TEST_SUITE_P(
    Rule, Texts,
    ::testing::Values(
        TextCase{"empty", "", 0, ""},
        TextCase{"ascii", "abc", 3, "abc"},
        TextCase{"nul", "a\0b"s, 3, "a\0b"s},
        TextCase{"two_three_four", "caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 6, "caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // The case that the editor's cursor and the status bar once counted differently.
        TextCase{"stray_continuation", "a\x80" "b", 3, "a" + fffd + "b"},
        TextCase{"ff_between", "a\xFF" "b", 3, "a" + fffd + "b"},
        TextCase{"latin1_name", "caf\xE9 \xFF.txt", 10, "caf" + fffd + " " + fffd + ".txt"},
        TextCase{"encoded_surrogate", "\xED\xA0\x80", 3, fffd + fffd + fffd},
        TextCase{"truncated_three", "\xE2\x82", 2, fffd + fffd},
        TextCase{"truncated_then_ascii", "\xE2\x82" "A", 3, fffd + fffd + "A"},
        TextCase{"overlong", "\xC0\xAF", 2, fffd + fffd},
        TextCase{"past_10ffff", "\xF4\x90\x80\x80", 4, fffd + fffd + fffd + fffd},
        TextCase{"replacement_itself", fffd, 1, fffd},
        TextCase{"two_bad_bytes", "bad \xFF\xFE name", 11, "bad " + fffd + fffd + " name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encode, SurrogatesAndValuesPastTheRangeBecomeReplacement) {
    EXPECT_EQ(encode(U'a'), "a");
    // Two bytes: 0xE9 >> 6 is 3, giving C3, and the low six bits are 0x29, giving A9.
    EXPECT_EQ(encode(0xE9), "\xC3\xA9");
    EXPECT_EQ(encode(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(encode(U'\U0001F600'), "\xF0\x9F\x98\x80");
    EXPECT_EQ(encode(0x10FFFF), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(encode(0xD800), fffd);
    EXPECT_EQ(encode(0x110000), fffd);
}

TEST(Decode, EveryScalarValueRoundTrips) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // encode turns surrogates into U+FFFD, so they could not come back as themselves.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string bytes = encode(cp);
        const Decoded d = decode_at(bytes, 0);
        // ASSERT stops at the first mismatch, where EXPECT could print over a million.
        ASSERT_EQ(d.code_point, cp);
        ASSERT_EQ(d.length, bytes.size());
        ASSERT_FALSE(d.ill_formed());
    }
}

TEST(CutAtBytes, NeverSplitsACharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string cut;
    };
    // In the mail case 5 letters and three 3-byte characters fill 14 bytes. Byte 15 falls inside
    // the fourth, so the cut moves back to 14. When even the first character is too long, the
    // result is empty.
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xF0\x9F\x98\x80!", 3, ""},
        {"mail-\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 15, "mail-\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
        // A stray byte is a character of its own: cutting just after it keeps it.
        {"a\x80" "bc", 2, "a\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_at_bytes(c.text, c.max), c.cut) << c.text << " at " << c.max;
}

TEST(WhiteSpace, IsUnicodesWhiteSpaceProperty) {
    // Surrogates are included, since the check takes a bare number and nothing is encoded.
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(utf8::is_white_space(c), bool(u_isUWhiteSpace(static_cast<UChar32>(c)))) << std::hex << std::uint32_t(c);
}

TEST(WhiteSpace, TrimTakesItFromBothEndsOnly) {
    struct Case {
        std::string_view text, trimmed;
    };
    // The space inside "a b" must survive, as only the first and last other characters set the
    // ends. The cut sequence E2 80 is also how U+2003 begins, but without its third byte it must
    // be kept.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"\u00a0\u3000a b\u2003\u2029", "a b"},
        {"x", "x"},
        {" \x80 ", "\x80"},          // a stray byte is no white space
        {"\xe2\x80 ", "\xe2\x80"}, // nor a cut sequence
        {"\u200b x", "\u200b x"},    // zero width space is not White_Space
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Utf16Length, CountsUnitsOfWellFormedTextOnly) {
    struct Case {
        std::string text;
        // An optional keeps the 0 units of an empty text apart from the missing answer for an
        // ill-formed one.
        std::optional<std::size_t> units;
    };
    // Units do not follow bytes: U+00E9 takes two bytes and U+4E2D three, yet each is one unit.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\u00E9\u4E2D", 2},
        {"\U0001F600", 2}, // outside the basic plane: a surrogate pair
        {"\xFF", std::nullopt},
        {"\xC0\xAF", std::nullopt},     // overlong
        {"\xED\xA0\x80", std::nullopt}, // surrogate
        {"\xE4\xB8", std::nullopt},     // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

// Random bytes: the vector count equals the walk, every boundary is where decoding steps.
TEST(Rule, HoldsOnRandomBytes) {
    // Neighbouring parts can join: C3 followed by 80 is a valid character. So what is well-formed
    // is read from the finished text, not from the parts. The run of 40 helps texts reach the 64
    // bytes at which count_chars changes method.
    const std::vector<std::string> parts = {"a", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xC3",
                                            "\xE2\x82", "\xED\xA0\x80", "\xFF", std::string(40, 'b')};
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t count = random() % 40;
        for (std::size_t i = 0; i < count; ++i) text += parts[random() % parts.size()];
        // The extra slot is for the end of the text, which is a boundary although no character
        // starts there.
        std::vector<bool> starts(text.size() + 1, false);
        std::size_t steps = 0;
        for (std::size_t p = 0; p < text.size(); ++steps) {
            starts[p] = true;
            p += decode_at(text, p).length;
        }
        starts[text.size()] = true;
        ASSERT_EQ(count_chars(text), steps) << "round " << round;
        for (std::size_t b = 0; b <= text.size(); ++b) {
            ASSERT_EQ(is_boundary(text, b), starts[b]) << "round " << round << " byte " << b;
            ASSERT_TRUE(is_boundary(text, floor_boundary(text, b)));
            // The cut is a prefix of the text, so comparing sizes is enough.
            ASSERT_EQ(cut_at_bytes(text, b).size(), floor_boundary(text, b));
        }
        ASSERT_TRUE(is_valid(repair(text)));
        // Repair changes the size but not the count: a lone E2 82 grows from 2 bytes to 6 and is
        // still 2 characters.
        ASSERT_EQ(count_chars(repair(text)), steps);
    }
}

} // namespace
} // namespace vantrel::utf8
