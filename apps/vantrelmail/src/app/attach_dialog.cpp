#include "app/attach_dialog.hpp"

#include "vantrel/printers.hpp"

#include <fmt/format.h>

namespace vantrel::mail {

std::vector<std::string> attach_dialog_arguments() {
    // A line feed parts the paths: unlike the default '|', it is rare in file names.
    return {"--file-selection", "--multiple", "--separator=\n"};
}

std::vector<std::filesystem::path> chosen_paths(std::string_view answer) {
    std::vector<std::filesystem::path> paths;
    while (!answer.empty()) {
        const auto end = answer.find('\n');
        const auto line = answer.substr(0, end);
        if (!line.empty()) paths.emplace_back(std::string(line));
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
    }
    return paths;
}

std::expected<std::vector<std::filesystem::path>, std::string> choose_attachment_files() {
    const auto run = run_program("zenity", attach_dialog_arguments(), false);
    if (!run) return std::unexpected(fmt::format("Couldn't show the file dialog ({}).", run.error()));
    // Cancel and closing the dialog end it with 1: nothing was chosen.
    if (run->exit_code == 1) return std::vector<std::filesystem::path>();
    if (run->exit_code != 0) return std::unexpected(fmt::format("The file dialog ended with code {}.", run->exit_code));
    return chosen_paths(run->out);
}

} // namespace vantrel::mail
