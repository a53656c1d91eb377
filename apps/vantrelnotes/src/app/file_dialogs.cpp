#include "app/file_dialogs.hpp"

#include "vantrel/process.hpp"

#include <fmt/format.h>

namespace vantrel::notes {

std::vector<std::string> zenity_open_args(const std::vector<FileFilter>& filters) {
    std::vector<std::string> args{"--file-selection", "--multiple", "--separator=\n"};
    for (const auto& f : filters) args.push_back(zenity_file_filter(f));
    return args;
}

std::vector<std::string> zenity_save_args(const std::string& proposed_name) {
    return {"--file-selection", "--save", "--confirm-overwrite", "--filename=" + proposed_name};
}

std::vector<std::filesystem::path> parse_zenity_paths(const std::string& out) {
    std::vector<std::filesystem::path> paths;
    std::string_view rest = out;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        if (!line.empty()) paths.emplace_back(std::string(line));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return paths;
}

namespace {

// zenity's answer: its output after OK, nothing after Cancel (exit code 1), else an error.
std::expected<std::optional<std::string>, std::string> run_zenity(const std::vector<std::string>& args) {
    const auto run = run_program("zenity", args, false);
    if (!run) return std::unexpected(fmt::format("zenity could not be started ({})", run.error()));
    if (run->exit_code == 1) return std::optional<std::string>();
    if (run->exit_code != 0) return std::unexpected(fmt::format("zenity ended with code {}", run->exit_code));
    return std::optional<std::string>(run->out);
}

} // namespace

std::expected<std::vector<std::filesystem::path>, std::string>
ZenityDialogs::pick_files(const std::vector<FileFilter>& filters) {
    const auto answer = run_zenity(zenity_open_args(filters));
    if (!answer) return std::unexpected(answer.error());
    if (!*answer) return std::vector<std::filesystem::path>();
    return parse_zenity_paths(**answer);
}

std::expected<std::optional<std::filesystem::path>, std::string>
ZenityDialogs::save_file(const std::string& proposed_name) {
    const auto answer = run_zenity(zenity_save_args(proposed_name));
    if (!answer) return std::unexpected(answer.error());
    if (!*answer) return std::optional<std::filesystem::path>();
    auto paths = parse_zenity_paths(**answer);
    if (paths.empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(paths.front());
}

} // namespace vantrel::notes
