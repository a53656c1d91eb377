#include "vantrel/printers.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel {

namespace {

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string> child_environment(bool c_locale) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (!c_locale || std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
    }
    if (c_locale) env.emplace_back("LC_ALL=C");
    return env;
}

} // namespace

std::expected<ProgramOutput, std::string> run_program(const std::string& program, const std::vector<std::string>& args,
                                                      bool c_locale) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto env_strings = child_environment(c_locale);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return std::unexpected(std::string(std::strerror(rc)));
    }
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
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return result;
}

std::vector<std::string> parse_printer_names(std::string_view listing) {
    std::vector<std::string> names;
    while (!listing.empty()) {
        const auto end = listing.find('\n');
        const auto line = trim(listing.substr(0, end));
        if (!line.empty()) names.emplace_back(line);
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    }
    return names;
}

std::optional<std::string> parse_default_printer(std::string_view text) {
    static constexpr std::string_view prefix = "system default destination:";
    const auto at = text.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = text.substr(at + prefix.size());
    rest = rest.substr(0, rest.find('\n'));
    rest = trim(rest);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::vector<Printer> list_printers() {
    const auto listing = run_program("lpstat", {"-e"});
    if (!listing) return {};
    std::optional<std::string> default_name;
    if (const auto d = run_program("lpstat", {"-d"})) default_name = parse_default_printer(d->out);
    std::vector<Printer> printers;
    for (auto& name : parse_printer_names(listing->out)) {
        const bool is_default = default_name && name == *default_name;
        printers.push_back({std::move(name), is_default});
    }
    std::stable_partition(printers.begin(), printers.end(), [](const Printer& p) { return p.is_default; });
    return printers;
}

std::expected<void, PrintError> send_to_printer(const std::filesystem::path& file, const std::string& printer) {
    // "-d" and the name as two arguments, so a name is never read as another option; the file
    // path is absolute and cannot start with "-".
    const auto run = run_program("lp", {"-d", printer, file.string()});
    if (!run) return std::unexpected(PrintError{PrintFailure::NotStarted, run.error()});
    if (run->exit_code != 0) return std::unexpected(PrintError{PrintFailure::Refused, {}});
    return {};
}

} // namespace vantrel
