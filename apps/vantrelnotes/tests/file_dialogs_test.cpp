/*
 * Runs the file dialogs against a fake zenity, a shell snippet that answers in place of the real
 * tool. The recorded call shows which arguments and which LC_ALL reached it. What it prints and
 * its exit code decide between chosen paths, a cancel and an error.
 */
#include "app/file_dialogs.hpp"
#include "app/notes_app.hpp"

#include "support/fake_tools.hpp"

#include <gtest/gtest.h>
#include "vantrel/test/scoped_env.hpp"


using namespace vantrel::notes;
using vantrel::notes::testing::FakeTools;

namespace {

TEST(ZenityDialogs, OpenDialogArgumentsAndAnswer) {
    FakeTools tools;
    const vantrel::test::ScopedEnv locale("LC_ALL", "de_DE.UTF-8"); // the dialog speaks the user's language
    // The first path holds a space, so the answer has to be split at line feeds, not at blanks.
    tools.add("zenity", "printf '/a b/one.txt\\n/c/two.log\\n'");
    ZenityDialogs dialogs;
    const auto chosen = dialogs.pick_files(open_dialog_filters());
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, (std::vector<std::filesystem::path>{"/a b/one.txt", "/c/two.log"}));
    // The separator is itself a line feed, hence the empty line after it. Each letter is a pair
    // such as [tT], so the patterns match in either case.
    EXPECT_EQ(tools.calls(), "zenity\n--file-selection\n--multiple\n--separator=\n\n"
                             "--file-filter=Text files | *.[tT][xX][tT] *.[lL][oO][gG] *.[iI][nN][iI] *.[cC][fF][gG] "
                             "*.[cC][oO][nN][fF] *.[jJ][sS][oO][nN] *.[xX][mM][lL] *.[yY][aA][mM][lL] *.[yY][mM][lL] "
                             "*.[tT][oO][mM][lL]\n"
                             "--file-filter=All files | *\nLC_ALL=de_DE.UTF-8\n--\n");
}

TEST(ZenityDialogs, SaveDialogArgumentsAndAnswer) {
    FakeTools tools;
    tools.add("zenity", "echo '/home/u/Untitled.txt'");
    const vantrel::test::ScopedEnv locale("LC_ALL", "fr_FR.UTF-8");
    ZenityDialogs dialogs;
    const auto target = dialogs.save_file("Untitled.txt");
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(*target, std::filesystem::path("/home/u/Untitled.txt"));
    EXPECT_EQ(tools.calls(), "zenity\n--file-selection\n--save\n--confirm-overwrite\n--filename=Untitled.txt\nLC_ALL=fr_FR.UTF-8\n--\n");
}

TEST(ZenityDialogs, CancelChoosesNothing) {
    FakeTools tools;
    // A path is printed, yet exit code 1 means cancel: the output must be ignored.
    tools.add("zenity", "echo /x.txt; exit 1");
    ZenityDialogs dialogs;
    const auto chosen = dialogs.pick_files(open_dialog_filters());
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->empty());
    const auto target = dialogs.save_file("a.txt");
    ASSERT_TRUE(target);
    EXPECT_FALSE(*target);
}

TEST(ZenityDialogs, MissingOrFailingToolIsAnError) {
    FakeTools tools;
    tools.add("zenity", "exit 5");
    ZenityDialogs dialogs;
    EXPECT_EQ(dialogs.pick_files(open_dialog_filters()).error(), "zenity ended with code 5");
    tools.remove("zenity");
    // Keeps an installed zenity from being started in place of the removed fake.
    tools.only_fakes();
    EXPECT_EQ(dialogs.save_file("a.txt").error(), "zenity could not be started (No such file or directory)");
}

} // namespace
