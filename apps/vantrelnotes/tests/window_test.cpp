/*
 * Runs the whole notes program inside a GUI harness, feeds it keys, clicks, dropped files and
 * clipboard text, and checks the document state, the items drawn and the bytes on disk. A typical
 * test writes files, calls start() with them, sends input, runs a few frames so that the program
 * handles it, and then looks at app() and the recorded items. File dialogs are replaced by a
 * shared fake that records what was asked, and the printing commands by small shell scripts.
 * Printing works in the background, so those tests poll frame by frame up to a limit.
 */
#include "ui/notes_window.hpp"

#include "support/fake_dialogs.hpp"
#include "support/fake_tools.hpp"
#include "support/temp_dir.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/gui_harness.hpp"
#include "vantrel/text_edit.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace vantrel::notes;
using namespace std::string_literals;
using vantrel::gui::Harness;
using vantrel::gui::Key;
using vantrel::gui::Modifiers;
using vantrel::notes::testing::FakeDialogs;
using vantrel::notes::testing::FakeTools;
using vantrel::notes::testing::read_bytes;
using vantrel::notes::testing::TempDir;
using vantrel::notes::testing::write_bytes;

namespace {

// Members are destroyed in reverse order: the harness with its program goes first, while the
// dialogs and the folder it uses still exist.
class WindowTest : public ::testing::Test {
protected:
    TempDir dir;
    // Shared with each program that start() creates, so a test can read save_asked, and its
    // entries outlive a restart.
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::unique_ptr<Harness> harness;

    // May be called again in one test: it replaces the harness with a fresh program but keeps the
    // folder, its files and the fake dialogs. References taken from app() before that call are
    // then no longer valid.
    void start(std::vector<std::filesystem::path> paths = {}, LoadLimits limits = {}) {
        harness = std::make_unique<Harness>(
            [this, paths, limits](vantrel::gui::CreationContext& cc) -> std::unique_ptr<vantrel::gui::Program> {
                return create_notes_program(cc.ctx, paths, dialogs, limits);
            });
        harness->frames(3);
    }
    // Gives the live state, so tests both read it and set it directly, for instance to mark a
    // document dirty without typing.
    NotesApp& app() { return harness->program_as<NotesProgram>().state(); }
    // Writes the bytes exactly as given. Content with NUL bytes must come as a ""s string, because
    // a plain literal would end at the first NUL.
    std::filesystem::path file(std::string_view name, std::string_view bytes) {
        auto p = dir / name;
        write_bytes(p, bytes);
        return p;
    }
    bool shows(std::string_view label) const { return harness->find(label) != nullptr; }
    // The click also places the cursor, which in the short texts used here ends up behind the last
    // character. A failed ASSERT leaves only this helper, so the test itself goes on.
    void focus_editor() {
        ASSERT_TRUE(harness->click("##editor"));
        harness->frames(2);
    }
    std::string status_line() { return app().status_text(); }
    // Ctrl+H, the search and replacement typed into their fields, then "Replace all".
    void replace_all_with_the_row(std::string_view find, std::string_view with) {
        harness->press_key(Key::H, Modifiers::control());
        harness->frames(2);
        // No click is needed first, since Ctrl+H puts the keyboard into the search field; the
        // replacement field has to be clicked.
        harness->type_text(find);
        ASSERT_TRUE(harness->click("##replace_text"));
        harness->frames(1);
        harness->type_text(with);
        ASSERT_TRUE(harness->click("Replace all"));
        harness->frames(2);
    }
};

TEST_F(WindowTest, OpenTypeAndSaveKeepsEncodingAndLineEnds) {
    // The literal is split after \xFE because a hex escape takes in every hex digit that follows,
    // and the a is one. In memory the CR LF pair becomes a single line feed.
    const auto path = file("w.txt", "\xFF\xFE" "a\0\r\0\n\0b\0"s);
    start({path});
    EXPECT_TRUE(shows("w.txt##tab"));
    EXPECT_EQ(harness->title(), "w.txt — " + vantrel::brand().modules.notepad);
    focus_editor();
    harness->press_key(Key::End, Modifiers::control());
    harness->type_text("c");
    harness->frames(2);
    EXPECT_EQ(app().active_doc().text, "a\nbc");
    EXPECT_TRUE(app().active_doc().dirty);
    EXPECT_TRUE(harness->title().starts_with("● w.txt"));
    // Four characters: a, the line feed, b and c. The CR LF of the file counts once.
    EXPECT_TRUE(shows("Ln 2, Col 3 · 2 lines · 2 words · 4 characters · UTF-16 LE · Windows (CRLF)"));
    harness->press_key(Key::S, Modifiers::control());
    harness->frames(2);
    // The byte order mark, the two-byte units and the CR LF are all written back, with c added as
    // a further unit.
    EXPECT_EQ(read_bytes(path), "\xFF\xFE" "a\0\r\0\n\0b\0c\0"s);
    EXPECT_FALSE(app().active_doc().dirty);
    EXPECT_TRUE(dialogs->save_asked.empty());
    EXPECT_EQ(app().active_doc().text, "a\nbc"); // the key did not reach the editor
}

// Many programs put CR LF line ends on the clipboard. Pasted into a document, whose line ends are
// line feeds, they must not gain a second CR when saved with CR LF ends; a lone CR stays.
TEST_F(WindowTest, PastedLineEndsBecomeTheDocumentsOwn) {
    const auto path = file("win.txt", "first\r\n");
    start({path});
    focus_editor();
    // Covers both kinds in one paste: the two CR LF pairs turn into line feeds, and the lone CR
    // between two and three is kept as it is.
    harness->set_clipboard("one\r\ntwo\rthree\r\n");
    harness->press_key(Key::End, Modifiers::control());
    harness->press_key(Key::V, Modifiers::control());
    harness->frames(2);
    EXPECT_EQ(app().active_doc().text, "first\none\ntwo\rthree\n");
    harness->press_key(Key::S, Modifiers::control());
    harness->frames(2);
    EXPECT_EQ(read_bytes(path), "first\r\none\r\ntwo\rthree\r\n");
}

TEST_F(WindowTest, ShortcutKeys) {
    // The last four fields are the whole state expected after the key, so a shortcut that does
    // something extra fails as well. A fresh window has one tab, size 14, no dialog asked and the
    // find bar closed.
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        std::size_t tabs;
        float font_size;
        std::size_t save_dialogs;
        bool find_open;
    };
    const Modifiers ctrl = Modifiers::control();
    const Modifiers ctrl_shift = Modifiers::ctrl_shift();
    // Ctrl+S asks for a name here because an untitled document has no path yet. Both Equal and the
    // keypad's plus take the size from 14 to 15.
    for (const Case& c : {Case{"Ctrl+N", Key::N, ctrl, 2, 14, 0, false}, Case{"Ctrl+Shift+N", Key::N, ctrl_shift, 2, 14, 0, false},
                          Case{"Ctrl+Shift+S", Key::S, ctrl_shift, 1, 14, 1, false},
                          Case{"Ctrl+S untitled", Key::S, ctrl, 1, 14, 1, false},
                          Case{"Ctrl+Equals", Key::Equal, ctrl, 1, 15, 0, false},
                          Case{"Ctrl+Plus", Key::KpAdd, ctrl, 1, 15, 0, false},
                          Case{"Ctrl+Minus", Key::Minus, ctrl, 1, 13, 0, false},
                          Case{"Ctrl+F", Key::F, ctrl, 1, 14, 0, true}, Case{"N alone", Key::N, {}, 1, 14, 0, false}}) {
        // A new window for each case, so that an extra tab or a changed size does not carry over
        // into the next.
        start();
        harness->press_key(c.key, c.mods);
        harness->frames(2);
        EXPECT_EQ(app().tabs.size(), c.tabs) << c.name;
        EXPECT_EQ(app().font_size, c.font_size) << c.name;
        EXPECT_EQ(dialogs->save_asked.size(), c.save_dialogs) << c.name;
        EXPECT_EQ(app().find_open, c.find_open) << c.name;
        // The fake dialogs survive the restart; without this the second saving case would count 2
        // entries instead of 1.
        dialogs->save_asked.clear();
    }
}

