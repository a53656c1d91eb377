/*
 * Drives the handoff from a program that is ending to its installer, with shell scripts in place
 * of the installer and the relaunched program, and sleep in place of the home program. The scripts
 * leave text files beside themselves, and the test waits for these to learn what ran and with
 * which arguments. The order hangs on the `hold` descriptor: the sleep process inherits it and the
 * test closes its own copy.
 */
#include "vantrel/installer_handoff.hpp"
#include "vantrel/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path make_temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-handoff-XXXXXX").string();
    // The name is filled in within the string's own buffer, so the pattern returned below is the
    // real path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void write_script(const fs::path& path, const std::string& body) {
    // The stream is closed before the script is run; executing a file still open for writing can
    // fail as busy.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0700);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_for(const fs::path& path, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look catches a file that appeared during the final sleep.
    return fs::exists(path);
}

// The installer runs only after the (fake) home process ends, gets exactly the four switches and
// is followed by the relaunch when one was asked for. Names with spaces, quotes and "$" prove that
// paths never pass through the shell's parsing.
TEST(InstallerHandoff, RunsInstallerAfterHomeEnds) {
    struct Case { const char* name; bool relaunch; };
    const Case cases[] = {{"with relaunch", true}, {"without relaunch", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = make_temp_dir() / "it's a $(dir)";
        fs::create_directories(dir);
        const fs::path installer = dir / "set up 'x'.sh";
        const fs::path home = dir / "home \"again\".sh";
        // printf repeats its format for each argument, which puts every switch on its own line.
        write_script(installer, "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
        write_script(home, "printf 'argc=%s\\n' \"$#\" > \"$(dirname \"$0\")/relaunched.txt\"\n");

        auto handoff = vantrel::start_handoff(installer, c.relaunch ? std::optional(home) : std::nullopt);
        ASSERT_TRUE(handoff) << handoff.error();
        const vantrel::InheritedFd hold[] = {{handoff->hold, 5}};
        auto fake_home = vantrel::start_detached("/bin/sleep", {"30"}, hold);
        ::close(handoff->hold);
        // Checked only after the close above, so the test's copy is gone on failure too.
        ASSERT_TRUE(fake_home) << fake_home.error();

        // Absence can only be shown by waiting: an installer started too early has 300 ms to
        // betray itself, well within the 30 seconds of the sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(dir / "args.txt")) << "the installer ran while the home program was running";

        ::kill(*fake_home, SIGTERM);
        ASSERT_TRUE(wait_for(dir / "args.txt", std::chrono::seconds(10)));
        // The shell creates args.txt before printf fills it, so its existence does not yet mean
        // that its content is there.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(read_file(dir / "args.txt"), "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n");
        if (c.relaunch) {
            ASSERT_TRUE(wait_for(dir / "relaunched.txt", std::chrono::seconds(10)));
            EXPECT_EQ(read_file(dir / "relaunched.txt"), "argc=0\n");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(fs::exists(dir / "relaunched.txt"));
        }
        // `dir` is the oddly named child; its parent is the folder mkdtemp made.
        fs::remove_all(dir.parent_path());
    }
}

TEST(StartDetached, MissingProgramIsAnError) {
    auto started = vantrel::start_detached("/nonexistent/program", {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "/nonexistent/program: No such file or directory");
}

} // namespace
