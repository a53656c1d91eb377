/*
 * Drives the notes application without a window: the tests call its actions directly, then read
 * its public state (tabs, active index, status, prompts, pending cursor requests) and the files on
 * disk. Files live in a temporary folder and dialogs are answered from queues in a fake. A dialog
 * answer has to be queued before the action that asks for it, since an empty queue acts as a
 * cancel. Small size limits passed at creation turn tiny files into large ones. The last part
 * checks number parsing and the status line on their own.
 */
#include "app/notes_app.hpp"

#include "support/fake_dialogs.hpp"
#include "support/temp_dir.hpp"

#include "vantrel/brand.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace std::string_literals;

using namespace vantrel::notes;
using vantrel::notes::testing::FakeDialogs;
using vantrel::notes::testing::read_bytes;
using vantrel::notes::testing::TempDir;
using vantrel::notes::testing::write_bytes;

namespace {

// Each test gets a fresh folder and a fresh fake, so files, queued answers and recorded questions
// don't carry over from one test to the next.
class NotesAppTest : public ::testing::Test {
protected:
    TempDir dir;
    // Shared with the application, so a test can queue answers and read the recorded questions
    // after the application was created.
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();

    // Writes the file at once and returns its full path, so a call can stand directly in a list of
    // paths to open.
    std::filesystem::path file(std::string_view name, std::string_view bytes) {
        auto p = dir / name;
        write_bytes(p, bytes);
        return p;
    }
    NotesApp start(const std::vector<std::filesystem::path>& paths = {}) { return NotesApp::create(paths, dialogs); }
};

TEST_F(NotesAppTest, StartWithoutPathsHasOneUntitledTab) {
    auto app = start();
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0].id, 1u);
    EXPECT_EQ(doc_title(app.tabs[0].doc), "Untitled");
    EXPECT_EQ(app.title_text(), "Untitled — " + vantrel::brand().modules.notepad);
}

TEST_F(NotesAppTest, StartWithTwoPathsShowsThemSecondActive) {
    auto app = start({file("a.txt", "A"), file("b.txt", "B")});
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.tabs[0].doc.text, "A");
    EXPECT_EQ(app.tabs[1].doc.text, "B");
    EXPECT_EQ(app.active, 1u);
    // Ids count from 1 in opening order; no id was used up by an untitled tab before the files.
    EXPECT_EQ(app.tabs[1].id, 2u);
}

TEST_F(NotesAppTest, FailedPathLeavesMessageAndOtherTabs) {
    // Two paths fail around a good one. The status holds a single message, and the one left at the
    // end is about the last failure, gone.txt.
    auto app = start({dir / "missing.txt", file("b.txt", "B"), dir / "gone.txt"});
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0].doc.text, "B");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(*app.status, "Couldn't open " + (dir / "gone.txt").string() + ": No such file or directory (os error 2)");
}

TEST_F(NotesAppTest, OpeningReplacesOnlyAnUntouchedUntitledTab) {
    struct Case {
        const char* name;
        std::string text;
        bool dirty;
        std::size_t tabs_after;
    };
    // Text alone or the dirty mark alone is enough to keep the untitled tab. In the untouched case
    // the file takes its place but still gets the new id 2, so an id never passes from one
    // document to another.
    for (const Case& c : {Case{"untouched", "", false, 1}, Case{"has text", "x", false, 2}, Case{"dirty", "", true, 2}}) {
        auto app = start();
        app.tabs[0].doc.text = c.text;
        app.tabs[0].doc.dirty = c.dirty;
        app.open_path(file("a.txt", "A"));
        EXPECT_EQ(app.tabs.size(), c.tabs_after) << c.name;
        EXPECT_EQ(app.active_doc().text, "A") << c.name;
        EXPECT_EQ(app.tabs.back().id, 2u) << c.name;
    }
}

