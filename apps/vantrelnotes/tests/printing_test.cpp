/*
 * Runs the printing code against shell scripts that stand in for lpstat and lp, so no real printer
 * is needed. The fixture puts the scripts first in PATH and each script logs its call; the tests
 * then compare the returned value, the file written for the spooler and the log. The plain TEST
 * cases check the text helpers without changing the environment. A script has to be in place
 * before the code that calls it runs.
 */
#include "print/printing.hpp"

#include "support/fake_tools.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vantrel::notes;
using vantrel::Printer;
using vantrel::notes::testing::FakeTools;
using vantrel::notes::testing::read_bytes;
using vantrel::notes::testing::TempDir;
using vantrel::notes::testing::write_bytes;

namespace {

// gtest builds a new fixture for each test, so neither the scripts nor the call log carry over to
// the next one.
class FakeSpooler : public ::testing::Test {
protected:
    FakeTools tools;
    TempDir dir;

    void tool(const std::string& name, const std::string& body) { tools.add(name, body); }
    std::string calls() { return tools.calls(); }
};

TEST_F(FakeSpooler, ListsPrintersDefaultFirst) {
    // The -e output has a blank line and a padded Label; the expected list has no empty entry and
    // a trimmed name. Back is last in that output but first in the result, because -d names it.
    tool("lpstat", "case \"$1\" in\n"
                   "-e) printf 'Office\\nHP_Laser\\n\\n  Label  \\nBack\\n' ;;\n"
                   "-d) echo 'system default destination: Back' ;;\n"
                   "esac");
    const auto printers = vantrel::list_printers();
    EXPECT_EQ(printers, (std::vector<Printer>{{"Back", true}, {"Office", false}, {"HP_Laser", false}, {"Label", false}}));
    // The default line is recognised by its English text, so lpstat has to run with LC_ALL=C or a
    // translated system would show no default.
    EXPECT_NE(calls().find("lpstat\n-e\nLC_ALL=C\n--\n"), std::string::npos) << calls();
}

TEST_F(FakeSpooler, NoDefaultOrNoToolGivesPlainOrEmptyList) {
    tool("lpstat", "case \"$1\" in\n-e) echo Office ;;\n-d) echo 'no system default destination' ;;\nesac");
    EXPECT_EQ(vantrel::list_printers(), (std::vector<Printer>{{"Office", false}}));
    tools.remove("lpstat");
    // Removing the script alone would let the search in PATH go on to a real lpstat on the
    // machine.
    tools.only_fakes();
    EXPECT_TRUE(vantrel::list_printers().empty());
}

TEST(PrinterParsing, DefaultLine) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    for (const Case& c : {Case{"system default destination: Office\n", "Office"},
                          Case{"no system default destination\n", {}}, Case{"", {}},
                          Case{"system default destination: \n", {}}}) {
        EXPECT_EQ(vantrel::parse_default_printer(c.text), c.name) << c.text;
    }
}

TEST_F(FakeSpooler, PrintsEachCopyAndReportsSuccess) {
    tool("lp", "exit 0");
    // Neither tmp nor the folder in it exists yet, so the call has to create both. The space in
    // the name shows that the path reaches lp as one argument.
    const auto folder = dir / "tmp" / "VantrelNotes print";
    const auto result = print_document_in(folder, "a\r\nb\nc", "● notes.txt", "Office", 3);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "Sent to Office.");
    const auto file = folder / "● notes.txt";
    EXPECT_EQ(read_bytes(folder / "● notes.txt"), "\xEF\xBB\xBF" "a\r\nb\r\nc");
    // One log block as the script writes it. Three equal blocks mean three runs of lp on the same
    // file, with no argument for the number of copies.
    const std::string one = "lp\n-d\nOffice\n" + file.string() + "\nLC_ALL=C\n--\n";
    EXPECT_EQ(calls(), one + one + one);
}

TEST_F(FakeSpooler, CopiesAreClamped) {
    tool("lp", "exit 0");
    struct Case {
        std::uint32_t copies;
        std::size_t runs;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{99, 99}, Case{500, 99}}) {
        // The log grows with each run. Without this the third case would count 1 + 1 + 99 = 101
        // runs.
        tools.clear_calls();
        ASSERT_TRUE(print_document_in(dir / "p", "x", "t", "P", c.copies));
        const auto text = calls();
        std::size_t runs = 0;
        // Each block starts with the tool's name. The other lines can't be mistaken for it: they
        // are -d, P, a path ending in .txt, LC_ALL=C and --.
        for (std::size_t at = text.find("lp\n"); at != std::string::npos; at = text.find("lp\n", at + 1)) ++runs;
        EXPECT_EQ(runs, c.runs) << c.copies;
    }
}

