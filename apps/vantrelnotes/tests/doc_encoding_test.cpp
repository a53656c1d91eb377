// Detection, decoding and encoding of file bytes, and the Windows-1252 table.
#include <gtest/gtest.h>

#include <string>

#include "doc/text_encoding.hpp"
#include "support/encode_helpers.hpp"

namespace vantrel::notes {
namespace {

using namespace std::string_literals;
using testing::utf8_char;

// One file and what decoding it must give. `crlf` is expected as soon as one CR LF pair occurs,
// even among plain line feeds; `lossless` is false where a byte or unit could not be kept in the
// text.
struct DetectCase {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::string text;
    bool crlf;
    bool lossless;
};

// Test names are enough in gtest's messages.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detection, FindsEncodingTextAndLineEnds) {
    const DetectCase& c = GetParam();
    // The second argument asks for the original bytes, yet they are expected back only where
    // decoding lost something.
    const DecodedText decoded = decode_file_bytes(c.bytes, true);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.crlf, c.crlf);
    EXPECT_EQ(decoded.lossless, c.lossless);
    // The kept bytes are the file's, untouched.
    EXPECT_EQ(decoded.original.has_value(), !c.lossless);
    // Guards the access, so that a missing value fails the check above instead of reading an empty
    // optional.
    if (decoded.original) {
        EXPECT_EQ(*decoded.original, c.bytes);
    }
}

// These take two, three, four and three bytes in UTF-8, so the cases cover the multi-byte lengths.
// U+FFFD is what decoding puts in place of a lone surrogate.
const std::string e_acute = utf8_char(0xE9);
const std::string euro = utf8_char(0x20AC);
const std::string grin = utf8_char(0x1F600);
const std::string fffd = utf8_char(0xFFFD);

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// 20 units, of which `odd_zeros` have a zero high byte and `even_zeros` a zero low byte.
std::string unit_sample(int odd_zeros, int even_zeros) {
    std::string s;
    for (int i = 0; i < 20; ++i) {
        // Low byte first, as in little-endian text. The units with a zero low byte come first,
        // then those with a zero high byte, and the rest are "xy". So (6, 0) gives six units that
        // read as "x" and fourteen that read as U+7978.
        const char low = i < even_zeros ? '\0' : 'x';
        const char high = (i >= even_zeros && i < even_zeros + odd_zeros) ? '\0' : 'y';
        s += low;
        s += high;
    }
    return s;
}