TEST_F(NotesAppTest, OpeningAnOpenPathOnlyActivatesItsTab) {
    const auto a = file("a.txt", "A");
    auto app = start({a, file("b.txt", "B")});
    app.tabs[0].doc.text = "edited";
    app.tabs[0].doc.dirty = true;
    // The file now differs from the tab, so a reload would show up as a lost edit.
    write_bytes(a, "changed on disk");
    // The second spelling adds an empty and a "." component; it must find the same tab as the
    // plain path.
    for (const auto& spelling : {a, std::filesystem::path(dir.path().string() + "//./a.txt")}) {
        app.active = 1;
        app.open_path(spelling);
        EXPECT_EQ(app.tabs.size(), 2u);
        EXPECT_EQ(app.active, 0u);
        EXPECT_EQ(app.tabs[0].doc.text, "edited");
    }
}

TEST(SamePath, ComparesComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Repeated slashes and "." drop out, but ".." is not resolved: if z were a symbolic link,
    // /x/z/../y.txt could be another file. Letter case counts, and a backslash is an ordinary
    // character in a name.
    for (const Case& c : {Case{"/x/y.txt", "/x/y.txt", true}, Case{"/x//y.txt", "/x/y.txt", true},
                          Case{"/x/./y.txt", "/x/y.txt", true}, Case{"/x/Y.txt", "/x/y.txt", false},
                          Case{"/x/z/../y.txt", "/x/y.txt", false}, Case{"x/y.txt", "/x/y.txt", false},
                          Case{"/x\\y.txt", "/x/y.txt", false}}) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST_F(NotesAppTest, DroppedFilesOpenInOrderSkippingEmptyPaths) {
    auto app = start({file("b.txt", "B")});
    // Of the four entries the empty one is skipped and b.txt is already open, so only c and d add
    // tabs: 1 + 2 = 3. The last one opened, d, ends up active.
    app.open_dropped({file("c.txt", "C"), {}, dir / "b.txt", file("d.txt", "D")});
    ASSERT_EQ(app.tabs.size(), 3u);
    EXPECT_EQ(app.tabs[1].doc.text, "C");
    EXPECT_EQ(app.tabs[2].doc.text, "D");
    EXPECT_EQ(app.active, 2u);
}

TEST_F(NotesAppTest, OpenDialogUsesFiltersAndOpensChoices) {
    auto app = start();
    app.open(); // cancelled
    EXPECT_EQ(app.tabs.size(), 1u);
    dialogs->open_answers.push_back({file("a.txt", "A"), file("b.log", "B")});
    app.open();
    // The cancelled dialog was recorded as well, so two questions are expected.
    ASSERT_EQ(dialogs->open_asked.size(), 2u);
    const auto& filters = dialogs->open_asked[0];
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, "Text files");
    EXPECT_EQ(filters[0].extensions.size(), 10u);
    EXPECT_EQ(filters[1].name, "All files");
    // a.txt replaced the untouched untitled tab and b.log was added behind it, which makes two
    // tabs rather than three.
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.active_doc().text, "B");
}

TEST_F(NotesAppTest, SaveProposesNamesAndKeepsEncodingAndLineEnds) {
    auto app = start();
    app.active_doc().text = "one\ntwo";
    app.active_doc().dirty = true;
    // The second argument asks for a new name even if the document has a path. This one has none,
    // so the dialog comes up anyway; its cancel returns false but leaves no message, unlike a
    // failure.
    EXPECT_FALSE(app.save(0, false)); // cancelled
    EXPECT_EQ(dialogs->save_asked.back(), "Untitled.txt");
    EXPECT_TRUE(app.active_doc().dirty);
    EXPECT_FALSE(app.status);

    const auto target = dir / "saved.txt";
    dialogs->save_answers.push_back(target);
    EXPECT_TRUE(app.save(0, false));
    EXPECT_EQ(read_bytes(target), "one\ntwo");
    EXPECT_FALSE(app.active_doc().dirty);

    // UTF-16 little endian with its byte order mark and a CRLF line end. The literal is split
    // after \xFE because the following "a" would be read as another hex digit, and the s suffix
    // keeps the zero bytes that would otherwise end the string.
    const auto crlf = file("w.txt", "\xFF\xFE" "a\0\r\0\n\0b\0"s);
    app.open_path(crlf);
    app.active_doc().text += "c";
    EXPECT_TRUE(app.save(app.active, false)); // has a path: no dialog
    // Still the two questions from before: the cancelled one and the one answered with saved.txt.
    EXPECT_EQ(dialogs->save_asked.size(), 2u);
    EXPECT_EQ(read_bytes(crlf), "\xFF\xFE" "a\0\r\0\n\0b\0c\0"s);

    const auto copy = dir / "copy.txt";
    dialogs->save_answers.push_back(copy);
    EXPECT_TRUE(app.save(app.active, true));
    // Save As proposes the current file's name. Afterwards the document belongs to the copy, so a
    // later plain save goes there and not to w.txt.
    EXPECT_EQ(dialogs->save_asked.back(), "w.txt");
    EXPECT_EQ(read_bytes(copy), read_bytes(crlf));
    EXPECT_EQ(*app.active_doc().path, copy);
}

