/*
 * Runs the desktop's own programs to open a target and to ask for a save path. Failures come back
 * as text to show, while a cancelled dialog is a success without a path.
 */
#include "app/desktop.hpp"

#include "vantrel/file_dialog.hpp"
#include "vantrel/gui_shell.hpp"
#include "vantrel/process.hpp"

#include <fmt/format.h>

namespace vantrel::mail {

std::expected<void, std::string> shell_open(const std::string& target) {
    const auto opener = find_program("xdg-open");
    if (!opener) return std::unexpected(std::string("no program to open files with (xdg-open isn't installed)"));
    auto started = start_detached(*opener, {target});
    if (!started) return std::unexpected(started.error());
    return {};
}

std::expected<std::optional<std::filesystem::path>, std::string> choose_save_path(const std::string& suggested_name) {
    // Named so that it lives until the function returns and covers the whole wait in run_program.
    const gui::BlockingDialog waiting;
    const auto run = run_program("zenity", zenity_save_arguments(suggested_name));
    if (!run) return std::unexpected(fmt::format("no file dialog could be shown ({})", run.error()));
    // Cancel and closing the dialog end it with 1: nothing was chosen.
    if (run->exit_code == 1) return std::optional<std::filesystem::path>();
    if (run->exit_code != 0) return std::unexpected(fmt::format("the file dialog ended with code {}", run->exit_code));
    const auto paths = zenity_chosen_paths(run->out);
    // Success without a path in the output counts as a cancel too, and front() needs at least one.
    if (paths.empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(paths.front());
}

} // namespace vantrel::mail