// Literals with nul bytes carry the `s` suffix, since a plain literal would end at the first nul.
// Some are split in two because a hex escape swallows the hex digits after it: "\xBF" directly
// followed by "abc" would be one escape. Where bytes after a UTF-8 mark are invalid, the whole
// file is read as ANSI and the mark turns into three characters. "\r\r\n" shows that line ends are
// replaced in one pass: the CR LF it leaves behind is not replaced again.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Detection,
    ::testing::Values(
        DetectCase{"empty", "", TextEncoding::Utf8, "", false, true},
        DetectCase{"ascii", "abc", TextEncoding::Utf8, "abc", false, true},
        DetectCase{"utf8", "caf" + e_acute + euro, TextEncoding::Utf8, "caf" + e_acute + euro, false,
                   true},
        DetectCase{"utf8_with_nul_bytes", "a\0b"s, TextEncoding::Utf8, "a\0b"s, false, true},
        DetectCase{"utf8_bom",
                   "\xEF\xBB\xBF"
                   "abc",
                   TextEncoding::Utf8Bom, "abc", false, true},
        DetectCase{"utf8_bom_only", "\xEF\xBB\xBF", TextEncoding::Utf8Bom, "", false, true},
        DetectCase{"bom_then_invalid_is_ansi", "\xEF\xBB\xBF\xFF", TextEncoding::Ansi,
                   utf8_char(0xEF) + utf8_char(0xBB) + utf8_char(0xBF) + utf8_char(0xFF), false, true},
        DetectCase{"invalid_utf8_is_ansi", "caf\xE9", TextEncoding::Ansi, "caf" + e_acute, false, true},
        DetectCase{"overlong_is_ansi", "\xC0\xAF", TextEncoding::Ansi, utf8_char(0xC0) + utf8_char(0xAF),
                   false, true},
        DetectCase{"encoded_surrogate_is_ansi", "\xED\xA0\x80", TextEncoding::Ansi,
                   utf8_char(0xED) + utf8_char(0xA0) + utf8_char(0x20AC), false, true},
        DetectCase{"truncated_utf8_is_ansi", "a\xE2\x82", TextEncoding::Ansi,
                   "a" + utf8_char(0xE2) + utf8_char(0x201A), false, true},
        DetectCase{"ff_fe_alone", "\xFF\xFE", TextEncoding::Utf16Le, "", false, true},
        DetectCase{"ff_fe_odd_byte_dropped",
                   "\xFF\xFE"
                   "A",
                   TextEncoding::Utf16Le, "", false, false},
        DetectCase{"utf16le_bom",
                   "\xFF\xFE"
                   "A\0\xE9\0"s,
                   TextEncoding::Utf16Le, "A" + e_acute, false, true},
        DetectCase{"utf16be_bom", "\xFE\xFF\0A\x20\xAC"s, TextEncoding::Utf16Be, "A" + euro, false,
                   true},
        DetectCase{"utf16le_surrogate_pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, TextEncoding::Utf16Le, grin,
                   false, true},
        DetectCase{"utf16le_lone_high_surrogate",
                   "\xFF\xFE\x3D\xD8"
                   "A\0"s,
                   TextEncoding::Utf16Le, fffd + "A", false, false},
        DetectCase{"utf16be_lone_low_surrogate", "\xFE\xFF\xDE\x00\0A"s, TextEncoding::Utf16Be,
                   fffd + "A", false, false},
        DetectCase{"utf16le_no_bom", "A\0B\0"s, TextEncoding::Utf16Le, "AB", false, true},
        DetectCase{"utf16be_no_bom", "\0A\0B"s, TextEncoding::Utf16Be, "AB", false, true},
        DetectCase{"three_bytes_never_utf16", "A\0B"s, TextEncoding::Utf8, "A\0B"s, false, true},
        DetectCase{"odd_length_never_utf16", "A\0B\0C"s, TextEncoding::Utf8, "A\0B\0C"s, false, true},
        // 30 % zero high bytes is enough; 25 % is not.
        DetectCase{"heuristic_30_percent", unit_sample(6, 0), TextEncoding::Utf16Le,
                   std::string(6, 'x') + repeat(utf8_char(0x7978), 14), false, true},
        DetectCase{"heuristic_25_percent", unit_sample(5, 0), TextEncoding::Utf8, unit_sample(5, 0),
                   false, true},
        // One zero low byte in 20 units is 5 %: too many for little-endian.
        DetectCase{"heuristic_5_percent_other_side", unit_sample(6, 1), TextEncoding::Utf8,
                   unit_sample(6, 1), false, true},
        DetectCase{"crlf", "a\r\nb\r\n", TextEncoding::Utf8, "a\nb\n", true, true},
        DetectCase{"lone_cr_stays", "a\rb", TextEncoding::Utf8, "a\rb", false, true},
        DetectCase{"cr_cr_lf_one_pass", "\r\r\n", TextEncoding::Utf8, "\r\n", true, true},
        DetectCase{"mixed_line_ends", "a\r\nb\nc", TextEncoding::Utf8, "a\nb\nc", true, true},
        DetectCase{"utf8_bom_mixed",
                   "\xEF\xBB\xBF"
                   "a\r\nb\n",
                   TextEncoding::Utf8Bom, "a\nb\n", true, true},
        DetectCase{"mixed_leading_lf", "\na\r\n", TextEncoding::Utf8, "\na\n", true, true},
        DetectCase{"utf16le_crlf",
                   "\xFF\xFE"
                   "a\0\r\0\n\0"s,
                   TextEncoding::Utf16Le, "a\n", true, true},
        DetectCase{"ansi_crlf", "\xE9\r\n", TextEncoding::Ansi, e_acute + "\n", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A UTF-16 file as bytes, the byte order to read it in, and the bytes expected after writing it in
// the target order and line-end style.
struct UnitsCase {
    const char* name;
    std::string file;
    // Passed in by the caller; the first case has no mark that could tell.
    bool from_big_endian;
    TextEncoding target;
    bool crlf;
    std::string saved;
};

// Works on the 16-bit units without going through text, so lone surrogates and an odd last byte
// survive, where decoding would replace or drop them. A mark is written whether or not the file
// had one. In "mixed_to_crlf", LF, CR LF, CR becomes CR LF, CR LF, CR: an existing pair is not
// doubled and a lone CR stays.
TEST(ReencodeUtf16Units, KeepsDamageAndFollowsTheStyle) {
    const UnitsCase cases[] = {
        {"mark_added", "a\0b\0"s, false, TextEncoding::Utf16Le, false, "\xFF\xFE"
                                                                       "a\0b\0"s},
        {"mark_kept", "\xFE\xFF\0a"s, true, TextEncoding::Utf16Be, false, "\xFE\xFF\0a"s},
        {"lone_high_surrogate_stays", "\xFF\xFE\x3D\xD8"
                                      "A\0"s,
         false, TextEncoding::Utf16Le, false, "\xFF\xFE\x3D\xD8"
                                              "A\0"s},
        {"swapped_byte_order", "\xFF\xFE\x3D\xD8\x3D\xD8\x00\xDE"s, false, TextEncoding::Utf16Be, false,
         "\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00"s},
        {"odd_last_byte_stays", "\xFF\xFE"
                                "A\0!"s,
         false, TextEncoding::Utf16Le, false, "\xFF\xFE"
                                              "A\0!"s},
        {"mark_and_odd_byte_only", "\xFF\xFE!"s, false, TextEncoding::Utf16Le, true, "\xFF\xFE!"s},
        {"mixed_to_crlf", "\xFF\xFE\n\0\r\0\n\0\r\0"s, false, TextEncoding::Utf16Le, true,
         "\xFF\xFE\r\0\n\0\r\0\n\0\r\0"s},
        {"crlf_to_lf_one_pass", "\xFF\xFE\r\0\r\0\n\0"s, false, TextEncoding::Utf16Le, false,
         "\xFF\xFE\r\0\n\0"s},
    };
    for (const UnitsCase& c : cases) {
        // The name is added to the message because all cases share one test.
        EXPECT_EQ(reencode_utf16_units(c.file, c.from_big_endian, c.target, c.crlf), c.saved) << c.name;
    }
}

// Where nothing was lost, writing the units again is the same as encoding the decoded text.
TEST(ReencodeUtf16Units, EqualsEncodingAWellFormedText) {
    // The third file holds CR CR LF. It decodes to CR LF, and with `crlf` set it expands back to
    // CR CR LF, so both ways must agree on this case too.
    const std::string files[] = {"\xFF\xFE"s, "\xFF\xFE\x3D\xD8\x00\xDE\r\0\n\0x\0\n\0"s,
                                 "\xFE\xFF\0a\0\r\0\r\0\n\x20\xAC"s, "a\0\n\0b\0\r\0\n\0"s};
    for (const std::string& file : files) {
        const DecodedText decoded = decode_file_bytes(file, false);
        // The comparison holds only for undamaged files; a lone surrogate would come out as U+FFFD
        // on one side and unchanged on the other.
        ASSERT_TRUE(decoded.lossless);
        for (const TextEncoding target : {TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
            for (const bool crlf : {false, true}) {
                // encode_text() writes line ends as they stand, so they are expanded beforehand.
                const auto encoded =
                    encode_text(target, crlf ? expand_line_ends(decoded.text) : decoded.text);
                EXPECT_EQ(reencode_utf16_units(file, decoded.encoding == TextEncoding::Utf16Be, target, crlf),
                          *encoded);
            }
        }
    }
}

TEST(Detection, LooksOnlyAtTheFirst4096Bytes) {
    // Plain text first, then UTF-16-looking bytes: the sample sees only the plain text.
    std::string bytes(4096, 'a');
    // The first of these pairs starts at byte 4096, just behind the sample.
    for (int i = 0; i < 100; ++i) bytes += "b\0"s;
    EXPECT_EQ(decode_file_bytes(bytes, false).encoding, TextEncoding::Utf8);
    std::string reversed;
    // 2048 pairs of two bytes fill the sample exactly, and every second byte in it is zero.
    for (int i = 0; i < 2048; ++i) reversed += "b\0"s;
    reversed += std::string(4096, 'a');
    EXPECT_EQ(decode_file_bytes(reversed, false).encoding, TextEncoding::Utf16Le);
}

TEST(CountZeroBytes, CountsEverySecondByte) {
    // Positions 0, 2 and 4 hold nul, nul and "b"; positions 1, 3 and 5 hold "a", nul and nul.
    // Either start therefore finds two.
    const std::string sample = "\0a\0\0b\0"s;
    EXPECT_EQ(count_zero_bytes(sample, 0), 2u);
    EXPECT_EQ(count_zero_bytes(sample, 1), 2u);
    // A start behind the end of an empty sample must count nothing rather than read past it.
    EXPECT_EQ(count_zero_bytes("", 1), 0u);
}

struct AnsiEdge {
    unsigned char byte;
    char32_t code_point;
};

void PrintTo(const AnsiEdge& e, std::ostream* os) {
    *os << "byte " << static_cast<int>(e.byte) << " U+" << std::hex
        << static_cast<unsigned>(e.code_point);
}

class AnsiTable : public ::testing::TestWithParam<AnsiEdge> {};

// Checks a byte and its character in both directions, so the decoding and encoding tables cannot
// disagree on it.
TEST_P(AnsiTable, MapsBothWays) {
    const AnsiEdge& e = GetParam();
    std::string decoded;
    decode_ansi(std::string(1, static_cast<char>(e.byte)), decoded);
    EXPECT_EQ(decoded, utf8_char(e.code_point));
    const auto encoded = encode_text(TextEncoding::Ansi, utf8_char(e.code_point));
    // Stops before the value is read, and prints the encoder's message.
    ASSERT_TRUE(encoded.has_value()) << encoded.error();
    EXPECT_EQ(*encoded, std::string(1, static_cast<char>(e.byte)));
}

// Windows-1252 differs from Latin-1 between 0x80 and 0x9F, so the cases sit at the borders of that
// block and inside it. The five bytes without an assigned character, 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, map to the code point of the same number, which lets them survive a round trip.
INSTANTIATE_TEST_SUITE_P(
    EdgeBytes, AnsiTable,
    ::testing::Values(AnsiEdge{0x00, 0x0000}, AnsiEdge{0x7F, 0x007F}, AnsiEdge{0x80, 0x20AC},
                      AnsiEdge{0x81, 0x0081}, AnsiEdge{0x83, 0x0192}, AnsiEdge{0x8D, 0x008D},
                      AnsiEdge{0x8E, 0x017D}, AnsiEdge{0x8F, 0x008F}, AnsiEdge{0x90, 0x0090},
                      AnsiEdge{0x91, 0x2018}, AnsiEdge{0x9D, 0x009D}, AnsiEdge{0x9E, 0x017E},
                      AnsiEdge{0x9F, 0x0178}, AnsiEdge{0xA0, 0x00A0}, AnsiEdge{0xFF, 0x00FF}));

TEST(AnsiTable, EveryByteSurvivesDecodeAndEncode) {
    std::string all;
    // The counter is an int because an unsigned char would wrap to 0 and never reach 256.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string decoded;
    decode_ansi(all, decoded);
    const auto encoded = encode_text(TextEncoding::Ansi, decoded);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, all);
}

// Decoding adds to the string it is given, so a caller that wants just the new text must start
// with an empty one.
TEST(AnsiTable, DecodeAppends) {
    std::string out = "x";
    decode_ansi("\x80", out);
    EXPECT_EQ(out, "x" + euro);
}

class AnsiRefuses : public ::testing::TestWithParam<char32_t> {};

TEST_P(AnsiRefuses, NamesTheCharacter) {
    const std::string c = utf8_char(GetParam());
    // Two characters here have no ANSI byte, the parameter and U+0101. The error must name the
    // first one.
    const auto encoded = encode_text(TextEncoding::Ansi, "ok " + c + " and " + utf8_char(0x0101));
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error(),
              "\"" + c + "\" can't be saved as ANSI. Choose File > Encoding > UTF-8 to keep it.");
}

// U+0080 and U+009F have no byte: 0x80 and 0x9F hold the euro sign and Y with diaeresis.
INSTANTIATE_TEST_SUITE_P(Characters, AnsiRefuses,
                         ::testing::Values(char32_t{0x0100}, char32_t{0x0080}, char32_t{0x009F},
                                           char32_t{0x20AD}, char32_t{0x1F600}));

struct EncodeCase {
    const char* name;
    TextEncoding encoding;
    std::string text;
    std::string bytes;
};

// Test names are enough in gtest's messages.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Encoding : public ::testing::TestWithParam<EncodeCase> {};

// Covers the way from text to bytes alone, including the mark at the front.
TEST_P(Encoding, WritesTheBytes) {
    const auto encoded = encode_text(GetParam().encoding, GetParam().text);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, GetParam().bytes);
}