TEST_F(NotesAppTest, DialogThatCannotBeShownLeavesAMessage) {
    auto app = start();
    dialogs->failure = "zenity could not be started (No such file or directory)";
    app.open();
    EXPECT_EQ(app.status, "Couldn't show the file dialog: zenity could not be started (No such file or directory)");
    app.status.reset();
    app.active_doc().dirty = true;
    // False is also what a cancel returns; the status message is what tells the two apart.
    EXPECT_FALSE(app.save(0, false));
    EXPECT_TRUE(app.status);
    EXPECT_TRUE(app.active_doc().dirty);
}

TEST_F(NotesAppTest, SaveFailureLeavesMessageAndDirtyDocument) {
    auto app = start();
    app.active_doc().text = "x";
    app.active_doc().dirty = true;
    // The parent folder doesn't exist, so the write fails after the dialog was answered.
    const auto bad = dir / "no-such-folder" / "x.txt";
    dialogs->save_answers.push_back(bad);
    EXPECT_FALSE(app.save(0, false));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->starts_with("Couldn't save " + bad.string() + ": ")) << *app.status;
    EXPECT_TRUE(app.active_doc().dirty);
    // The chosen path is taken over only after a successful write; otherwise the next save would
    // skip the dialog and go to the bad path again.
    EXPECT_FALSE(app.active_doc().path);
    EXPECT_FALSE(app.save(7, false)); // no such tab
}

// The red message about a failed save goes once that document is saved; a message about
// something else, or another tab's save, leaves it.
TEST_F(NotesAppTest, SuccessfulSaveClearsItsOwnFailureMessage) {
    auto app = start();
    app.active_doc().text = "x";
    app.active_doc().dirty = true;
    dialogs->save_answers.push_back(dir / "no-such-folder" / "x.txt");
    ASSERT_FALSE(app.save(0, false));
    ASSERT_TRUE(app.status);
    // Another document saved meanwhile: the first one is still unsaved.
    app.new_tab();
    app.active_doc().text = "y";
    dialogs->save_answers.push_back(dir / "y.txt");
    ASSERT_TRUE(app.save(1, false));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->starts_with("Couldn't save "));
    // The failed document saved elsewhere: the message goes.
    dialogs->save_answers.push_back(dir / "x.txt");
    ASSERT_TRUE(app.save(0, true));
    EXPECT_FALSE(app.status);
    // A message of another kind stays through a save.
    app.open_path(dir / "missing.txt");
    ASSERT_TRUE(app.status);
    // The document got its path from the save before, so this one succeeds without a dialog, and
    // the message about missing.txt has to survive it.
    ASSERT_TRUE(app.save(0, false));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->starts_with("Couldn't open "));
}

