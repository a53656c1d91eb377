/*
 * Drives the sticky-notes program through a GUI harness: clicks, keys and drags go in, and the
 * recorded items, the board's state and the notes file are checked afterwards. A test prepares the
 * notes file or the path first and then calls start(), which builds the program on them. A click
 * changes the state at once, but what is drawn is looked at after a further frame. Autosave goes
 * by the fake clock, so a test has to move the clock on before a frame will save.
 */
#include "program.hpp"

#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/gui_harness.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <fmt/format.h>

using namespace vantrel::sticky;
using namespace std::chrono_literals;
using vantrel::gui::Harness;
using vantrel::gui::Key;
using vantrel::gui::Modifiers;
using vantrel::sticky::testing::FakeClock;
using vantrel::sticky::testing::read_file;
using vantrel::sticky::testing::TempDir;
using vantrel::sticky::testing::write_file;

namespace {

class BoardTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeClock clock;
    std::filesystem::path path = dir / "sticky-notes.json";
    // Declared last and so destroyed first, while the folder and the clock the program was given
    // still exist.
    std::unique_ptr<Harness> harness;

    // The path is read when this runs, not when the fixture is made, so a test may point it
    // elsewhere beforehand.
    void start() {
        harness = std::make_unique<Harness>([this](vantrel::gui::CreationContext& cc) -> std::unique_ptr<vantrel::gui::Program> {
            return create_sticky_program(cc.ctx, path, clock);
        });
        harness->frames(3);
    }
    // The live state, not a copy: tests also change the board through it, as when one clears the
    // search directly.
    StickyApp& board() { return harness->program_as<StickyProgram>().state(); }
    // Counts the items recorded under exactly this label. With "##text" that is the number of
    // notes on show, since each shown note has one text field.
    std::size_t count(std::string_view label) const {
        std::size_t n = 0;
        for (const auto& item : harness->items()) {
            if (item.label == label) ++n;
        }
        return n;
    }
    // Lets the autosave delay pass and runs the frame that saves.
    void let_autosave_run() {
        // Exactly autosave_delay, so a change made at the clock's present time is just due in the
        // next frame. If the delay grows, this has to grow with it.
        clock.advance(800ms);
        harness->frame();
    }
};

TEST_F(BoardTest, EmptyBoardShowsHowToStart) {
    start();
    EXPECT_NE(harness->find("+ New note"), nullptr);
    EXPECT_NE(harness->find("##search"), nullptr);
    EXPECT_NE(harness->find("Keep on top"), nullptr);
    EXPECT_TRUE(board().notes.empty());
    EXPECT_NE(harness->find("No notes yet. Click “+ New note” or press Ctrl/⌘+N."), nullptr);
    EXPECT_NE(harness->find("0 notes"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path)); // nothing is written at start
}

TEST_F(BoardTest, AddANoteTypeIntoItAndTheEmojiSurvivesTheSave) {
    start();
    ASSERT_TRUE(harness->click("+ New note"));
    ASSERT_EQ(board().notes.size(), 1u);
    // The first place of the grid, new_note_position(0).
    EXPECT_EQ(board().notes[0].pos, (std::array<float, 2>{24, 64}));
    harness->frame();
    EXPECT_NE(harness->find("1 notes"), nullptr);
    ASSERT_TRUE(harness->click("##text"));
    // Moved on between adding and typing, so that the time checked below can only come from the
    // typing and not from the note's creation.
    clock.unix += 60;
    harness->type_text("Buy milk 😀");
    harness->frames(2);
    EXPECT_EQ(board().notes[0].text, "Buy milk 😀");
    EXPECT_EQ(board().notes[0].updated, clock.unix);
    let_autosave_run();
    EXPECT_NE(read_file(path).find("\"text\": \"Buy milk 😀\""), std::string::npos) << read_file(path);
}

