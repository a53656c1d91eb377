// The editor's model without a window: character boundaries, layout, edits and undo.
#include "vantrel/text_edit_model.hpp"
#include "vantrel/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace vantrel::gui::text;
namespace utf8 = vantrel::utf8;
using namespace std::string_literals;

namespace {

// Checks the text editor's parts from the bottom up: UTF-8 boundaries, row layout, the edit model
// with its undo steps, and the gap buffer. Most tests compare two routes to one answer, such as an
// incremental layout with a fresh one or a gap buffer with a plain string. The layout does not get
// its text from itself: callers pass the current string with each query, so string and layout must
// change together. The model likewise edits the caller's string alongside its own copy, and sync()
// is how it learns of changes made elsewhere. Under the parameters built here an ordinary
// character is one unit wide, so widths can be read as column counts.
LayoutParams fixed(float wrap = std::numeric_limits<float>::infinity()) {
    LayoutParams p;
    p.wrap_width = wrap;
    return p;
}

// A row's range leaves out the LF or lone CR that ends it but keeps hanging spaces and the CR of a
// CR LF pair, so the joined rows need not add up to the text.
std::vector<std::string> rows_of(const TextLayout& l, const std::string& t) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < l.row_count(); ++r) {
        const Row rw = l.row(r);
        out.push_back(t.substr(rw.begin, rw.end - rw.begin));
    }
    return out;
}

struct BoundaryCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> starts;  // byte offset of every character, then the size
};

class Boundaries : public ::testing::TestWithParam<BoundaryCase> {};

// Checks the free functions and the layout against the same table, in both directions, so that
// neither can drift from the other. The index loop includes the end position, which is a valid
// cursor place although no character starts there.
TEST_P(Boundaries, IndexAndOffsetAgreeEverywhere) {
    const auto& c = GetParam();
    const std::size_t chars = c.starts.size() - 1;
    EXPECT_EQ(utf8::count_chars(c.text), chars);
    TextLayout l;
    l.reset(c.text, fixed());
    EXPECT_EQ(l.char_count(), chars);
    for (std::size_t i = 0; i <= chars; ++i) {
        EXPECT_EQ(utf8::char_to_byte(c.text, i), c.starts[i]) << "index " << i;
        EXPECT_EQ(l.offset_of_char(c.text, i), c.starts[i]) << "index " << i;
        EXPECT_EQ(utf8::byte_to_char(c.text, c.starts[i]), i);
        EXPECT_EQ(l.char_index_of(c.text, c.starts[i]), i);
        if (i < chars) {
            EXPECT_EQ(utf8::next_boundary(c.text, c.starts[i]), c.starts[i + 1]);
        }
        if (i > 0) {
            EXPECT_EQ(utf8::prev_boundary(c.text, c.starts[i]), c.starts[i - 1]);
        }
    }
    // k counts the boundaries at or before b once the increment has run, so starts[k - 1] is the
    // start of the character holding b. With starts 0, 1, 3, 6, byte 4 has k = 3 and floors to 3.
    // The first start is 0, so k is at least 1 when it is used.
    std::size_t k = 0;
    for (std::size_t b = 0; b <= c.text.size(); ++b) {
        const bool boundary = k < c.starts.size() && c.starts[k] == b;
        EXPECT_EQ(utf8::is_boundary(c.text, b), boundary) << "byte " << b;
        if (boundary) ++k;
        EXPECT_EQ(utf8::floor_boundary(c.text, b), c.starts[k - 1]) << "byte " << b;
    }
}