TEST_F(NotesAppTest, LargeFileIsNeverSaved) {
    const auto big = file("big.txt", "0123456789\n0123456789\n");
    // The file has 22 bytes against a limit of 8, so it opens as a large file.
    auto app = NotesApp::create({big}, dialogs, {}, LoadLimits{.large_file_size = 8});
    ASSERT_TRUE(app.active_doc().is_large());
    EXPECT_FALSE(app.save(0, false));
    EXPECT_FALSE(app.save(0, true));
    // Both saves are refused before a dialog is shown, so the user is never asked for a name that
    // would not be used.
    EXPECT_TRUE(dialogs->save_asked.empty());
}

TEST_F(NotesAppTest, ClosingTabs) {
    auto app = start();
    app.new_tab();
    app.new_tab(); // ids 1 2 3, active 2
    // The tabs behind the closed one move down by one, so the active index has to go from 2 to 1
    // to stay on the tab with id 3.
    app.close_tab(0);
    EXPECT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.active, 1u); // keeps its number
    EXPECT_EQ(app.tabs[app.active].id, 3u);
    app.close_tab(9);
    EXPECT_EQ(app.tabs.size(), 2u);
    app.close_tab(1);
    // Closing the last tab leaves a new untitled one, so there is always an active document.
    app.close_tab(0);
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0].id, 4u); // the next id, never reused
    EXPECT_EQ(app.active, 0u);
}

TEST_F(NotesAppTest, RequestCloseAsksOnlyForDirtyTabs) {
    auto app = start();
    app.new_tab();
    // An index past the end is ignored, without a prompt.
    app.request_close_tab(5);
    EXPECT_EQ(app.tabs.size(), 2u);
    app.tabs[0].doc.dirty = true;
    app.request_close_tab(0);
    ASSERT_TRUE(app.close_prompt);
    EXPECT_EQ(app.prompt_question(), "Save changes to ● Untitled?");
    EXPECT_EQ(app.tabs.size(), 2u);
    // Puts the prompt away unanswered, so that the next request starts without one.
    app.close_prompt.reset();
    app.request_close_tab(1);
    EXPECT_EQ(app.tabs.size(), 1u);
}

TEST_F(NotesAppTest, CloseRequestOfTheWindow) {
    auto app = start();
    EXPECT_FALSE(app.intercept_close()); // nothing dirty: closes at once
    app.new_tab();
    app.tabs[0].doc.dirty = true;
    // True means the window has to stay open while the prompt waits for its answer.
    EXPECT_TRUE(app.intercept_close());
    EXPECT_EQ(app.prompt_question(), "You have an unsaved document. Save it before closing?");
    // The prompt is already open. Its question and tab list follow the current dirty marks, so a
    // second unsaved document changes the text at once.
    app.tabs[1].doc.dirty = true;
    EXPECT_EQ(app.prompt_question(), "You have 2 unsaved documents. Save them before closing?");
    EXPECT_EQ(app.prompt_tabs(), (std::vector<std::size_t>{0, 1}));
    EXPECT_FALSE(app.answer_prompt(PromptAnswer::Cancel));
    EXPECT_FALSE(app.close_prompt);
    EXPECT_FALSE(app.quit_confirmed);
    EXPECT_TRUE(app.intercept_close());
    // The answer returns true when the program may end. The tabs are still dirty then, and it is
    // quit_confirmed that lets the next close request through.
    EXPECT_TRUE(app.answer_prompt(PromptAnswer::DontSave));
    EXPECT_TRUE(app.quit_confirmed);
    EXPECT_FALSE(app.intercept_close()); // the next request passes
}

TEST_F(NotesAppTest, PromptSaveStopsAtTheFirstFailure) {
    const auto a = file("a.txt", "A");
    auto app = start({a});
    app.new_tab();
    app.tabs[0].doc.text = "A2";
    app.tabs[0].doc.dirty = true;
    app.tabs[1].doc.text = "new";
    app.tabs[1].doc.dirty = true;
    ASSERT_TRUE(app.intercept_close());
    // Tabs are saved in order: a.txt is written first, then the untitled one asks for a name and
    // gets a cancel. The earlier save stands, but the program does not quit.
    EXPECT_FALSE(app.answer_prompt(PromptAnswer::Save)); // untitled: dialog cancelled
    EXPECT_EQ(read_bytes(a), "A2");
    EXPECT_FALSE(app.close_prompt);
    EXPECT_FALSE(app.quit_confirmed);
    EXPECT_EQ(app.tabs.size(), 2u);

    ASSERT_TRUE(app.intercept_close());
    // One answer is enough for the second attempt, since a.txt has its path and needs no dialog.
    dialogs->save_answers.push_back(dir / "new.txt");
    EXPECT_TRUE(app.answer_prompt(PromptAnswer::Save));
    EXPECT_EQ(read_bytes(dir / "new.txt"), "new");
}

