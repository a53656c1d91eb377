/*
 * Checks how paths and command-line words are sorted to modules, how a module's program is found
 * on disk, and how the zenity file dialog is asked and its answer read. The mapping tests compare
 * results with literal tables, while the lookup tests build real files and symbolic links in a
 * TempDir of their own. The dialog tests also run the generated patterns through fnmatch, which
 * ties what the dialog shows to the same extension table that decides what a module opens.
 */
#include "file_dialog.hpp"
#include "modules.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fnmatch.h>
#include <sstream>

using namespace vantrel;
using namespace vantrel::home;
using vantrel::home::testing::TempDir;
using vantrel::home::testing::write_file;

namespace {

TEST(Modules, ExtensionTableHasEachExtensionOnceAndNoneForSticky) {
    const auto table = extension_table();
    // The "All supported files" test below expects the same 35, so a new extension changes both
    // numbers.
    ASSERT_EQ(table.size(), 35u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Starting at i + 1 compares each pair once and no entry with itself: 35 entries make 595
        // comparisons.
        for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].extension, table[j].extension);
    }
    EXPECT_TRUE(module_extensions(Module::Sticky).empty());
    EXPECT_EQ(module_extensions(Module::Slides), (std::vector<std::string_view>{"pptx", "ppsx", "potx"}));
    EXPECT_EQ(table.front().extension, "docx");
    EXPECT_EQ(table.back().extension, "eml");
}

TEST(Modules, ModuleForPath) {
    struct Case {
        std::string path;
        std::optional<Module> module;
    };
    // Only what follows the last dot of the last path component counts: "a.b.toml" gives toml, and
    // "dir.docx/readme.txt" gives txt. A name whose only dot comes first, such as ".txt", has no
    // extension, and "report.docx/" has no file name at all. A byte that is not valid UTF-8 rules
    // the path out even when it stands before the dot.
    const std::vector<Case> cases{
        {"Report.DOCX", Module::Write},
        {"/home/u/notes.Md", Module::Write},
        {"data.TSV", Module::Sheets},
        {"deck.potx", Module::Slides},
        {"scan.pdf", Module::Pdf},
        {"a.b.toml", Module::Notepad},
        {"saved.eml", Module::Mail},
        {"dir.docx/readme.txt", Module::Notepad},
        {"archive.zip", std::nullopt},
        {"Makefile", std::nullopt},
        {".profile", std::nullopt},
        {".txt", std::nullopt},
        {"ends.", std::nullopt},
        {"report.docx/", std::nullopt},
        {"", std::nullopt},
        {"bad\xff.txt", std::nullopt},
        {"bad.t\xffxt", std::nullopt},
        {"caf\xc3\xa9.TXT", Module::Notepad},
        {"x.T\xc3\x8bXT", std::nullopt},     // non-ASCII letters are not folded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(module_for_path(c.path), c.module) << c.path;
    }
}

TEST(Modules, FileArguments) {
    // Two leading dashes make an option; a single dash is still a file name. In the last case a
    // stray byte comes before the dashes, so the word does not start with them.
    EXPECT_TRUE(is_file_argument("-"));
    EXPECT_TRUE(is_file_argument("-x"));
    EXPECT_TRUE(is_file_argument("report.docx"));
    EXPECT_FALSE(is_file_argument("--update"));
    EXPECT_FALSE(is_file_argument("--"));
    EXPECT_TRUE(is_file_argument("\xff--x"));
    const std::vector<std::string> argv{"/opt/vantrelsuites", "-x", "--check", "report.docx", "--Update"};
    // The program's own path is dropped by position, since by its spelling it would pass as a
    // file. "--Update" goes because of its dashes alone, and the rest keep their order.
    EXPECT_EQ(file_arguments(argv), (std::vector<std::filesystem::path>{"-x", "report.docx"}));
    EXPECT_TRUE(file_arguments(std::vector<std::string>{"/opt/vantrelsuites"}).empty());
}

TEST(Modules, SearchListOrderAndBundleCandidate) {
    const auto list = module_exe_search_list(Module::Notepad, std::filesystem::path("/env"),
                                             std::filesystem::path("/a/b/c/d"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], "/env/vantrelnotes");
    EXPECT_EQ(list[1], "/a/b/c/d/vantrelnotes");
    // Three parents up from /a/b/c/d lead to /a, and the notes bundle is looked for beside
    // whatever lies there.
    EXPECT_EQ(list[2], std::filesystem::path("/a") / (brand().modules.notepad + ".app") / "Contents/MacOS/vantrelnotes");
    // Fewer than three ancestors: no bundle candidate.
    EXPECT_EQ(module_exe_search_list(Module::Mail, std::nullopt, std::filesystem::path("/a/b")).size(), 1u);
    // With neither folder given there is nothing to fall back on, so the list is empty.
    EXPECT_TRUE(module_exe_search_list(Module::Mail, std::nullopt, std::nullopt).empty());
}