// Without a frame the board would wait for the next input to be written.
TEST_F(BoardTest, AChangeAsksForAFrameWhenTheSaveIsDue) {
    // The note is in the short array form: id, text, colour, position, size and time of change, in
    // that order.
    write_file(path, R"({"version":1,"notes":[[1,"x","blue",[100,100],[240,200],0]]})");
    start();
    // A board without changes asks for no frame, so an idle window isn't redrawn for the
    // autosave's sake.
    EXPECT_EQ(harness->repaint_due_in(), std::nullopt);
    ASSERT_TRUE(harness->click("##pink")); // no text field has the keyboard, so nothing else asks
    harness->frame();                      // the input's own follow-up frame
    const auto due = harness->repaint_due_in();
    ASSERT_TRUE(due);
    // At most the whole delay. A later frame would leave the change unwritten for longer than
    // autosave_delay promises.
    EXPECT_LE(*due, 800ms);
}

TEST_F(BoardTest, ShortcutAddsANoteAlsoWithShiftAndWhileTyping) {
    start();
    harness->press_key(Key::N, Modifiers::control());
    harness->frames(2);
    ASSERT_EQ(board().notes.size(), 1u);
    ASSERT_TRUE(harness->click("##text"));
    harness->type_text("ab");
    // Pressed while the first note's text field has the keyboard: the shortcut must still reach
    // the board, and the text must stay "ab" without an added n.
    harness->press_key(Key::N, Modifiers::ctrl_shift());
    harness->frames(2);
    ASSERT_EQ(board().notes.size(), 2u);
    EXPECT_EQ(board().notes[0].text, "ab");
    // The second colour of the cycle, after the yellow of the first note.
    EXPECT_EQ(board().notes[1].color, NoteColor::Green);
}

TEST_F(BoardTest, SwatchRecoloursAndEvenTheSameColourCountsAsAChange) {
    start();
    harness->click("+ New note");
    let_autosave_run();
    // A save clears the mark, so the checks after each click below see only what that click did.
    ASSERT_EQ(board().unsaved_since, std::nullopt);
    ASSERT_TRUE(harness->click("##pink"));
    EXPECT_EQ(board().notes[0].color, NoteColor::Pink);
    EXPECT_NE(board().unsaved_since, std::nullopt);
    let_autosave_run();
    EXPECT_NE(read_file(path).find("\"color\": \"pink\""), std::string::npos);
    // The note is pink already. The click is still marked as a change, so it also leads to a save.
    ASSERT_TRUE(harness->click("##pink"));
    EXPECT_NE(board().unsaved_since, std::nullopt);
}

TEST_F(BoardTest, SearchHidesNotesButNotTheCount) {
    write_file(path, R"({"version":1,"notes":[
        [1,"Ärgerlich: Zug verpasst","yellow",[24,64],[240,200],0],
        [2,"buy milk","green",[284,64],[240,200],0],
        [3,"call mum","pink",[544,64],[240,200],0]]})");
    start();
    EXPECT_EQ(count("##text"), 3u);
    EXPECT_NE(harness->find("3 notes"), nullptr);
    ASSERT_TRUE(harness->click("##search"));
    // The spaces around the word and its capitals must not matter, also for letters outside ASCII:
    // this finds "Ärgerlich". The search itself is kept as typed, spaces included.
    harness->type_text("  ÄRGER ");
    harness->frames(2);
    EXPECT_EQ(board().search, "  ÄRGER ");
    EXPECT_EQ(count("##text"), 1u);
    EXPECT_NE(harness->find("3 notes"), nullptr);

    // All hidden: the board is empty but not an empty board.
    harness->type_text("zzz");
    // The field now holds the earlier search with "zzz" after it, which no note contains.
    harness->frames(2);
    EXPECT_EQ(count("##text"), 0u);
    // The hint depends on the board having no notes, not on none being shown.
    EXPECT_EQ(harness->find("No notes yet. Click “+ New note” or press Ctrl/⌘+N."), nullptr);
    EXPECT_EQ(board().unsaved_since, std::nullopt); // searching changes nothing
}

