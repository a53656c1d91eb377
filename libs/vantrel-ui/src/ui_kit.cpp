/*
 * Wraps Dear ImGui calls into the suite's panels, texts, fields and spinner. The helpers push
 * style changes and pop them again before returning, so the caller's style stack stays balanced.
 * Text goes through text() or records itself with gui::record_text_item, and the coloured, wrapped
 * and strong variants only add style around it. Input widgets take their colours from
 * light_theme_values with the brand accent, whatever theme the context prefers.
 */
#include "vantrel/ui_kit.hpp"

#include "vantrel/gui_shell.hpp"
#include "vantrel/test_hooks.hpp"
#include "vantrel/utf8.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vantrel::ui {
namespace {

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

} // namespace

Color32 accent() { return opaque(accent_color()); }

ImVec4 to_vec4(Color32 c) { return ImGui::ColorConvertU32ToFloat4(to_u32(c)); }

// Call end_panel after this even when the result is false, as Dear ImGui requires for Begin and
// End.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, const PanelStyle& style) {
    ImGuiWindowFlags flags = panel_flags | style.extra_flags;
    if (!style.scroll_bar) flags |= ImGuiWindowFlags_NoScrollbar;
    if (!style.wheel) flags |= ImGuiWindowFlags_NoScrollWithMouse;
    if (!style.fill) flags |= ImGuiWindowFlags_NoBackground;
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.outline ? 1.0f : 0.0f);
    // The background flag already stops the fill when none is given; the transparent value just
    // gives the push something to use, which keeps the pop count fixed.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_u32(style.fill.value_or(colors::transparent)));
    ImGui::PushStyleColor(ImGuiCol_Border, to_u32(colors::border));
    const bool open = ImGui::Begin(id, nullptr, flags);
    // Begin has taken the window's padding, rounding and border size by now, so popping here keeps
    // them from leaking into windows opened inside the panel.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    return open;
}

void end_panel() { ImGui::End(); }

ImFont* strong_font(float size) {
    // Written as a negation so that NaN, like zero and negative sizes, falls back to the current
    // font size.
    if (!(size > 0.0f)) size = ImGui::GetFontSize();
    return gui::current_font(gui::FontFamily::Strong, size);
}

void strong_text(std::string_view words, float size) {
    ImGui::PushFont(strong_font(size));
    text(words);
    ImGui::PopFont();
}

void strong_text_wrapped(std::string_view words, float size) {
    ImGui::PushFont(strong_font(size));
    text_wrapped(words);
    ImGui::PopFont();
}

void text(std::string_view words) {
    // The end pointer is passed because a string_view need not end in a zero; the recorder takes a
    // C string and therefore gets a copy.
    ImGui::TextUnformatted(words.data(), words.data() + words.size());
    gui::record_text_item(std::string(words).c_str());
}

void text_colored(Color32 color, std::string_view words) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(color));
    text(words);
    ImGui::PopStyleColor();
}

void text_wrapped(std::string_view words) {
    // A wrap position of 0 wraps at the right edge of the window's content area.
    ImGui::PushTextWrapPos(0.0f);
    text(words);
    ImGui::PopTextWrapPos();
}

void text_wrapped_colored(Color32 color, std::string_view words) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(color));
    text_wrapped(words);
    ImGui::PopStyleColor();
}

// Measures with the current font, so push the intended font first. With a width of 100, an
// ellipsis of 10 and characters of 20 each, the room is 90: four characters fit at 80, a fifth
// would reach 100, and the result is those four plus the ellipsis.
std::string elided(std::string_view words, float max_width) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    if (font->CalcTextSizeA(size, FLT_MAX, 0.0f, words.data(), words.data() + words.size()).x <= max_width)
        return std::string(words);
    static constexpr std::string_view ellipsis = "…";
    // The 3 is the ellipsis's length in UTF-8 bytes and must change with the string.
    const float room = max_width - font->CalcTextSizeA(size, FLT_MAX, 0.0f, ellipsis.data(), ellipsis.data() + 3).x;
    // When not even the ellipsis fits, nothing is shown.
    if (room < 0) return {};
    // One pass over the characters, adding their advances as the toolkit lays out one line.
    const float scale = size / font->FontSize;
    float width = 0;
    std::size_t cut = 0;
    for (std::size_t at = 0; at < words.size();) {
        const utf8::Decoded c = utf8::decode_at(words, at);
        width += font->GetCharAdvance(static_cast<ImWchar>(c.code_point)) * scale;
        if (width > room) break;
        at += c.length;
        // `cut` moves only past whole characters that fit, so a multi-byte character is not split.
        cut = at;
    }
    return std::string(words.substr(0, cut)) + std::string(ellipsis);
}

void text_elided(Color32 color, std::string_view words, float max_width) {
    const std::string shown = elided(words, max_width);
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(color));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    const std::string whole(words);
    // Records the full words, not the shortened ones that are drawn.
    gui::record_text_item(whole.c_str());
    if (shown.size() != words.size() && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        // Wraps the tooltip at 35 times the font size, for example 560 pixels at size 16.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        text(whole);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

bool text_field(const char* id, std::string& text, float width, const char* hint, ImGuiInputTextFlags flags) {
    if (width > 0) ImGui::SetNextItemWidth(width);
    const ThemeValues theme = light_theme_values(accent());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_u32(theme.extreme_bg));
    const bool changed = hint ? ImGui::InputTextWithHint(id, hint, &text, flags) : ImGui::InputText(id, &text, flags);
    ImGui::PopStyleColor();
    // A white field on a white window needs an outline to be seen; it lights up like the other
    // widgets when hovered and takes the selection colour while it has the keyboard.
    if (ImGui::GetStyle().FrameBorderSize <= 0.0f) {
        // The item queries refer to the field just submitted, so no other item may come between.
        // Active is tested before hovered, so a field being edited keeps the selection colour
        // under the mouse.
        const Stroke stroke = ImGui::IsItemActive()    ? theme.selection_stroke
                              : ImGui::IsItemHovered() ? theme.hovered_bg_stroke
                                                       : theme.noninteractive_bg_stroke;
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), to_u32(stroke.color),
                                            ImGui::GetStyle().FrameRounding, 0, stroke.width);
    }
    return changed;
}

bool checkbox(const char* label, bool* value) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_u32(light_theme_values(accent()).inactive_bg_fill));
    const bool changed = ImGui::Checkbox(label, value);
    ImGui::PopStyleColor();
    return changed;
}

void spinner(gui::Context& ctx) {
    const float r = ImGui::GetTextLineHeight() / 2;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(r * 2, r * 2));
    gui::record_text_item("##spinner");
    const ImVec2 c(pos.x + r, pos.y + r);
    // Turns 6 radians a second, a full circle in about 1.05 seconds, and takes the angle from the
    // clock so that the speed does not depend on the frame rate.
    const float start = static_cast<float>(ctx.time_seconds() * 6.0);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The radius is cut by 1.5 so the 2-pixel stroke stays inside the reserved square. The arc
    // spans 4.2 radians, about 240 degrees, leaving the gap that makes the turning visible.
    draw->PathArcTo(c, r - 1.5f, start, start + 4.2f, 16);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    // Asks for the next frame itself, since the animation would otherwise stall while no input
    // arrives.
    ctx.request_repaint_after(std::chrono::milliseconds(30));
}

} // namespace vantrel::ui
