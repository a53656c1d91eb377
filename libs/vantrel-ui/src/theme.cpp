#include "vantrel/theme.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "vantrel/brand.hpp"
#include "vantrel/ui_kit.hpp"

namespace vantrel {
namespace {

constexpr std::array<std::uint8_t, 3> fallback_accent{0x4F, 0x46, 0xE5};

constexpr Color32 hex(std::uint32_t value) { return ui::rgb(value); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A two-character unsigned base-16 number: two digits, or a plus sign and one digit.
int parse_pair(char first, char second) {
    int low = hex_digit(second);
    if (low < 0) return -1;
    if (first == '+') return low;
    int high = hex_digit(first);
    return high < 0 ? -1 : high * 16 + low;
}

ImVec4 to_imgui(Color32 c) { return ui::to_vec4(c); }

struct ContextThemes {
    ThemeKind preference = ThemeKind::Dark; // the toolkit starts dark
    ImGuiStyle light = default_style(ThemeKind::Light);
    ImGuiStyle dark = default_style(ThemeKind::Dark);
    ImGuiStyle& style(ThemeKind t) { return t == ThemeKind::Light ? light : dark; }
};

// Per-context theme styles; the toolkit keeps one style per context, so the other theme's style
// lives here. Only UI threads touch it, the lock covers several windows' threads in tests.
std::mutex themes_mutex;
std::map<ImGuiContext*, ContextThemes>& all_themes() {
    static std::map<ImGuiContext*, ContextThemes> themes;
    return themes;
}

// The context's entry (held under themes_mutex); a new entry goes away with its context, so a
// later context at the same address starts from the defaults.
ContextThemes& themes_of(ImGuiContext* ctx) {
    auto [it, added] = all_themes().try_emplace(ctx);
    if (added) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext* gone, ImGuiContextHook*) {
            std::lock_guard lock(themes_mutex);
            all_themes().erase(gone);
        };
        ImGui::AddContextHook(ctx, &hook);
    }
    return it->second;
}

} // namespace

Color32 fade(Color32 c, float f) {
    auto one = [f](std::uint8_t v) {
        const float scaled = static_cast<float>(v) * f;
        const float rounded = std::floor(scaled + 0.5f);
        return static_cast<std::uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
    };
    return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

std::array<std::uint8_t, 3> parse_accent(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return fallback_accent;
    std::array<std::uint8_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        int v = parse_pair(text[1 + 2 * i], text[2 + 2 * i]);
        if (v < 0) return fallback_accent;
        out[i] = static_cast<std::uint8_t>(v);
    }
    return out;
}

std::array<std::uint8_t, 3> accent_color() { return parse_accent(brand().theme.accent); }

ThemeValues light_theme_values(Color32 accent) {
    ThemeValues v;
    v.text = hex(0x1F2937);
    v.noninteractive_bg_stroke = {1.0f, hex(0xDFE4EA)};
    v.noninteractive_fg_color = hex(0x1F2937);
    v.inactive_bg_fill = hex(0xEEF1F5);
    v.inactive_weak_bg_fill = hex(0xEEF1F5);
    v.hovered_bg_stroke = {1.0f, fade(accent, 0.7f)};
    v.hovered_weak_bg_fill = hex(0xE4ECF7);
    v.active_weak_bg_fill = hex(0xD6E4F8);
    v.selection_stroke = {1.0f, accent};
    v.selection_bg_fill = fade(accent, 0.25f);
    v.hyperlink = accent;
    v.faint_bg = hex(0xFFFFFF);
    v.extreme_bg = hex(0xFFFFFF);
    v.window_fill = hex(0xFFFFFF);
    v.window_stroke = {1.0f, hex(0xDFE4EA)};
    v.window_rounding = 10.0f;
    v.menu_rounding = 8.0f;
    v.panel_fill = hex(0xF5F7FA);
    v.button_padding = {10.0f, 5.0f};
    return v;
}

ImGuiStyle default_style(ThemeKind theme) {
    ImGuiStyle style;
    if (theme == ThemeKind::Light) ImGui::StyleColorsLight(&style);
    else ImGui::StyleColorsDark(&style);
    return style;
}

