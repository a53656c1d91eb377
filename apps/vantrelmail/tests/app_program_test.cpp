// Runs the real program binary where no database can be opened.
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The config, home and temporary folders all point at a regular file, so no folder can be created
// below them. The child's exit code and captured error output then show how the program gave up.
TEST(MailProgram, WithoutAnyUsableDatabaseItExitsWithOneAndSaysWhy) {
    vantrel::test::TempDir dir;
    std::ofstream(dir / "blocker") << "a file where folders would be";
    const auto blocked = (dir / "blocker").string();
    const auto err_path = (dir / "stderr.txt").string();

    // This list replaces the inherited environment completely. XDG_RUNTIME_DIR is therefore unset
    // in the child and can't offer a place for the fallback database.
    std::vector<std::string> env_text = {"XDG_CONFIG_HOME=" + blocked, "HOME=" + blocked, "TMPDIR=" + blocked,
                                         "DISPLAY=", "WAYLAND_DISPLAY=", "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    // The pointers lead into the strings of env_text, which must stay unchanged until the spawn.
    // The null entry marks the end of the array.
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = VANTREL_MAIL_BINARY;
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Bounded wait: the program must end by itself before any window.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended. 200
        // rounds of 50 ms give it about ten seconds.
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The second waitpid blocks until the killed child is reaped, so no process outlives the
    // failed test.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program kept running";
    }
    // The exit code has a meaning only after a normal exit, so death by a signal is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::stringstream err;
    err << std::ifstream(err_path).rdbuf();
    EXPECT_TRUE(err.str().starts_with("VantrelMail can't store mail on this computer: ")) << err.str();
    EXPECT_TRUE(err.str().ends_with("\n"));
}

} // namespace