TEST_F(NotesAppTest, PromptForOneTabClosesIt) {
    auto app = start();
    app.new_tab();
    app.tabs[0].doc.text = "x";
    app.tabs[0].doc.dirty = true;
    app.request_close_tab(0);
    // False although the tab was closed: the answer concerned a single tab, so the program goes
    // on.
    EXPECT_FALSE(app.answer_prompt(PromptAnswer::DontSave));
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0].id, 2u);
    EXPECT_FALSE(app.quit_confirmed);
}

TEST_F(NotesAppTest, PromptStaysOnItsTabWhenAnotherTabCloses) {
    auto app = start();
    app.new_tab();
    app.new_tab(); // ids 1 2 3
    app.tabs[1].doc.text = "keep me";
    app.tabs[1].doc.dirty = true;
    app.tabs[2].doc.text = "discard me";
    app.tabs[2].doc.dirty = true;
    // The prompt is about the tab with id 3, at index 2 for now. When the first tab closes it
    // moves to index 1, and the prompt has to follow the tab: a wrong target here would throw away
    // "keep me".
    app.request_close_tab(2);
    app.active = 0;
    app.run_shortcut(ShortcutAction::CloseTab); // the clean first tab closes behind the prompt
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.prompt_tabs(), (std::vector<std::size_t>{1}));
    EXPECT_FALSE(app.answer_prompt(PromptAnswer::DontSave));
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0].doc.text, "keep me");

    app.new_tab();
    app.tabs[1].doc.dirty = true;
    app.request_close_tab(1);
    app.close_tab(1); // the tab the prompt is about is gone: so is the prompt
    EXPECT_FALSE(app.close_prompt);
    EXPECT_EQ(app.tabs[0].doc.text, "keep me");
}

TEST_F(NotesAppTest, ShortcutActions) {
    auto app = start();
    struct Case {
        ShortcutAction s;
        float size_before;
        float size_after;
    };
    // Sizes move in steps of 1 and stop at 8 and 48; the default is 14 from wherever the size was.
    for (const Case& c : {Case{ShortcutAction::Bigger, 14, 15}, Case{ShortcutAction::Bigger, 48, 48}, Case{ShortcutAction::Smaller, 9, 8},
                          Case{ShortcutAction::Smaller, 8, 8}, Case{ShortcutAction::DefaultSize, 30, 14}}) {
        app.font_size = c.size_before;
        app.run_shortcut(c.s);
        EXPECT_EQ(app.font_size, c.size_after);
    }
    app.run_shortcut(ShortcutAction::Find);
    EXPECT_TRUE(app.find_open && app.focus_find && !app.replace_mode);
    app.run_shortcut(ShortcutAction::Replace);
    EXPECT_TRUE(app.replace_mode);
    app.goto_input = "12";
    // Opening the dialog empties the field, so the number typed last time is gone.
    app.run_shortcut(ShortcutAction::GoToLine);
    EXPECT_EQ(app.goto_input, "");
    app.run_shortcut(ShortcutAction::TimeDate);
    ASSERT_TRUE(app.pending_insert);
    // Only the shape can be checked, as the value comes from the clock.
    EXPECT_TRUE(std::regex_match(*app.pending_insert, std::regex(R"(\d\d:\d\d \d\d/\d\d/\d{4})"))) << *app.pending_insert;
    app.run_shortcut(ShortcutAction::NewTab);
    EXPECT_EQ(app.tabs.size(), 2u);
    app.run_shortcut(ShortcutAction::CloseTab);
    EXPECT_EQ(app.tabs.size(), 1u);
    app.active_doc().dirty = true;
    app.run_shortcut(ShortcutAction::SaveAs);
    app.run_shortcut(ShortcutAction::Save);
    // No answers are queued, so Save As is cancelled and the document stays without a path; that
    // is why the plain Save has to ask too.
    EXPECT_EQ(dialogs->save_asked.size(), 2u);
}

