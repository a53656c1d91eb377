/*
 * Starts other programs with posix_spawn and locates program files. start_detached returns at once
 * with the child in its own session, while a background thread collects its exit status.
 * run_program blocks until the child has closed its output and ended, then returns both output and
 * exit code. Descriptors opened here carry close-on-exec, so a child receives just those that a
 * file action puts in place.
 */
#include "vantrel/process.hpp"

#include <cerrno>
#include <cstdlib>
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

// Owns the spawn settings and the descriptor copies in extra, so that each early return frees
// them. Copying is disabled because two owners would destroy and close the same things twice.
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

// With c_locale, existing LC_ALL entries are left out and one LC_ALL=C is added, which overrides
// LANG and the other LC_ variables. The 7 is the length of "LC_ALL=".
std::vector<std::string> child_environment(bool c_locale) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (!c_locale || std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
    }
    if (c_locale) env.emplace_back("LC_ALL=C");
    return env;
}

// Pointers to the strings with the null entry at the end, as exec wants them.
std::vector<char*> exec_vector(std::vector<std::string>& strings) {
    // The pointers refer into the given strings, so that vector must stay alive and unchanged
    // until the spawn call is done.
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A child that has ended keeps its process entry until someone waits for it. The thread does that
// waiting so the caller needn't; afterwards the pid may be reused by another process.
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
    // File actions run in the order they are added, so an inherited descriptor aimed at 0, 1 or 2
    // replaces the /dev/null opened here.
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    for (const auto& [fd, child_fd] : inherit) {
        // A private copy above the low numbers, so that the copy never lands on its own number
        // (dup2 onto itself would leave close-on-exec set).
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 64);
        if (copy < 0) return std::unexpected(fmt::format("couldn't pass a descriptor ({})", std::strerror(errno)));
        setup.extra.push_back(copy);
        // dup2 clears close-on-exec on child_fd, so that number survives exec while the copy
        // closes.
        posix_spawn_file_actions_adddup2(&setup.actions, copy, child_fd);
    }
    // Blocked and ignored signals pass through exec. An empty mask and default actions keep this
    // process's signal setup out of the child; SIGKILL and SIGSTOP are removed because their
    // action can't be set.
    sigset_t none;
    sigset_t all_default;
    sigemptyset(&none);
    sigfillset(&all_default);
    sigdelset(&all_default, SIGKILL);
    sigdelset(&all_default, SIGSTOP);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all_default);
    // SETSID gives the child a new session without a controlling terminal. The mask and default
    // set above take effect only with their flags.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const auto argv = exec_vector(argv_text);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    // posix_spawn returns the error number itself, so errno is not used here.
    if (rc != 0) return std::unexpected(fmt::format("{}: {}", program.string(), std::strerror(rc)));
    reap_later(pid);
    return pid;
}

std::expected<ProgramOutput, std::string> run_program(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args, bool c_locale) {
    std::filesystem::path file = program;
    // A name without a slash is looked up on this process's PATH; anything with a slash is used as
    // it stands. The child still sees the name as given in its argv[0].
    if (program.native().find('/') == std::string::npos) {
        auto found = find_program(program.native());
        if (!found) return std::unexpected(std::string(std::strerror(ENOENT)));
        file = std::move(*found);
    }
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const auto argv = exec_vector(argv_text);
    auto env_text = child_environment(c_locale);
    const auto envp = exec_vector(env_text);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, file.c_str(), &setup.actions, nullptr, argv.data(), envp.data());
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return std::unexpected(std::string(std::strerror(rc)));
    }
    // Output is read to its end before waitpid. Waiting first could block forever, because a child
    // with more output than the pipe holds can't finish until someone reads. The end is seen only
    // once the write ends are closed, including the parent's own.
    ProgramOutput result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention for a child ended by a signal: SIGTERM, number 15, gives 143.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return result;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_variable) {
    while (!path_variable.empty()) {
        const auto colon = path_variable.find(':');
        const std::string_view dir = path_variable.substr(0, colon);
        // Empty and relative entries are skipped, so a program is not picked up from the current
        // directory through them.
        if (!dir.empty() && dir.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            // access also grants X_OK for folders that may be entered, hence the test for a
            // regular file first.
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        path_variable = colon == std::string_view::npos ? std::string_view() : path_variable.substr(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_on_path(name, path ? path : "");
}

std::expected<std::filesystem::path, std::string> own_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    if (path.empty()) return std::unexpected(std::string("the program's own file has no name"));
    // A program replaced on disk while it runs (by an update) still names its new file here.
    std::string text = path.string();
    // Linux adds this to the link text once the running file has been unlinked: "/opt/app
    // (deleted)" becomes "/opt/app".
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return std::filesystem::path(text);
}

} // namespace vantrel
