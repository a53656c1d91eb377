/*
 * Exercises the board's logic without a window, on a file in a throwaway folder and with a clock
 * moved by hand, so save times can be checked to the millisecond. A change marks the board
 * unsaved, repeated calls of autosave_step write it once the delay has passed, and on_exit writes
 * what is still waiting. Opening the same path again shows what reached the disk. The tests also
 * cover ids, placing, two-click deletion and files that must not be overwritten.
 */
#include "sticky_app.hpp"

#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel::sticky;
using namespace std::chrono_literals;
using vantrel::sticky::testing::FakeClock;
using vantrel::sticky::testing::read_file;
using vantrel::sticky::testing::TempDir;
using vantrel::sticky::testing::write_file;

namespace {

// GoogleTest builds a new fixture for each test, so no notes file and no clock time carries over
// from one to the next.
class StickyAppTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeClock clock;
    // Built from dir, so it has to stay declared after it.
    std::filesystem::path path = dir / "sticky-notes.json";

    // The board keeps reading the fixture's clock after this call, which is how a later advance
    // reaches autosave_step.
    StickyApp open_board() { return StickyApp::open(path, clock); }
};

// Columns are 260 apart and rows 220 apart, three by three; after nine notes the grid starts again
// 18 further right and down. The twelfth note is third in the top row of the second round: 24 + 2
// * 260 + 18 = 562 across and 64 + 18 = 82 down. Colours repeat after six.
TEST_F(StickyAppTest, FirstDozenNotesFillTheGridInColourOrder) {
    struct Placed {
        std::uint64_t id;
        NoteColor color;
        float x, y;
    };
    const std::vector<Placed> expected{
        {1, NoteColor::Yellow, 24, 64},  {2, NoteColor::Green, 284, 64},  {3, NoteColor::Pink, 544, 64},
        {4, NoteColor::Purple, 24, 284}, {5, NoteColor::Blue, 284, 284},  {6, NoteColor::Grey, 544, 284},
        {7, NoteColor::Yellow, 24, 504}, {8, NoteColor::Green, 284, 504}, {9, NoteColor::Pink, 544, 504},
        {10, NoteColor::Purple, 42, 82}, {11, NoteColor::Blue, 302, 82},  {12, NoteColor::Grey, 562, 82},
    };
    StickyApp app = open_board();
    for (std::size_t n = 0; n < expected.size(); ++n) app.new_note();
    ASSERT_EQ(app.notes.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        const Note& note = app.notes[n];
        EXPECT_EQ(note.id, expected[n].id) << n;
        EXPECT_EQ(note.color, expected[n].color) << n;
        EXPECT_EQ(note.pos, (std::array<float, 2>{expected[n].x, expected[n].y})) << n;
        EXPECT_EQ(note.size, (std::array<float, 2>{240, 200})) << n;
        EXPECT_EQ(note.text, "");
        EXPECT_EQ(note.updated, clock.unix);
    }
    // Eighteen notes are two full rounds, so the offset is 36: 24 + 36 = 60 and 64 + 36 = 100.
    EXPECT_EQ(new_note_position(18), (std::array<float, 2>{60, 100}));
}

// The new id is one above the largest, whatever the order of the notes, so {7, 3} gives 8.
TEST(NoteIds, NewIdIsFreeWithoutOverflow) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    auto board = [](std::vector<std::uint64_t> ids) {
        std::vector<Note> notes;
        for (auto id : ids) notes.push_back(Note{.id = id});
        return notes;
    };
    EXPECT_EQ(next_note_id({}), 1u);
    EXPECT_EQ(next_note_id(board({7, 3})), 8u);
    EXPECT_EQ(next_note_id(board({0})), 1u);
    EXPECT_EQ(next_note_id(board({max})), 1u);
    // One above the largest would wrap round to 0, so the smallest free id from 1 up is taken: 1
    // and 2 are in use, 3 is not.
    EXPECT_EQ(next_note_id(board({max, 1, 2, 4})), 3u);
}

// The first note with an id keeps it and each repeat gets a new one above the largest so far: the
// second 5 becomes 6, the last becomes 7. The result is the number of notes changed.
TEST(NoteIds, RepeatedIdsBecomeDistinctInOrder) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    std::vector<Note> notes{Note{.id = 5, .text = "a"}, Note{.id = 5, .text = "b"}, Note{.id = 2, .text = "c"},
                            Note{.id = 5, .text = "d"}};
    EXPECT_EQ(make_ids_distinct(notes), 2u);
    EXPECT_EQ(notes[0].id, 5u);
    EXPECT_EQ(notes[1].id, 6u);
    EXPECT_EQ(notes[2].id, 2u);
    EXPECT_EQ(notes[3].id, 7u);

    std::vector<Note> at_top{Note{.id = max}, Note{.id = max}, Note{.id = 1}};
    EXPECT_EQ(make_ids_distinct(at_top), 1u);
    // With the largest id at the limit the search starts from 1, and that belongs to a later note,
    // so notes further on count as taken too.
    EXPECT_EQ(at_top[1].id, 2u);
}

