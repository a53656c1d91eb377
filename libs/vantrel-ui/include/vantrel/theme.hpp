#pragma once
// The suite's look: the brand accent, the light theme's values and the primary-action button.
#include <array>
#include <cstdint>
#include <string_view>

struct ImGuiContext;
struct ImGuiStyle;

namespace vantrel {

// An 8-bit colour with red, green and blue premultiplied by alpha.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color32&) const = default;
};

constexpr Color32 opaque(std::array<std::uint8_t, 3> rgb) { return {rgb[0], rgb[1], rgb[2], 255}; }

// Each component times f, rounded half up in single precision and limited to 0..255; an opaque
// colour faded by f is that colour at f opacity.
Color32 fade(Color32 c, float f);

// The accent an accent text gives: "#" and three pairs, each two hexadecimal digits or a plus
// sign and one digit; anything else gives the fallback (0x4F, 0x46, 0xE5).
std::array<std::uint8_t, 3> parse_accent(std::string_view text);

// The brand's accent colour, read again on every call.
std::array<std::uint8_t, 3> accent_color();

struct Stroke {
    float width = 0.0f;
    Color32 color;
    bool operator==(const Stroke&) const = default;
};

// The suite's values for the light theme with a given accent. The toolkit has no drop shadows,
// so the soft window and popup shadows of the suite look are not part of it.
struct ThemeValues {
    Color32 text;                     // all text that sets no colour of its own
    Stroke noninteractive_bg_stroke;  // separators and frames
    Color32 noninteractive_fg_color;
    Color32 inactive_bg_fill;         // check boxes, sliders, fields at rest
    Color32 inactive_weak_bg_fill;    // buttons at rest
    Stroke hovered_bg_stroke;         // outline of a hovered widget
    Color32 hovered_weak_bg_fill;
    Color32 active_weak_bg_fill;
    Stroke selection_stroke;
    Color32 selection_bg_fill;
    Color32 hyperlink;
    Color32 faint_bg;
    Color32 extreme_bg;               // text-field backgrounds
    Color32 window_fill;
    Stroke window_stroke;
    float window_rounding = 0.0f;
    float menu_rounding = 0.0f;
    Color32 panel_fill;
    std::array<float, 2> button_padding{};
    bool operator==(const ThemeValues&) const = default;
};

ThemeValues light_theme_values(Color32 accent);

enum class ThemeKind { Light, Dark };

// The toolkit's own style of a theme (the light or dark default).
ImGuiStyle default_style(ThemeKind theme);

// Writes the suite's values into a style, leaving every other value as it is.
void write_style(ImGuiStyle& style, const ThemeValues& values);

// Sets the context's theme preference: the context draws with that theme's style from now on.
void set_theme_preference(ImGuiContext* ctx, ThemeKind theme);
ThemeKind theme_preference(ImGuiContext* ctx);

// The style the context keeps for a theme (the toolkit's default until apply_theme changes it).
ImGuiStyle theme_style(ImGuiContext* ctx, ThemeKind theme);

// Writes the suite's values with this accent into the given theme's style of the context; the
// other theme keeps its style. When the theme is the preferred one the context draws with it.
void apply_theme(ImGuiContext* ctx, ThemeKind theme, Color32 accent);

// What the user did with a button this frame.
struct ButtonResponse {
    bool clicked = false;
    bool hovered = false;
    bool active = false;
    explicit operator bool() const { return clicked; }
};

// A primary-action button at the current position of the current window: white label on the
// opaque accent, corners of radius 8, the hovered outline of the theme when hovered.
ButtonResponse accent_button(std::string_view label);

} // namespace vantrel