// Presses that arrive in one frame each run their shortcut, none reaches the editor.
TEST(NotesShortcuts, EveryShortcutPressedInOneFrameRuns) {
    // Wraps the real program so that the test can slip events into the raw input of a single
    // frame. The other calls are passed straight on.
    struct Injecting : vantrel::gui::Program {
        std::unique_ptr<NotesProgram> notes;
        std::vector<vantrel::gui::InputEvent> next_frame;
        // The events go in before the notes program's own hook sees the input, and the list is
        // emptied so that they arrive in one frame only.
        void raw_input_hook(vantrel::gui::Context& ctx, vantrel::gui::RawInput& raw) override {
            raw.events.insert(raw.events.end(), next_frame.begin(), next_frame.end());
            next_frame.clear();
            notes->raw_input_hook(ctx, raw);
        }
        void logic(vantrel::gui::Context& ctx) override { notes->logic(ctx); }
        void ui(vantrel::gui::Context& ctx) override { notes->ui(ctx); }
    };
    // A plain pointer into the program that the harness owns: set when the harness creates it, and
    // usable only while the harness lives.
    Injecting* program = nullptr;
    Harness harness([&](vantrel::gui::CreationContext& cc) -> std::unique_ptr<vantrel::gui::Program> {
        auto p = std::make_unique<Injecting>();
        p->notes = create_notes_program(cc.ctx, {}, std::make_shared<FakeDialogs>());
        program = p.get();
        return p;
    });
    harness.frames(3);
    const auto ctrl_press = [](Key key) {
        vantrel::gui::InputEvent ev;
        ev.key = key;
        ev.down = true;
        ev.ctrl = true;
        return ev;
    };
    // Each press has a visible effect of its own: a second tab, size 15 and an open find bar. If
    // one press hid the others, one of the three checks below would fail.
    program->next_frame = {ctrl_press(Key::N), ctrl_press(Key::Equal), ctrl_press(Key::F)};
    harness.frames(2);
    NotesApp& app = program->notes->state();
    EXPECT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.font_size, 15);
    EXPECT_TRUE(app.find_open);
    // Looks at both tabs, as a letter that slipped through could land in the old one or the new
    // one.
    for (const auto& tab : app.tabs) EXPECT_TRUE(tab.doc.text.empty());
}

// The order matters because an extra Shift does not stop a Ctrl shortcut: Ctrl+Shift+N opens a tab
// too. The Ctrl+Shift+S row therefore has to be tried before Ctrl+S, or Save could take the press.
TEST(NotesShortcuts, TableInTheOrderTheyAreTested) {
    const auto table = vantrel::notes::notes_shortcuts();
    // Stops the test before the two fixed indexes below would read past a shorter table.
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table[0].key, Key::S);
    EXPECT_EQ(table[0].held, Modifiers::ctrl_shift());
    EXPECT_EQ(table[0].action, ShortcutAction::SaveAs);
    EXPECT_EQ(table[1].key, Key::S);
    EXPECT_EQ(table[1].action, ShortcutAction::Save);
    // Rows marked as alternative are left out, so the list holds the main row of each action.
    std::vector<ShortcutAction> order;
    for (const auto& row : table)
        if (!row.alternative) order.push_back(row.action);
    using A = ShortcutAction;
    EXPECT_EQ(order, (std::vector<A>{A::SaveAs, A::Save, A::NewTab, A::Open, A::CloseTab, A::Find, A::Replace,
                                     A::GoToLine, A::Print, A::TimeDate, A::DefaultSize, A::Bigger, A::Smaller}));
}