TEST_F(StickyAppTest, RepeatedIdsInTheFileCanBeDeletedOneByOne) {
    write_file(path, R"({"version":1,"notes":[[4,"","yellow",[0,0],[240,200],0],[4,"","green",[0,0],[240,200],0]]})");
    StickyApp app = open_board();
    ASSERT_EQ(app.notes.size(), 2u);
    // The note has no text, so one press deletes it. Had both kept id 4, the id could not tell
    // which of them was meant.
    EXPECT_TRUE(app.press_delete(app.notes[0].id));
    ASSERT_EQ(app.notes.size(), 1u);
    EXPECT_EQ(app.notes[0].color, NoteColor::Green);
}

TEST_F(StickyAppTest, AutosaveWritesOnceTheDelayPassedSinceTheFirstChange) {
    StickyApp app = open_board();
    EXPECT_EQ(app.autosave_step(), StickyApp::Autosave::Idle);
    app.new_note();
    clock.advance(500ms);
    app.notes[0].text = "typing";
    app.mark_unsaved(); // a later change does not move the save time
    EXPECT_EQ(app.autosave_step(), StickyApp::Autosave::Waiting);
    EXPECT_FALSE(std::filesystem::exists(path));
    clock.advance(299ms);
    EXPECT_EQ(app.autosave_step(), StickyApp::Autosave::Waiting);
    // 500 + 299 + 1 = 800 ms since new_note, the first moment at which the save is due.
    clock.advance(1ms);
    EXPECT_EQ(app.autosave_step(), StickyApp::Autosave::Saved);
    EXPECT_NE(read_file(path).find("\"typing\""), std::string::npos);
    EXPECT_EQ(app.autosave_step(), StickyApp::Autosave::Idle);
}

TEST_F(StickyAppTest, TypingForThreeSecondsWritesAboutEveryDelay) {
    StickyApp app = open_board();
    app.new_note();
    std::vector<int> saved_at;
    for (int ms = 0; ms <= 3000; ms += 50) {
        app.notes[0].text += "x";
        app.mark_unsaved();
        if (app.autosave_step() == StickyApp::Autosave::Saved) saved_at.push_back(ms);
        clock.advance(50ms);
    }
    // The first change is at 0, so the first save comes at 800. That clears the mark, the next
    // keystroke at 850 sets it again and the save follows at 1650, then 1700 leads to 2500. The
    // mark set at 2550 would be due at 3350, after the loop ends.
    EXPECT_EQ(saved_at, (std::vector<int>{800, 1650, 2500}));
}

TEST_F(StickyAppTest, ClockGoingBackwardsWaits) {
    StickyApp app = open_board();
    app.new_note();
    // The change now lies 5 s in the future; the negative time passed must not count as a delay
    // that is over.
    clock.now -= 5s;
    EXPECT_EQ(app.autosave_step(), StickyApp::Autosave::Waiting);
}

TEST_F(StickyAppTest, ExitWritesAChangeMadeJustBefore) {
    StickyApp app = open_board();
    app.new_note();
    clock.advance(100ms);
    // Only 100 ms have passed, so autosave would still be waiting; on_exit writes without regard
    // to the delay and returns nothing when all went well.
    EXPECT_EQ(app.on_exit(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(path));
    StickyApp again = open_board();
    EXPECT_EQ(again.notes, app.notes);
    EXPECT_EQ(again.message, std::nullopt);
}

TEST_F(StickyAppTest, FailedSaveIsShownAndReportedAtExit) {
    // A plain file stands where the notes folder should be, so every attempt to write below it
    // fails.
    write_file(dir / "file", "x");
    StickyApp app = StickyApp::open(dir / "file" / "sticky-notes.json", clock);
    EXPECT_EQ(app.message, std::nullopt);
    app.new_note();
    clock.advance(800ms);
    // Saved means that the save was due and was tried, not that it succeeded; the outcome is in
    // message.
    EXPECT_EQ(app.autosave_step(), StickyApp::Autosave::Saved);
    ASSERT_TRUE(app.message);
    EXPECT_TRUE(app.message->starts_with("Couldn't save notes: ")) << *app.message;
    EXPECT_EQ(app.unsaved_since, std::nullopt); // not retried until the next change
    app.mark_unsaved();
    auto report = app.on_exit();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->starts_with("Couldn't save notes: ")) << *report;
}

