// The text editor widget driven headless through the shell's harness: keys, mouse, clipboard,
// requests from outside between frames, and per-id state.
#include "vantrel/gui_harness.hpp"
#include "vantrel/utf8.hpp"
#include "vantrel/text_edit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vantrel::gui;
using namespace std::string_literals;

namespace {

struct EditorProgram : Program {
    std::vector<std::string> texts{"", ""};
    std::vector<ImGuiID> ids{text_edit_id("editor", 1), text_edit_id("editor", 2)};
    std::size_t shown = 0;
    bool wrap = true;
    TextEditOptions options;
    TextEditResponse last;
    bool changed_seen = false;
    float scroll_y = 0.0f;
    bool neighbours = false;  // a button before the editor and a toolkit text field after it
    int button_clicks = 0;
    char other[64] = "";
    std::function<void()> between;  // runs in the next logic step, outside the widget
    bool collapsed = false;         // the window is collapsed: the widget draws nothing

    void logic(Context&) override {
        if (between) {
            between();
            between = nullptr;
        }
    }
    void ui(Context& ctx) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::SetNextWindowCollapsed(collapsed);
        ImGui::Begin("main", nullptr, collapsed ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoDecoration);
        if (!collapsed) ImGui::BeginChild("area", ImVec2(0, 0), false, wrap ? 0 : ImGuiWindowFlags_HorizontalScrollbar);
        options.word_wrap = wrap;
        options.label = "##editor";
        if (neighbours && ImGui::Button("Before")) ++button_clicks;
        last = text_edit(ctx, ids[shown], texts[shown], options);
        changed_seen |= last.changed;
        scroll_y = ImGui::GetScrollY();
        if (neighbours) ImGui::InputText("##other", other, sizeof other);
        if (!collapsed) ImGui::EndChild();
        ImGui::End();
    }
};

struct WidgetTest : ::testing::Test {
    Harness h{std::make_unique<EditorProgram>()};
    EditorProgram& app = h.program_as<EditorProgram>();

    void open(std::string text, std::size_t which = 0) {
        app.texts[which] = std::move(text);
        app.shown = which;
        h.frames(2);
    }
    // A click near the widget's top left corner (a tall widget's centre may be out of view).
    void focus() {
        const auto* item = h.find("##editor");
        ASSERT_NE(item, nullptr);
        h.click_at(ImVec2(item->min_x + 6, item->min_y + 6));
    }
    void keys(std::initializer_list<std::pair<Key, Modifiers>> ks) {
        for (auto [k, m] : ks) h.press_key(k, m);
    }
    std::string& text() { return app.texts[app.shown]; }
};

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl = Modifiers::control();
constexpr Modifiers kShift{.shift = true};

struct RoundTripCase {
    const char* name;
    std::string text;
    std::vector<std::pair<Key, Modifiers>> moves;
    std::string expected;
    std::size_t cursor;  // character index after typing
};

class RoundTrip : public WidgetTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Focus, cursor moves and an edit elsewhere leave every other byte as it was.
TEST_P(RoundTrip, KeepsBytesOutsideTheEdit) {
    const auto& c = GetParam();
    open(c.text);
    focus();
    for (auto [k, m] : c.moves) h.press_key(k, m);
    h.type_text("X");
    EXPECT_EQ(text(), c.expected);
    ASSERT_TRUE(app.last.cursor.has_value());
    EXPECT_EQ(*app.last.cursor, c.cursor);
    EXPECT_EQ(app.last.cursor_offset, vantrel::utf8::char_to_byte(text(), c.cursor));
    EXPECT_TRUE(app.changed_seen);
}

