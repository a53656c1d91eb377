#pragma once
// The native open and save dialogs, behind an interface so tests can answer them.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/file_dialog.hpp"

namespace vantrel::notes {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen files in the dialog's order; empty when cancelled. The error says why no dialog
    // could be shown.
    virtual std::expected<std::vector<std::filesystem::path>, std::string>
    pick_files(const std::vector<FileFilter>& filters) = 0;
    // The chosen target; none when cancelled.
    virtual std::expected<std::optional<std::filesystem::path>, std::string>
    save_file(const std::string& proposed_name) = 0;
};

// The desktop's dialogs through zenity (started with an argument vector, blocking the caller).
class ZenityDialogs final : public FileDialogs {
public:
    std::expected<std::vector<std::filesystem::path>, std::string>
    pick_files(const std::vector<FileFilter>& filters) override;
    std::expected<std::optional<std::filesystem::path>, std::string> save_file(const std::string& proposed_name) override;
};

// zenity's arguments for the save dialog.
std::vector<std::string> zenity_save_args(const std::string& proposed_name);

} // namespace vantrel::notes
