#pragma once
// The native open dialog: zenity, started with an argument vector and waited for.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/file_dialog.hpp"
#include "vantrel/process.hpp"

namespace vantrel::home {

// The dialog's filters: all supported files first, then one per module that opens documents.
std::vector<FileFilter> open_dialog_filters();

// What a dialog run gives: the chosen path (its output without the final line feed), none when
// cancelled (exit code 1), an error text otherwise.
std::expected<std::optional<std::filesystem::path>, std::string> chosen_file(const ProgramOutput& output);

// Shows the dialog and waits for the user.
std::expected<std::optional<std::filesystem::path>, std::string> choose_file_with_zenity();

} // namespace vantrel::home
