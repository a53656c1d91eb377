/*
 * Starts child processes with posix_spawnp and follows each by its process id. `pid_` is the state
 * the methods share: it is positive from a successful start until the child has been reaped, and
 * -1 otherwise. Clearing it after reaping matters because the system may give the number to
 * another process, which a later signal would then hit.
 */
#include "vantrel/test/process.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::test {

using namespace std::chrono_literals;

Process::~Process() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool Process::start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Stdio& stdio,
                    int fd3) {
    // One object holds one child at a time; a new start is possible once the last child was
    // reaped.
    if (argv.empty() || pid_ > 0) return false;
    const int flags = O_WRONLY | O_CREAT | (stdio.append ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!stdio.out.empty()) posix_spawn_file_actions_addopen(&actions, 1, stdio.out.c_str(), flags, 0600);
    if (!stdio.err.empty()) {
        // Opening the same file twice would give two write positions, and the streams would
        // overwrite each other. Actions run in the order added, so descriptor 1 already points to
        // the file here.
        if (stdio.err == stdio.out) posix_spawn_file_actions_adddup2(&actions, 1, 2);
        else posix_spawn_file_actions_addopen(&actions, 2, stdio.err.c_str(), flags, 0600);
    }
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    std::vector<char*> args, envp;
    // The pointers borrow the strings of `argv` and `env`, which outlive the spawn call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the id has no defined value.
    if (rc != 0) pid_ = -1;
    return rc == 0;
}

std::optional<int> Process::wait_for_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The check comes before the clock, so even a limit of zero looks once.
    do {
        int status = 0;
        // Only our own child: waitpid(-1) would reap another test helper's process.
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A child ended by SIGTERM, signal 15, gives 143, as in a shell.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

void Process::terminate() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void Process::stop() {
    terminate();
    wait_for_exit(5s);
    // The wait above clears the id if the child ended, so a positive id means that it ignored the
    // request.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

int run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Stdio& stdio,
        std::chrono::milliseconds limit) {
    Process p;
    if (!p.start(argv, env, stdio)) return -1;
    // After a timeout the child is still running; the destructor of `p` kills it.
    return p.wait_for_exit(limit).value_or(-1);
}

bool on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // Without a further colon the length is npos, which takes all that is left.
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        if (::access((dir / name).c_str(), X_OK) == 0) return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

std::string path_variable() {
    const char* path = std::getenv("PATH");
    return "PATH=" + std::string(path ? path : "");
}

} // namespace vantrel::test