TEST_F(WindowTest, SaveAsOfASavedDocumentAsksButSaveDoesNot) {
    start({file("a.txt", "A")});
    // Set by hand, so that Save has a change to write without any typing.
    app().active_doc().dirty = true;
    harness->press_key(Key::S, Modifiers::control());
    harness->frames(2);
    EXPECT_TRUE(dialogs->save_asked.empty());
    harness->press_key(Key::S, Modifiers::ctrl_shift());
    harness->frames(2);
    // One entry in all: the earlier Ctrl+S added none, and Save as puts forward the file's present
    // name.
    EXPECT_EQ(dialogs->save_asked, std::vector<std::string>{"a.txt"});
}

TEST_F(WindowTest, F5InsertsTimeAndDateUnlessCtrlIsHeld) {
    start();
    harness->press_key(Key::F5, Modifiers::control());
    harness->frames(2);
    EXPECT_TRUE(app().active_doc().text.empty());
    app().active_doc().text = "x";
    harness->press_key(Key::F5);
    harness->frames(3);
    // The x plus a stamp of 16 bytes makes 17, and the cursor check below expects it right behind
    // the stamp.
    EXPECT_EQ(app().active_doc().text.size(), 1 + 16u);
    EXPECT_TRUE(app().active_doc().dirty);
    EXPECT_EQ(vantrel::gui::text_edit_cursor(vantrel::gui::text_edit_id("editor", app().tabs[0].id)), 17u);
}

// Characters typed just before Ctrl+S or F5 can arrive in the same frame as the key. The shortcut
// must act on the text with those characters: saved with them, the time inserted after them.
TEST_F(WindowTest, ShortcutsActAfterTheCharactersTypedBeforeThem) {
    const auto path = file("quick.txt", "start\n");
    start({path});
    focus_editor();
    harness->press_key(Key::End, Modifiers::control());
    // The text and the key are both handed over before run_until_idle, with no frame asked for in
    // between, which is how they come to share one.
    harness->queue_text("typed");
    harness->key_down(Key::S, Modifiers::control());
    harness->key_up(Key::S, Modifiers::control());
    harness->run_until_idle();
    // The file has the typed characters, so the editor took them in before the save ran. Saving
    // first would have left "start\n" in the file and a dirty document.
    EXPECT_EQ(read_bytes(path), "start\ntyped");
    EXPECT_FALSE(app().active_doc().dirty);

    harness->queue_text(" at ");
    harness->key_down(Key::F5);
    harness->key_up(Key::F5);
    harness->run_until_idle();
    const std::string& text = app().active_doc().text;
    EXPECT_TRUE(text.starts_with("start\ntyped at ")) << text;
    EXPECT_EQ(text.size(), std::string("start\ntyped at ").size() + 16) << text;

    // Typing then Ctrl+N: the characters stay in the tab they were typed in.
    harness->press_key(Key::S, Modifiers::control());
    // The save just before leaves the tab clean, so the dirty flag checked below can come only
    // from this one character.
    harness->queue_text("!");
    harness->key_down(Key::N, Modifiers::control());
    harness->key_up(Key::N, Modifiers::control());
    harness->run_until_idle();
    ASSERT_EQ(app().tabs.size(), 2u);
    EXPECT_TRUE(app().tabs[0].doc.text.ends_with("!")) << app().tabs[0].doc.text;
    EXPECT_TRUE(app().tabs[0].doc.dirty);
    EXPECT_EQ(app().tabs[1].doc.text, "");

    // Typing then Ctrl+W on a clean tab: the tab has changes now, so closing it asks.
    harness->queue_text("kept");
    harness->key_down(Key::W, Modifiers::control());
    harness->key_up(Key::W, Modifiers::control());
    harness->run_until_idle();
    ASSERT_EQ(app().tabs.size(), 2u);
    EXPECT_EQ(app().tabs[1].doc.text, "kept");
    EXPECT_TRUE(app().close_prompt);
}

TEST_F(WindowTest, FindBarStepsThroughMatches) {
    start({file("f.txt", "one two one\nthree one")});
    harness->press_key(Key::F, Modifiers::control());
    harness->frames(2);
    ASSERT_TRUE(shows("##find_query"));
    harness->type_text("one");
    harness->frames(2);
    EXPECT_EQ(app().find_query, "one");
    // The editor is identified by the tab's own id, not by its place in the strip.
    const auto id = vantrel::gui::text_edit_id("editor", app().tabs[0].id);
    // Each expected cursor is the end of a match: the three start at 0, 8 and 18 and are 3 long,
    // giving 3, 11 and 21. A fourth step wraps round to the first.
    for (const auto& [status, cursor] : {std::pair{"1 of 3", 3u}, std::pair{"2 of 3", 11u}, std::pair{"3 of 3", 21u},
                                         std::pair{"1 of 3", 3u}}) {
        ASSERT_TRUE(harness->click("Next"));
        harness->frames(2);
        EXPECT_TRUE(shows(status)) << status;
        EXPECT_EQ(vantrel::gui::text_edit_cursor(id), cursor) << status;
    }
    EXPECT_TRUE(shows("Ln 1, Col 4 · 2 lines · 5 words · 21 characters · UTF-8 · Unix (LF)"));
    harness->press_key(Key::Escape);
    harness->frames(2);
    EXPECT_FALSE(app().find_open);
    EXPECT_FALSE(shows("##find_query"));
}

