// Loading and saving documents through real files: round trips, the large-file mode, errors
// and titles.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc/doc.hpp"
#include "support/encode_helpers.hpp"
#include "support/temp_dir.hpp"
#include "vantrel/atomic_file.hpp"

namespace vantrel::notes {
namespace {

using namespace std::string_literals;
using testing::ansi_of;
using testing::read_bytes;
using testing::TempDir;
using testing::utf16_of;
using testing::utf8_of;
using testing::write_bytes;

// How a test file is written.
enum class Form { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, Utf16LeBare, Utf16BeBare, Ansi };

// `detected` is the encoding Doc::load must report, which says less than the form does: UTF-16
// with and without a mark give the same value.
struct FormInfo {
    const char* name;
    Form form;
    TextEncoding detected;
};

const FormInfo forms[] = {
    {"utf8", Form::Utf8, TextEncoding::Utf8},
    {"utf8_bom", Form::Utf8Bom, TextEncoding::Utf8Bom},
    {"utf16le_bom", Form::Utf16LeBom, TextEncoding::Utf16Le},
    {"utf16be_bom", Form::Utf16BeBom, TextEncoding::Utf16Be},
    {"utf16le_no_bom", Form::Utf16LeBare, TextEncoding::Utf16Le},
    {"utf16be_no_bom", Form::Utf16BeBare, TextEncoding::Utf16Be},
    {"ansi", Form::Ansi, TextEncoding::Ansi},
};

// `crlf` is true as soon as the sample holds one CR LF, even beside bare line feeds. Without any
// it is false, and then `saved` equals `text`.
struct LineStyle {
    const char* name;
    std::u16string text;  // the sample with its line ends
    bool crlf;
    std::u16string saved; // what saving writes: every line end CR LF when `crlf`
};

// The samples mix a two-byte and a three-byte UTF-8 character, so the encodings give clearly
// different bytes. Both characters also exist in the ANSI code page, so every sample can be
// written in every form.
const LineStyle line_styles[] = {
    {"lf", u"caf\u00e9 \u20ac one\ntwo\n", false, u"caf\u00e9 \u20ac one\ntwo\n"},
    {"crlf", u"caf\u00e9 \u20ac one\r\ntwo\r\n", true, u"caf\u00e9 \u20ac one\r\ntwo\r\n"},
    {"cr", u"caf\u00e9 \u20ac one\rtwo\r", false, u"caf\u00e9 \u20ac one\rtwo\r"},
    // Mixed line ends all become CR LF; a lone CR is no line end and stays.
    {"mixed", u"caf\u00e9 \u20ac one\r\ntwo\nthree\r", true, u"caf\u00e9 \u20ac one\r\ntwo\r\nthree\r"},
    {"none", u"caf\u00e9 \u20ac one two", false, u"caf\u00e9 \u20ac one two"},
    {"empty_lines", u"\r\n\n\r\n", true, u"\r\n\r\n\r\n"},
};

// The two flags passed to utf16_of are big-endian first, then whether to write the mark.
// round_trips uses this function for the input bytes and again for the expected output, so both
// sides share one encoder.
std::string file_bytes_of(Form form, std::u16string_view text) {
    switch (form) {
    case Form::Utf8: return utf8_of(text);
    case Form::Utf8Bom: return "\xEF\xBB\xBF" + utf8_of(text);
    case Form::Utf16LeBom: return utf16_of(text, false, true);
    case Form::Utf16BeBom: return utf16_of(text, true, true);
    case Form::Utf16LeBare: return utf16_of(text, false, false);
    case Form::Utf16BeBare: return utf16_of(text, true, false);
    case Form::Ansi: return ansi_of(text);
    }
    // The switch covers each enumerator, so this is reached only by a value outside the enum. It
    // keeps every path returning a string.
    return {};
}

// UTF-16 is always written with its mark.
Form saved_form(Form form) {
    if (form == Form::Utf16LeBare) return Form::Utf16LeBom;
    if (form == Form::Utf16BeBare) return Form::Utf16BeBom;
    return form;
}

// The strings are owned here because the names and bytes are built at run time, unlike the literal
// names in the tables above.
struct RoundTrip {
    std::string name;
    std::string bytes;
    TextEncoding encoding;
    bool crlf;
    std::string saved; // what saving the unchanged document writes
};

// Test names are enough in gtest's messages.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

// Crosses the 7 forms with the 6 line styles for 42 cases, then adds 10 written by hand. A new
// form or line style joins the cross product by itself, but saved_form must know it if saving
// changes its form.
std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    for (const FormInfo& f : forms) {
        for (const LineStyle& l : line_styles) {
            // Only the "empty_lines" sample is pure ASCII, so "ansi_empty_lines" is the one
            // generated case whose expected encoding differs from the table.
            const bool ascii =
                std::all_of(l.text.begin(), l.text.end(), [](char16_t u) { return u < 0x80; });
            // Plain ASCII is valid UTF-8, whatever it was written as.
            const TextEncoding detected =
                f.form == Form::Ansi && ascii ? TextEncoding::Utf8 : f.detected;
            // The name becomes part of the gtest test name, so it must be unique and hold only
            // letters, digits and underscores. The expected bytes use the saved form and the saved
            // text, so both kinds of change are covered at once.
            cases.push_back({std::string(f.name) + "_" + l.name, file_bytes_of(f.form, l.text), detected,
                             l.crlf, file_bytes_of(saved_form(f.form), l.saved)});
        }
    }
    // Files that only decode with loss, and files at the edges of detection. Re-encoding must
    // not lose what decoding could not hold: a lone surrogate and an odd last byte stay.
    cases.push_back({"empty_file", "", TextEncoding::Utf8, false, ""});
    // The literal is split because a hex escape takes in every hex digit after it: \xFE followed
    // directly by A would read as \xFEA. The s suffix keeps the zero bytes, where a plain literal
    // would end at the first one. The final B is half a unit.
    cases.push_back({"utf16le_odd_length", "\xFF\xFE"
                                           "A\0B"s,
                     TextEncoding::Utf16Le, false, "\xFF\xFE"
                                                   "A\0B"s});
    // After the mark come A, CR and LF as two-byte units, then a single "!" that pairs with
    // nothing. The line end must still be recognised and the stray byte written back last.
    cases.push_back({"utf16be_odd_length_crlf", "\xFE\xFF\0A\0\r\0\n!"s, TextEncoding::Utf16Be, true,
                     "\xFE\xFF\0A\0\r\0\n!"s});
    // Here the line ends do change: LF, CR LF becomes CR LF, CR LF, two bytes longer. The odd byte
    // must survive this rewriting and stay at the end, so copying the loaded bytes back would not
    // pass.
    cases.push_back({"utf16be_odd_length_mixed", "\xFE\xFF\0\n\0\r\0\n!"s, TextEncoding::Utf16Be, true,
                     "\xFE\xFF\0\r\0\n\0\r\0\n!"s});
    // The bytes 00 D8 are the unit D800, a high surrogate, and the A after it is no low surrogate
    // to complete the pair.
    cases.push_back({"utf16le_lone_surrogate", "\xFF\xFE\x00\xD8"
                                               "A\0"s,
                     TextEncoding::Utf16Le, false, "\xFF\xFE\x00\xD8"
                                                   "A\0"s});
    // Builds 23 little-endian units: eleven A, the lone low surrogate DC00, eleven B. In 22 of
    // them the high byte is zero, so the text still looks like UTF-16 though it has no mark and
    // one unit is damaged.
    const std::string bare_lone_surrogate = [] {
        std::string s;
        for (int i = 0; i < 11; ++i) s += "A\0"s;
        s += "\x00\xDC"s;
        for (int i = 0; i < 11; ++i) s += "B\0"s;
        return s;
    }();
    // Two rules meet here: the damaged unit stays as it was, yet the missing mark is added in
    // front.
    cases.push_back({"utf16le_no_bom_lone_surrogate", bare_lone_surrogate, TextEncoding::Utf16Le, false,
                     "\xFF\xFE" + bare_lone_surrogate});
    // Three ways to break UTF-8: a lead byte without its continuation, a byte that can start no
    // sequence, and an encoded surrogate. The file falls back to ANSI, whose bytes must come back
    // exactly.
    cases.push_back({"invalid_utf8", "ok \xC3( \xF5\x80 \xED\xA0\x80\r\n", TextEncoding::Ansi, true,
                     "ok \xC3( \xF5\x80 \xED\xA0\x80\r\n"});
    // A UTF-8 mark does not settle the encoding if the rest is invalid. The file counts as ANSI,
    // and the three mark bytes are then ordinary content that saving must keep.
    cases.push_back({"bom_then_invalid_utf8", "\xEF\xBB\xBF\xFE\xFF", TextEncoding::Ansi, false,
                     "\xEF\xBB\xBF\xFE\xFF"});
    // Only the second CR belongs to the line end. The first is a lone CR and stays, so saving must
    // neither merge the two nor add another line feed.
    cases.push_back({"cr_cr_lf", "a\r\r\nb", TextEncoding::Utf8, true, "a\r\r\nb"});
    std::string all_bytes;
    // Runs from 1 to 255, so byte 0 is not part of this case. In this order LF follows byte 9 and
    // CR is followed by byte 14, which makes both of them lone.
    for (int b = 1; b < 256; ++b) all_bytes += static_cast<char>(b);
    std::string all_bytes_saved = all_bytes;
    // The CR LF appended below makes the file a CR LF one, so its lone LF is expected to grow to
    // CR LF while the lone CR stays. The 257 bytes on disk become 258.
    all_bytes_saved.replace(all_bytes_saved.find('\n'), 1, "\r\n");
    cases.push_back({"all_ansi_bytes_mixed_ends", all_bytes + "\r\n", TextEncoding::Ansi, true,
                     all_bytes_saved + "\r\n"});
    return cases;
}

class SavedUnchanged : public ::testing::TestWithParam<RoundTrip> {};

// One loaded document is saved three times, and the last result is loaded and saved again. Each
// time the bytes must equal `saved`, so a repeated save may not add a second mark or double a CR.
TEST_P(SavedUnchanged, IsReencodedInItsStyle) {
    const RoundTrip& c = GetParam();
    TempDir dir;
    write_bytes(dir / "in.txt", c.bytes);
    auto doc = Doc::load(dir / "in.txt");
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_EQ(doc->encoding, c.encoding);
    EXPECT_EQ(doc->crlf, c.crlf);
    EXPECT_FALSE(doc->dirty);
    EXPECT_FALSE(doc->is_large());
    // Copied before the first save, so that the comparison after reloading is with the text as it
    // was loaded.
    const std::string text = doc->text;

    // Save as another file, then over the loaded file itself.
    ASSERT_TRUE(doc->save(dir / "out.txt").has_value());
    EXPECT_EQ(read_bytes(dir / "out.txt"), c.saved);
    ASSERT_TRUE(doc->save(dir / "in.txt").has_value());
    EXPECT_EQ(read_bytes(dir / "in.txt"), c.saved);

    // Changing the encoding or line ends and back is no change either.
    const TextEncoding loaded_encoding = doc->encoding;
    // Picks an encoding that surely differs from the loaded one, so the round trip through another
    // value is real for every case.
    doc->encoding = loaded_encoding == TextEncoding::Utf8 ? TextEncoding::Ansi : TextEncoding::Utf8;
    doc->encoding = loaded_encoding;
    doc->crlf = !doc->crlf;
    doc->crlf = !doc->crlf;
    // With the flag set, save cannot take "not dirty" as its reason to keep damaged units.
    // "utf16le_lone_surrogate" must still write 00 D8 here, because the text itself is as loaded.
    doc->dirty = true;
    ASSERT_TRUE(doc->save(dir / "again.txt").has_value());
    EXPECT_EQ(read_bytes(dir / "again.txt"), c.saved);

    // What was written loads as the same document and saves as the same bytes.
    auto reloaded = Doc::load(dir / "again.txt");
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->text, text);
    // For UTF-16 without a mark this load takes a different way in: the saved file has a mark, yet
    // the encoding must come out the same.
    EXPECT_EQ(reloaded->encoding, c.encoding);
    EXPECT_EQ(reloaded->crlf, c.crlf);
    ASSERT_TRUE(reloaded->save(dir / "third.txt").has_value());
    EXPECT_EQ(read_bytes(dir / "third.txt"), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Files, SavedUnchanged, ::testing::ValuesIn(round_trips()),
                         [](const auto& info) { return info.param.name; });

// `edit` is a plain function pointer, so an edit can't capture anything and must be a free
// function or a lambda without captures.
struct EditCase {
    const char* name;
    std::string bytes;
    void (*edit)(Doc&);
    std::string saved;
};

// Test names are enough in gtest's messages.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// The only edit here that touches the text. The others change just the style or nothing, and that
// difference decides whether an odd last byte or a lone surrogate can be kept.
void append_bang(Doc& doc) { doc.text += "!"; }
void to_utf16be(Doc& doc) { doc.encoding = TextEncoding::Utf16Be; }
void to_lf(Doc& doc) { doc.crlf = false; }
void to_crlf(Doc& doc) { doc.crlf = true; }
void to_ansi(Doc& doc) { doc.encoding = TextEncoding::Ansi; }
void to_utf8(Doc& doc) { doc.encoding = TextEncoding::Utf8; }
void no_change(Doc&) {}

class SavedEdited : public ::testing::TestWithParam<EditCase> {};

// The edits write the fields directly, so the test sets `dirty` itself. The first save replaces
// the file the document came from, and the second, with nothing changed since, must give the same
// bytes.
TEST_P(SavedEdited, FollowsTheDocumentsStyle) {
    const EditCase& c = GetParam();
    TempDir dir;
    write_bytes(dir / "in.txt", c.bytes);
    auto doc = Doc::load(dir / "in.txt");
    ASSERT_TRUE(doc.has_value());
    c.edit(*doc);
    doc->dirty = true;
    ASSERT_TRUE(doc->save(dir / "in.txt").has_value());
    EXPECT_EQ(read_bytes(dir / "in.txt"), c.saved);
    EXPECT_FALSE(doc->dirty);
    // The written file is now what an unchanged save reproduces.
    ASSERT_TRUE(doc->save(dir / "again.txt").has_value());
    EXPECT_EQ(read_bytes(dir / "again.txt"), c.saved);
}

// Take the unit 00 D8. After "!" is appended it is written as the replacement character, FD FF.
// With only the byte order changed it is kept and swapped to D8 00. In "odd_byte_dropped" the lone
// A never becomes text, so only the mark and "!" remain.
INSTANTIATE_TEST_SUITE_P(
    Files, SavedEdited,
    ::testing::Values(
        // Once edited, mixed line ends all become CR LF.
        EditCase{"mixed_becomes_crlf", "a\r\nb\nc", append_bang, "a\r\nb\r\nc!"},
        EditCase{"lone_cr_kept", "a\rb\r\n", append_bang, "a\rb\r\n!"},
        // UTF-16 found without a mark gets one; an odd last byte or lone surrogate is gone.
        EditCase{"utf16le_gets_mark", "A\0B\0"s, append_bang,
                 "\xFF\xFE"
                 "A\0B\0!\0"s},
        EditCase{"utf16be_gets_mark", "\0A\0B"s, append_bang, "\xFE\xFF\0A\0B\0!"s},
        EditCase{"odd_byte_dropped",
                 "\xFF\xFE"
                 "A"s,
                 append_bang, "\xFF\xFE!\0"s},
        EditCase{"lone_surrogate_replaced", "\xFF\xFE\x00\xD8"s, append_bang, "\xFF\xFE\xFD\xFF!\0"s},
        // While the text is as loaded, the damaged units stay through a change of line ends or
        // byte order; UTF-8 cannot hold a lone surrogate and gets the character shown.
        EditCase{"lone_surrogate_kept_to_lf", "\xFF\xFE\x00\xD8\r\0\n\0"s, to_lf, "\xFF\xFE\x00\xD8\n\0"s},
        EditCase{"lone_surrogate_kept_to_utf16be",
                 "\xFF\xFE\x00\xD8"
                 "A\0"s,
                 to_utf16be, "\xFE\xFF\xD8\x00\0A"s},
        EditCase{"lone_surrogate_to_utf8",
                 "\xFF\xFE\x00\xD8"
                 "A\0"s,
                 to_utf8, "\xEF\xBF\xBD"
                          "A"},
        EditCase{"odd_byte_kept_to_crlf", "\xFF\xFE\n\0A"s, to_crlf, "\xFF\xFE\r\0\n\0A"s},
        // Choosing CR LF for a mixed file (it already reads as CR LF) and saving.
        EditCase{"mixed_saved_as_crlf", "a\r\nb\nc\n", no_change, "a\r\nb\r\nc\r\n"},
        EditCase{"utf16le_no_mark_saved_with_mark", "a\0\r\0\n\0"s, no_change, "\xFF\xFE"
                                                                              "a\0\r\0\n\0"s},
        EditCase{"utf8_to_utf16be", "\xC3\xA9", to_utf16be, "\xFE\xFF\0\xE9"s},
        EditCase{"crlf_to_lf", "a\r\nb", to_lf, "a\nb"},
        EditCase{"lf_to_crlf", "a\nb\rc", to_crlf, "a\r\nb\rc"},
        EditCase{"mixed_to_lf", "a\r\nb\n", to_lf, "a\nb\n"},
        EditCase{"utf8_to_ansi", "\xE2\x82\xAC\xC3\xA9", to_ansi, "\x80\xE9"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is U+0100, which the ANSI code page lacks. The refusal must leave no trace: b.txt does
// not appear, the path still names a.txt, and the document stays dirty so the user can pick
// another encoding.
TEST(Save, RefusedAnsiLeavesFileAndDocument) {
    TempDir dir;
    write_bytes(dir / "a.txt", "old");
    auto doc = Doc::load(dir / "a.txt");
    ASSERT_TRUE(doc.has_value());
    doc->text = "\xC4\x80";
    doc->encoding = TextEncoding::Ansi;
    doc->dirty = true;
    const auto saved = doc->save(dir / "b.txt");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "\"\xC4\x80\" can't be saved as ANSI. Choose File > Encoding > UTF-8 to keep it.");
    EXPECT_TRUE(doc->dirty);
    EXPECT_EQ(doc->path, dir / "a.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));
    EXPECT_EQ(read_bytes(dir / "a.txt"), "old");
}

// A failed save must not adopt the new path or clear `dirty`, otherwise the unsaved text would
// look stored.
TEST(Save, FailedWriteKeepsTargetAndDocument) {
    TempDir dir;
    Doc doc;
    doc.text = "new";
    doc.dirty = true;
    // A missing folder: nothing is created.
    const auto missing = doc.save(dir / "no-such-folder" / "a.txt");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(doc.dirty);
    EXPECT_FALSE(doc.path.has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
    // A target that cannot be replaced: it stays whole and no temporary file is left.
    std::filesystem::create_directory(dir / "taken");
    write_bytes(dir / "taken" / "keep.txt", "kept");
    ASSERT_FALSE(doc.save(dir / "taken").has_value());
    EXPECT_EQ(read_bytes(dir / "taken" / "keep.txt"), "kept");
    // Counts the entries of the test folder. Only "taken" may be there, so a leftover from either
    // failed save would raise the count above 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_TRUE(doc.dirty);
}

// `text` holds bare line feeds whatever the style. The CR and the mark come from `crlf` and
// `encoding` at saving, so "a\nb" becomes the mark and "a\r\nb". A successful save also sets the
// path.
TEST(Save, UntitledDocumentGetsItsPath) {
    TempDir dir;
    Doc doc;
    doc.text = "a\nb";
    doc.crlf = true;
    doc.encoding = TextEncoding::Utf8Bom;
    doc.dirty = true;
    ASSERT_TRUE(doc.save(dir / "new.txt").has_value());
    EXPECT_EQ(read_bytes(dir / "new.txt"), "\xEF\xBB\xBF"
                                           "a\r\nb");
    EXPECT_EQ(doc.path, dir / "new.txt");
    EXPECT_FALSE(doc.dirty);
    EXPECT_EQ(doc.encoding, TextEncoding::Utf8Bom);
    EXPECT_TRUE(doc.crlf);
}

TEST(Load, ErrorsAreTheSystems) {
    TempDir dir;
    const auto missing = Doc::load(dir / "missing.txt");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(io_error_text(missing.error()), "No such file or directory (os error 2)");
    const auto folder = Doc::load(dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(io_error_text(folder.error()), "Is a directory (os error 21)");
}

// The limit is inclusive: 1000 bytes fail with a limit of 999 and load with 1000.
TEST(Load, TooLargeForMemoryIsAnError) {
    TempDir dir;
    write_bytes(dir / "big.txt", std::string(1000, 'a'));
    LoadLimits limits;
    limits.memory_limit = 999;
    const auto doc = Doc::load(dir / "big.txt", limits);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(io_error_text(doc.error()), "File too large (os error 27)");
    limits.memory_limit = 1000;
    EXPECT_TRUE(Doc::load(dir / "big.txt", limits).has_value());
}

// A sparse file far beyond memory (a disk image, say) is too large before anything is
// allocated for it, whatever its size.
TEST(Load, HugeSparseFileIsTooLarge) {
    TempDir dir;
    // The sizes are 64 GiB and 1 TiB. The shift is done in off_t because an int is too narrow for
    // a shift by 36.
    for (const off_t size : {off_t{1} << 36, off_t{1} << 40}) {
        SCOPED_TRACE(size);
        const int fd = ::open((dir / "huge.img").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data, so the file takes almost no disk space.
        // The result is kept until after the close, so that skipping the test does not leak the
        // descriptor.
        const bool made = ::ftruncate(fd, size) == 0;
        ::close(fd);
        if (!made) GTEST_SKIP() << "this file system has no sparse files that large";
        const auto doc = Doc::load(dir / "huge.img");
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(io_error_text(doc.error()), "File too large (os error 27)");
    }
}

// The device has no end and reports no useful size, so a check of the size before reading can't
// stop it. The limit of 1 MiB has to be applied to the bytes as they arrive.
TEST(Load, EndlessDeviceStopsAtTheLimit) {
    LoadLimits limits;
    limits.memory_limit = 1 << 20;
    const auto doc = Doc::load("/dev/zero", limits);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error(), std::make_error_code(std::errc::file_too_large));
}

// An ordinary blocking open of a pipe for reading waits until a writer appears, and none ever does
// here. The load must return instead, with an empty text and no error.
TEST(Load, PipeWithoutWriterDoesNotHang) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const auto doc = Doc::load(dir / "pipe");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->text, "");
}

// The threshold is 16 MiB, and a file of exactly that size is still an ordinary one.
TEST(LargeFile, ThresholdDecision) {
    EXPECT_FALSE(is_large_file_size(16'777'216));
    EXPECT_TRUE(is_large_file_size(16'777'217));
    EXPECT_FALSE(is_large_file_size(0));
}

// `line_starts` holds byte offsets into the decoded text. It is compared only when `large` is
// true, so the small case leaves it empty.
struct LargeCase {
    const char* name;
    std::string bytes;
    bool large;
    std::vector<std::size_t> line_starts;
};

// Test names are enough in gtest's messages.
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargeMode : public ::testing::TestWithParam<LargeCase> {};

// The threshold is lowered to 10 bytes so that the edge needs no huge file.
TEST_P(LargeMode, FollowsTheFileSize) {
    const LargeCase& c = GetParam();
    TempDir dir;
    write_bytes(dir / "f.txt", c.bytes);
    LoadLimits limits;
    limits.large_file_size = 10;
    const auto doc = Doc::load(dir / "f.txt", limits);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->is_large(), c.large);
    // The notice is present exactly when the document is large, so an ordinary file must load
    // without one.
    EXPECT_EQ(doc->notice.has_value(), c.large);
    if (c.large) {
        EXPECT_EQ(*doc->notice, "Large file: open read-only, a screen at a time.");
        EXPECT_EQ(doc->line_starts->starts(doc->text), c.line_starts);
    }
}

// In "crlf_offsets_in_text" the file has 12 bytes but its text "ab\ncd\nef\n" only 9, which is
// under the limit of 10. It is still large, and its lines start at 0, 3 and 6 in the text. The
// UTF-16 case likewise has 12 bytes on disk and 5 in the text.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeMode,
    ::testing::Values(LargeCase{"exactly_the_limit", "0123456789", false, {}},
                      LargeCase{"one_byte_over", "0123456789a", true, {0}},
                      LargeCase{"final_line_feed_starts_no_line", "abc\ndef\ngh\n", true, {0, 4, 8}},
                      LargeCase{"empty_lines", "\n\n\nabcdefgh", true, {0, 1, 2, 3}},
                      // The size on disk counts, not the text after CR LF became LF.
                      LargeCase{"crlf_offsets_in_text", "ab\r\ncd\r\nef\r\n", true, {0, 3, 6}},
                      LargeCase{"utf16_text_offsets",
                                "\xFF\xFE"
                                "a\0\n\0b\0\n\0c\0"s,
                                true,
                                {0, 2, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LargeFile, RealFileJustOverTheDefaultThreshold) {
    TempDir dir;
    std::string bytes(16'777'217, 'x');
    // Puts a line feed at 99, 199 and so on, 167,772 in all, which makes lines of 100 bytes. The
    // rest after the last one is a further line, so 167,773 are expected, and the last starts at
    // 16,777,200 with 17 bytes.
    for (std::size_t i = 99; i < bytes.size(); i += 100) bytes[i] = '\n';
    write_bytes(dir / "big.txt", bytes);
    const auto doc = Doc::load(dir / "big.txt");
    ASSERT_TRUE(doc.has_value());
    ASSERT_TRUE(doc->is_large());
    EXPECT_EQ(doc->line_starts->size(), 167'773u);
    EXPECT_EQ(doc->line_starts->start(doc->text, doc->line_starts->size() - 1), 16'777'200u);
    EXPECT_EQ(doc->text.size(), bytes.size());
    EXPECT_FALSE(doc->loaded);
}

struct TitleCase {
    const char* name;
    std::optional<std::filesystem::path> path;
    bool dirty;
    std::string title;
};

// Test names are enough in gtest's messages.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class Title : public ::testing::TestWithParam<TitleCase> {};

// The title depends on the path and the flag alone, so no file is needed and the paths need not
// exist.
TEST_P(Title, ShowsNameAndUnsavedMark) {
    Doc doc;
    doc.path = GetParam().path;
    doc.dirty = GetParam().dirty;
    EXPECT_EQ(doc_title(doc), GetParam().title);
}

// A path ending in a slash has no file name and gets the same title as no path at all. The byte E9
// is not valid UTF-8 on its own, so the title shows the replacement character in its place.
INSTANTIATE_TEST_SUITE_P(
    Paths, Title,
    ::testing::Values(TitleCase{"untitled", std::nullopt, false, "Untitled"},
                      TitleCase{"untitled_dirty", std::nullopt, true, "\u25CF Untitled"},
                      TitleCase{"file", "/home/u/notes.txt", false, "notes.txt"},
                      TitleCase{"file_dirty", "notes.txt", true, "\u25CF notes.txt"},
                      // Only '/' separates folders here; a backslash belongs to the name.
                      TitleCase{"backslash_in_name", "/tmp/a\\b.txt", false, "a\\b.txt"},
                      TitleCase{"no_final_component", "/tmp/docs/", false, "Untitled"},
                      TitleCase{"invalid_utf8_name", "/tmp/caf\xE9.txt", false, "caf\xEF\xBF\xBD.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NewDoc, IsEmptyUntitledUtf8) {
    const Doc doc;
    EXPECT_EQ(doc.text, "");
    // Tests the optional members and the flags in one condition: any of them being set makes it
    // fail. The save tests above that start from a fresh Doc rely on these defaults.
    EXPECT_FALSE(doc.path || doc.notice || doc.line_starts || doc.dirty || doc.crlf);
    EXPECT_EQ(doc.encoding, TextEncoding::Utf8);
}

} // namespace
} // namespace vantrel::notes