TEST_F(FakeSpooler, RefusedJobStopsTheRemainingCopies) {
    tool("lp", "exit 1");
    const auto result = print_document_in(dir / "p", "x", "t", "Office", 5);
    ASSERT_FALSE(result);
    // The printing system that refused is named: on Linux it is CUPS (lp), not Windows.
    EXPECT_EQ(result.error(), "CUPS couldn't print to Office.");
    // The first block starts at 0, so a search from 1 finds only a second run.
    EXPECT_EQ(calls().find("lp\n", 1), std::string::npos); // one run only
}

TEST_F(FakeSpooler, MissingSpoolerAndUnwritableFolder) {
    tools.only_fakes();
    auto result = print_document_in(dir / "p", "x", "t", "Office", 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Couldn't start printing (No such file or directory).");
    // A plain file as the parent makes creating the folder fail even for root, which taking away
    // write permission would not.
    write_bytes(dir / "blocker", "");
    result = print_document_in(dir / "blocker" / "p", "x", "t", "Office", 1);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    // lp is still missing, so this text would appear if the code got as far as starting it. Its
    // absence shows that the folder's error was reported first.
    EXPECT_EQ(result.error().find("Couldn't start"), std::string::npos);
}

TEST(PrintNames, FileNameFromTitle) {
    struct Case {
        const char* title;
        const char* name;
    };
    // One lower-case .txt at the end doesn't count as part of the name: a.txt.txt gives a.txt, but
    // a.TXT gives a.TXT.txt. Each forbidden or control character becomes one underscore, so the
    // seven between c and d give seven. U+0085 has two bytes but is one character, hence one
    // underscore.
    for (const Case& c : {Case{"notes.txt", "notes.txt"}, Case{"a.txt.txt", "a.txt"}, Case{"a.TXT", "a.TXT.txt"},
                          Case{"● draft.txt", "● draft.txt"}, Case{"  .txt", "Untitled.txt"}, Case{"", "Untitled.txt"},
                          Case{"a/b:c*?\"<>|\\d", "a_b_c_______d.txt"}, Case{"tab\there\x7f", "tab_here_.txt"},
                          Case{"c1\xC2\x85x\xC2\xA0y", "c1_x\xC2\xA0y.txt"},
                          // Unicode white space at the ends is trimmed; inside the name it stays.
                          Case{"\xE2\x80\x83" "draft\xC2\xA0.txt", "draft.txt"},
                          Case{"\xC2\xA0\xE3\x80\x80", "Untitled.txt"}}) {
        EXPECT_EQ(print_file_name(c.title), c.name) << c.title;
    }
}

TEST(PrintContent, MarkAndWindowsLineEnds) {
    EXPECT_EQ(print_content(""), "\xEF\xBB\xBF");
    // Only a \n without a \r before it gains one. The \r\n stays as it is, and so does the lone \r
    // before d.
    EXPECT_EQ(print_content("a\nb\r\nc\rd\n"), "\xEF\xBB\xBF" "a\r\nb\r\nc\rd\r\n");
}

TEST_F(FakeSpooler, DialogReceivesThePrinterListAndTheJobResult) {
    tool("lpstat", "case \"$1\" in\n-e) printf 'A\\nB\\n' ;;\n-d) echo 'system default destination: B' ;;\nesac");
    tool("lp", "exit 0");
    auto dialog = open_print_dialog({});
    // Gives up silently after 500 rounds of 10 ms, about five seconds plus the polling, so each
    // call is followed by an ASSERT on the value it waited for.
    const auto wait_for = [&](auto done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            poll_print_dialog(dialog);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    wait_for([&] { return dialog.printers.has_value(); });
    ASSERT_TRUE(dialog.printers);
    EXPECT_EQ(dialog.printer, "B");
    // The receiver is empty again once its result has arrived; job_rx below goes through the same
    // cycle.
    EXPECT_FALSE(dialog.printers_rx);
    dialog.copies = 2;
    start_print_job(dialog, "text", "doc", {});
    EXPECT_TRUE(dialog.job_rx);
    wait_for([&] { return dialog.job_result.has_value(); });
    ASSERT_TRUE(dialog.job_result);
    EXPECT_EQ(*dialog.job_result, JobResult("Sent to B."));
    EXPECT_FALSE(dialog.job_rx);
    // The fixture points XDG_RUNTIME_DIR at the tools' folder, so the job's file lands there and
    // not in the user's own runtime folder.
    const auto copy = tools.folder() / "VantrelNotes print" / "doc.txt";
    EXPECT_EQ(read_bytes(copy), "\xEF\xBB\xBFtext");
    EXPECT_NE(calls().find("lp\n-d\nB\n" + copy.string() + "\n"), std::string::npos) << calls();
}

} // namespace