// Enter selects the match and moves the keyboard to the editor. The same key press must not arrive
// there as well, or it would replace the selected word with a line break.
TEST_F(WindowTest, EnterInTheFindFieldSelectsWithoutTyping) {
    start({file("f.txt", "second line\n")});
    focus_editor();
    harness->press_key(Key::F, Modifiers::control());
    harness->frames(2);
    harness->type_text("line");
    harness->press_key(Key::Enter);
    harness->frames(3);
    EXPECT_TRUE(shows("1 of 1"));
    EXPECT_EQ(app().active_doc().text, "second line\n");
    EXPECT_FALSE(app().active_doc().dirty);
    const auto id = vantrel::gui::text_edit_id("editor", app().tabs[0].id);
    // "line" spans 7 to 11, and the cursor stands at its end.
    EXPECT_EQ(vantrel::gui::text_edit_cursor(id), 11u);
    EXPECT_EQ(vantrel::gui::text_edit_focused(), id);
}

TEST_F(WindowTest, ReplaceRowReplacesAll) {
    start({file("f.txt", "a b a")});
    replace_all_with_the_row("a", "zz");
    EXPECT_EQ(app().active_doc().text, "zz b zz");
    EXPECT_TRUE(shows("Replaced 2"));
}

// A replacement of the same length leaves the size as it was: the editor still sees the change
// (it is one undo step there) without comparing the whole text every frame.
TEST_F(WindowTest, SameSizeReplaceAllReachesTheEditor) {
    start({file("f.txt", "one two one")});
    focus_editor();
    replace_all_with_the_row("one", "six");
    EXPECT_EQ(app().active_doc().text, "six two six");
    // The keyboard has to go back to the editor first, so that Ctrl+Z undoes there and not in the
    // search row. A single undo must bring back both words.
    focus_editor();
    harness->press_key(Key::Z, Modifiers::control());
    harness->frames(2);
    EXPECT_EQ(app().active_doc().text, "one two one");
}

TEST_F(WindowTest, GoToLineDialog) {
    start({file("g.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10")});
    harness->press_key(Key::G, Modifiers::control());
    harness->frames(2);
    ASSERT_TRUE(shows("##goto_line"));
    // Wrong input is kept as typed with the dialog open; pressing Ctrl+G again starts over with an
    // empty field.
    harness->type_text("12a");
    harness->press_key(Key::Enter);
    harness->frames(2);
    EXPECT_TRUE(app().goto_input) << "not a number keeps the dialog";
    EXPECT_EQ(*app().goto_input, "12a");
    harness->press_key(Key::G, Modifiers::control());
    harness->frames(2);
    EXPECT_EQ(app().goto_input, "");
    // Blanks around the number are accepted.
    harness->type_text(" 7 ");
    ASSERT_TRUE(harness->click("Go"));
    harness->frames(3);
    EXPECT_FALSE(app().goto_input);
    EXPECT_FALSE(shows("##goto_line"));
    EXPECT_EQ(app().cursor_line, 7u);
    EXPECT_EQ(app().cursor_col, 1u);

    harness->press_key(Key::G, Modifiers::control());
    harness->frames(2);
    // A number past the end goes to the last line, 10 here, and closes the dialog like a valid
    // one.
    harness->type_text("999");
    harness->press_key(Key::Enter);
    harness->frames(3);
    EXPECT_FALSE(app().goto_input);
    EXPECT_EQ(app().cursor_line, 10u);

    harness->press_key(Key::G, Modifiers::control());
    harness->frames(2);
    harness->press_key(Key::Escape);
    harness->frames(2);
    EXPECT_FALSE(app().goto_input);
}

// Escape, Cancel or × closing the find bar or the go-to dialog give the keyboard back to the text.
TEST_F(WindowTest, ClosingFindOrGoToGivesTheKeyboardBackToTheText) {
    struct Case {
        const char* name;
        Key open;
        const char* close_button; // none: Escape
    };
    const Case cases[] = {
        {"find bar, Escape", Key::F, nullptr},
        {"find bar, ×", Key::F, "×##close_find"},
        {"go to line, Escape", Key::G, nullptr},
        {"go to line, Cancel", Key::G, "Cancel"},
    };
    start({file("f.txt", "")});
    focus_editor();
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness->press_key(c.open, Modifiers::control());
        harness->frames(2);
        // The else below belongs to this if, although ASSERT_TRUE contains an if of its own: gtest
        // builds its macros so that an else after them cannot attach to the inner one.
        if (c.close_button) ASSERT_TRUE(harness->click(c.close_button));
        else harness->press_key(Key::Escape);
        harness->frames(3);
        // Typed without clicking the editor; the letter reaches the text only if closing handed
        // the keyboard back.
        harness->type_text("x");
        harness->frames(2);
        // The document is shared by all four cases, so the expected text grows by one x each time,
        // and a stray or lost letter in any case shows up.
        expected += "x";
        EXPECT_EQ(app().active_doc().text, expected);
    }
}

TEST_F(WindowTest, ClosePromptGuardsTheWindow) {
    const auto a = file("a.txt", "A");
    start({a});
    harness->request_close();
    harness->frames(1);
    // clean: closes at once
    EXPECT_TRUE(harness->closed());

    // Restarts with the same file, since the first window is closed by now; the file still holds
    // "A".
    start({a});
    focus_editor();
    harness->type_text("x");
    harness->frames(2);
    harness->request_close();
    harness->frames(2);
    EXPECT_FALSE(harness->closed());
    EXPECT_TRUE(shows("You have an unsaved document. Save it before closing?"));
    // Cancel drops only this request. The document stays dirty, so the next request has to ask
    // again.
    ASSERT_TRUE(harness->click("Cancel"));
    harness->frames(2);
    EXPECT_FALSE(app().close_prompt);
    EXPECT_FALSE(harness->closed());

    harness->request_close();
    harness->frames(2);
    // The document has a path, so Save writes it and then lets the window close.
    ASSERT_TRUE(harness->click("Save"));
    harness->frames(3);
    EXPECT_TRUE(harness->closed());
    EXPECT_EQ(read_bytes(a), "Ax"); // the click put the cursor at the end
}

