#pragma once
// The suite's drawing kit: the palette by name, the one conversion from the suite's colours to the
// toolkit's, fixed panels, strong (bold) text, coloured labels, text fields and check boxes.
// Drawing code of every program takes its colours and these pieces from here.
#include "vantrel/theme.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::gui {
class Context;
}

namespace vantrel::ui {

// An opaque colour from 0xRRGGBB.
constexpr Color32 rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
            255};
}

namespace colors {
inline constexpr Color32 text = rgb(0x1F2937);    // body text, ink of the note windows
inline constexpr Color32 muted = rgb(0x5B6778);   // secondary text: dates, counts, hints
inline constexpr Color32 error = rgb(0xB91C1C);   // failures in status lines and forms
inline constexpr Color32 success = rgb(0x047857); // done messages
inline constexpr Color32 warning = rgb(0xB45309); // amber notices, flag markers
inline constexpr Color32 border = rgb(0xDFE4EA);  // panel and window outlines, separators
inline constexpr Color32 panel = rgb(0xF5F7FA);   // panel fill and the window clear colour
inline constexpr Color32 white = rgb(0xFFFFFF);   // windows, text fields
inline constexpr Color32 black = rgb(0x000000);
inline constexpr Color32 control = rgb(0xEEF1F5); // buttons and check boxes at rest
inline constexpr Color32 hover = rgb(0xE4ECF7);   // buttons under the pointer
inline constexpr Color32 pressed = rgb(0xD6E4F8); // buttons held down
inline constexpr Color32 banner = rgb(0xE8F1FE);  // the update banner's fill
inline constexpr Color32 transparent{0, 0, 0, 0};
} // namespace colors

// The brand's accent made opaque.
Color32 accent();

// The suite's colours are premultiplied; the toolkit draws with straight alpha. These are the one
// conversion (a fully transparent colour gives transparent black).
constexpr ImU32 to_u32(Color32 c) {
    if (c.a == 0) return 0;
    auto straight = [&](std::uint8_t v) -> ImU32 {
        const unsigned s = (unsigned(v) * 255u + c.a / 2u) / c.a; // rounded half up
        return s > 255u ? 255u : s;
    };
    return IM_COL32(straight(c.r), straight(c.g), straight(c.b), c.a);
}
ImVec4 to_vec4(Color32 c);
// An opaque colour drawn at a straight alpha (0..255), for tints and shadows.
constexpr ImU32 translucent(Color32 opaque_color, std::uint8_t alpha) {
    return (to_u32(opaque_color) & ~IM_COL32_A_MASK) | (ImU32(alpha) << IM_COL32_A_SHIFT);
}

// A fixed, undecorated window standing for one of the frame's panels.
struct PanelStyle {
    ImVec2 padding{8, 8};
    std::optional<Color32> fill = colors::white; // none: the panel is see-through
    bool outline = false;                        // 1 point in colors::border
    bool scroll_bar = false;                     // a vertical scroll bar when the content overflows
    bool wheel = false;                          // the mouse wheel scrolls the panel
    ImGuiWindowFlags extra_flags = 0;
};
// Call end_panel whatever it returns (false: the panel is hidden, skip its content).
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, const PanelStyle& style = {});
void end_panel();

// The bold face at a size in pixels (0: the current font's size), with the regular face's
// fallbacks. Valid for this frame only.
ImFont* strong_font(float size = 0);
// Strong text on one line, or wrapped at the window's right edge; size 0 is the current size.
void strong_text(std::string_view text, float size = 0);
void strong_text_wrapped(std::string_view text, float size = 0);
// Body text that tests can find by its words; in a colour; wrapped at the window's right edge.
void text(std::string_view text);
void text_colored(Color32 color, std::string_view text);
void text_wrapped(std::string_view text);

// The longest start of `text` that, followed by "…", is at most `max_width` wide in the current
// font; the text itself when it fits; empty when not even "…" fits.
std::string elided(std::string_view text, float max_width);
// One line of text at most `max_width` wide, cut with "…" when longer; pointing at a cut text
// shows it whole. Tests find it by its whole text.
void text_elided(Color32 color, std::string_view text, float max_width);
// Wrapped at the window's right edge, in a colour.
void text_wrapped_colored(Color32 color, std::string_view text);

// A one-line text field on a white fill with a thin outline (the accent while focused). Width 0:
// the toolkit's default item width. True when the text changed.
bool text_field(const char* id, std::string& text, float width = 0, const char* hint = nullptr,
                ImGuiInputTextFlags flags = 0);
// A check box with the theme's resting fill; hovered and pressed fills stay the toolkit's.
bool checkbox(const char* label, bool* value);

// A turning arc one text line high, for rows that wait for a worker; it asks for the frames that
// keep it turning. Tests find it as "##spinner".
void spinner(gui::Context& ctx);

} // namespace vantrel::ui
