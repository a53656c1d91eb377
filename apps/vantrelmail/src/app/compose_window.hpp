#pragma once
// The content of one compose window: header grid, suggestions, body, attachments, error, buttons.
#include "app/compose_form.hpp"

#include "vantrel/gui_shell.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::mail {

using FileChooser = std::function<std::expected<std::vector<std::filesystem::path>, std::string>()>;

// Draws the window's content; true when "Send" was pressed this frame.
bool compose_window(gui::Context& ctx, ComposeWindow& window, std::span<const Account> accounts,
                    std::span<const std::string> suggestions, const FileChooser& choose_files);

// The id of the window's body editor, whose state outlives a frame.
ImGuiID body_editor_id(std::uint64_t compose_id);

} // namespace vantrel::mail
