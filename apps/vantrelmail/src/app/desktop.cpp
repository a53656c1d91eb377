#include "app/desktop.hpp"

#include "vantrel/printers.hpp"
#include "vantrel/process.hpp"

#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

// The opener in PATH; only absolute folders count, an empty entry would mean the current one.
std::optional<std::filesystem::path> find_opener() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!dir.is_absolute()) continue;
        const auto candidate = dir / "xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

} // namespace

std::expected<void, std::string> shell_open(const std::string& target) {
    const auto opener = find_opener();
    if (!opener) return std::unexpected(std::string("no program to open files with (xdg-open isn't installed)"));
    auto started = start_detached(*opener, {target});
    if (!started) return std::unexpected(started.error());
    return {};
}

std::vector<std::string> save_dialog_arguments(const std::string& suggested_name) {
    return {"--file-selection", "--save", "--confirm-overwrite", "--filename=" + suggested_name};
}

std::optional<std::filesystem::path> answered_path(std::string_view answer) {
    // One path and a line feed; a line feed inside a chosen name stays part of it.
    if (answer.ends_with('\n')) answer.remove_suffix(1);
    if (answer.empty()) return std::nullopt;
    return std::filesystem::path(std::string(answer));
}

std::expected<std::optional<std::filesystem::path>, std::string> choose_save_path(const std::string& suggested_name) {
    const auto run = run_program("zenity", save_dialog_arguments(suggested_name), false);
    if (!run) return std::unexpected(fmt::format("no file dialog could be shown ({})", run.error()));
    // Cancel and closing the dialog end it with 1: nothing was chosen.
    if (run->exit_code == 1) return std::optional<std::filesystem::path>();
    if (run->exit_code != 0) return std::unexpected(fmt::format("the file dialog ended with code {}", run->exit_code));
    return answered_path(run->out);
}

} // namespace vantrel::mail
