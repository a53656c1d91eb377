#pragma once
// Small drawing pieces the home window's pages share.
#include "vantrel/gui_shell.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

namespace vantrel::home {

// Text in a font size of the suite's family.
void sized_label(gui::Context& ctx, float size, std::string_view text, std::optional<Color32> color = std::nullopt);
// A text link: the theme's link colour, underlined with a pointing hand while hovered. True on a click.
bool text_link(std::string_view text);
void vertical_space(float points);

// A box drawn behind its content: fill, outline, corners, inner margin and an optional shadow.
struct BoxStyle {
    ImU32 fill = ui::to_u32(ui::colors::white);
    float stroke_width = 1.0f;
    ImU32 stroke = ui::to_u32(ui::colors::border);
    float radius = 0.0f;
    ImVec2 margin{0, 0};
    float shadow_offset = 0.0f;
    float shadow_blur = 0.0f;
    int shadow_alpha = 0;
};
// Lays out `content` as a group inside the box; returns the box's rectangle (min, max).
std::pair<ImVec2, ImVec2> boxed(const BoxStyle& style, const std::function<void()>& content);

} // namespace vantrel::home