// Empty text still gets its mark in the formats that have one. U+1F600 is the surrogate pair D83D
// DE00, so it is written 3D D8 00 DE in little-endian and D8 3D DE 00 in big-endian order.
INSTANTIATE_TEST_SUITE_P(
    Texts, Encoding,
    ::testing::Values(EncodeCase{"utf8", TextEncoding::Utf8, "a" + e_acute, "a\xC3\xA9"},
                      EncodeCase{"utf8_bom", TextEncoding::Utf8Bom, "a",
                                 "\xEF\xBB\xBF"
                                 "a"},
                      EncodeCase{"utf8_bom_empty", TextEncoding::Utf8Bom, "", "\xEF\xBB\xBF"},
                      EncodeCase{"utf16le_empty_has_mark", TextEncoding::Utf16Le, "", "\xFF\xFE"},
                      EncodeCase{"utf16le_pair", TextEncoding::Utf16Le, "A" + grin,
                                 "\xFF\xFE"
                                 "A\0\x3D\xD8\x00\xDE"s},
                      EncodeCase{"utf16be_pair", TextEncoding::Utf16Be, grin + "A",
                                 "\xFE\xFF\xD8\x3D\xDE\x00\0A"s},
                      EncodeCase{"ansi_euro", TextEncoding::Ansi, euro + e_acute, "\x80\xE9"}),
    [](const auto& info) { return std::string(info.param.name); });

