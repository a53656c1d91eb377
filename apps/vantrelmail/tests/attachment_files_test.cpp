/*
 * Checks how the names of attachments become file names and how their sizes are worded.
 * safe_file_name looks at one name by itself, while DistinctFileNames remembers what it has given
 * out, so its answers depend on the order of the take() calls.
 */
#include "app/attachment_files.hpp"

#include <gtest/gtest.h>

using namespace vantrel::mail;

namespace {

TEST(SafeFileName, ReservedAndControlCharactersBecomeUnderscores) {
    // Dots and spaces are cut only at the ends, so a/../b keeps its inner dots and becomes a_.._b.
    // A name with nothing left turns into "attachment".
    struct Case {
        std::string name;
        const char* want;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"C:/Users/x\\y.txt", "C__Users_x_y.txt"},
        {"a\"b*c?d<e>f|g", "a_b_c_d_e_f_g"},
        {std::string("tab\there\x7F", 9), "tab_here_"},
        {"nul\xC2\x85line", "nul_line"},               // U+0085 is a control character
        {"caf\xC3\xA9 \xC2\xA0ok", "caf\xC3\xA9 \xC2\xA0ok"}, // é and no-break space stay
        {" . ..name.txt. . ", "name.txt"},
        {"...", "attachment"},
        {" . . ", "attachment"},
        {"..", "attachment"},
        {"", "attachment"},
        {"a/../b", "a_.._b"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.name), c.want) << c.name;
}

TEST(DistinctFileNames, ALaterNameAlreadyTakenGetsANumberBeforeItsExtension) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> want;
    } cases[] = {
        {{"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
        {{"same.txt", "same.txt", "same.txt"}, {"same.txt", "same (2).txt", "same (3).txt"}},
        {{"notes", "notes"}, {"notes", "notes (2)"}},
        {{"archive.tar.gz", "archive.tar.gz"}, {"archive.tar.gz", "archive.tar (2).gz"}},
        // A numbered name that is itself taken moves on to the next number.
        {{"x.txt", "x (2).txt", "x.txt"}, {"x.txt", "x (2).txt", "x (3).txt"}},
    };
    for (const auto& c : cases) {
        // A new object for each case, since names taken earlier would change the numbers.
        DistinctFileNames names;
        std::vector<std::string> got;
        for (const auto& name : c.names) got.push_back(names.take(name));
        EXPECT_EQ(got, c.want) << c.names.front();
    }
}

TEST(AttachmentSize, BytesKilobytesAndMegabytes) {
    // Kilobytes are rounded down, so 2047 is still 1 KB; megabytes get one decimal, 1572864 /
    // 1048576 = 1.5, and remain the largest unit.
    struct Case {
        std::uint64_t size;
        const char* want;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {2047, "1 KB"},
        {1048575, "1023 KB"},
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {10800333, "10.3 MB"},
        {1048576ull * 1024 * 5, "5120.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(attachment_size_text(c.size), c.want) << c.size;
}

} // namespace