void write_style(ImGuiStyle& style, const ThemeValues& v) {
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = to_imgui(v.text);
    // Separators and the outlines of windows, popups and framed child areas.
    c[ImGuiCol_Separator] = to_imgui(v.noninteractive_bg_stroke.color);
    c[ImGuiCol_Border] = to_imgui(v.window_stroke.color);
    style.WindowBorderSize = v.window_stroke.width;
    style.PopupBorderSize = v.window_stroke.width;
    style.ChildBorderSize = v.noninteractive_bg_stroke.width;
    // The toolkit fills text fields, check boxes and sliders alike from the frame colour: text
    // fields are the common case and take the extreme background; ui::checkbox puts the resting
    // fill under check boxes. The hovered and pressed fills stay the toolkit's.
    c[ImGuiCol_FrameBg] = to_imgui(v.extreme_bg);
    // Buttons use the weak fills.
    c[ImGuiCol_Button] = to_imgui(v.inactive_weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = to_imgui(v.hovered_weak_bg_fill);
    c[ImGuiCol_ButtonActive] = to_imgui(v.active_weak_bg_fill);
    // Selected rows and selected text.
    c[ImGuiCol_Header] = to_imgui(v.selection_bg_fill);
    c[ImGuiCol_HeaderHovered] = to_imgui(v.hovered_weak_bg_fill);
    c[ImGuiCol_HeaderActive] = to_imgui(v.active_weak_bg_fill);
    c[ImGuiCol_TextSelectedBg] = to_imgui(v.selection_bg_fill);
    // Interactive outlines: hovered and selected/focused.
    c[ImGuiCol_SeparatorHovered] = to_imgui(v.hovered_bg_stroke.color);
    c[ImGuiCol_ResizeGripHovered] = to_imgui(v.hovered_bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = to_imgui(v.selection_stroke.color);
    c[ImGuiCol_ResizeGripActive] = to_imgui(v.selection_stroke.color);
    c[ImGuiCol_CheckMark] = to_imgui(v.selection_stroke.color);
    c[ImGuiCol_NavHighlight] = to_imgui(v.selection_stroke.color);
    c[ImGuiCol_TableRowBgAlt] = to_imgui(v.faint_bg);
    // Fills of windows, popups and panels.
    c[ImGuiCol_WindowBg] = to_imgui(v.window_fill);
    c[ImGuiCol_PopupBg] = to_imgui(v.window_fill);
    // Scroll areas have no fill of their own: they show the panel they sit in.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_MenuBarBg] = to_imgui(v.panel_fill);
    style.WindowRounding = v.window_rounding;
    style.PopupRounding = v.menu_rounding;
    style.FramePadding = ImVec2(v.button_padding[0], v.button_padding[1]);
}

void set_theme_preference(ImGuiContext* ctx, ThemeKind theme) {
    std::lock_guard lock(themes_mutex);
    ContextThemes& t = themes_of(ctx);
    t.preference = theme;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::GetStyle() = t.style(theme);
    ImGui::SetCurrentContext(previous);
}

ThemeKind theme_preference(ImGuiContext* ctx) {
    std::lock_guard lock(themes_mutex);
    return themes_of(ctx).preference;
}

ImGuiStyle theme_style(ImGuiContext* ctx, ThemeKind theme) {
    std::lock_guard lock(themes_mutex);
    return themes_of(ctx).style(theme);
}

void apply_theme(ImGuiContext* ctx, ThemeKind theme, Color32 accent) {
    const ThemeValues values = light_theme_values(accent);
    std::lock_guard lock(themes_mutex);
    ContextThemes& t = themes_of(ctx);
    write_style(t.style(theme), values);
    if (t.preference != theme) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    write_style(ImGui::GetStyle(), values);
    ImGui::SetCurrentContext(previous);
}

ButtonResponse accent_button(std::string_view label) {
    const Color32 accent = opaque(accent_color());
    const ImVec4 fill = to_imgui(accent);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
    ImGui::PushFont(ui::strong_font());
    const std::string text(label);
    ButtonResponse r;
    r.clicked = ImGui::Button(text.c_str());
    r.hovered = ImGui::IsItemHovered();
    r.active = ImGui::IsItemActive();
    if (r.hovered) {
        const Color32 outline = fade(accent, 0.7f);
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            ImGui::GetColorU32(to_imgui(outline)), 8.0f, 0, 1.0f);
    }
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    return r;
}

} // namespace vantrel
