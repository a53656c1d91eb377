// The large-file line index against a plain walk over the text, whole and fed in pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "doc/line_index.hpp"

namespace vantrel::notes {
namespace {

// 0, then the offset after every line feed that is not the text's last byte.
std::vector<std::size_t> walked_starts(const std::string& text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
    }
    return starts;
}

std::string lines_of(std::size_t count, std::size_t length, bool final_feed) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += std::string(length + i % 5, static_cast<char>('a' + i % 26));
        if (i + 1 < count || final_feed) text += '\n';
    }
    return text;
}

struct IndexCase {
    const char* name;
    std::string text;
};

class Index : public ::testing::TestWithParam<IndexCase> {};

TEST_P(Index, MatchesAWalkWholeAndInPieces) {
    const std::string& text = GetParam().text;
    const auto expected = walked_starts(text);
    const LineIndex whole = LineIndex::build(text);
    EXPECT_EQ(whole.size(), expected.size());
    EXPECT_EQ(whole.starts(text), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto [begin, end] = whole.line(text, i);
        ASSERT_EQ(begin, expected[i]);
        ASSERT_EQ(end, i + 1 < expected.size() ? expected[i + 1] - 1 : text.size() - (text.ends_with('\n') ? 1 : 0));
    }
    // Pieces of every size around the vector block and the stride.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{31}, std::size_t{33}, std::size_t{4096}}) {
        LineIndex::Builder builder;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            builder.feed(reinterpret_cast<const unsigned char*>(text.data()) + at, std::min(piece, text.size() - at));
        }
        const LineIndex fed = builder.finish();
        ASSERT_EQ(fed.size(), expected.size()) << "pieces of " << piece;
        ASSERT_EQ(fed.starts(text), expected) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Index,
    ::testing::Values(IndexCase{"empty", ""}, IndexCase{"one_line", "abc"}, IndexCase{"final_feed_only", "\n"},
                      IndexCase{"empty_lines", "\n\n\nabc"},
                      // Exactly a stride of lines with and without the final feed: the kept
                      // start after the last feed would be past the text.
                      IndexCase{"stride_with_final_feed", lines_of(LineIndex::stride, 3, true)},
                      IndexCase{"stride_plus_one", lines_of(LineIndex::stride + 1, 3, false)},
                      IndexCase{"many_short_lines", lines_of(5000, 0, true)},
                      IndexCase{"many_lines", lines_of(3000, 40, false)},
                      IndexCase{"feeds_only", std::string(1000, '\n')},
                      IndexCase{"random", [] {
                                    std::mt19937 random(7);
                                    std::string s;
                                    for (int i = 0; i < 20000; ++i) s += "ab\n\r\xC3\xA9 x"[random() % 8];
                                    return s;
                                }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Index, KeepsOneStartAStride) {
    const std::string text = lines_of(64 * 1000, 10, true);
    const LineIndex index = LineIndex::build(text);
    EXPECT_EQ(index.size(), 64'000u);
    EXPECT_LE(index.memory_bytes(), 1001 * sizeof(std::size_t));
    // Lines past the end start at the end.
    EXPECT_EQ(index.start(text, index.size()), text.size());
}

} // namespace
} // namespace vantrel::notes
