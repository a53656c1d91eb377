/*
 * Pins down the notes file from both sides: which bytes are read as a board, and which bytes a
 * board is written as, down to the text of a single float. The parsing and text tests work on
 * strings in memory. The load and save tests use a temporary folder and also check what is left in
 * it, because loading a damaged file moves it aside. The three outcomes of a load, Loaded,
 * Unreadable and Damaged, are told apart throughout, since the board treats each differently.
 */
#include "notes_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace vantrel::sticky;
using vantrel::sticky::testing::read_file;
using vantrel::sticky::testing::TempDir;
using vantrel::sticky::testing::write_file;

namespace {

// The same note as note_one(), as JSON. The table compares the two, so they have to change
// together.
const std::string one_note = R"({"version":1,"notes":[{"id":1,"text":"hi","color":"yellow","pos":[24.0,64.0],"size":[240.0,200.0],"updated":5}]})";

Note note_one() {
    return Note{1, "hi", NoteColor::Yellow, {24.0f, 64.0f}, {240.0f, 200.0f}, 5};
}

// Puts one note into an otherwise valid board, so that the note alone decides whether the parse
// succeeds.
std::string with_note(std::string_view note_json) {
    return std::string(R"({"version":1,"notes":[)") + std::string(note_json) + "]}";
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. The notes are compared only when ok is true; a case that has to fail leaves them
// out.
struct ParseCase {
    const char* name;
    std::string bytes;
    bool ok;
    std::vector<Note> notes = {};
};

class ParseNotesFile : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseNotesFile, ReadsOnlyWellFormedBoards) {
    const ParseCase& c = GetParam();
    auto file = parse_notes_file(c.bytes);
    // Stops the test on a mismatch, so the notes below are never taken from a failed parse. The
    // message gives the parser's own error.
    ASSERT_EQ(file.has_value(), c.ok) << (file ? std::string("parsed") : file.error());
    if (c.ok) {
        EXPECT_EQ(file->notes, c.notes);
    }
}

// Ten thousand arrays, one inside the other. The brackets balance, so only the depth can be the
// reason to refuse it, and it is refused even under a key that is otherwise skipped.
const std::string deep = std::string(10000, '[') + std::string(10000, ']');

// Unknown keys are skipped, but a known key given twice fails. The version is required yet not
// held to 1: 7 passes, while 4294967296, one more than 32 bits hold, fails. A board or a note may
// also be an array of its values in order with none left out, and a colour an object with its name
// as key and null as value. Ids are whole numbers up to 18446744073709551615, so 1.0 fails.
// Positions may be written as integers but must fit a float, so 1e39 fails. Only white space may
// follow the board.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseNotesFile,
    ::testing::Values(
        ParseCase{"EmptyFile", "", false},
        ParseCase{"OnlySpace", " \n", false},
        ParseCase{"CutOff", one_note.substr(0, one_note.size() / 2), false},
        ParseCase{"OneNote", one_note, true, {note_one()}},
        ParseCase{"TrailingWhiteSpace", one_note + " \t\r\n", true, {note_one()}},
        ParseCase{"TrailingText", one_note + " x", false},
        ParseCase{"SecondValue", one_note + "{}", false},
        ParseCase{"ByteOrderMark", "\xEF\xBB\xBF" + one_note, false},
        ParseCase{"EmptyBoard", R"({"version":1,"notes":[]})", true},
        ParseCase{"MissingNotes", R"({"version":1})", false},
        ParseCase{"MissingVersion", R"({"notes":[]})", false},
        ParseCase{"VersionSevenAndExtraKey", R"({"version":7,"notes":[],"theme":{"a":[1,{"b":null}]}})", true},
        ParseCase{"VersionTooLarge", R"({"version":4294967296,"notes":[]})", false},
        ParseCase{"VersionTwice", R"({"version":1,"version":1,"notes":[]})", false},
        ParseCase{"FileArrayForm", R"([1,[[1,"hi","yellow",[24,64],[240,200],5]]])", true, {note_one()}},
        ParseCase{"FileArrayFormTooShort", R"([1])", false},
        ParseCase{"NoteArrayForm", with_note(R"([1,"hi","yellow",[24.0,64.0],[240.0,200.0],5])"), true, {note_one()}},
        ParseCase{"NoteArrayFormFiveElements", with_note(R"([1,"hi","yellow",[24.0,64.0],[240.0,200.0]])"), false},
        ParseCase{"IntegerPositions", with_note(R"({"id":1,"text":"hi","color":"yellow","pos":[24,64],"size":[240,200],"updated":5})"), true, {note_one()}},
        ParseCase{"MissingUpdated", with_note(R"({"id":1,"text":"hi","color":"yellow","pos":[24,64],"size":[240,200]})"), false},
        ParseCase{"IdTwice", with_note(R"({"id":1,"id":2,"text":"hi","color":"yellow","pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"UnknownNoteKeySkipped", with_note(R"({"pinned":{"x":[true]},"id":1,"text":"hi","color":"yellow","pos":[24,64],"size":[240,200],"updated":5})"), true, {note_one()}},
        ParseCase{"ColourWithCapital", with_note(R"({"id":1,"text":"hi","color":"Yellow","pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"ColourUnknown", with_note(R"({"id":1,"text":"hi","color":"red","pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"ColourAsObject", with_note(R"({"id":1,"text":"hi","color":{"yellow":null},"pos":[24,64],"size":[240,200],"updated":5})"), true, {note_one()}},
        ParseCase{"ColourObjectWithValue", with_note(R"({"id":1,"text":"hi","color":{"yellow":1},"pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"ColourAsNumber", with_note(R"({"id":1,"text":"hi","color":0,"pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"IdNegative", with_note(R"({"id":-1,"text":"hi","color":"yellow","pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"IdFraction", with_note(R"({"id":1.0,"text":"hi","color":"yellow","pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"IdString", with_note(R"({"id":"1","text":"hi","color":"yellow","pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"IdLargest", with_note(R"({"id":18446744073709551615,"text":"","color":"grey","pos":[0,0],"size":[1,1],"updated":0})"), true,
                  {Note{18446744073709551615ull, "", NoteColor::Grey, {0, 0}, {1, 1}, 0}}},
        ParseCase{"IdBeyondLargest", with_note(R"({"id":18446744073709551616,"text":"","color":"grey","pos":[0,0],"size":[1,1],"updated":0})"), false},
        ParseCase{"PositionTooLargeForFloat", with_note(R"({"id":1,"text":"hi","color":"yellow","pos":[1e39,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"PositionTooLargeForDouble", with_note(R"({"id":1,"text":"hi","color":"yellow","pos":[1e400,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"NegativeFractionPosition", with_note(R"({"id":1,"text":"","color":"blue","pos":[-12.5,0.1],"size":[240,200],"updated":5})"), true,
                  {Note{1, "", NoteColor::Blue, {-12.5f, 0.1f}, {240, 200}, 5}}},
        ParseCase{"PositionOfThree", with_note(R"({"id":1,"text":"hi","color":"yellow","pos":[1,2,3],"size":[240,200],"updated":5})"), false},
        ParseCase{"PositionAsObject", with_note(R"({"id":1,"text":"hi","color":"yellow","pos":{"x":1,"y":2},"size":[240,200],"updated":5})"), false},
        ParseCase{"TextEscapes", with_note(R"({"id":1,"text":"a\n\"b\"\u00e4\ud83d\ude00","color":"yellow","pos":[24,64],"size":[240,200],"updated":5})"), true,
                  {Note{1, "a\n\"b\"\xC3\xA4\xF0\x9F\x98\x80", NoteColor::Yellow, {24, 64}, {240, 200}, 5}}},
        ParseCase{"TextLoneSurrogate", with_note(R"({"id":1,"text":"\ud83d","color":"yellow","pos":[24,64],"size":[240,200],"updated":5})"), false},
        ParseCase{"TextInvalidUtf8", with_note("{\"id\":1,\"text\":\"\xFF\",\"color\":\"yellow\",\"pos\":[24,64],\"size\":[240,200],\"updated\":5}"), false},
        ParseCase{"DeepNestingInSkippedKey", R"({"version":1,"notes":[],"x":)" + deep + "}", false},
        ParseCase{"NotesNotArray", R"({"version":1,"notes":{}})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveNotes, EmptyBoardIsFourLines) {
    // The empty list stays on one line as [], and the file ends without a line break.
    EXPECT_EQ(notes_file_text({}), "{\n  \"version\": 1,\n  \"notes\": []\n}");
}

TEST(SaveNotes, NoteIsWrittenKeyByKeyWithEscapes) {
    const std::vector<Note> notes{
        Note{3, "a\"\\\n\r\t\b\f\x01\x1f\x7f ä😀", NoteColor::Purple, {24.0f, 0.1f}, {240.0f, 200.5f}, 1700000000},
        Note{4, "", NoteColor::Grey, {-0.0f, 1e-7f}, {1.5e20f, 123456789.0f}, 0}};
    EXPECT_EQ(notes_file_text(notes),
              "{\n"
              "  \"version\": 1,\n"
              "  \"notes\": [\n"
              "    {\n"
              "      \"id\": 3,\n"
              "      \"text\": \"a\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f\x7f ä😀\",\n"
              "      \"color\": \"purple\",\n"
              "      \"pos\": [\n"
              "        24.0,\n"
              "        0.1\n"
              "      ],\n"
              "      \"size\": [\n"
              "        240.0,\n"
              "        200.5\n"
              "      ],\n"
              "      \"updated\": 1700000000\n"
              "    },\n"
              "    {\n"
              "      \"id\": 4,\n"
              "      \"text\": \"\",\n"
              "      \"color\": \"grey\",\n"
              "      \"pos\": [\n"
              "        -0.0,\n"
              "        1e-7\n"
              "      ],\n"
              "      \"size\": [\n"
              "        1.5e20,\n"
              "        123456790.0\n"
              "      ],\n"
              "      \"updated\": 0\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(SaveNotes, IllFormedTextIsWrittenSoThatTheFileStillReads) {
    // 0xFF never occurs in UTF-8, and 0xC3 opens a pair that the b doesn't complete. The literal
    // is split because the b would otherwise be read as a further digit of the hex escape.
    const std::vector<Note> notes{Note{1, "a\xFF\xC3" "b", NoteColor::Yellow, {0, 0}, {240, 200}, 0}};
    auto back = parse_notes_file(notes_file_text(notes));
    // Written as they are, these bytes would make the parser refuse the whole file at the next
    // start, and every note with it.
    ASSERT_TRUE(back) << back.error();
    // Each bad byte has become one replacement character, U+FFFD, and the good letters around them
    // are kept.
    EXPECT_EQ(back->notes[0].text, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

TEST(FloatText, ShortestTextThatReadsBack) {
    // Whole numbers keep a ".0". Large numbers are written out up to 1e12 and get an exponent from
    // 1e13 on; small ones are written out down to 0.000001 and get an exponent at 1e-7. The
    // smallest float is about 1.4e-45, but "1e-45" is enough to read it back.
    const std::vector<std::pair<float, std::string>> cases{
        {24.0f, "24.0"},          {240.0f, "240.0"},       {0.1f, "0.1"},
        {-12.5f, "-12.5"},        {3.14159f, "3.14159"},   {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},          {0.000001f, "0.000001"}, {1e-7f, "1e-7"},
        {FLT_MAX, "3.4028235e38"}, {FLT_TRUE_MIN, "1e-45"}, {0.0f, "0.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text) << value;
}

TEST(FloatText, EveryWrittenFloatReadsBackTheSame) {
    // Sweep bit patterns across the whole range of finite floats.
    std::vector<Note> notes;
    // 0x7F800000 is the bit pattern of infinity, so the loop stays below it and meets only finite
    // values, from zero through the subnormal ones upwards. The step gives 28688 notes; negative
    // values come from -f below.
    for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 0x00012345u) {
        float f;
        // Copies the bits themselves; a cast would convert the number instead.
        std::memcpy(&f, &bits, sizeof f);
        // The id is the count of notes so far, which keeps the ids distinct. The position carries
        // both signs of the value.
        notes.push_back(Note{notes.size(), "", NoteColor::Yellow, {f, -f}, {f, f}, 0});
    }
    auto back = parse_notes_file(notes_file_text(notes));
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->notes.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Compares bits, since == holds 0.0 and -0.0 to be equal and would miss a lost sign.
        ASSERT_EQ(std::memcmp(&back->notes[i].pos, &notes[i].pos, sizeof notes[i].pos), 0) << i;
    }
}

TEST(SaveNotes, ReadsBackWhatItWroteAndCreatesFolders) {
    TempDir dir;
    // Neither folder "a" nor "b" exists yet; save_notes has to make both.
    const auto path = dir / "a" / "b" / "sticky-notes.json";
    // A line break and an emoji in the text, so that escaped and unescaped characters both make
    // the round trip.
    const std::vector<Note> notes{note_one(), Note{2, "line\nline 😀", NoteColor::Pink, {42, 82}, {300, 210}, 9}};
    ASSERT_TRUE(save_notes(path, notes));
    // The number is the time that goes into the new name of a damaged file. This file reads well,
    // so it plays no part in the result.
    NotesLoad load = load_notes(path, 100);
    auto* loaded = std::get_if<NotesLoad::Loaded>(&load.outcome);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->notes, notes);
}

TEST(SaveNotes, IntegerPositionsAndExtraKeysAreWrittenInTheOwnForm) {
    TempDir dir;
    const auto path = dir / "sticky-notes.json";
    // Valid, but not in the form a save writes: another version, an extra key, and integers for
    // the coordinates.
    write_file(path, R"({"version":7,"extra":1,"notes":[{"id":1,"text":"","color":"green","pos":[24,64],"size":[240,200],"updated":0}]})");
    NotesLoad load = load_notes(path, 100);
    auto* loaded = std::get_if<NotesLoad::Loaded>(&load.outcome);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(save_notes(path, loaded->notes));
    const std::string text = read_file(path);
    // The version that was read isn't carried along: a save writes its own.
    EXPECT_NE(text.find("\"version\": 1,"), std::string::npos);
    EXPECT_NE(text.find("        24.0,\n        64.0\n"), std::string::npos);
    // Keys skipped in reading are not remembered, so the first save drops them from the file.
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(SaveNotes, FailureIsReportedAndNothingIsWritten) {
    TempDir dir;
    // A plain file stands where the folder would have to be, so the save can't get as far as
    // writing.
    write_file(dir / "file", "x");
    auto saved = save_notes(dir / "file" / "sticky-notes.json", {});
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().empty());
    EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(LoadNotes, MissingFileIsUnreadableAndMissing) {
    TempDir dir;
    NotesLoad load = load_notes(dir / "sticky-notes.json", 100);
    auto* unreadable = std::get_if<NotesLoad::Unreadable>(&load.outcome);
    ASSERT_NE(unreadable, nullptr);
    // missing() sets the ordinary first start apart from a file that is there but can't be read,
    // which turns saving off for the run.
    EXPECT_TRUE(unreadable->missing());
    // Loading alone creates nothing; the file first appears with a save.
    EXPECT_TRUE(dir.names().empty());
}

TEST(LoadNotes, FolderInThePlaceOfTheFileIsUnreadableAndKept) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sticky-notes.json");
    NotesLoad load = load_notes(dir / "sticky-notes.json", 100);
    auto* unreadable = std::get_if<NotesLoad::Unreadable>(&load.outcome);
    ASSERT_NE(unreadable, nullptr);
    // Something is there, so this must not pass for a first start, or a later save would try to
    // replace it.
    EXPECT_FALSE(unreadable->missing());
    EXPECT_EQ(dir.names(), std::vector<std::string>{"sticky-notes.json"});
}

TEST(LoadNotes, DamagedFileIsKeptUnderItsDamagedName) {
    TempDir dir;
    const auto path = dir / "sticky-notes.json";
    // A file cut off in the middle, as an interrupted write might leave it.
    write_file(path, "{\"version\":1,\"no");
    NotesLoad load = load_notes(path, 1766000000);
    auto* damaged = std::get_if<NotesLoad::Damaged>(&load.outcome);
    ASSERT_NE(damaged, nullptr);
    ASSERT_TRUE(damaged->kept_path);
    // The kept name is the file's own name with ".damaged-" and the time in seconds put before the
    // extension.
    EXPECT_EQ(*damaged->kept_path, dir / "sticky-notes.damaged-1766000000.json");
    // Moved and not copied: the old path is free afterwards, so that the next save can use it.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"sticky-notes.damaged-1766000000.json"});
    // The bytes are kept as they were, so the user can still recover text from them.
    EXPECT_EQ(read_file(*damaged->kept_path), "{\"version\":1,\"no");
}

TEST(LoadNotes, TwoDamagedFilesInOneSecondKeepBothCopies) {
    TempDir dir;
    const auto path = dir / "sticky-notes.json";
    // Both loads are given the time 0, so both files ask for the same kept name.
    write_file(path, "first");
    (void)load_notes(path, 0);
    write_file(path, "second");
    NotesLoad load = load_notes(path, 0);
    auto* damaged = std::get_if<NotesLoad::Damaged>(&load.outcome);
    ASSERT_NE(damaged, nullptr);
    ASSERT_TRUE(damaged->kept_path);
    // The name "damaged-0" is taken by the first copy, so the second gets a number after it,
    // starting with 2. Renaming onto the taken name could have replaced the first copy.
    EXPECT_EQ(*damaged->kept_path, dir / "sticky-notes.damaged-0-2.json");
    EXPECT_EQ(read_file(dir / "sticky-notes.damaged-0.json"), "first");
    EXPECT_EQ(read_file(dir / "sticky-notes.damaged-0-2.json"), "second");
}

TEST(LoadNotes, DamagedFileThatCannotMoveStaysWithTheError) {
    TempDir dir;
    // The kept name would be longer than a file name may be, so the rename fails.
    const auto path = dir / (std::string(240, 'n') + ".json");
    // The file's own name has 245 characters, which fits the usual limit of 255. The kept name
    // adds 19 for ".damaged-1766000000" and comes to 264.
    write_file(path, "oops");
    NotesLoad load = load_notes(path, 1766000000);
    auto* damaged = std::get_if<NotesLoad::Damaged>(&load.outcome);
    ASSERT_NE(damaged, nullptr);
    // No kept path means that the file is still in its old place, and the board must not save over
    // it.
    ASSERT_FALSE(damaged->kept_path);
    EXPECT_EQ(read_file(path), "oops");
}

TEST(NotesColors, NamesAndFillsInCycleOrder) {
    const std::array<std::pair<std::string_view, std::uint32_t>, 6> expected{
        {{"yellow", 0xFEF39C}, {"green", 0xC7F0C2}, {"pink", 0xFBCFE8}, {"purple", 0xDDD6FE}, {"blue", 0xBFDBFE}, {"grey", 0xE5E7EB}}};
    // The order counts as well as the pairs, because new notes take their colours in this order.
    // The names are what the file stores: change one, and boards saved with the old name no longer
    // parse, as an unknown colour fails the whole file.
    for (std::size_t i = 0; i < all_note_colors.size(); ++i) {
        EXPECT_EQ(note_color_name(all_note_colors[i]), expected[i].first);
        EXPECT_EQ(note_color_fill(all_note_colors[i]), expected[i].second);
        // The way back from name to colour, which reading the file depends on.
        EXPECT_EQ(note_color_from_name(expected[i].first), all_note_colors[i]);
    }
}

} // namespace