TEST_F(WindowTest, ClosePromptAnswersWhileAnotherDialogIsOpen) {
    struct Case {
        Key key; // opens the other dialog first
        const char* dialog_text;
    };
    // Both a dialog with a text field and one waiting for background work are tried, since the
    // prompt must be drawn and take clicks in front of either.
    for (const Case& c : {Case{Key::G, "Go to line"}, Case{Key::P, "Finding printers…"}}) {
        FakeTools tools; // no spooler: the printer list comes back empty
        tools.only_fakes();
        start({file("a.txt", "A")});
        focus_editor();
        harness->type_text("x");
        harness->press_key(c.key, Modifiers::control());
        harness->frames(2);
        harness->request_close();
        harness->frames(3);
        ASSERT_TRUE(shows("You have an unsaved document. Save it before closing?")) << c.dialog_text;
        // Being visible is not enough: the click works only if the other dialog does not hold back
        // the mouse.
        ASSERT_TRUE(harness->click("Don't save")) << c.dialog_text;
        harness->frames(3);
        EXPECT_TRUE(harness->closed()) << c.dialog_text;
    }
}

TEST_F(WindowTest, TypingBehindThePromptChangesNothing) {
    start({file("a.txt", "A")});
    focus_editor();
    harness->type_text("b");
    harness->press_key(Key::W, Modifiers::control());
    harness->frames(2);
    ASSERT_TRUE(shows("Save changes to ● a.txt?"));
    // Typed while the prompt is up; the text has to stay "Ab", neither changed now nor filled in
    // later once the prompt is gone.
    harness->type_text("zz");
    harness->frames(2);
    EXPECT_EQ(app().active_doc().text, "Ab");
    ASSERT_TRUE(harness->click("Cancel"));
    harness->frames(2);
    focus_editor();
    harness->type_text("c");
    harness->frames(2);
    EXPECT_EQ(app().active_doc().text, "Abc");
}

TEST_F(WindowTest, DontSaveClosesWithoutWriting) {
    const auto a = file("a.txt", "A");
    start({a});
    // The text is changed behind the editor's back, so that any write at closing would show as
    // "changed" in the file.
    app().active_doc().text = "changed";
    app().active_doc().dirty = true;
    // The new tab becomes the active one and is marked dirty too, which gives two unsaved
    // documents and the plural wording.
    app().new_tab();
    app().active_doc().dirty = true;
    harness->request_close();
    harness->frames(2);
    EXPECT_TRUE(shows("You have 2 unsaved documents. Save them before closing?"));
    ASSERT_TRUE(harness->click("Don't save"));
    harness->frames(3);
    EXPECT_TRUE(harness->closed());
    EXPECT_EQ(read_bytes(a), "A");
}

TEST_F(WindowTest, TabStripSwitchesClosesAndAdds) {
    start({file("a.txt", "A"), file("b.txt", "B"), file("c.txt", "C")});
    ASSERT_TRUE(harness->click("a.txt##tab"));
    harness->frames(1);
    EXPECT_EQ(app().active, 0u);
    // the "×" of the neighbour closes the neighbour, not the active tab
    const auto* close_b = [&]() -> const vantrel::gui::RecordedItem* {
        int seen = 0;
        for (const auto& item : harness->items()) {
            if (item.label == "×##close" && seen++ == 1) return &item;
        }
        return nullptr;
    }();
    ASSERT_NE(close_b, nullptr);
    // Clicks the middle of that button by its coordinates.
    harness->click_at(ImVec2((close_b->min_x + close_b->max_x) / 2, (close_b->min_y + close_b->max_y) / 2));
    harness->frames(2);
    ASSERT_EQ(app().tabs.size(), 2u);
    EXPECT_EQ(app().tabs[1].doc.text, "C");
    EXPECT_EQ(app().active_doc().text, "A");
    ASSERT_TRUE(harness->click("+##new_tab"));
    harness->frames(1);
    EXPECT_EQ(app().tabs.size(), 3u);
    // The three files took ids 1 to 3, and closing the second does not free its number. Editors
    // are looked up by tab id, so reuse could mix up two tabs.
    EXPECT_EQ(app().tabs.back().id, 4u);
}

// After start, Ctrl+N and "+" the keyboard is in the new tab's text without a click.
TEST_F(WindowTest, NewTabsTakeTheKeyboard) {
    start();
    harness->type_text("one");
    harness->frames(2);
    EXPECT_EQ(app().tabs[0].doc.text, "one");
    harness->press_key(Key::N, Modifiers::control());
    // Typed directly after the shortcut, with no click, so the new tab must take the keyboard by
    // itself.
    harness->type_text("two");
    harness->frames(2);
    ASSERT_EQ(app().tabs.size(), 2u);
    EXPECT_EQ(app().tabs[1].doc.text, "two");
    ASSERT_TRUE(harness->click("+##new_tab"));
    harness->type_text("three");
    harness->frames(2);
    ASSERT_EQ(app().tabs.size(), 3u);
    EXPECT_EQ(app().tabs[2].doc.text, "three");
    EXPECT_EQ(app().tabs[0].doc.text, "one");
    EXPECT_EQ(app().tabs[1].doc.text, "two");
}