TEST_F(StickyAppTest, NoDataFolderShowsWhyAndNeverWrites) {
    StickyApp app = StickyApp::open(std::nullopt, clock);
    EXPECT_EQ(app.message, "This system has no data folder, so notes can't be saved.");
    app.new_note();
    EXPECT_EQ(app.notes.size(), 1u);
    // The new note is lost, yet nothing is reported at exit; the message shown from the start has
    // already said so.
    EXPECT_EQ(app.on_exit(), std::nullopt);
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(StickyAppTest, DamagedFileStartsAnEmptyBoardAndSaysWhereItWasKept) {
    write_file(path, "{");
    StickyApp app = open_board();
    EXPECT_TRUE(app.notes.empty());
    // The number in the kept name is the fake clock's unix time.
    EXPECT_EQ(app.message, "Your notes file was damaged. It was kept as " +
                               (dir / "sticky-notes.damaged-1766000000.json").string() + " and a new board started.");
    EXPECT_EQ(app.saving_off, std::nullopt);
    app.new_note();
    EXPECT_TRUE(app.save_now());
    // The save just made went to the usual name and left the kept copy as it was.
    EXPECT_EQ(read_file(dir / "sticky-notes.damaged-1766000000.json"), "{");
}

// A file that is there but could not be read, or a damaged one that could not be moved aside,
// must survive every later save.
TEST_F(StickyAppTest, FileThatCannotBeReadOrKeptIsNeverOverwritten) {
    struct Case {
        const char* name;
        std::filesystem::path file;
        bool folder;
    };
    // The long name has 245 characters, within the usual limit of 255, so the file can be written.
    // Adding ".damaged-1766000000" makes it 264, so the move aside fails.
    const std::vector<Case> cases{
        {"folder in the file's place", dir / "sticky-notes.json", true},
        {"damaged, kept name too long", dir / (std::string(240, 'n') + ".json"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder) {
            std::filesystem::create_directory(c.file);
        } else {
            write_file(c.file, "precious but damaged");
        }
        StickyApp app = StickyApp::open(c.file, clock);
        ASSERT_TRUE(app.message);
        EXPECT_NE(app.message->find("won't be saved"), std::string::npos) << *app.message;
        ASSERT_TRUE(app.saving_off);
        app.new_note();
        clock.advance(1s);
        // The step reports Saved here too, although saving is off and the file stays untouched.
        EXPECT_EQ(app.autosave_step(), StickyApp::Autosave::Saved);
        app.mark_unsaved();
        auto report = app.on_exit();
        ASSERT_TRUE(report);
        EXPECT_NE(report->find("not saved"), std::string::npos) << *report;
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(c.file));
        } else {
            EXPECT_EQ(read_file(c.file), "precious but damaged");
        }
    }
}

TEST_F(StickyAppTest, DeleteArmsANoteWithTextAndDeletesOnTheSecondClick) {
    StickyApp app = open_board();
    for (int i = 0; i < 3; ++i) app.new_note();
    app.notes[0].text = "keep me?";
    // White space alone counts as no text, so this note needs no second click.
    app.notes[1].text = " \n\t ";
    app.notes[2].text = "other";

    EXPECT_FALSE(app.press_delete(1)); // armed, not deleted
    EXPECT_TRUE(app.is_armed(1));
    EXPECT_FALSE(app.press_delete(3)); // arming another disarms the first
    EXPECT_FALSE(app.is_armed(1));
    // Note 1 was disarmed by the press on note 3, so this press only arms it again and the next
    // one deletes.
    EXPECT_FALSE(app.press_delete(1));
    EXPECT_TRUE(app.press_delete(1));
    EXPECT_EQ(app.pending_delete, std::nullopt);
    EXPECT_TRUE(app.press_delete(2)); // white space only: at once
    ASSERT_EQ(app.notes.size(), 1u);
    EXPECT_EQ(app.notes[0].id, 3u);
}

TEST_F(StickyAppTest, DeletingTheLargestIdGivesItToTheNextNote) {
    StickyApp app = open_board();
    app.new_note();
    app.new_note();
    EXPECT_TRUE(app.press_delete(2));
    app.new_note();
    // Only note 1 is left, so one above the largest id is 2 again; an id is unique on the board at
    // one time, not for good.
    EXPECT_EQ(app.notes.back().id, 2u);
    EXPECT_EQ(app.notes.back().color, NoteColor::Green);
}

} // namespace