TEST_F(BoardTest, ANoteAddedWhileSearchingIsHiddenButCounted) {
    start();
    ASSERT_TRUE(harness->click("##search"));
    harness->type_text("milk");
    // The new, empty note doesn't match "milk", so it is hidden from its first frame and can't
    // take the keyboard as a new note otherwise does.
    ASSERT_TRUE(harness->click("+ New note"));
    harness->frames(2);
    EXPECT_EQ(board().notes.size(), 1u);
    EXPECT_EQ(count("##text"), 0u);
    EXPECT_NE(harness->find("1 notes"), nullptr);
    EXPECT_EQ(harness->find("No notes yet. Click “+ New note” or press Ctrl/⌘+N."), nullptr);
    board().search.clear(); // shown again later, it does not snatch the keyboard then
    harness->frames(2);
    EXPECT_EQ(count("##text"), 1u);
    // Typed with the note on show for the first time. Had it kept its claim to the keyboard while
    // hidden, the x would land in its text.
    harness->type_text("x");
    harness->frames(2);
    EXPECT_EQ(board().notes[0].text, "");
}

// Notes coming back while the search is edited must leave the keyboard in the search field.
TEST_F(BoardTest, NotesThatReappearWhileSearchingLeaveTheKeyboardInTheSearch) {
    write_file(path, R"({"version":1,"notes":[
        [1,"buy milk","green",[284,64],[240,200],0],
        [2,"call mum","pink",[544,64],[240,200],0]]})");
    start();
    ASSERT_TRUE(harness->click("##search"));
    // No note contains "mx", so both text fields vanish and have to come back after the Backspace.
    harness->type_text("mx");
    harness->frames(2);
    EXPECT_EQ(count("##text"), 0u);
    harness->press_key(Key::Backspace);  // "m": both notes show again
    harness->frames(2);
    EXPECT_EQ(count("##text"), 2u);
    // If a returning note took the keyboard, these letters would go into its text and the search
    // would stay at "m".
    harness->type_text("ilk");
    harness->frames(2);
    EXPECT_EQ(board().search, "milk");
    EXPECT_EQ(count("##text"), 1u);
    EXPECT_EQ(board().notes[0].text, "buy milk");
    EXPECT_EQ(board().notes[1].text, "call mum");
}

TEST_F(BoardTest, DeleteTakesTwoClicksForANoteWithText) {
    start();
    harness->click("+ New note");
    harness->click("##text");
    harness->type_text("keep?");
    harness->frames(2);
    // The first click only arms the button. Its label becomes "Delete?##delete", and the click
    // below finds it by "##delete" all the same.
    ASSERT_TRUE(harness->click("##delete"));
    harness->frame();
    EXPECT_EQ(board().notes.size(), 1u);
    EXPECT_NE(harness->find("Delete?##delete"), nullptr);
    ASSERT_TRUE(harness->click("##delete"));
    EXPECT_TRUE(board().notes.empty());
    harness->frame();
    EXPECT_EQ(count("##text"), 0u);

    harness->click("+ New note"); // empty: one click
    harness->frames(2);             // the new note takes the keyboard
    ASSERT_EQ(board().notes.size(), 1u);
    ASSERT_TRUE(harness->click("##delete"));
    EXPECT_TRUE(board().notes.empty());
    let_autosave_run();
    // The whole file is compared: an emptied board is written as an empty list, not removed, and
    // has no line break at its end.
    EXPECT_EQ(read_file(path), "{\n  \"version\": 1,\n  \"notes\": []\n}");
}

// The toolkit keeps windows on whole points: a note read at a fraction of a point less than a
// half away is shown there and left as it was.
TEST_F(BoardTest, ANoteLessThanHalfAPointOffItsWindowIsLeftAlone) {
    write_file(path, R"({"version":1,"notes":[[1,"x","blue",[100.3,100.2],[240.4,200.1],0]]})");
    start();
    // The window stands on whole points, at most 0.4 away from these numbers. Taking the window's
    // place over into the note would mark every such board as changed just by opening it.
    EXPECT_EQ(board().unsaved_since, std::nullopt);
    EXPECT_EQ(board().notes[0].pos, (std::array<float, 2>{100.3f, 100.2f}));
    EXPECT_EQ(board().notes[0].size, (std::array<float, 2>{240.4f, 200.1f}));
}

