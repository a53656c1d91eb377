/*
 * Draws the small pieces the pages are built from, in ImGui's immediate style: a call paints at
 * the current cursor and moves it on, so the order of calls is the layout. The box is the involved
 * one, since its size is known only after its content is laid out, yet its fill must lie
 * underneath.
 */
#include "ui_parts.hpp"

#include "vantrel/test_hooks.hpp"
#include "vantrel/theme.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vantrel::home {

void sized_label(gui::Context& ctx, float size, std::string_view text, std::optional<Color32> color) {
    ImGui::PushFont(ctx.font(gui::FontFamily::Proportional, size));
    if (color) {
        ui::text_colored(*color, text);
    } else {
        ui::text(text);
    }
    ImGui::PopFont();
}

bool text_link(std::string_view text) {
    const Color32 link = light_theme_values(ui::accent()).hyperlink;
    // The text is also the button's ID, so two links with the same text in one ID scope would
    // clash.
    const std::string label(text);
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(label.c_str(), size);
    gui::label_last_item(label.c_str());
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 color = ui::to_u32(link);
    draw->AddText(pos, color, label.c_str());
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        draw->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), color, 1.0f);
    }
    return clicked;
}

void vertical_space(float points) { ImGui::Dummy(ImVec2(0, points)); }

std::pair<ImVec2, ImVec2> boxed(const BoxStyle& style, const std::function<void()>& content) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Content goes to channel 1 and the background, drawn later, to channel 0; the merge puts 0
    // underneath. ImGui does not support nested splits, so content must not call boxed again in
    // the same window.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(origin.x + style.margin.x, origin.y + style.margin.y));
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    // A dummy the size of the margin, placed at the content's lower right corner, stretches the
    // outer group so that what follows clears the box.
    ImGui::SetCursorScreenPos(ImVec2(inner_max.x, inner_max.y));
    ImGui::Dummy(style.margin);
    ImGui::EndGroup();
    const ImVec2 min = origin;
    const ImVec2 max(inner_max.x + style.margin.x, inner_max.y + style.margin.y);
    draw->ChannelsSetCurrent(0);
    // The toolkit has no blurred shadows: a few widening, fading layers stand in for one.
    if (style.shadow_alpha > 0 && style.shadow_blur > 0) {
        const int layers = 4;
        // Widest layer first. With a blur of 8 the layers grow by 4, 3, 2 and 1 points; an alpha
        // of 20 gives each one 5, and the overlaps darken towards the box.
        for (int i = layers; i >= 1; --i) {
            const float grow = style.shadow_blur * static_cast<float>(i) / (2.0f * layers);
            const int alpha = style.shadow_alpha / layers;
            draw->AddRectFilled(ImVec2(min.x - grow, min.y - grow + style.shadow_offset),
                                ImVec2(max.x + grow, max.y + grow + style.shadow_offset), ui::translucent(ui::colors::black, std::uint8_t(std::clamp(alpha, 0, 255))),
                                style.radius + grow);
        }
    }
    draw->AddRectFilled(min, max, style.fill, style.radius);
    if (style.stroke_width > 0) draw->AddRect(min, max, style.stroke, style.radius, 0, style.stroke_width);
    draw->ChannelsMerge();
    return {min, max};
}

} // namespace vantrel::home