TEST_F(WindowTest, AFileOpenedAtStartTakesTheKeyboard) {
    start({file("a.txt", "A")});
    harness->type_text("b");
    harness->frames(2);
    // Opening leaves the cursor at the start, so the letter goes before the A. After a click on
    // the editor it would go behind it.
    EXPECT_EQ(app().active_doc().text, "bA");
}

// The status bar's line and column are the shown tab's, also for a tab whose editor never had
// the cursor placed.
TEST_F(WindowTest, LineAndColumnFollowTheShownTab) {
    start({file("a.txt", "one\ntwo\n"), file("b.txt", "B")});
    ASSERT_TRUE(harness->click("a.txt##tab"));
    harness->frames(2);
    focus_editor();
    harness->press_key(Key::End, Modifiers::control());
    harness->frames(2);
    // The blank after the number belongs to the check: without it, "Col 1" would also accept
    // column 10 and up.
    EXPECT_TRUE(status_line().starts_with("Ln 3, Col 1 ")) << status_line();
    ASSERT_TRUE(harness->click("b.txt##tab"));
    harness->frames(2);
    EXPECT_TRUE(status_line().starts_with("Ln 1, Col 1 ")) << status_line();
    ASSERT_TRUE(harness->click("a.txt##tab"));
    harness->frames(2);
    // Coming back restores the first tab's own position; the visit to the other tab must not have
    // reset it.
    EXPECT_TRUE(status_line().starts_with("Ln 3, Col 1 ")) << status_line();
    ASSERT_TRUE(harness->click("+##new_tab"));
    harness->frames(2);
    EXPECT_TRUE(status_line().starts_with("Ln 1, Col 1 ")) << status_line();
}

// A file with CR line ends shows one row per line, and its bytes stay as they are.
TEST_F(WindowTest, CarriageReturnOnlyFileShowsOneRowPerLine) {
    const auto path = file("mac.txt", "one\rtwo\rthree");
    start({path});
    focus_editor();
    harness->press_key(Key::Home, Modifiers::control());
    // Two steps down reach "three" only if each CR breaks the row. Drawn as a single row, the X
    // would not land before the t.
    harness->press_key(Key::Down);
    harness->press_key(Key::Down);
    harness->type_text("X");
    harness->frames(2);
    EXPECT_EQ(app().active_doc().text, "one\rtwo\rXthree");
    harness->press_key(Key::S, Modifiers::control());
    harness->frames(2);
    EXPECT_EQ(read_bytes(path), "one\rtwo\rXthree");
}

TEST_F(WindowTest, ALaterSuccessfulSaveRemovesTheRedMessage) {
    const auto path = file("a.txt", "A");
    start({path});
    harness->type_text("x");
    harness->frames(2);
    // A folder in the file's place cannot be replaced.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    harness->press_key(Key::S, Modifiers::control());
    harness->frames(2);
    // The first save fails because of the folder, and the message must be both held in the state
    // and drawn. The edit stays in memory, so the second save can still write it.
    ASSERT_TRUE(app().status);
    EXPECT_TRUE(app().status->starts_with("Couldn't save ")) << *app().status;
    EXPECT_TRUE(shows(*app().status));
    std::filesystem::remove(path);
    harness->press_key(Key::S, Modifiers::control());
    harness->frames(2);
    EXPECT_EQ(read_bytes(path), "xA");
    EXPECT_FALSE(app().status);
    EXPECT_FALSE(shows("×##status"));
}

TEST_F(WindowTest, CloseButtonOfDirtyTabAsks) {
    start({file("a.txt", "A")});
    app().active_doc().dirty = true;
    ASSERT_TRUE(harness->click("×##close"));
    harness->frames(2);
    EXPECT_TRUE(shows("Save changes to ● a.txt?"));
    ASSERT_TRUE(harness->click("Don't save"));
    harness->frames(2);
    // Closing the only tab leaves a new untitled one in its place, so the window is never without
    // a document here.
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(doc_title(app().active_doc()), "Untitled");
}

TEST_F(WindowTest, StatusMessageIsShownUntilDismissed) {
    // The path is never created, so opening it fails and leaves a message.
    start({dir / "missing.txt"});
    ASSERT_TRUE(app().status);
    EXPECT_TRUE(shows(*app().status));
    ASSERT_TRUE(harness->click("×##status"));
    harness->frames(2);
    EXPECT_FALSE(app().status);
}

TEST_F(WindowTest, DroppedFilesOpenTabs) {
    start();
    harness->drop_files({file("a.txt", "A"), file("b.txt", "B"), file("c.txt", "C")});
    harness->frames(2);
    // Three tabs, not four: the empty untitled tab from the start does not remain beside the
    // dropped files. The last file becomes the active one.
    ASSERT_EQ(app().tabs.size(), 3u);
    EXPECT_EQ(app().active_doc().text, "C");
}

TEST_F(WindowTest, LargeFileShowsRowsAndNotice) {
    std::string text;
    for (int i = 1; i <= 2000; ++i) text += "line " + std::to_string(i) + "\n";
    // The limit is lowered to 1000 bytes so that a text of about 19 kB already counts as large.
    start({file("big.txt", text)}, LoadLimits{.large_file_size = 1000});
    ASSERT_TRUE(app().active_doc().is_large());
    EXPECT_TRUE(shows("line 1"));
    EXPECT_TRUE(shows("Large file: open read-only, a screen at a time."));
    EXPECT_FALSE(shows("##editor"));
    app().pending_scroll_line = 999;
    harness->frames(3);
    EXPECT_TRUE(shows("line 1000"));
    EXPECT_FALSE(shows("line 1"));
}

