// The one-pass scan of file bytes: UTF-8 validity, carriage returns and line starts, fed in
// pieces of every size, against plain references.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unicode/ustring.h>

#include "vantrel/utf8.hpp"
#include "vantrel/utf8_scan.hpp"

namespace vantrel::utf8 {
namespace {

using namespace std::string_literals;

// Checks the scanner against independent answers: ICU for validity, a byte loop for line starts
// and a string search for carriage returns. The Scan tests go through scan_in_pieces, which keeps
// the call order of one Scan: feed for the pieces in order, finish with the whole buffer, then the
// results. The Validity cases call is_valid on whole texts instead. Random texts run with
// vector_unit on and off, and both runs must match the same references.
bool reference_valid(const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no destination buffer ICU only measures, so well-formed non-empty text ends in a buffer
    // overflow status. That is why the next line looks for the two bad-character codes instead of
    // asking for success.
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

std::vector<std::size_t> reference_starts(const std::string& bytes) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A newline in the last byte opens no line: "a\nb" gives 0 and 2, but "a\n" gives only 0.
        if (bytes[i] == '\n' && i + 1 < bytes.size()) starts.push_back(i + 1);
    }
    return starts;
}

// The results of one finished Scan as plain values, because the Scan itself ends with
// scan_in_pieces. The starts are byte offsets into the whole text, not into a piece.
struct Scanned {
    bool valid;
    bool carriage;
    std::vector<std::size_t> starts;
};

// The piece size must be above zero, or the loop never advances. Empty bytes feed nothing and go
// straight to finish.
Scanned scan_in_pieces(const std::string& bytes, std::size_t piece, bool vector_unit = true) {
    Scan scan(true, bytes.size(), vector_unit);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2.
        scan.feed(data + at, std::min(piece, bytes.size() - at));
    }
    // Takes the start and size of the whole buffer, not of the last piece. A text that stops
    // inside a character can be judged only once its end is known, so the results are read after
    // this call.
    scan.finish(data, bytes.size());
    return {scan.valid_utf8(), scan.has_carriage_return(), scan.take_line_starts()};
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ValidityCase {
    const char* name;
    std::string bytes;
    bool valid;
};

// Test names are enough in gtest's messages.
void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.name; }

class Validity : public ::testing::TestWithParam<ValidityCase> {};

// Each case sits at every offset of a 64-byte window, so it crosses every block edge.
TEST_P(Validity, AtEveryOffset) {
    const ValidityCase& c = GetParam();
    // The padding also moves the text across the size where is_valid changes method: a four-byte
    // case without a tail is walked at pad 59 (63 bytes) and goes through Scan at pad 60 (64
    // bytes).
    for (std::size_t pad = 0; pad < 64; ++pad) {
        // No tail starts with a continuation byte, so none can complete a cut sequence and make a
        // bad case valid. The empty tail leaves the case at the very end of the text.
        for (const std::string tail : {"", "x", "\xC3\xA9"}) {
            const std::string bytes = std::string(pad, 'a') + c.bytes + tail;
            EXPECT_EQ(is_valid(bytes), c.valid) << "pad " << pad;
        }
    }
}

