// Programs run to their end for their output, the PATH lookup, and the file dialogs' filters.
#include "vantrel/file_dialog.hpp"
#include "vantrel/process.hpp"
#include "vantrel/test/scoped_env.hpp"
#include "vantrel/test/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fnmatch.h>

namespace {

using vantrel::test::ScopedEnv;
using vantrel::test::TempDir;
using vantrel::test::write_file;

// echo joins its arguments with one space, so the double space, the "$(no)" and the quotes survive
// only if no shell parses them.
TEST(RunProgram, UsesAnArgumentVector) {
    const auto out = vantrel::run_program("/bin/echo", {"a  b", "$(no)", "'q'"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, 0);
    EXPECT_EQ(out->out, "a  b $(no) 'q'\n");
    // A program that cannot be started is an error, not a result with some exit code.
    EXPECT_FALSE(vantrel::run_program("/nonexistent/program", {}));
}

TEST(RunProgram, ExitCodesNamesInPathAndTheCLocale) {
    TempDir dir;
    // One script shows the lookup in PATH, the exit code and the locale the child sees. It still
    // works with PATH cut down to one folder, because echo is built into the shell.
    write_file(dir / "bin/tool", "#!/bin/sh\necho \"ran $LC_ALL\"\nexit 3\n", true);
    const ScopedEnv path("PATH", (dir / "bin").string());
    const ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    const auto plain = vantrel::run_program("tool", {});
    // The third argument makes the child see LC_ALL=C although the test's own environment says
    // de_DE.UTF-8.
    const auto c_locale = vantrel::run_program("tool", {}, true);
    const auto missing = vantrel::run_program("no-such-tool", {});
    ASSERT_TRUE(plain) << plain.error();
    // A nonzero exit code still counts as a successful run, with its output kept.
    EXPECT_EQ(plain->exit_code, 3);
    EXPECT_EQ(plain->out, "ran de_DE.UTF-8\n");
    ASSERT_TRUE(c_locale);
    EXPECT_EQ(c_locale->out, "ran C\n");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(FindOnPath, OnlyExecutableFilesInAbsoluteFolders) {
    TempDir dir;
    write_file(dir / "bin/tool", "#!/bin/sh\n", true);
    write_file(dir / "plain/tool", "", false);
    // Four entries are searched in order: "plain" has a tool that is not executable, the empty
    // entry and "rel" are not absolute, and so "bin" gives the match.
    EXPECT_EQ(vantrel::find_on_path("tool", (dir / "plain").string() + "::rel:" + (dir / "bin").string()),
              dir / "bin/tool");
    EXPECT_EQ(vantrel::find_on_path("tool", "rel:"), std::nullopt);
}

TEST(ZenityFileFilter, EscapesTheBarAndMatchesAnyCase) {
    struct Case {
        vantrel::FileFilter filter;
        std::string argument;
    };
    // Letters become bracket pairs and digits stay, so "7z" gives "*.7[zZ]". The bar separates the
    // name from the patterns, so a bar within the name turns into a slash. A lone "*" gets no dot
    // in front.
    const Case cases[] = {
        {{"Text files", {"txt", "md"}}, "--file-filter=Text files | *.[tT][xX][tT] *.[mM][dD]"},
        {{"a|b", {"txt"}}, "--file-filter=a/b | *.[tT][xX][tT]"},
        {{"All files", {"*"}}, "--file-filter=All files | *"},
        {{"Mixed", {"7z", "Docx"}}, "--file-filter=Mixed | *.7[zZ] *.[dD][oO][cC][xX]"},
    };
    for (const Case& c : cases) EXPECT_EQ(vantrel::zenity_file_filter(c.filter), c.argument);
}

TEST(ZenityOpenArguments, OneOrSeveralFilesAndTheAnswersPaths) {
    const std::vector<vantrel::FileFilter> filters{{"Text", {"txt"}}};
    EXPECT_EQ(vantrel::zenity_open_arguments(filters),
              (std::vector<std::string>{"--file-selection", "--file-filter=Text | *.[tT][xX][tT]"}));
    // With a newline as separator, a bar in a file name cannot split it; "/c|d/two" below stays
    // one path.
    EXPECT_EQ(vantrel::zenity_open_arguments({}, true),
              (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n"}));
    // Empty lines are dropped, so neither the doubled newline nor the last one yields an empty
    // path.
    EXPECT_EQ(vantrel::zenity_chosen_paths("/a b/one.txt\n\n/c|d/two\n"),
              (std::vector<std::filesystem::path>{"/a b/one.txt", "/c|d/two"}));
    EXPECT_TRUE(vantrel::zenity_chosen_paths("").empty());
}

TEST(ZenitySaveArguments, ProposeTheNameAndAskBeforeReplacing) {
    EXPECT_EQ(vantrel::zenity_save_arguments("bill.pdf"),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--filename=bill.pdf"}));
}

// zenity reads the patterns as shell globs, as fnmatch does.
TEST(ZenityFileFilter, PatternsShowEveryCaseOfTheExtensionOnly) {
    const std::string arg = vantrel::zenity_file_filter({"Text", {"txt"}});
    // The separator is three characters long; what follows it is "*.[tT][xX][tT]".
    const std::string pattern = arg.substr(arg.find(" | ") + 3);
    for (const char* name : {"a.txt", "A.TXT", "notes.TxT"}) EXPECT_EQ(::fnmatch(pattern.c_str(), name, 0), 0) << name;
    // fnmatch has to match the whole name: "a.txt.bak" goes on after the extension, "atxt" has no
    // dot and "a.tx" is one letter short.
    for (const char* name : {"a.txt.bak", "atxt", "a.tx"}) EXPECT_NE(::fnmatch(pattern.c_str(), name, 0), 0) << name;
}

} // namespace