TEST_F(WindowTest, LargeFileRowsAreCutAfter20000Characters) {
    // Exactly 20000 characters are shown whole, without an ellipsis.
    const std::string whole(20000, 'w');
    // The é is the 20000th character but takes two bytes. It must stay in one piece before the
    // ellipsis, so the cut goes by characters; only "tail" is dropped.
    const std::string cut = std::string(19999, 'c') + "é" + "tail";
    start({file("rows.txt", whole + "\n" + cut + "\nlast")}, LoadLimits{.large_file_size = 1000});
    EXPECT_TRUE(shows(whole));
    EXPECT_TRUE(shows(std::string(19999, 'c') + "é…"));
    EXPECT_TRUE(shows("last"));
}

TEST_F(WindowTest, WindowsOpenedByTheMenus) {
    start();
    ASSERT_TRUE(harness->click("Edit"));
    harness->frames(1);
    ASSERT_TRUE(harness->click("Go to line…"));
    harness->frames(2);
    // An empty text is not the same as no value: it means that the dialog is open and nothing has
    // been typed.
    EXPECT_EQ(app().goto_input, "");
    EXPECT_TRUE(shows("##goto_line"));
}

TEST_F(WindowTest, EncodingMenuMarksTheDocumentDirty) {
    const auto path = file("e.txt", "a\r\nb");
    start({path});
    // The same encoding is picked twice on purpose: choosing the current one again must leave it
    // set.
    for (const char* item : {"UTF-16 BE", "UTF-16 BE", "Unix and macOS line endings (LF)"}) {
        ASSERT_TRUE(harness->click("File"));
        harness->frames(1);
        ASSERT_TRUE(harness->center_of("Encoding"));
        // The submenu opens when the mouse rests on its entry, so the pointer is moved there and a
        // few frames pass before the item is clicked.
        harness->move_mouse(*harness->center_of("Encoding"));
        harness->frames(3);
        ASSERT_TRUE(harness->click(item)) << item;
        harness->frames(2);
    }
    EXPECT_TRUE(app().active_doc().dirty);
    EXPECT_EQ(app().active_doc().encoding, TextEncoding::Utf16Be);
    EXPECT_FALSE(app().active_doc().crlf);
    EXPECT_TRUE(shows("Ln 1, Col 1 · 2 lines · 2 words · 3 characters · UTF-16 BE · Unix (LF)"));
    EXPECT_TRUE(harness->title().starts_with("● e.txt"));
}

TEST_F(WindowTest, PrintDialogListsPrintersAndPrints) {
    FakeTools tools;
    // The fake lists two printers for -e and names the second as default for -d, so choosing
    // "Label" shows that the default was used and not simply the first in the list.
    tools.add("lpstat", "case \"$1\" in\n-e) printf 'Office\\nLabel\\n' ;;\n-d) echo 'system default destination: Label' ;;\nesac");
    tools.add("lp", "exit 0");
    start({file("p.txt", "page")});
    harness->press_key(Key::P, Modifiers::control());
    harness->frames(1);
    EXPECT_TRUE(shows("Print p.txt"));
    // The list comes from a background task, and the program picks it up while drawing frames, so
    // each wait is followed by one. 300 waits of 10 ms allow about 3 s before the checks below
    // fail.
    for (int i = 0; i < 300 && !app().print_dialog->printers; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness->frame();
    }
    harness->frames(2);
    EXPECT_EQ(app().print_dialog->printer, "Label");
    EXPECT_TRUE(shows("About 1 page."));
    ASSERT_TRUE(harness->click("Print"));
    for (int i = 0; i < 300 && !app().print_dialog->job_result; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness->frame();
    }
    harness->frames(2);
    EXPECT_TRUE(shows("Sent to Label."));
    // Once the job is sent, the Print button gives way to Done, so the same page cannot be sent
    // twice from this dialog.
    EXPECT_FALSE(shows("Print"));
    // The recorded calls hold the command and each argument on a line of its own.
    EXPECT_NE(tools.calls().find("lp\n-d\nLabel\n"), std::string::npos) << tools.calls();
    ASSERT_TRUE(harness->click("Done"));
    harness->frames(2);
    EXPECT_FALSE(app().print_dialog);
}

// While the printer list or a job is awaited, a spinner stands left of the waiting text, on its row.
TEST_F(WindowTest, PrintDialogSpinsWhileItWaits) {
    FakeTools tools;
    // While this file exists the printer list waits; while it is missing the print job waits. One
    // file thus holds back both steps in turn, and the test decides when each may finish.
    const auto gate = file("gate", "");
    // Each fake waits for the gate (at most 5 s, so that nothing outlives a failed test).
    const std::string wait = "i=0; while [ $i -lt 500 ] && ";
    tools.add("lpstat", wait + "[ -e '" + gate.string() + "' ]; do sleep 0.01; i=$((i+1)); done\n"
              "case \"$1\" in\n-e) echo Office ;;\n-d) echo 'system default destination: Office' ;;\nesac");
    tools.add("lp", wait + "[ ! -e '" + gate.string() + "' ]; do sleep 0.01; i=$((i+1)); done\nexit 0");
    start({file("p.txt", "page")});
    harness->press_key(Key::P, Modifiers::control());
    harness->frames(2);
    // True when the spinner ends before the text begins and their heights overlap. Both must have
    // been drawn in the latest frame.
    const auto spinner_beside = [&](const char* text) {
        const auto* spinner = harness->find("##spinner");
        const auto* label = harness->find(text);
        if (!spinner || !label) return false;
        return spinner->max_x <= label->min_x && spinner->min_y < label->max_y && label->min_y < spinner->max_y;
    };
    EXPECT_TRUE(spinner_beside("Finding printers…"));
    // Nothing else happens during the wait, so without a repaint asked for, the picture would
    // stand still.
    EXPECT_TRUE(harness->repaint_due_in().has_value()) << "the spinner keeps turning";
    // Lets the listing finish. The gate is now missing, which is the state in which the job
    // started below has to wait.
    std::filesystem::remove(gate);
    for (int i = 0; i < 300 && !app().print_dialog->printers; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness->frame();
    }
    harness->frames(2);
    EXPECT_FALSE(shows("##spinner"));
    ASSERT_TRUE(harness->click("Print"));
    harness->frames(2);
    EXPECT_TRUE(spinner_beside("Sending to the printer…"));
    // Puts the gate back, which releases the job. The temporary stream is closed at the end of the
    // statement.
    std::ofstream(gate).put('x');
    for (int i = 0; i < 300 && !app().print_dialog->job_result; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness->frame();
    }
    harness->frames(2);
    EXPECT_TRUE(shows("Sent to Office."));
    EXPECT_FALSE(shows("##spinner"));
}