TEST(Modules, FindsTheEnvironmentCopyFirst) {
    TempDir dir;
    write_file(dir / "env/vantrelsheet", "#!/bin/sh\n", true);
    write_file(dir / "own/vantrelsheet", "#!/bin/sh\n", true);
    std::filesystem::create_directories(dir / "own/vantreldocs"); // a folder is no program
    EXPECT_EQ(find_module_exe_in(Module::Sheets, dir / "env", dir / "own"), dir / "env/vantrelsheet");
    // An environment folder that does not exist is passed over without an error, and the search
    // goes on to the program's own folder.
    EXPECT_EQ(find_module_exe_in(Module::Sheets, dir / "none", dir / "own"), dir / "own/vantrelsheet");
    EXPECT_EQ(find_module_exe_in(Module::Write, dir / "env", dir / "own"), std::nullopt);
    EXPECT_EQ(find_module_exe_in(Module::Mail, dir / "env", dir / "own"), std::nullopt);
}

TEST(Modules, ModuleProgramInstalledAsALinkIsFound) {
    TempDir dir;
    write_file(dir / "opt/notes-1.2/vantrelnotes", "#!/bin/sh\n", true);
    std::filesystem::create_directories(dir / "own");
    // A relative link target is resolved from the folder that holds the link, so ".." here means
    // the TempDir and not the working directory.
    std::filesystem::create_symlink("../opt/notes-1.2/vantrelnotes", dir / "own/vantrelnotes");
    std::filesystem::create_symlink(dir / "opt", dir / "own/vantrelmail"); // a link to a folder is no program
    // The result is the path of the link itself, not of the file it points to.
    EXPECT_EQ(find_module_exe_in(Module::Notepad, std::nullopt, dir / "own"), dir / "own/vantrelnotes");
    EXPECT_EQ(find_module_exe_in(Module::Mail, std::nullopt, dir / "own"), std::nullopt);
}

TEST(FileDialog, FiltersAndZenityArguments) {
    const auto filters = open_dialog_filters();
    ASSERT_EQ(filters.size(), 7u); // all, then six modules that open documents
    EXPECT_EQ(filters[0].name, "All supported files");
    EXPECT_EQ(filters[0].extensions.size(), 35u);
    EXPECT_EQ(filters[6].name, brand().modules.mail);
    // Takes the PDF filter alone, which relies on the order of the filters: index 4 is PDF and
    // index 6 is mail.
    const auto args = zenity_open_arguments(std::span(filters).subspan(4, 1));
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "--file-selection");
    EXPECT_EQ(args[1], "--file-filter=" + brand().modules.pdf + " | *.[pP][dD][fF]");
    const std::vector<FileFilter> piped{{"a|b", {"txt"}}};
    // The bar separates a filter's name from its patterns, so one inside the name is replaced by a
    // slash to keep the split in the right place.
    EXPECT_EQ(zenity_open_arguments(piped)[1], "--file-filter=a/b | *.[tT][xX][tT]");
}

// The dialog must show every name that a module opens, whatever the case of its extension, and
// no other. The dialog's patterns are shell-style globs, as fnmatch reads them.
TEST(FileDialog, AllSupportedFilterShowsTheNamesThatOpen) {
    const auto filters = open_dialog_filters();
    const auto args = zenity_open_arguments(std::span(filters).first(1));
    ASSERT_EQ(args.size(), 2u);
    const std::string& arg = args[1];
    const auto bar = arg.find(" | ");
    ASSERT_NE(bar, std::string::npos);
    std::vector<std::string> patterns;
    // Skips the three characters of " | "; what remains is a list of patterns separated by spaces.
    std::istringstream words(arg.substr(bar + 3));
    for (std::string w; words >> w;) patterns.push_back(w);
    const auto shown = [&](const char* name) {
        // fnmatch returns 0 on a match, and with no flags it respects case, so the patterns
        // themselves must accept both cases.
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return ::fnmatch(p.c_str(), name, 0) == 0; });
    };
    const struct {
        const char* name;
        bool shown;
    } cases[] = {
        {"notes.Md", true},     {"Report.DOCX", true}, {"Report.Docx", true}, {"data.TsV", true},
        {"mail.eml", true},     {"a.ToMl", true},      {"archive.zip", false}, {"Makefile", false},
        {"docx", false},        {"a.docxx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.name), c.shown) << c.name;
    // Every extension of the table is shown in upper and lower case.
    for (const auto& e : extension_table()) {
        std::string lower = "x." + std::string(e.extension);
        std::string upper = lower;
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
        // first.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(shown(lower.c_str())) << lower;
        EXPECT_TRUE(shown(upper.c_str())) << upper;
    }
}

TEST(FileDialog, ChosenFileFromTheDialogsOutput) {
    // Only the line end is removed; the space inside the name stays.
    EXPECT_EQ(chosen_file({.out = "/tmp/a b.docx\n", .exit_code = 0}).value(), std::filesystem::path("/tmp/a b.docx"));
    // Cancelling (code 1) and an empty answer with code 0 both count as success with no file,
    // while any other code tested here is an error.
    EXPECT_EQ(chosen_file({.out = "", .exit_code = 1}).value(), std::nullopt);
    EXPECT_EQ(chosen_file({.out = "", .exit_code = 0}).value(), std::nullopt);
    EXPECT_EQ(chosen_file({.out = "", .exit_code = 5}).error(), "the file dialog ended with code 5");
}

} // namespace