TEST_F(BoardTest, DraggingANoteBeyondHalfAPointIsSaved) {
    write_file(path, R"({"version":1,"notes":[[1,"x","blue",[100,100],[240,200],0]]})");
    start();
    ASSERT_EQ(board().unsaved_since, std::nullopt);
    const ImVec2 grip(100 + 160, 100 + 18); // the header row between the swatches and the bin
    // A move of 0.3 points stays under the half point that counts as a move, so neither the
    // position nor the unsaved mark changes.
    harness->drag(grip, ImVec2(grip.x + 0.3f, grip.y));
    harness->frames(2);
    EXPECT_EQ(board().unsaved_since, std::nullopt);
    EXPECT_EQ(board().notes[0].pos, (std::array<float, 2>{100, 100}));
    harness->drag(grip, ImVec2(grip.x + 50, grip.y + 20));
    harness->frames(2);
    // The note started at 100, 100 and was dragged by 50 and 20.
    EXPECT_EQ(board().notes[0].pos, (std::array<float, 2>{150, 120}));
    EXPECT_NE(board().unsaved_since, std::nullopt);
    let_autosave_run();
    // The saved form puts each coordinate on a line of its own and writes whole numbers with ".0".
    EXPECT_NE(read_file(path).find("        150.0,\n        120.0\n"), std::string::npos);

    // Three points inside the lower right corner of the note at its new place, that is 387, 317.
    const ImVec2 corner(150 + 240 - 3, 120 + 200 - 3); // the resize grip
    harness->drag(corner, ImVec2(corner.x + 30, corner.y + 20));
    harness->frames(2);
    // 240 + 30 by 200 + 20. Resizing from this corner must leave the position alone.
    EXPECT_EQ(board().notes[0].size, (std::array<float, 2>{270, 220}));
    EXPECT_EQ(board().notes[0].pos, (std::array<float, 2>{150, 120}));
}

// Made smaller, the window keeps every note in reach by pushing it in from the edges; that is
// the toolkit's doing, not the user's: nothing is saved, and grown again the board is as it was.
TEST_F(BoardTest, ASmallerWindowMovesNoNoteForGood) {
    // The first note lies wholly outside the 360 by 280 window used below, so the toolkit has to
    // push it in.
    write_file(path, R"({"version":1,"notes":[[1,"x","blue",[700,500],[240,200],0],[2,"y","pink",[24,64],[240,200],0]]})");
    start();
    // Gives -1 when the window has no items, so a check for at least 0 also proves that the note
    // is drawn.
    auto note_left = [this](std::string_view window) { // the left edge of the note's leftmost item
        float left = -1.0f;
        for (const auto& item : harness->items()) {
            if (item.window == window && (left < 0.0f || item.min_x < left)) left = item.min_x;
        }
        return left;
    };
    harness->set_display_size(ImVec2(360, 280));
    harness->frames(3);
    EXPECT_GE(note_left("##note1"), 0.0f);
    EXPECT_LT(note_left("##note1"), 360.0f); // still in reach
    // Gives a wrongly marked change the time to be written, so that the checks below would catch
    // it.
    let_autosave_run();
    EXPECT_EQ(board().unsaved_since, std::nullopt);
    EXPECT_EQ(board().notes[0].pos, (std::array<float, 2>{700, 500}));
    // The file above was put there without a space after the colon, while a save writes one. Not
    // finding the spaced form shows that the file is still the one the test wrote.
    EXPECT_EQ(read_file(path).find("\"version\": 1"), std::string::npos) << "nothing was written";

    harness->set_display_size(ImVec2(1280, 800));
    harness->frames(3);
    // Back at its stored place, though that place wasn't visible in between.
    EXPECT_GE(note_left("##note1"), 700.0f);
    EXPECT_LT(note_left("##note2"), 60.0f);
    EXPECT_EQ(board().unsaved_since, std::nullopt);

    // Dragged by the user in the small window, the note stays where it was put.
    harness->set_display_size(ImVec2(360, 280));
    harness->frames(3);
    // The same spot in the header as in the drag test, here for the second note at 24, 64.
    const ImVec2 grip(24 + 160, 64 + 18);
    harness->drag(grip, ImVec2(grip.x + 40, grip.y + 30));
    harness->frames(2);
    // 24 + 40 and 64 + 30: a drag by the user is taken over even while the window is too small.
    EXPECT_EQ(board().notes[1].pos, (std::array<float, 2>{64, 94}));
    // The other note is still pushed in by the toolkit at this moment, and the user's drag must
    // not cause that place to be stored.
    EXPECT_EQ(board().notes[0].pos, (std::array<float, 2>{700, 500}));
}

