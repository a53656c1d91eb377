#pragma once
// The native open dialog: zenity, started with an argument vector and waited for.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::home {

struct FileFilter {
    std::string name;
    std::vector<std::string_view> extensions;
};

// The dialog's filters: all supported files first, then one per module that opens documents.
std::vector<FileFilter> open_dialog_filters();

// zenity's arguments for a one-file open dialog with these filters.
std::vector<std::string> zenity_open_arguments(std::span<const FileFilter> filters);

// The first executable file of that name in the folders of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_variable);

struct ProgramOutput {
    int exit_code = 0;
    std::string out;
};
// Runs a program to its end (an argument vector, no shell) and reads its standard output.
std::expected<ProgramOutput, std::string> run_and_read(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args);

// What a dialog run gives: the chosen path (its output without the final line feed), none when
// cancelled (exit code 1), an error text otherwise.
std::expected<std::optional<std::filesystem::path>, std::string> chosen_file(const ProgramOutput& output);

// Shows the dialog and waits for the user.
std::expected<std::optional<std::filesystem::path>, std::string> choose_file_with_zenity();

} // namespace vantrel::home
