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

// The body area's height: as high as the editor (`editor`), at most 300, and no higher than leaves
// room for what comes below it (`below`) in the window's free height (`free`), so that "Send"
// stays in view in a small window; never under four rows (`row` high).
float body_area_height(float editor, float free, float below, float row);

// The id of the window's body editor, whose state outlives a frame.
ImGuiID body_editor_id(std::uint64_t compose_id);

} // namespace vantrel::mail