// Several cases sit in pairs on both sides of a limit: E0 9F BF would be U+07FF, which fits in two
// bytes, while E0 A0 80 is U+0800, the first to need three. The nul case needs the s suffix, since
// a plain literal would stop at the zero byte and give an empty string.
INSTANTIATE_TEST_SUITE_P(Sequences, Validity,
                         ::testing::Values(ValidityCase{"ascii", "abc", true},
                                           ValidityCase{"nul", "\0"s, true},
                                           ValidityCase{"two_byte", "\xC3\xA9", true},
                                           ValidityCase{"three_byte", "\xE2\x82\xAC", true},
                                           ValidityCase{"four_byte", "\xF0\x9F\x98\x80", true},
                                           ValidityCase{"largest", "\xF4\x8F\xBF\xBF", true},
                                           ValidityCase{"noncharacter", "\xEF\xBF\xBF", true},
                                           ValidityCase{"lone_continuation", "\x80", false},
                                           ValidityCase{"two_continuations", "\xC3\xA9\xA9", false},
                                           ValidityCase{"overlong_two", "\xC1\xBF", false},
                                           ValidityCase{"overlong_c0", "\xC0\x80", false},
                                           ValidityCase{"overlong_three", "\xE0\x9F\xBF", false},
                                           ValidityCase{"smallest_three", "\xE0\xA0\x80", true},
                                           ValidityCase{"overlong_four", "\xF0\x8F\xBF\xBF", false},
                                           ValidityCase{"smallest_four", "\xF0\x90\x80\x80", true},
                                           ValidityCase{"surrogate_low_end", "\xED\xA0\x80", false},
                                           ValidityCase{"surrogate_high_end", "\xED\xBF\xBF", false},
                                           ValidityCase{"before_surrogates", "\xED\x9F\xBF", true},
                                           ValidityCase{"past_largest", "\xF4\x90\x80\x80", false},
                                           ValidityCase{"f5_lead", "\xF5\x80\x80\x80", false},
                                           ValidityCase{"ff_byte", "\xFF", false},
                                           ValidityCase{"cut_two", "\xC3", false},
                                           ValidityCase{"cut_three", "\xE2\x82", false},
                                           ValidityCase{"cut_four", "\xF0\x9F\x98", false},
                                           ValidityCase{"lead_then_ascii",
                                                        "\xE2"
                                                        "a\x82",
                                                        false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scan, AgreesWithReferenceOnRandomBytes) {
    // Pieces of valid characters mixed with stray bytes, fed in pieces of many sizes.
    const std::vector<std::string> parts = {"a",        "\n",           "\r",
                                            "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                            "\x80",     "\xC3",         "\xE2\x82",
                                            "\xF0\x9F", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                            "\xC0\x80", "\xE0\x80\x80", std::string(20, 'b')};
    // The fixed seed makes a failing round number repeatable.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const std::size_t count = random() % 60;
        // Mostly valid texts, so that one bad part is often the only fault.
        const bool clean = round % 2 == 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t pick = random() % parts.size();
            // Relies on the order of parts: indexes 0 to 5 and the last one are well-formed, the
            // rest are not. A skipped pick adds nothing, so clean texts have fewer parts than
            // count. A new part must go on the right side of index 6.
            if (clean && pick >= 6 && pick != parts.size() - 1) continue;
            bytes += parts[pick];
        }
        // This also hits clean rounds, such as round 6. The new byte may be a newline, a carriage
        // return or even the old value, so the expected results are computed from the final bytes.
        // The empty check prevents a modulo by zero.
        if (round % 3 == 0 && !bytes.empty())
            bytes[random() % bytes.size()] = static_cast<char>(random());
        // From 1 to 100, never zero. Size 1 splits every multi-byte character, and a large size
        // can take the whole text in one feed.
        const std::size_t piece = 1 + random() % 100;
        for (const bool vector_unit : {true, false}) {
            const Scanned got = scan_in_pieces(bytes, piece, vector_unit);
            ASSERT_EQ(got.valid, reference_valid(bytes))
                << "round " << round << " piece " << piece << " vector " << vector_unit;
            ASSERT_EQ(got.carriage, bytes.find('\r') != std::string::npos) << "round " << round;
            ASSERT_EQ(got.starts, reference_starts(bytes)) << "round " << round;
        }
    }
}

TEST(Scan, LineStartsAtTheEdges) {
    EXPECT_EQ(scan_in_pieces("", 7).starts, (std::vector<std::size_t>{0}));
    EXPECT_EQ(scan_in_pieces("\n", 7).starts, (std::vector<std::size_t>{0}));
    // In pieces of one byte each newline ends its piece, but only the one that ends the text opens
    // no line.
    EXPECT_EQ(scan_in_pieces("\n\n", 1).starts, (std::vector<std::size_t>{0, 1}));
    // The first newline is byte 31, the last of the first piece, so the next line starts with the
    // second piece. The final newline, byte 64, is alone in the third piece and adds no start.
    const std::string block_edge = std::string(31, 'a') + "\n" + std::string(32, 'b') + "\n";
    EXPECT_EQ(scan_in_pieces(block_edge, 32).starts, (std::vector<std::size_t>{0, 32}));
}

} // namespace
} // namespace vantrel::utf8