INSTANTIATE_TEST_SUITE_P(
    Text, RoundTrip,
    ::testing::Values(
        RoundTripCase{"emoji", "a\xF0\x9F\x98\x80" "b", {{Key::Home, kCtrl}, {Key::Right, kNone}, {Key::Right, kNone}},
                      "a\xF0\x9F\x98\x80Xb", 3},
        RoundTripCase{"nul_bytes", "a\0b\0c"s, {{Key::End, kCtrl}, {Key::Left, kNone}}, "a\0b\0Xc"s, 5},
        RoundTripCase{"invalid_utf8", "\xFF\xFE" "z\xE2\x82", {{Key::Home, kCtrl}, {Key::Right, kNone}},
                      "\xFFX\xFE" "z\xE2\x82", 2},
        RoundTripCase{"crlf_line_end", "ab\r\ncd", {{Key::Home, kCtrl}, {Key::End, kNone}}, "abX\r\ncd", 3},
        // A lone CR ends a row as LF and CR LF do; its byte stays.
        RoundTripCase{"lone_cr_ends_a_row", "one\r\ntwo\rthree",
                      {{Key::Home, kCtrl}, {Key::Down, kNone}, {Key::End, kNone}}, "one\r\ntwoX\rthree", 9},
        RoundTripCase{"row_after_a_lone_cr", "one\r\ntwo\rthree",
                      {{Key::Home, kCtrl}, {Key::Down, kNone}, {Key::Down, kNone}, {Key::End, kNone}},
                      "one\r\ntwo\rthreeX", 15},
        RoundTripCase{"up_from_second_line", "abc\r\nabc", {{Key::End, kCtrl}, {Key::Up, kNone}}, "abcX\r\nabc", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetTest, NoCursorBeforeItIsPlaced) {
    open("text");
    EXPECT_FALSE(app.last.cursor.has_value());
    EXPECT_FALSE(text_edit_cursor(app.ids[0]).has_value());
    h.type_text("ignored");  // not focused: nothing typed
    EXPECT_EQ(text(), "text");
    EXPECT_FALSE(app.last.changed);
}

TEST_F(WidgetTest, EachIdKeepsItsCursorAndSelection) {
    app.texts[1] = "second text";
    open("first text", 0);
    focus();
    keys({{Key::Home, kCtrl}, {Key::Right, kNone}, {Key::Right, kNone}, {Key::Right, kShift}});
    EXPECT_EQ(app.last.selection, (std::pair<std::size_t, std::size_t>{2, 3}));

    app.shown = 1;
    h.frame();
    focus();
    keys({{Key::End, kCtrl}});
    EXPECT_EQ(app.last.cursor, 11u);

    app.shown = 0;
    h.frame();
    EXPECT_EQ(app.last.selection, (std::pair<std::size_t, std::size_t>{2, 3}));
    app.shown = 1;
    h.frame();
    EXPECT_EQ(app.last.cursor, 11u);
    EXPECT_EQ(app.texts[0], "first text");
    EXPECT_EQ(app.texts[1], "second text");

    // A closed id is dropped; the other stays.
    text_edit_forget(app.ids[0]);
    EXPECT_FALSE(text_edit_has_state(app.ids[0]));
    EXPECT_EQ(text_edit_cursor(app.ids[1]), 11u);
}

// While its window is collapsed the widget reports the cursor and selection it last had, with a
// byte offset that fits the string as it is now.
TEST_F(WidgetTest, CollapsedWindowReportsTheLastCursorAndSelection) {
    open("h\xC3\xA9llo");
    focus();
    keys({{Key::End, kNone}, {Key::Left, kShift}});
    app.collapsed = true;
    h.frames(2);
    EXPECT_EQ(app.last.cursor, 4u);
    EXPECT_EQ(app.last.cursor_offset, 5u);
    EXPECT_EQ(app.last.selection, (std::pair<std::size_t, std::size_t>{5, 4}));
    text() = "h\xC3\xA9";
    h.frame();
    EXPECT_EQ(app.last.cursor_offset, 3u);
    app.collapsed = false;
    h.frames(2);
    EXPECT_EQ(app.last.cursor, 2u);
    EXPECT_EQ(app.last.cursor_offset, 3u);
}

TEST_F(WidgetTest, CursorMovesScrollTheAreaAndEachIdKeepsItsScroll) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line\n";
    app.texts[1] = lines;
    open(lines, 0);
    focus();
    keys({{Key::End, kCtrl}});
    h.frame();
    const float bottom = app.scroll_y;
    EXPECT_GT(bottom, 1000.0f);

    app.shown = 1;
    h.frames(2);
    focus();
    keys({{Key::Home, kCtrl}});
    h.frame();
    EXPECT_EQ(app.scroll_y, 0.0f);

    app.shown = 0;
    h.frames(2);
    EXPECT_EQ(app.scroll_y, bottom);
    app.shown = 1;
    h.frames(2);
    EXPECT_EQ(app.scroll_y, 0.0f);
}

TEST_F(WidgetTest, OutsideCursorSelectionAndInsertWhileFocused) {
    open("hello");
    focus();
    app.between = [&] { text_edit_set_cursor(app.ids[0], 2); };
    h.frame();
    EXPECT_EQ(app.last.cursor, 2u);

    app.between = [&] { text_edit_set_selection(app.ids[0], 1, 4); };
    h.frame();
    EXPECT_EQ(app.last.selection, (std::pair<std::size_t, std::size_t>{1, 4}));
    h.type_text("Z");
    EXPECT_EQ(text(), "hZo");

    app.between = [&] { text_edit_insert_at_cursor(app.ids[0], text(), " \xF0\x9F\x98\x80 "); };
    h.frame();
    EXPECT_EQ(text(), "hZ \xF0\x9F\x98\x80 o");
    EXPECT_EQ(app.last.cursor, 5u);
    h.type_text("!");
    EXPECT_EQ(text(), "hZ \xF0\x9F\x98\x80 !o");

    // The string replaced from outside: the cursor keeps its place after the unchanged part.
    app.between = [&] { text() = ">>" + text(); };
    h.frame();
    EXPECT_EQ(app.last.cursor, 8u);
    h.type_text("?");
    EXPECT_EQ(text(), ">>hZ \xF0\x9F\x98\x80 !?o");
}

TEST_F(WidgetTest, InsertWithoutCursorGoesToTheEndAndFocuses) {
    open("abc\n");
    app.between = [&] { text_edit_insert_at_cursor(app.ids[0], text(), "12:00"); };
    h.frame();
    EXPECT_EQ(text(), "abc\n12:00");
    EXPECT_EQ(app.last.cursor, 9u);
    EXPECT_TRUE(app.last.has_focus);
    h.type_text("x");
    EXPECT_EQ(text(), "abc\n12:00x");
}

TEST_F(WidgetTest, WordWrapDecidesRowsOfALongLine) {
    std::string line;
    for (int i = 0; i < 100; ++i) line += "word ";
    const float pad = 2 * ImGui::GetStyle().FramePadding.y;

    app.wrap = false;
    open(line);
    const float row = app.last.max.y - app.last.min.y - pad;  // one row: nothing wraps
    EXPECT_GT(row, 5.0f);
    EXPECT_GT(app.last.max.x - app.last.min.x, 1000.0f);

    app.wrap = true;
    h.frames(2);
    EXPECT_GT((app.last.max.y - app.last.min.y - pad) / row, 5.0f);
    EXPECT_LE(app.last.max.x - app.last.min.x, 400.0f);
    EXPECT_EQ(text(), line);
}

TEST_F(WidgetTest, UndoAndRedoTypedRun) {
    open("start");
    focus();
    keys({{Key::End, kCtrl}});
    h.type_text(" more");
    EXPECT_EQ(text(), "start more");
    app.changed_seen = false;
    keys({{Key::Z, kCtrl}});
    EXPECT_EQ(text(), "start");
    EXPECT_TRUE(app.changed_seen);
    keys({{Key::Y, kCtrl}});
    EXPECT_EQ(text(), "start more");
    keys({{Key::Z, kCtrl}, {Key::Z, Modifiers::ctrl_shift()}});
    EXPECT_EQ(text(), "start more");
    EXPECT_EQ(app.last.cursor, 10u);
}

TEST_F(WidgetTest, CutCopyPasteThroughTheShellClipboard) {
    open("hello world");
    focus();
    keys({{Key::Home, kCtrl}, {Key::Right, Modifiers::ctrl_shift()}, {Key::X, kCtrl}});
    EXPECT_EQ(h.clipboard(), "hello");
    EXPECT_EQ(text(), " world");
    keys({{Key::End, kCtrl}, {Key::V, kCtrl}});
    EXPECT_EQ(text(), " worldhello");
    keys({{Key::A, kCtrl}, {Key::C, kCtrl}});
    EXPECT_EQ(h.clipboard(), " worldhello");
    EXPECT_EQ(text(), " worldhello");
    h.set_clipboard("\xF0\x9F\x98\x80\r\nline");
    keys({{Key::V, kCtrl}});  // replaces the selection
    EXPECT_EQ(text(), "\xF0\x9F\x98\x80\r\nline");
    // A clipboard without text leaves the selection as it is.
    h.set_clipboard("");
    app.changed_seen = false;
    keys({{Key::A, kCtrl}, {Key::V, kCtrl}, {Key::Insert, kShift}});
    EXPECT_EQ(text(), "\xF0\x9F\x98\x80\r\nline");
    EXPECT_FALSE(app.changed_seen);
    EXPECT_EQ(app.last.selection, (std::pair<std::size_t, std::size_t>{0, 7}));
}

TEST_F(WidgetTest, EditingKeys) {
    open("one two three");
    focus();
    keys({{Key::End, kCtrl}, {Key::Backspace, kCtrl}});
    EXPECT_EQ(text(), "one two ");
    keys({{Key::Home, kCtrl}, {Key::Delete, kNone}, {Key::Enter, kNone}, {Key::Tab, kNone}});
    EXPECT_EQ(text(), "\n\tne two ");
    keys({{Key::Backspace, kNone}});
    EXPECT_EQ(text(), "\nne two ");
}

// In text with CR line ends, Enter at the start of a row adds a row instead of joining the CR
// before it into a CR LF pair.
TEST_F(WidgetTest, EnterAfterALoneCarriageReturnAddsARow) {
    open("ab\rcd");
    focus();
    keys({{Key::Home, kCtrl}, {Key::Down, kNone}, {Key::Home, kNone}, {Key::Enter, kNone}});
    EXPECT_EQ(text(), "ab\r\rcd");
    keys({{Key::End, kNone}, {Key::Enter, kNone}});
    EXPECT_EQ(text(), "ab\r\rcd\n");
    h.type_text("e");
    EXPECT_EQ(text(), "ab\r\rcd\ne");
    ASSERT_TRUE(app.last.cursor.has_value());
    EXPECT_EQ(*app.last.cursor, 8u);
}

TEST_F(WidgetTest, MouseClickPlacesCursorAndDoubleClickSelectsWord) {
    open("alpha beta gamma");
    const auto* item = h.find("##editor");
    ASSERT_NE(item, nullptr);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 left(item->min_x + pad.x + 1, item->min_y + pad.y + 2);
    h.click_at(left);
    EXPECT_EQ(app.last.cursor, 0u);
    EXPECT_TRUE(app.last.has_focus);
    // Double-click in the middle of the row: the word under the pointer.
    const float beta_x = item->min_x + pad.x + ImGui::CalcTextSize("alpha be").x;
    h.click_at(ImVec2(beta_x, left.y));
    h.click_at(ImVec2(beta_x, left.y));
    EXPECT_EQ(app.last.selection, (std::pair<std::size_t, std::size_t>{6, 10}));
    // A click outside takes the focus away.
    h.click_at(ImVec2(390, 290));
    EXPECT_FALSE(app.last.has_focus);
    h.type_text("x");
    EXPECT_EQ(text(), "alpha beta gamma");
}

TEST_F(WidgetTest, DragSelectsAndShiftClickExtends) {
    open("alpha beta gamma");
    const auto* item = h.find("##editor");
    ASSERT_NE(item, nullptr);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float y = item->min_y + pad.y + 2;
    auto x_after = [&](const char* prefix) { return item->min_x + pad.x + ImGui::CalcTextSize(prefix).x; };
    h.drag(ImVec2(x_after("al"), y), ImVec2(x_after("alpha be"), y));
    EXPECT_EQ(app.last.selection, (std::pair<std::size_t, std::size_t>{2, 8}));
    EXPECT_TRUE(app.last.has_focus);
    h.key_down(Key::LeftShift, kShift);
    h.settle();
    h.click_at(ImVec2(x_after("alpha beta ga"), y));
    h.key_up(Key::LeftShift);
    h.settle();
    EXPECT_EQ(app.last.selection, (std::pair<std::size_t, std::size_t>{2, 13}));
    h.type_text("-");
    EXPECT_EQ(text(), "al-mma");
}

TEST_F(WidgetTest, SingleLineSubmitsOnEnterAndPastesOneLine) {
    app.options.single_line = true;
    open("to");
    focus();
    h.set_clipboard("a\nb\r\nc");
    keys({{Key::End, kNone}, {Key::V, kCtrl}});
    EXPECT_EQ(text(), "toabc");
    // Nor do Tab, typed control characters or Shift+Insert bring in a tab or line break.
    h.set_clipboard("\r\n");
    keys({{Key::Tab, kNone}, {Key::Insert, kShift}});
    h.type_text("\t\r\n");
    EXPECT_EQ(text(), "toabc");
    h.press_key(Key::Enter);
    EXPECT_EQ(text(), "toabc");
    EXPECT_FALSE(text_edit_focused() == app.ids[0]);
}

TEST_F(WidgetTest, TabStaysInTheEditorAndNeighboursStayClickable) {
    app.neighbours = true;
    open("x");
    focus();
    keys({{Key::End, kNone}, {Key::Tab, kNone}, {Key::Tab, kNone}});
    h.type_text("y");
    EXPECT_EQ(text(), "x\t\ty");
    EXPECT_STREQ(app.other, "");
    EXPECT_TRUE(app.last.has_focus);
    // A button drawn before the focused editor takes the first click, and the editor lets go.
    ASSERT_TRUE(h.click("Before"));
    EXPECT_EQ(app.button_clicks, 1);
    EXPECT_FALSE(app.last.has_focus);
    // A toolkit text field that gets the keyboard takes it from the editor.
    focus();
    ASSERT_TRUE(h.click("##other"));
    h.type_text("z");
    EXPECT_STREQ(app.other, "z");
    EXPECT_EQ(text(), "x\t\ty");
    // One click back into the editor, drawn before that field, takes the keyboard again.
    focus();
    h.type_text("w");
    EXPECT_TRUE(app.last.has_focus);
    EXPECT_STREQ(app.other, "z");
    EXPECT_EQ(text(), "wx\t\ty");
}

TEST_F(WidgetTest, ReadOnlyKeepsTheTextButCopies) {
    app.options.read_only = true;
    open("fixed\nlines");
    focus();
    h.type_text("x");
    keys({{Key::A, kCtrl}, {Key::Backspace, kNone}, {Key::C, kCtrl}});
    EXPECT_EQ(text(), "fixed\nlines");
    EXPECT_EQ(h.clipboard(), "fixed\nlines");
    // Every editing key, with and without a selection, leaves the text alone.
    h.set_clipboard("pasted");
    const std::pair<Key, Modifiers> edits[] = {
        {Key::Enter, kNone},     {Key::KpEnter, kNone},  {Key::Tab, kNone},       {Key::Delete, kNone},
        {Key::Backspace, kCtrl}, {Key::Delete, kCtrl},   {Key::X, kCtrl},         {Key::V, kCtrl},
        {Key::Insert, kShift},   {Key::Z, kCtrl},        {Key::Y, kCtrl},         {Key::Z, Modifiers::ctrl_shift()},
    };
    for (bool select : {true, false}) {
        for (auto [k, m] : edits) {
            keys({{Key::A, kCtrl}});
            if (!select) keys({{Key::Home, kCtrl}, {Key::Right, kNone}});
            h.press_key(k, m);
            EXPECT_EQ(text(), "fixed\nlines") << "key " << static_cast<int>(k) << (select ? " on a selection" : "");
        }
    }
    EXPECT_FALSE(app.changed_seen);
}

}  // namespace
