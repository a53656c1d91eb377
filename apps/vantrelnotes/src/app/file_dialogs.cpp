/*
 * Turns the editor's open and save requests into runs of the zenity program and its output into
 * paths. Both dialog methods build an argument list, pass it to one shared helper and translate
 * its three outcomes: an error text, no answer after Cancel, or output to be parsed. Cancelling is
 * therefore a success with an empty result.
 */
#include "app/file_dialogs.hpp"

#include "vantrel/gui_shell.hpp"
#include "vantrel/process.hpp"

#include <fmt/format.h>

namespace vantrel::notes {

std::vector<std::string> zenity_save_args(const std::string& proposed_name) {
    return zenity_save_arguments(proposed_name);
}

namespace {

// zenity's answer: its output after OK, nothing after Cancel (exit code 1), else an error.
std::expected<std::optional<std::string>, std::string> run_zenity(const std::vector<std::string>& args) {
    // Held until the function returns, so it spans the whole wait for zenity.
    const gui::BlockingDialog waiting;
    const auto run = run_program("zenity", args, false);
    if (!run) return std::unexpected(fmt::format("zenity could not be started ({})", run.error()));
    if (run->exit_code == 1) return std::optional<std::string>();
    if (run->exit_code != 0) return std::unexpected(fmt::format("zenity ended with code {}", run->exit_code));
    return std::optional<std::string>(run->out);
}

} // namespace

std::expected<std::vector<std::filesystem::path>, std::string>
ZenityDialogs::pick_files(const std::vector<FileFilter>& filters) {
    const auto answer = run_zenity(zenity_open_arguments(filters, true));
    if (!answer) return std::unexpected(answer.error());
    if (!*answer) return std::vector<std::filesystem::path>();
    return zenity_chosen_paths(**answer);
}

std::expected<std::optional<std::filesystem::path>, std::string>
ZenityDialogs::save_file(const std::string& proposed_name) {
    const auto answer = run_zenity(zenity_save_args(proposed_name));
    if (!answer) return std::unexpected(answer.error());
    if (!*answer) return std::optional<std::filesystem::path>();
    auto paths = zenity_chosen_paths(**answer);
    // OK with output that holds no path counts as a cancel; without this check front() would read
    // from an empty vector.
    if (paths.empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(paths.front());
}

} // namespace vantrel::notes