// An invalid byte counts as a character of its own, so no byte is lost or unreachable: E2 82
// without its third byte gives two characters, not one. The s suffix keeps the text after a NUL,
// where a plain literal would end. The literal after F0 is split because the letter a would
// otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Text, Boundaries,
    ::testing::Values(
        BoundaryCase{"ascii", "ab", {0, 1, 2}},
        BoundaryCase{"two_three_four_bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", {0, 1, 3, 6, 10, 11}},
        BoundaryCase{"nul", "a\0b"s, {0, 1, 2, 3}},
        BoundaryCase{"truncated_sequence", "\xE2\x82", {0, 1, 2}},
        BoundaryCase{"stray_continuation_before_char", "\x80\xE2\x82\xAC", {0, 1, 4}},
        BoundaryCase{"encoded_surrogate", "\xED\xA0\x80", {0, 1, 2, 3}},
        BoundaryCase{"overlong", "\xC0\xAF", {0, 1, 2}},
        BoundaryCase{"above_10ffff", "\xF4\x90\x80\x80", {0, 1, 2, 3, 4}},
        BoundaryCase{"lead_then_ascii", "\xF0" "a", {0, 1, 2}},
        BoundaryCase{"crlf_and_cr", "a\r\nb\rc", {0, 1, 2, 3, 4, 5, 6}},
        BoundaryCase{"empty", "", {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Decoding is lossy for bad input while the boundaries are not: the text keeps its bytes and only
// the code point reads as U+FFFD. Encoding a surrogate such as D800 gives the three bytes of
// U+FFFD as well, so encode() does not produce invalid UTF-8 from it.
TEST(Decode, InvalidBytesReadAsReplacementCharacter) {
    EXPECT_EQ(utf8::code_point_at("\xF0\x9F\x98\x80", 0), U'\U0001F600');
    EXPECT_EQ(utf8::code_point_at("\xFF", 0), U'\uFFFD');
    EXPECT_EQ(utf8::code_point_at("\xE2\x82", 0), U'\uFFFD');
    EXPECT_EQ(utf8::encode(U'\U0001F600'), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8::encode(0xD800), "\xEF\xBF\xBD");
}

struct WrapCase {
    const char* name;
    std::string text;
    float wrap;
    std::vector<std::string> rows;
};

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, Rows) {
    const auto& c = GetParam();
    TextLayout l;
    l.reset(c.text, fixed(c.wrap));
    EXPECT_EQ(rows_of(l, c.text), c.rows);
}

// No finite width exceeds infinity, so with this value only line breaks end a row.
constexpr float kNoWrap = std::numeric_limits<float>::infinity();
// Spaces at a wrap point stay on the row they follow, even past the edge. In the first case "aaa
// bbb" fills all 7 columns, the next space hangs as an eighth, and "ccc" opens the second row. A
// word wider than the row is cut at the width instead: ten letters at 4 give 4, 4 and 2.
INSTANTIATE_TEST_SUITE_P(
    Layout, Wrap,
    ::testing::Values(
        WrapCase{"at_spaces", "aaa bbb ccc", 7, {"aaa bbb ", "ccc"}},
        WrapCase{"spaces_hang_past_the_edge", "aaaa    b", 4, {"aaaa    ", "b"}},
        WrapCase{"long_word_is_cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        WrapCase{"unbounded_keeps_one_row", "aaa bbb ccc", kNoWrap, {"aaa bbb ccc"}},
        WrapCase{"line_feeds_end_rows", "a\n\nb", kNoWrap, {"a", "", "b"}},
        WrapCase{"empty_text_has_a_row", "", 3, {""}},
        // CR, LF and CR LF all end a row; the CR of a pair is a zero-width part of its row.
        WrapCase{"lone_crs_end_rows", "a\rb\rc", kNoWrap, {"a", "b", "c"}},
        WrapCase{"final_lone_cr_starts_a_row", "a\r", kNoWrap, {"a", ""}},
        WrapCase{"crlf_breaks_once", "a\r\nb", kNoWrap, {"a\r", "b"}},
        WrapCase{"cr_then_crlf", "a\r\r\nb", kNoWrap, {"a", "\r", "b"}},
        WrapCase{"mixed_breaks", "a\nb\rc\r\nd", kNoWrap, {"a", "b", "c\r", "d"}},
        WrapCase{"lone_cr_row_wraps", "aaa bbb\rc", 4, {"aaa ", "bbb", "c"}},
        WrapCase{"emoji_is_one_column", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2,
                 {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run without spaces can only be cut, so 1000 columns at width 100 make exactly 10 rows. The
// second reset reuses the same object and must leave nothing of the earlier rows.
TEST(Layout, LongLineWrapsOrNot) {
    const std::string line(1000, 'x');
    TextLayout l;
    l.reset(line, fixed(100));
    EXPECT_EQ(l.row_count(), 10u);
    l.reset(line, fixed());
    EXPECT_EQ(l.row_count(), 1u);
    EXPECT_FLOAT_EQ(l.max_width(), 1000.0f);
    // Positions inside a long row come from marks, not from the row's start.
    EXPECT_FLOAT_EQ(l.x_of(line, 777), 777.0f);
    EXPECT_EQ(l.offset_at_x(line, 0, 612.2f), 612u);
}

// Random edits laid out piece by piece must equal laying the whole text out again.
TEST(Layout, IncrementalEditsMatchAFreshLayout) {
    // The pieces are picked to join with their neighbours: a CR may meet an LF, and E2 82 or a
    // lone continuation byte may complete or break a character. An edit can therefore change
    // boundaries and rows just outside the replaced range.
    const std::vector<std::string> pieces = {"a", " ", "\n", "\r", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "\r\n",
                                             "word ", std::string(300, 'q'), "\xE2\x82", std::string(1100, 'w')};
    for (float wrap : {kNoWrap, 7.0f}) {
        // Seeding inside the loop gives both wrap widths the same sequence of edits and makes a
        // failing step repeatable.
        std::mt19937 rng(1234);
        std::string t = "start\nof the\ntext";
        TextLayout inc;
        inc.reset(t, fixed(wrap));
        std::size_t typing_at = 0;
        for (int step = 0; step < 200; ++step) {
            // Half of the edits continue where the last one ended, as typing does.
            const std::size_t a = rng() % 2 ? std::min(typing_at, t.size()) : rng() % (t.size() + 1);
            // Offsets and lengths are in bytes and may split a character. The length is at most 11
            // and is clipped so the range ends within the text.
            const std::size_t len = std::min<std::size_t>(rng() % 12, t.size() - a);
            std::string ins;
            for (unsigned k = rng() % 3; k > 0; --k) ins += pieces[rng() % pieces.size()];
            t.replace(a, len, ins);
            // The layout is told after the string has changed: it gets the new text, with the
            // removed length and the inserted length to map old positions to new ones.
            inc.replace(t, a, len, ins.size());
            typing_at = a + ins.size();
            TextLayout full;
            full.reset(t, fixed(wrap));
            // These checks are fatal because each step builds on the one before; after a first
            // mismatch later failures would say nothing new.
            ASSERT_TRUE(inc.consistent()) << "step " << step;
            ASSERT_TRUE(full.consistent());
            ASSERT_EQ(inc.row_count(), full.row_count()) << "step " << step;
            ASSERT_EQ(inc.char_count(), full.char_count()) << "step " << step;
            ASSERT_EQ(inc.text_size(), t.size());
            ASSERT_EQ(rows_of(inc, t), rows_of(full, t)) << "step " << step;
            ASSERT_FLOAT_EQ(inc.max_width(), full.max_width());
            // Expected values by one walk over the text.
            std::size_t walked = 0, walked_chars = 0;
            // Sampling at random strides of 1 to 41 bytes keeps the walk cheap and also hits
            // offsets inside characters.
            for (std::size_t b = 0; b <= t.size(); b += 1 + rng() % 41) {
                while (walked < b) walked = utf8::next_boundary(t, walked), ++walked_chars;
                // An offset inside a character counts that character too: for a two-byte character
                // at 0, byte 1 makes the walk step to 2 with a count of 1, so the expected index
                // is 1.
                ASSERT_EQ(inc.char_index_of(t, b), walked_chars) << "step " << step << " byte " << b;
                ASSERT_EQ(inc.row_of(b), full.row_of(b));
                // Only a real boundary can make the trip back from index to the same byte, so
                // offsets inside a character are left out here.
                if (walked == b) {
                    ASSERT_EQ(inc.offset_of_char(t, walked_chars), b);
                    ASSERT_FLOAT_EQ(inc.x_of(t, b), full.x_of(t, b));
                }
            }
        }
    }
}

// ---- edit model ----

struct ModelFixture : ::testing::Test {
    // Plays the caller's string. Edits and undo take it as an argument and change it together with
    // the model, so a test that assigns to it directly is making an outside change.
    std::string text;
    EditModel m;
    // The first sync loads the text without recording an undo step, so undo cannot go back past
    // the opened text.
    void open(std::string t, float wrap = kNoWrap) {
        text = std::move(t);
        m.sync(text, fixed(wrap));
    }
};

// Both positions are byte offsets. The wrap width comes last with a default so that unwrapped
// cases can omit it.
struct MoveCase {
    const char* name;
    std::string text;
    std::size_t from;
    Move move;
    std::size_t to;
    float wrap = kNoWrap;
};

class Moves : public ModelFixture, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Moves, LandOnCharacterBoundaries) {
    const auto& c = GetParam();
    open(c.text, c.wrap);
    m.set_cursor_offset(c.from, false);
    // The last argument is the number of rows in a page, which matters to the page moves: from row
    // 0, PageDown lands on row 2, at byte 4 of "a\nb\nc\nd".
    m.move(c.move, false, 2);
    EXPECT_EQ(m.cursor(), c.to);
    EXPECT_FALSE(m.has_selection());
}

// Vertical moves keep the column: in "abc\nabc" offset 2 is column 2, the next row starts at 4,
// and the cursor lands on 6. With wrap 5, "aaaa bbbb" breaks at 5, so RowEnd stops at 4, before
// the hanging space; offset 5 already belongs to the next row. A CR LF pair is crossed in one
// step.
INSTANTIATE_TEST_SUITE_P(
    Model, Moves,
    ::testing::Values(
        MoveCase{"right_over_emoji", "\xF0\x9F\x98\x80" "b", 0, Move::Right, 4},
        MoveCase{"left_over_invalid_byte", "\xFF" "a", 1, Move::Left, 0},
        MoveCase{"right_over_crlf_pair", "a\r\nb", 1, Move::Right, 3},
        MoveCase{"left_over_crlf_pair", "a\r\nb", 3, Move::Left, 1},
        MoveCase{"right_over_lone_cr", "a\rb", 1, Move::Right, 2},
        MoveCase{"down_over_lone_cr", "abc\rabc", 2, Move::Down, 6},
        MoveCase{"row_end_stops_before_lone_cr", "ab\rcd", 0, Move::RowEnd, 2},
        MoveCase{"row_home_after_lone_cr", "ab\rcd", 4, Move::RowHome, 3},
        MoveCase{"word_right_to_word_end", "foo bar", 0, Move::WordRight, 3},
        MoveCase{"word_right_skips_space", "foo bar", 3, Move::WordRight, 7},
        MoveCase{"word_left_to_word_start", "foo bar", 7, Move::WordLeft, 4},
        MoveCase{"word_treats_accents_as_letters", "\xC3\xA9t\xC3\xA9 x", 0, Move::WordRight, 5},
        MoveCase{"row_end_stops_before_cr", "ab\r\ncd", 0, Move::RowEnd, 2},
        MoveCase{"row_home", "ab\ncd", 4, Move::RowHome, 3},
        MoveCase{"down_keeps_column", "abc\nabc", 2, Move::Down, 6},
        MoveCase{"down_to_shorter_row", "abc\na", 3, Move::Down, 5},
        MoveCase{"up_on_first_row_goes_home", "abc\nabc", 2, Move::Up, 0},
        MoveCase{"down_on_last_row_goes_to_end", "abc\nabc", 5, Move::Down, 7},
        MoveCase{"down_within_wrapped_row", "aaaa bbbb", 1, Move::Down, 6, 5.0f},
        MoveCase{"wrapped_row_end_stays_on_row", "aaaa bbbb", 1, Move::RowEnd, 4, 5.0f},
        MoveCase{"page_down_moves_page_rows", "a\nb\nc\nd", 0, Move::PageDown, 4},
        MoveCase{"text_end", "a\nb\nc", 0, Move::TextEnd, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A selection collapses to the edge in the direction of the move rather than stepping from the
// cursor. Left from 1..4 gives 1, not 3, and with the cursor at the low end Right gives 4, not 2.
TEST_F(ModelFixture, LeftRightCollapseASelection) {
    open("hello");
    m.set_selection_chars(1, 4);
    m.move(Move::Left, false);
    EXPECT_EQ(m.cursor(), 1u);
    m.set_selection_chars(4, 1);
    m.move(Move::Right, false);
    EXPECT_EQ(m.cursor(), 4u);
}

TEST_F(ModelFixture, EditsLeaveTrickyBytesAroundThemAlone) {
    const std::string tricky = "\xF0\x9F\x98\x80\0\xFF\r\nx\ry\xE2\x82"s;
    open(tricky + "|" + tricky);
    m.set_cursor_offset(tricky.size() + 1, false);  // after the bar
    ASSERT_TRUE(m.backspace(text, false, 0.0));
    ASSERT_TRUE(m.insert_text(text, "\xC3\xA9", 0.0, true));
    EXPECT_EQ(text, tricky + "\xC3\xA9" + tricky);
    EXPECT_EQ(m.text(), text);
    m.move(Move::Right, false);  // over the emoji
    m.move(Move::Right, false);  // over NUL
    // The accented letter adds 2 bytes, the emoji 4 and the NUL 1, which places the cursor 7 bytes
    // past the first tricky run.
    EXPECT_EQ(m.cursor(), tricky.size() + 2 + 5);
}

TEST_F(ModelFixture, DeletingBetweenBytesKeepsTheCursorOnABoundary) {
    // Removing the 'a' joins E2 and 82 AC into one character.
    open("\xE2" "a\x82\xAC");
    m.set_cursor_offset(2, false);
    ASSERT_TRUE(m.backspace(text, false, 0.0));
    EXPECT_EQ(text, "\xE2\x82\xAC");
    // Taking out the 'a' would leave the cursor at byte 1, which is now inside the joined
    // character, so it moves back to that character's start.
    EXPECT_EQ(m.cursor(), 0u);
    EXPECT_EQ(m.cursor_char(), 0u);
}

// The time argument decides grouping: inserts 0.1 apart merge into one step, while the gap from
// 0.2 to 5.0 starts another. Four inserts thus take two undos, and the third undo finds nothing
// and returns false.
TEST_F(ModelFixture, TypedRunsUndoAsOneStep) {
    open("x");
    m.set_cursor_offset(1, false);
    for (double t : {0.0, 0.1, 0.2}) m.insert_text(text, "a", t, true);
    m.insert_text(text, "b", 5.0, true);  // after a pause: a step of its own
    EXPECT_EQ(text, "xaaab");
    ASSERT_TRUE(m.undo(text));
    EXPECT_EQ(text, "xaaa");
    ASSERT_TRUE(m.undo(text));
    EXPECT_EQ(text, "x");
    EXPECT_EQ(m.cursor(), 1u);
    EXPECT_FALSE(m.undo(text));
    ASSERT_TRUE(m.redo(text));
    ASSERT_TRUE(m.redo(text));
    EXPECT_EQ(text, "xaaab");
    EXPECT_EQ(m.cursor(), 5u);
}

TEST_F(ModelFixture, BackspaceRunUndoesAsOneStepAndAMoveBreaksIt) {
    open("abcdef");
    m.set_cursor_offset(6, false);
    m.backspace(text, false, 0.0);
    m.backspace(text, false, 0.1);
    // The next backspace comes only 0.1 later, soon enough to join the run, so it is this move
    // alone that makes it a step of its own.
    m.move(Move::Left, false);
    m.backspace(text, false, 0.2);
    EXPECT_EQ(text, "abd");
    m.undo(text);
    EXPECT_EQ(text, "abcd");
    m.undo(text);
    EXPECT_EQ(text, "abcdef");
    EXPECT_EQ(m.cursor(), 6u);
}

// Replacing the selection and the typing that follows form one step. Undo has to restore the
// selection 6..11 as well as the text, so that the user is back where the first key was pressed.
TEST_F(ModelFixture, TypingOverASelectionUndoesInOneStep) {
    open("hello world");
    m.set_selection_chars(6, 11);
    m.insert_text(text, "t", 0.0, true);
    m.insert_text(text, "o", 0.1, true);
    EXPECT_EQ(text, "hello to");
    m.undo(text);
    EXPECT_EQ(text, "hello world");
    EXPECT_EQ(m.selection(), (std::pair<std::size_t, std::size_t>{6, 11}));
}

// Redo steps describe edits to the text as it was after the undo; once "b" is typed they no longer
// fit, so they are dropped.
TEST_F(ModelFixture, NewEditClearsRedo) {
    open("");
    m.insert_text(text, "a", 0.0, false);
    m.undo(text);
    EXPECT_EQ(m.redo_depth(), 1u);
    m.insert_text(text, "b", 0.0, false);
    EXPECT_EQ(m.redo_depth(), 0u);
    EXPECT_FALSE(m.redo(text));
}

struct OutsideCase {
    const char* name;
    std::string before, after;
    std::size_t cursor_before, cursor_after;
};

class OutsideChange : public ModelFixture, public ::testing::WithParamInterface<OutsideCase> {};

// The model finds the changed middle of the text and maps the cursor across it, then records the
// change so that undo can reverse it.
TEST_P(OutsideChange, IsNoticedAndKeepsAValidCursor) {
    const auto& c = GetParam();
    open(c.before);
    m.set_cursor_offset(c.cursor_before, false);
    text = c.after;
    EXPECT_TRUE(m.sync(text, fixed()));
    EXPECT_EQ(m.cursor(), c.cursor_after);
    EXPECT_EQ(m.layout().char_count(), utf8::count_chars(text));
    EXPECT_EQ(m.layout().text_size(), text.size());
    EXPECT_TRUE(m.layout().consistent());
    // The outside change is an undo step: undoing it brings the old text back.
    ASSERT_TRUE(m.undo(text));
    EXPECT_EQ(text, c.before);
    // Undo changed the string and the model together, so the next sync finds them equal and adds
    // no step.
    EXPECT_FALSE(m.sync(text, fixed()));
}

// A cursor before the changed part stays, one after it shifts by the size difference, and one
// inside it goes to the end of the new part. From "abcdef" to "aZf" the ends a and f are common,
// so offset 3 falls within the replaced "bcde" and ends up after Z, at 2.
INSTANTIATE_TEST_SUITE_P(
    Model, OutsideChange,
    ::testing::Values(
        OutsideCase{"insert_before_cursor_shifts_it", "abc", "XXabc", 2, 4},
        OutsideCase{"insert_after_cursor_keeps_it", "abc", "abcXX", 2, 2},
        OutsideCase{"replace_around_cursor_puts_it_after", "abcdef", "aZf", 3, 2},
        OutsideCase{"same_size_replacement", "aa\nbb", "aa\ncc", 0, 0},
        OutsideCase{"shrink_below_cursor", "abcdef", "ab", 6, 2},
        OutsideCase{"cursor_lands_inside_new_character", "ab", "a\xC3\xA9", 2, 3},
        OutsideCase{"cleared", "abc\ndef", "", 5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With a version, the caller's own changes are noticed by the bump (or a new size), not by
// comparing the text: a same-size change under the same version is taken as no change.
TEST_F(ModelFixture, VersionStandsForTheComparison) {
    text = "abc";
    EXPECT_FALSE(m.sync(text, fixed(), 1));
    text = "abcd";  // a new size is always a change
    EXPECT_TRUE(m.sync(text, fixed(), 1));
    text = "xbcd";
    EXPECT_FALSE(m.sync(text, fixed(), 1));  // the caller did not say
    text = "xycd";
    EXPECT_TRUE(m.sync(text, fixed(), 2));
    // The two steps are "abc" to "abcd" and "abcd" to "xycd"; the first sync and the unannounced
    // change added none.
    EXPECT_EQ(m.undo_depth(), 2u);
    ASSERT_TRUE(m.undo(text));
    EXPECT_EQ(text, "abcd");  // the unannounced change was never seen: undo returns to what was
    EXPECT_FALSE(m.sync(text, fixed()));  // without a version the text is compared
    text = "abce";
    EXPECT_TRUE(m.sync(text, fixed()));
}

// Positions here are bytes. Byte 8 is the space after the two-byte letter, whereas character 8
// would be the first letter of "three".
TEST_F(ModelFixture, SelectWordAtAndSelectedText) {
    open("one tw\xC3\xB6 three");
    m.select_word_at(5);
    EXPECT_EQ(m.selected_text(), "tw\xC3\xB6");
    m.select_word_at(8);  // just after the word: still that word
    EXPECT_EQ(m.selected_text(), "tw\xC3\xB6");
    m.select_all();
    EXPECT_EQ(m.selected_text(), text);
}

TEST_F(ModelFixture, SelectionCharsArePlacedOnBoundaries) {
    open("a\xF0\x9F\x98\x80" "b\r\nc");
    m.set_selection_chars(1, 3);
    // Character indexes become byte offsets: the emoji fills bytes 1 to 4 and b is byte 5, so
    // index 3, the CR, is byte 6.
    EXPECT_EQ(m.selection(), (std::pair<std::size_t, std::size_t>{1, 6}));
    m.set_selection_chars(4, 4);  // between CR and LF: before the pair
    EXPECT_EQ(m.cursor(), 6u);
    m.set_selection_chars(0, 99);  // past the end: the end
    EXPECT_EQ(m.cursor(), text.size());
}

struct GapEdit {
    std::size_t pos, len;
    std::string insert;
};

struct GapCase {
    const char* name;
    std::optional<std::string> assigned;  // none: a fresh GapText that was never assigned
    std::vector<GapEdit> edits;
};

class Gap : public ::testing::TestWithParam<GapCase> {};

// Every edit leaves the gap buffer equal to the same edits made to a plain string, including
// the empty ones (an empty view's data may be null).
TEST_P(Gap, MatchesAPlainString) {
    const auto& c = GetParam();
    GapText gap;
    std::string plain;
    // An absent value skips assign() altogether, which tests a different starting state from
    // assigning an empty string.
    if (c.assigned) {
        gap.assign(*c.assigned);
        plain = *c.assigned;
    }
    EXPECT_TRUE(gap.equals(plain));
    for (const GapEdit& e : c.edits) {
        // A default string_view has a null data pointer, while a view of an empty std::string does
        // not, so the empty case is built by hand.
        const std::string_view s = e.insert.empty() ? std::string_view() : std::string_view(e.insert);
        gap.replace(e.pos, e.len, s);
        plain.replace(e.pos, e.len, e.insert);
        // Sizes are checked first and fatally, because the comparisons below take their lengths
        // from them.
        ASSERT_EQ(gap.size(), plain.size());
        EXPECT_TRUE(gap.consistent());
        EXPECT_TRUE(gap.equals(plain));
        EXPECT_EQ(gap.substr(0, gap.size()), plain);
        // Equal texts agree over their whole length from either end, so both scans have to cross
        // the gap wherever the last edit left it.
        EXPECT_EQ(gap.common_prefix(plain), plain.size());
        EXPECT_EQ(gap.common_suffix(plain, plain.size()), plain.size());
    }
    EXPECT_TRUE(gap.equals(std::string_view()) == plain.empty());
}

// Edits apply in order, so later positions refer to the text already changed. In the growth case
// "ab" becomes 10002 bytes and then 15002, which makes 15002 the exact end for the append. The
// last edit removes 9000 bytes from offset 7, running through the y block and well into the x
// block.
INSTANTIATE_TEST_SUITE_P(
    Model, Gap,
    ::testing::Values(
        GapCase{"never_assigned_empty_insert", std::nullopt, {{0, 0, ""}}},
        GapCase{"never_assigned_insert", std::nullopt, {{0, 0, "abc"}, {3, 0, ""}, {1, 1, ""}}},
        GapCase{"empty_insert_everywhere", "hello", {{0, 0, ""}, {5, 0, ""}, {2, 0, ""}, {5, 0, ""}}},
        GapCase{"deletes_move_the_gap", "hello world", {{0, 1, ""}, {9, 1, ""}, {3, 2, ""}, {0, 6, ""}}},
        GapCase{"emptied_then_refilled", "abc", {{0, 3, ""}, {0, 0, ""}, {0, 0, "xyz"}}},
        GapCase{"growth_past_the_slack", "ab", {{1, 0, std::string(10000, 'x')}, {0, 0, std::string(5000, 'y')},
                                                {15002, 0, "end"}, {7, 9000, ""}}},
        GapCase{"empty_assign", "", {{0, 0, ""}, {0, 0, "a"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
