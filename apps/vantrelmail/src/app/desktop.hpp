#pragma once
// What the mail window asks of the desktop: opening a file or address in the program the user
// chose for it, and the save dialog.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::mail {

// Hands the file (or web address) to the desktop's opener, xdg-open, as one argument without a
// shell; returns at once, the opener is reaped off the UI thread. The error says why nothing
// could be started.
std::expected<void, std::string> shell_open(const std::string& target);

// The desktop's save dialog (zenity) proposing `suggested_name`; blocks until it is answered.
// The chosen path, none when the user cancelled, or why no dialog could be shown.
std::expected<std::optional<std::filesystem::path>, std::string> choose_save_path(const std::string& suggested_name);

using FileOpener = std::function<std::expected<void, std::string>(const std::string& target)>;
using SaveDialog =
    std::function<std::expected<std::optional<std::filesystem::path>, std::string>(const std::string& suggested)>;

} // namespace vantrel::mail
