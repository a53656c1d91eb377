#include "app/file_dialogs.hpp"
#include "app/notes_app.hpp"

#include "support/fake_tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantrel::notes;
using vantrel::notes::testing::FakeTools;

namespace {

TEST(ZenityDialogs, OpenDialogArgumentsAndAnswer) {
    FakeTools tools;
    ::setenv("LC_ALL", "de_DE.UTF-8", 1); // the dialog speaks the user's language
    tools.add("zenity", "printf '/a b/one.txt\\n/c/two.log\\n'");
    ZenityDialogs dialogs;
    const auto chosen = dialogs.pick_files(open_dialog_filters());
    EXPECT_EQ(chosen, (std::vector<std::filesystem::path>{"/a b/one.txt", "/c/two.log"}));
    EXPECT_EQ(tools.calls(), "zenity\n--file-selection\n--multiple\n--separator=\n\n"
                             "--file-filter=Text files | *.txt *.log *.ini *.cfg *.conf *.json *.xml *.yaml *.yml *.toml\n"
                             "--file-filter=All files | *\nLC_ALL=de_DE.UTF-8\n--\n");
    ::unsetenv("LC_ALL");
}

TEST(ZenityDialogs, SaveDialogArgumentsAndAnswer) {
    FakeTools tools;
    tools.add("zenity", "echo '/home/u/Untitled.txt'");
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    ZenityDialogs dialogs;
    EXPECT_EQ(dialogs.save_file("Untitled.txt"), std::filesystem::path("/home/u/Untitled.txt"));
    EXPECT_EQ(tools.calls(), "zenity\n--file-selection\n--save\n--confirm-overwrite\n--filename=Untitled.txt\nLC_ALL=fr_FR.UTF-8\n--\n");
    ::unsetenv("LC_ALL");
}

TEST(ZenityDialogs, CancelOrMissingToolChoosesNothing) {
    FakeTools tools;
    tools.add("zenity", "echo /x.txt; exit 1");
    ZenityDialogs dialogs;
    EXPECT_TRUE(dialogs.pick_files(open_dialog_filters()).empty());
    EXPECT_FALSE(dialogs.save_file("a.txt"));
    tools.remove("zenity");
    tools.only_fakes();
    EXPECT_TRUE(dialogs.pick_files(open_dialog_filters()).empty());
    EXPECT_FALSE(dialogs.save_file("a.txt"));
}

} // namespace
