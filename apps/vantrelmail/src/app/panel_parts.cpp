#include "app/panel_parts.hpp"

#include "vantrel/test_hooks.hpp"
#include "vantrel/utf8.hpp"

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
    const float size = font->FontSize;
    const auto width = [&](std::string_view t) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x; };
    if (width(text) <= max_width) return std::string(text);
    const float room = max_width - width("…");
    std::size_t fits = 0;
    while (fits < text.size()) {
        const auto next = fits + utf8::length_at(text, fits);
        if (width(text.substr(0, next)) > room) break;
        fits = next;
    }
    return std::string(text.substr(0, fits)) + "…";
}

void elided_text(std::string_view text, Color32 color, ImFont* font, float keep_free) {
    const auto shown = elide_text(text, std::max(0.0f, ImGui::GetContentRegionAvail().x - keep_free), font);
    ImGui::PushFont(font);
    ui::text_colored(color, shown);
    ImGui::PopFont();
    if (shown != text && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void flow_next(float width, float spacing) {
    const float gap = spacing >= 0 ? spacing : ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + gap + width <= right) ImGui::SameLine(0, gap);
}

} // namespace vantrel::mail
