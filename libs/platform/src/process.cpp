#include "vantrel/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace vantrel {
namespace {

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        for (int fd : extra) ::close(fd);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    std::vector<int> extra;
};

void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child stays a zombie until this process ends, which does no harm.
    }
}

} // namespace

std::expected<pid_t, std::string> start_detached(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::span<const InheritedFd> inherit) {
    SpawnSetup setup;
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    for (const auto& [fd, child_fd] : inherit) {
        // A private copy above the low numbers, so that the copy never lands on its own number
        // (dup2 onto itself would leave close-on-exec set).
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 64);
        if (copy < 0) return std::unexpected(fmt::format("couldn't pass a descriptor ({})", std::strerror(errno)));
        setup.extra.push_back(copy);
        posix_spawn_file_actions_adddup2(&setup.actions, copy, child_fd);
    }
    sigset_t none;
    sigset_t all_default;
    sigemptyset(&none);
    sigfillset(&all_default);
    sigdelset(&all_default, SIGKILL);
    sigdelset(&all_default, SIGSTOP);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all_default);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_text;
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return std::unexpected(fmt::format("{}: {}", program.string(), std::strerror(rc)));
    reap_later(pid);
    return pid;
}

std::expected<std::filesystem::path, std::string> own_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    if (path.empty()) return std::unexpected(std::string("the program's own file has no name"));
    // A program replaced on disk while it runs (by an update) still names its new file here.
    std::string text = path.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return std::filesystem::path(text);
}

} // namespace vantrel