// The comparisons are strict, so rectangles that only share an edge don't count as overlapping.
bool overlap(const vantrel::gui::RecordedItem& a, const vantrel::gui::RecordedItem& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

// However narrow the note, the delete button covers no swatch, so a click on it deletes.
TEST_F(BoardTest, InANarrowNoteTheDeleteButtonTakesItsClicks) {
    for (const int width : {140, 160, 190, 240}) {
        SCOPED_TRACE(width);
        write_file(path, fmt::format(R"({{"version":1,"notes":[[1,"x","blue",[100,100],[{},100],0]]}})", width));
        start();
        auto no_swatch_under_the_button = [&] {
            const auto* button = harness->find("##delete");
            ASSERT_NE(button, nullptr);
            for (NoteColor color : all_note_colors) {
                const std::string label = fmt::format("##{}", note_color_name(color));
                // A swatch that isn't found is passed over; only those on screen can take the
                // button's clicks.
                if (const auto* swatch = harness->find(label)) {
                    EXPECT_FALSE(overlap(*swatch, *button)) << label;
                }
            }
        };
        no_swatch_under_the_button();
        ASSERT_TRUE(harness->click("##delete"));
        harness->frame();
        ASSERT_NE(harness->find("Delete?##delete"), nullptr);
        // Checked again because the armed button shows "Delete?" and may take up more room than
        // before.
        no_swatch_under_the_button();
        ASSERT_TRUE(harness->click("##delete"));
        EXPECT_TRUE(board().notes.empty());
        // Ends this program before the next round rewrites the file. Otherwise it would live on
        // until start() had built its successor, since the pointer is replaced only after that.
        harness.reset();
    }
}

// In a narrow window the note count follows the other toolbar items instead of covering them.
TEST_F(BoardTest, TheNoteCountCoversNoToolbarItem) {
    start();
    harness->set_display_size(ImVec2(360, 280));
    harness->frames(2);
    const auto* count = harness->find("0 notes");
    const auto* checkbox = harness->find("Keep on top");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(checkbox, nullptr);
    // The count starts at or to the right of the checkbox's right edge, so the two can't overlap.
    EXPECT_GE(count->min_x, checkbox->max_x);
}

// At the smallest window the search field gives up width, so that "Keep on top" and the count
// stay on screen and can be used; a wide window keeps the field's full 200 points.
TEST_F(BoardTest, AtTheSmallestWindowTheWholeToolbarIsOnScreen) {
    start();
    for (const float width : {360.0f, 420.0f, 500.0f}) {
        harness->set_display_size(ImVec2(width, 280));
        harness->frames(2);
        for (const char* label : {"+ New note", "##search", "Keep on top", "0 notes"}) {
            const auto* item = harness->find(label);
            ASSERT_NE(item, nullptr) << label;
            // Leaves 12 points free at the right: at a width of 360 each item has to end by 348.
            EXPECT_LE(item->max_x, width - 12) << label << " at " << width;
        }
        EXPECT_GE(harness->find("0 notes")->min_x, harness->find("Keep on top")->max_x);
    }
    harness->set_display_size(ImVec2(960, 680));
    harness->frames(2);
    const auto* search = harness->find("##search");
    ASSERT_NE(search, nullptr);
    // Widened again after the narrow sizes, so this also shows that the field gets its width back.
    EXPECT_FLOAT_EQ(search->max_x - search->min_x, 200);
}

TEST_F(BoardTest, ANewNoteWithADeletedNotesIdTakesItsOwnPlace) {
    start();
    harness->click("+ New note");
    // The window is named after the note's id. Moving it by name has the effect of a drag, and the
    // board takes over the new place.
    ImGui::SetWindowPos("##note1", ImVec2(600.0f, 400.0f));
    harness->frames(2);
    ASSERT_EQ(board().notes[0].pos, (std::array<float, 2>{600, 400}));
    ASSERT_TRUE(harness->click("##delete"));
    ASSERT_TRUE(board().notes.empty());
    harness->click("+ New note");
    harness->frames(2);
    ASSERT_EQ(board().notes.size(), 1u);
    // The emptied board gives out id 1 again, so the new note gets the same window name as the
    // deleted one.
    EXPECT_EQ(board().notes[0].id, 1u);
    // ImGui remembers a window's place by its name. Unless a new note is placed explicitly, it
    // would appear at 600, 400, where the deleted one stood.
    EXPECT_EQ(board().notes[0].pos, (std::array<float, 2>{24, 64}));
}

TEST_F(BoardTest, KeepOnTopSetsTheWindowLevel) {
    start();
    EXPECT_EQ(harness->window_level(), vantrel::gui::WindowLevel::Normal);
    ASSERT_TRUE(harness->click("Keep on top"));
    EXPECT_EQ(harness->window_level(), vantrel::gui::WindowLevel::AlwaysOnTop);
    ASSERT_TRUE(harness->click("Keep on top"));
    EXPECT_EQ(harness->window_level(), vantrel::gui::WindowLevel::Normal);
}

TEST_F(BoardTest, MessageRowClosesAndAFailedSaveBringsItBack) {
    // Not readable as a board, so start() moves the file aside and leaves a message about it.
    write_file(path, "{damaged");
    start();
    ASSERT_TRUE(board().message);
    EXPECT_NE(harness->find(board().message->c_str()), nullptr);
    ASSERT_NE(harness->find("×"), nullptr);
    ASSERT_TRUE(harness->click("×"));
    harness->frame();
    EXPECT_EQ(harness->find("×"), nullptr);

    std::filesystem::remove(dir / "sticky-notes.damaged-1766000000.json");
    // The path is free since the damaged file was moved aside, so a folder can take its place.
    // Saving is still on, because moving the file worked.
    std::filesystem::create_directory(path); // the next save fails
    harness->click("+ New note");
    let_autosave_run();
    harness->frame();
    ASSERT_TRUE(board().message);
    EXPECT_TRUE(board().message->starts_with("Couldn't save notes: ")) << *board().message;
    EXPECT_NE(harness->find("×"), nullptr);
}

TEST_F(BoardTest, AFileThatCannotBeReadTurnsSavingOffVisibly) {
    // A folder where the file should be can't be read, and it isn't a missing file either, so
    // saving is turned off for the run.
    std::filesystem::create_directory(path);
    start();
    EXPECT_NE(harness->find("Not saving"), nullptr);
    ASSERT_TRUE(harness->click("×"));
    harness->frame();
    EXPECT_NE(harness->find("Not saving"), nullptr); // the reason outlives the message
    harness->click("+ New note");
    let_autosave_run();
    harness->shut_down();
    // Neither the autosave nor the exit hook may put a file in the folder's place.
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(BoardTest, ClosingTheWindowWritesTheLastChange) {
    start();
    harness->click("+ New note");
    // The clock isn't moved after the change, so the autosave is never due and only the exit hook
    // can have written the file.
    harness->request_close();
    harness->frame();
    harness->shut_down();
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(BoardTest, AFailedSaveAtCloseIsReportedOnStandardError) {
    // A plain file where the notes folder should be, so that creating the folder fails and the
    // save with it.
    write_file(dir / "file", "x");
    path = dir / "file" / "sticky-notes.json"; // its folder can't be made
    start();
    harness->click("+ New note");
    harness->request_close();
    harness->frame();
    ::testing::internal::CaptureStderr();
    // Only the shutdown is captured, so the text has to come from the exit hook's save.
    harness->shut_down();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with(vantrel::brand().modules.sticky + ": Couldn't save notes: ")) << err;
    // The file in the way must come through the failed save unharmed.
    EXPECT_EQ(read_file(dir / "file"), "x");
}

} // namespace
