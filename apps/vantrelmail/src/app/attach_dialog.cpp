/*
 * Runs zenity as a separate program and sorts its outcome into three results: the chosen paths on
 * exit code 0, an empty list on 1, and an error text when it could not be run or ended with
 * another code.
 */
#include "app/attach_dialog.hpp"

#include "vantrel/file_dialog.hpp"
#include "vantrel/gui_shell.hpp"
#include "vantrel/process.hpp"

#include <fmt/format.h>

namespace vantrel::mail {

std::expected<std::vector<std::filesystem::path>, std::string> choose_attachment_files() {
    const gui::BlockingDialog waiting;
    const auto run = run_program("zenity", zenity_open_arguments({}, true));
    if (!run) return std::unexpected(fmt::format("Couldn't show the file dialog ({}).", run.error()));
    // Cancel and closing the dialog end it with 1: nothing was chosen.
    if (run->exit_code == 1) return std::vector<std::filesystem::path>();
    if (run->exit_code != 0) return std::unexpected(fmt::format("The file dialog ended with code {}.", run->exit_code));
    return zenity_chosen_paths(run->out);
}

} // namespace vantrel::mail