TEST_F(NotesAppTest, TitleMarksDirtyDocument) {
    auto app = start({file("notes.txt", "x")});
    app.active_doc().dirty = true;
    EXPECT_EQ(app.title_text(), "● notes.txt — " + vantrel::brand().modules.notepad);
}

TEST_F(NotesAppTest, FindNextCyclesAndSelectsCharacters) {
    auto app = start();
    // Selections count characters, not bytes: é takes two bytes, so the first "ab" starts at
    // character 2 but at byte 3.
    app.active_doc().text = "é ab AB ab";
    app.find_query = "ab";
    struct Step {
        const char* status;
        std::pair<std::size_t, std::size_t> selection;
    };
    for (const Step& s : {Step{"1 of 3", {2, 4}}, Step{"2 of 3", {5, 7}}, Step{"3 of 3", {8, 10}}, Step{"1 of 3", {2, 4}}}) {
        app.find_next();
        EXPECT_EQ(app.find_status, s.status);
        EXPECT_EQ(app.pending_selection, s.selection);
    }
    // Starts the search over. Without it the next step would go on to "2 of 3", as the last one
    // was at the first match.
    app.find_query_changed();
    app.find_next();
    EXPECT_EQ(app.find_status, "1 of 3");
    app.match_case = true;
    app.find_query = "AB";
    app.find_query_changed();
    app.find_next();
    EXPECT_EQ(app.find_status, "1 of 1");
    app.find_query = "zz";
    app.find_next();
    EXPECT_EQ(app.find_status, "No matches");
    app.find_query.clear();
    app.find_next();
    EXPECT_EQ(app.find_status, "");
}

TEST_F(NotesAppTest, FindInLargeFileScrollsToTheLine) {
    const auto big = file("big.txt", "one\ntwo\nthree needle\n");
    auto app = NotesApp::create({big}, dialogs, {}, LoadLimits{.large_file_size = 4});
    // The match is in the third line, and the scroll target counts from 0, hence 2. A large file
    // gets this target instead of a selection.
    app.find_query = "needle";
    app.find_next();
    EXPECT_EQ(app.pending_scroll_line, 2u);
    EXPECT_FALSE(app.pending_selection);
}

TEST_F(NotesAppTest, ReplaceAll) {
    auto app = start();
    // Letter case is ignored, but ß is not taken as "ss", so the third word stays.
    app.active_doc().text = "STRASSE strasse straße";
    app.find_query = "strasse";
    app.replace_text = "x";
    app.replace_all_matches();
    EXPECT_EQ(app.active_doc().text, "x x straße");
    EXPECT_EQ(app.find_status, "Replaced 2");
    EXPECT_TRUE(app.active_doc().dirty);
    app.active_doc().dirty = false;
    // An empty query matches nothing: the text is not touched and the document must not become
    // dirty.
    app.find_query.clear();
    app.replace_all_matches();
    EXPECT_EQ(app.find_status, "Replaced 0");
    EXPECT_FALSE(app.active_doc().dirty);
}