TEST_F(WindowTest, PrintDialogWithoutPrinters) {
    FakeTools tools;
    tools.add("lpstat", "exit 1");
    start();
    harness->press_key(Key::P, Modifiers::control());
    // The dialog itself is tested first in the condition because no frame is asked for between the
    // key and this loop, so it may not be open yet.
    for (int i = 0; i < 300 && !(app().print_dialog && app().print_dialog->printers); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness->frame();
    }
    harness->frames(2);
    EXPECT_TRUE(shows("No printers are set up on this computer. Add one in the system settings, then try again."));
    // With nothing to print to, the dialog offers no Print button, and Escape is used to leave it.
    EXPECT_FALSE(shows("Print"));
    harness->press_key(Key::Escape);
    harness->frames(2);
    EXPECT_FALSE(app().print_dialog);
}


// At the smallest window size every item of the tab strip, the find bar and the status bar stays
// inside the window and clear of its neighbours: a long tab title is cut so that its "×" stays
// reachable, the find bar's items wrap onto another line, the red message is cut before its "×",
// and the large-file notice never covers the status text.
TEST_F(WindowTest, NarrowWindowKeepsItemsInsideAndApart) {
    constexpr float width = 420;
    // Collects every item with one of the labels, repeats included, so the expected number catches
    // both a missing item and one drawn twice.
    const auto items_named = [&](std::initializer_list<std::string_view> labels) {
        std::vector<const vantrel::gui::RecordedItem*> found;
        for (const auto& item : harness->items()) {
            for (const auto label : labels) {
                if (item.label == label) found.push_back(&item);
            }
        }
        return found;
    };
    const auto expect_inside_and_apart = [&](const std::vector<const vantrel::gui::RecordedItem*>& list,
                                             std::size_t count) {
        // gtest evaluates what is streamed only when the check fails, so the list of all items is
        // built just then. The ASSERT leaves only this lambda.
        ASSERT_EQ(list.size(), count) << [&] {
            std::string all;
            for (const auto& item : harness->items()) all += item.label + " [" + std::to_string(item.min_x) + "," + std::to_string(item.max_x) + "]\n";
            return all;
        }();
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_LE(list[i]->max_x, width) << list[i]->label;
            EXPECT_GE(list[i]->min_x, 0) << list[i]->label;
            for (std::size_t k = i + 1; k < list.size(); ++k) {
                // Two items are apart if they are separated in at least one direction; edges that
                // touch are allowed. Items on different rows may therefore share the same
                // horizontal range.
                const bool apart = list[i]->max_x <= list[k]->min_x || list[k]->max_x <= list[i]->min_x ||
                                   list[i]->max_y <= list[k]->min_y || list[k]->max_y <= list[i]->min_y;
                EXPECT_TRUE(apart) << list[i]->label << " and " << list[k]->label;
            }
        }
    };
    std::string lines;
    for (int i = 1; i <= 200; ++i) lines += "line " + std::to_string(i) + "\n";
    const auto big = file("big.txt", lines);
    const std::string long_name = "a very long file name that goes on and on beyond the window edge.txt";
    // Each path sets up one difficulty: a tab title wider than the window, a file above the
    // 1000-byte limit that ends up shown, and a missing file whose long path fills the red
    // message.
    start({file(long_name, "hi"), big, dir / "no such folder at all" / "missing file with a long name.txt"},
          LoadLimits{.large_file_size = 1000});
    harness->set_display_size(ImVec2(width, 300));
    ASSERT_TRUE(app().status);
    harness->press_key(Key::H, Modifiers::control());
    harness->frames(3);

    // The large file: the find bar without its replacement items, the notice beside or below.
    const std::string status = app().status_text();
    expect_inside_and_apart(items_named({"Find", "##find_query", "Next", "Match case", "×##close_find"}), 5);
    // Two files were opened, so there are two close buttons and one plus; the missing file adds no
    // tab.
    expect_inside_and_apart(items_named({"×##close", "+##new_tab"}), 3);
    expect_inside_and_apart(items_named({std::string_view(*app().status), "×##status", status,
                                         "Large file: open read-only, a screen at a time."}),
                            4);

    // A normal document: the replacement row's items too.
    ASSERT_TRUE(harness->click("##tab"));
    harness->frames(3);
    ASSERT_FALSE(app().active_doc().is_large());
    expect_inside_and_apart(
        items_named({"Find", "##find_query", "Next", "Match case", "Replace…", "×##close_find"}), 6);
    // The replacement fields are open without another key press: Ctrl+H was pressed on the large
    // file, and its effect shows once an editable document is active.
    expect_inside_and_apart(items_named({"With", "##replace_text", "Replace all"}), 3);
}

} // namespace
