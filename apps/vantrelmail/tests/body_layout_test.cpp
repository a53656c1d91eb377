// The reading pane's body layout: rows of words for a width, blank lines, quotes, words wider than
// the pane, the rows in view, and the cache that lays out again only when something changed.
#include "app/body_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vantrel::mail;

namespace {

// Every byte 10 wide; the pane 100 wide; rows 16 high and 3 apart; a blank line 6.
const BodySpacing spacing{.width = 100, .word_gap = 4, .row_gap = 3, .line_height = 16, .blank_height = 6};
// Counts bytes and not characters, which keeps the expected numbers easy to work out for the plain
// ASCII texts used here.
float width_of(std::string_view word) { return 10.0f * static_cast<float>(word.size()); }
// A word wider than the pane wraps within itself: 25 bytes are 250 wide, which takes 3 lines, so
// 48 high.
float wrapped_height(std::string_view word) { return 16.0f * std::ceil(width_of(word) / 100.0f); }

// Measuring and laying out are separate steps, so widths once measured can serve again for another
// pane width.
BodyLayout lay_out(std::string_view body) {
    const auto widths = measure_body_words(body, width_of);
    return layout_body(body, widths, spacing, wrapped_height);
}

struct Row {
    std::string text;
    float top, height;
    bool quote = false, blank = false;
    bool operator==(const Row&) const = default;
};
// GoogleTest uses this to print the rows when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{\"" << r.text << "\" " << r.top << "+" << r.height << (r.quote ? " quote" : "")
              << (r.blank ? " blank" : "") << "}";
}

std::vector<Row> rows_of(std::string_view body) {
    std::vector<Row> out;
    // A layout row holds only offsets into the body, so the text is cut out here to make the
    // tables readable.
    for (const auto& r : lay_out(body).rows)
        out.push_back({std::string(body.substr(r.begin, r.end - r.begin)), r.top, r.height, r.quote, r.blank});
    return out;
}

TEST(BodyLayout, RowsAsThePaneFlowsTheWords) {
    // Two words of four letters take 40 + 4 + 40 = 84; a third would reach 128, so it starts a row
    // at 16 + 3 = 19. Blank lines follow the same sum with a height of 6: 19 + 6 + 3 = 28, then 28
    // + 6 + 3 = 37. The total height ends with the last row and has no gap after it.
    struct Case {
        const char* name;
        std::string body;
        std::vector<Row> rows;
        float height;
    } cases[] = {
        {"three words fit one row", "aaa bbb ccc", {{"aaa bbb ccc", 0, 16}}, 16},
        {"the third word starts a row", "aaaa bbbb cccc", {{"aaaa bbbb", 0, 16}, {"cccc", 19, 16}}, 35},
        {"blank lines are gaps", "a\n\n  \nb", {{"a", 0, 16}, {"", 19, 6, false, true}, {"", 28, 6, false, true}, {"b", 37, 16}}, 53},
        {"a quoted line", "> hi\nno", {{"> hi", 0, 16, true}, {"no", 19, 16}}, 35},
        {"a word wider than the pane has a row of its own", "x " + std::string(25, 'w') + " y",
         {{"x", 0, 16}, {std::string(25, 'w'), 19, 48}, {"y", 70, 16}}, 86},
        {"CR LF ends and a final line feed", "a\r\nb\r\n", {{"a", 0, 16}, {"b", 19, 16}}, 35},
        {"double spaces keep their empty words", "aa  bb", {{"aa  bb", 0, 16}}, 16},
        {"nothing", "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows_of(c.body), c.rows);
        EXPECT_FLOAT_EQ(lay_out(c.body).height, c.height);
    }
}

TEST(BodyLayout, RowsInViewAreTheOnesThatMeetTheBand) {
    std::string body;
    for (int i = 0; i < 10; ++i) body += "w\n"; // rows at 0, 19, 38, … each 16 high
    const auto layout = lay_out(body);
    // The second index is one past the last row. The band 20 to 40 meets the rows at 19 and 38,
    // giving 1 to 3. The band 16.5 to 18.5 falls into the gap after row 0, so both indexes are 1
    // and the range is empty.
    struct Case {
        float top, bottom;
        std::size_t first, last;
    } cases[] = {{20, 40, 1, 3}, {0, 0, 0, 1}, {16.5f, 18.5f, 1, 1}, {-50, 1000, 0, 10}, {500, 600, 10, 10}};
    for (const auto& c : cases) {
        const auto [first, last] = rows_in_view(layout, c.top, c.bottom);
        EXPECT_EQ(first, c.first) << c.top << ".." << c.bottom;
        EXPECT_EQ(last, c.last) << c.top << ".." << c.bottom;
    }
}

TEST(BodyLayout, TheCacheLaysOutAgainOnlyWhenTheTextTheFontOrTheWidthChanges) {
    BodyLayoutCache cache;
    int measured = 0;
    auto counting_width = [&](std::string_view w) {
        ++measured;
        return width_of(w);
    };
    // Only the addresses matter: they tell the cache one font from another.
    int font_a = 0, font_b = 0;
    auto get = [&](std::string_view body, const void* font, float width) {
        BodySpacing s = spacing;
        s.width = width;
        return cache.get(body, font, 13, s, counting_width, wrapped_height).rows.size();
    };
    EXPECT_EQ(get("aaaa bbbb cccc", &font_a, 100), 2u);
    EXPECT_EQ(measured, 3);
    EXPECT_EQ(get("aaaa bbbb cccc", &font_a, 100), 2u);
    EXPECT_EQ(cache.layouts, 1u) << "nothing changed";
    // At 200 all three words fit one row, as 40 + 4 + 40 + 4 + 40 = 128.
    EXPECT_EQ(get("aaaa bbbb cccc", &font_a, 200), 1u);
    EXPECT_EQ(cache.layouts, 2u) << "a new width";
    EXPECT_EQ(measured, 3) << "the words keep their widths";
    EXPECT_EQ(get("aaaa bbbb cccc dddd", &font_a, 200), 1u);
    EXPECT_EQ(cache.layouts, 3u) << "another text";
    // All four words of the new text are measured, 3 + 4 = 7, even those the old text had too.
    EXPECT_EQ(measured, 7);
    EXPECT_EQ(get("aaaa bbbb cccc dddd", &font_b, 200), 1u);
    EXPECT_EQ(cache.layouts, 4u) << "another font";
    // Another font makes the old widths useless, so the four words are measured again: 7 + 4 = 11.
    EXPECT_EQ(measured, 11);
}

} // namespace