TEST(GotoNumber, Parses) {
    struct Case {
        const char* typed;
        std::optional<std::uint64_t> value;
    };
    // A single leading plus is allowed. The largest 64-bit value still parses, while one more
    // gives no number instead of wrapping round to 0. A lone \xC2 is broken UTF-8 and not white
    // space, so it isn't trimmed.
    for (const Case& c : {Case{"12", 12}, Case{"+12", 12}, Case{"  12 ", 12}, Case{"0", 0},
                          Case{"18446744073709551615", 18446744073709551615ull}, Case{"18446744073709551616", {}},
                          Case{"99999999999999999999", {}}, Case{"-3", {}}, Case{"1.5", {}}, Case{"12a", {}},
                          Case{"+", {}}, Case{"-", {}}, Case{"", {}}, Case{"++1", {}}, Case{"1 2", {}},
                          // White space is Unicode's: no-break, em and ideographic spaces trim too.
                          Case{"\xC2\xA0" "12\xE2\x80\x83", 12}, Case{"\xE3\x80\x80+7\xE3\x80\x80", 7},
                          Case{"\xC2\xA0", {}}, Case{"1\xC2\xA0" "2", {}}, Case{"\xC2" "12", {}}}) {
        EXPECT_EQ(parse_goto_number(c.typed), c.value) << '"' << c.typed << '"';
    }
}

TEST_F(NotesAppTest, GotoLineClampsAndPlacesTheCursor) {
    auto app = start();
    app.active_doc().text = "aé\nb\nc\n"; // 4 lines for the dialog
    EXPECT_EQ(app.goto_line_count(), 4u);
    struct Case {
        const char* typed;
        std::size_t chars;
    };
    // Line starts in characters are 0, 3, 5 and 7; the last is the empty line after the final
    // feed. So 0 goes to the first line and 999 to the fourth, at 7.
    for (const Case& c : {Case{"2", 3}, Case{"0", 0}, Case{"999", 7}, Case{"+3", 5}}) {
        // Clears the previous case's result, so a call that sets nothing can't pass with it.
        app.pending_selection.reset();
        EXPECT_TRUE(app.submit_goto(c.typed));
        EXPECT_EQ(app.pending_selection, std::pair(c.chars, c.chars)) << c.typed;
    }
    EXPECT_FALSE(app.submit_goto("x"));
}

TEST_F(NotesAppTest, GotoLineInLargeFileScrolls) {
    auto app = NotesApp::create({file("big.txt", "1\n2\n3\n4\n5\n")}, dialogs, {}, LoadLimits{.large_file_size = 4});
    // The final feed opens no further line in a large file, unlike in the small one above, where
    // three feeds make 4 lines.
    EXPECT_EQ(app.goto_line_count(), 5u);
    EXPECT_TRUE(app.submit_goto("4"));
    EXPECT_EQ(app.pending_scroll_line, 3u);
}

TEST(StatusText, ByDocumentKind) {
    Doc fresh;
    EXPECT_EQ(status_text_for(fresh, 1, 1), "Ln 1, Col 1 · 1 lines · 0 words · 0 characters · UTF-8 · Unix (LF)");
    Doc crlf;
    crlf.text = "two words";
    crlf.crlf = true;
    crlf.encoding = TextEncoding::Utf16Be;
    EXPECT_EQ(status_text_for(crlf, 1, 4), "Ln 1, Col 4 · 1 lines · 2 words · 9 characters · UTF-16 BE · Windows (CRLF)");
    Doc at_limit;
    // 2097152 is 2 × 1024 × 1024 characters, the longest text that still gets its lines, words and
    // characters counted. One more and the line shows the size instead.
    at_limit.text.assign(2097152, 'a');
    EXPECT_EQ(status_text_for(at_limit, 1, 1),
              "Ln 1, Col 1 · 1 lines · 1 words · 2097152 characters · UTF-8 · Unix (LF)");
    at_limit.text += 'a';
    // The position is shown as passed in: this text has no third line.
    EXPECT_EQ(status_text_for(at_limit, 3, 2), "Ln 3, Col 2 · 2.0 MB · UTF-8 · Unix (LF)");
    Doc large;
    large.text = "a\nb\n";
    // Having a line index is what makes the document a large one. Its status leaves out the cursor
    // position and the words, and the 4 bytes round to 0.0 MB.
    large.line_starts = LineIndex::build(large.text);
    large.encoding = TextEncoding::Ansi;
    EXPECT_EQ(status_text_for(large, 1, 1), "2 lines · 0.0 MB · ANSI · Unix (LF)");
}

} // namespace
