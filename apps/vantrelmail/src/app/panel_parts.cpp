/*
 * Wraps a few ImGui calls into pieces the panels share: spacing, the account dot, cut text and
 * wrapping rows. They work on the current window and cursor, and some read the last item drawn, so
 * call order matters.
 */
#include "app/panel_parts.hpp"

#include "vantrel/test_hooks.hpp"

#include <algorithm>

namespace vantrel::mail {

ImU32 account_u32(const std::array<std::uint8_t, 3>& rgb) { return ui::to_u32(opaque(rgb)); }

void space(float px) { ImGui::Dummy(ImVec2(0, px)); }

void colour_dot(ImU32 color) {
    ImGui::Dummy(ImVec2(10, 10));
    const auto min = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(min.x + 5, min.y + 5), 5, color);
}

std::string elide_text(std::string_view text, float max_width, ImFont* font) {
    // One pass over the characters (the kit's rule), in the font the text is drawn with.
    ImGui::PushFont(font);
    std::string shown = ui::elided(text, max_width);
    ImGui::PopFont();
    return shown;
}

void elided_text(std::string_view text, Color32 color, ImFont* font, float keep_free) {
    const auto shown = elide_text(text, std::max(0.0f, ImGui::GetContentRegionAvail().x - keep_free), font);
    ImGui::PushFont(font);
    ui::text_colored(color, shown);
    ImGui::PopFont();
    // The hover test concerns the last item, so nothing may be drawn between the text and this
    // line.
    if (shown != text && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void flow_next(float width, float spacing) {
    const float gap = spacing >= 0 ? spacing : ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // With the last item ending at 200, a gap of 8 and a right edge of 300, a width of 92 stays
    // beside it and 93 starts a new line.
    if (ImGui::GetItemRectMax().x + gap + width <= right) ImGui::SameLine(0, gap);
}

} // namespace vantrel::mail