// The Encoding menu uses these names as its labels, and the ANSI error text points the user to
// "UTF-8" there, so a change here has to be made in both.
TEST(DisplayName, NamesEveryEncoding) {
    EXPECT_EQ(display_name(TextEncoding::Utf8), "UTF-8");
    EXPECT_EQ(display_name(TextEncoding::Utf8Bom), "UTF-8 with BOM");
    EXPECT_EQ(display_name(TextEncoding::Utf16Le), "UTF-16 LE");
    EXPECT_EQ(display_name(TextEncoding::Utf16Be), "UTF-16 BE");
    EXPECT_EQ(display_name(TextEncoding::Ansi), "ANSI");
}

struct LineEndCase {
    std::string before;
    std::string after;
    // How many CR LF pairs were replaced, which is what normalise_line_ends() returns.
    std::size_t pairs;
};

TEST(LineEnds, NormaliseAndExpand) {
    const LineEndCase cases[] = {
        {"", "", 0},
        {"\r\n", "\n", 1},
        {"a\r\n\r\nb", "a\n\nb", 2},
        {"\r\r\n\r", "\r\n\r", 1},
        {"x\ry\n", "x\ry\n", 0},
        {std::string(40, 'a') + "\r\n" + std::string(40, 'b') + "\r\n",
         std::string(40, 'a') + "\n" + std::string(40, 'b') + "\n", 2},
    };
    for (const LineEndCase& c : cases) {
        std::string text = c.before;
        // The call changes `text` in place, so the count is checked before the text. "\r\r\n\r"
        // counts one pair although its result holds a CR LF again.
        EXPECT_EQ(normalise_line_ends(text), c.pairs) << c.before;
        EXPECT_EQ(text, c.after);
    }
    // Expanding puts a CR before each LF, even one that already follows a CR: "b\r\n" becomes
    // "b\r\r\n". Text that still has CR LF ends must therefore be normalised first.
    EXPECT_EQ(expand_line_ends("a\n\nb\r\n"), "a\r\n\r\nb\r\r\n");
    EXPECT_EQ(expand_line_ends(""), "");
}

} // namespace
} // namespace vantrel::notes
