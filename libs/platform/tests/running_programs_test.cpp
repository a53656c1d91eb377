/*
 * Checks that the list of running programs gives a process under its executable's file name, even
 * once that file is deleted. A renamed copy of sleep is started and looked up by process id and
 * name together, so another process of the same name cannot satisfy the test.
 */
#include "vantrel/process.hpp"
#include "vantrel/running_programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ExeFileName, TakesTheFileNameOfTheLink) {
    struct Case { const char* target; const char* name; };
    // Linux adds " (deleted)" to the link of a removed executable. Only an ending is cut off: the
    // same words inside a folder name stay harmless.
    const Case cases[] = {
        {"/opt/suite/vantrelnotes", "vantrelnotes"},
        {"/opt/suite/vantrelnotes (deleted)", "vantrelnotes"},
        {"/opt/my (deleted) dir/vantrelmail", "vantrelmail"},
        {"/usr/bin/vantrelnotes.old", "vantrelnotes.old"},
        {"vantrelsticky", "vantrelsticky"},
    };
    for (const auto& c : cases) EXPECT_EQ(vantrel::exe_file_name(c.target), c.name) << c.target;
}

bool listed(pid_t pid, const std::string& name) {
    const auto all = vantrel::running_programs();
    return std::ranges::find(all, vantrel::RunningProgram{pid, name}) != all.end();
}

// A program whose executable was replaced after it started is still found by its name.
TEST(RunningPrograms, FindsAProgramBeforeAndAfterItsFileIsReplaced) {
    std::string pattern = (fs::temp_directory_path() / "vantrel-running-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path exe = dir / "vantrelnotes";
    // A copy, since a symbolic link would be resolved to the name of the real program.
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
    auto pid = vantrel::start_detached(exe, {"30"});
    ASSERT_TRUE(pid) << pid.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(listed(*pid, "vantrelnotes"));
    // Removing the file takes away only its name; the process keeps running from it.
    fs::remove(exe);
    EXPECT_TRUE(listed(*pid, "vantrelnotes"));
    EXPECT_TRUE(listed(::getpid(), vantrel::exe_file_name(vantrel::own_executable()->string())));
    ::kill(*pid, SIGTERM);
    fs::remove_all(dir);
}

} // namespace
