#include "file_dialog.hpp"

#include "modules.hpp"

#include "vantrel/brand.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace vantrel::home {

std::vector<FileFilter> open_dialog_filters() {
    std::vector<FileFilter> out;
    FileFilter all{"All supported files", {}};
    for (const auto& e : extension_table()) all.extensions.push_back(e.extension);
    out.push_back(std::move(all));
    for (Module m : all_modules) {
        auto exts = module_extensions(m);
        if (!exts.empty()) out.push_back({module_display_name(brand().modules, m), std::move(exts)});
    }
    return out;
}

std::vector<std::string> zenity_open_arguments(std::span<const FileFilter> filters) {
    std::vector<std::string> args{"--file-selection"};
    for (const auto& filter : filters) {
        std::string patterns;
        for (auto ext : filter.extensions) {
            // zenity's patterns are case-sensitive and the extension table is not: each letter
            // becomes a bracket of both cases, so that notes.Md shows as well as NOTES.MD.
            patterns += " *.";
            for (char c : ext) {
                if (c >= 'a' && c <= 'z') {
                    patterns += fmt::format("[{}{}]", c, static_cast<char>(c - 'a' + 'A'));
                } else {
                    patterns += c;
                }
            }
        }
        // "|" separates the name from the patterns, so the name must not hold one.
        std::string name = filter.name;
        for (char& c : name) {
            if (c == '|') c = '/';
        }
        args.push_back(fmt::format("--file-filter={} |{}", name, patterns));
    }
    return args;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_variable) {
    while (!path_variable.empty()) {
        const auto colon = path_variable.find(':');
        const std::string_view dir = path_variable.substr(0, colon);
        // Only absolute folders: an empty or relative entry would mean the current folder.
        if (!dir.empty() && dir.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        path_variable = colon == std::string_view::npos ? std::string_view() : path_variable.substr(colon + 1);
    }
    return std::nullopt;
}

std::expected<ProgramOutput, std::string> run_and_read(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::unexpected(std::string(std::strerror(rc)));
    }
    ProgramOutput result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::expected<std::optional<std::filesystem::path>, std::string> chosen_file(const ProgramOutput& output) {
    if (output.exit_code == 1) return std::optional<std::filesystem::path>{};
    if (output.exit_code != 0) return std::unexpected(fmt::format("the file dialog ended with code {}", output.exit_code));
    std::string path = output.out;
    if (path.ends_with('\n')) path.pop_back();
    if (path.empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>(std::filesystem::path(path));
}

std::expected<std::optional<std::filesystem::path>, std::string> choose_file_with_zenity() {
    const char* path = std::getenv("PATH");
    const auto zenity = find_on_path("zenity", path ? path : "");
    if (!zenity) return std::unexpected(std::string("no file dialog is available (zenity isn't installed)"));
    const auto filters = open_dialog_filters();
    auto output = run_and_read(*zenity, zenity_open_arguments(filters));
    if (!output) return std::unexpected(fmt::format("couldn't show the file dialog: {}", output.error()));
    return chosen_file(*output);
}

} // namespace vantrel::home
