#pragma once
// The desktop's dialog for choosing the files to attach: several existing files, no filter.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::mail {

// The chosen files in the dialog's order; empty when the user cancelled. The error says why no
// dialog could be shown. Blocks until the dialog is closed.
std::expected<std::vector<std::filesystem::path>, std::string> choose_attachment_files();

} // namespace vantrel::mail
