#pragma once
// Small drawing pieces the mail window's panels share.
#include "vantrel/ui_kit.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::mail {

// An account's colour as the toolkit draws it.
ImU32 account_u32(const std::array<std::uint8_t, 3>& rgb);

// Vertical space of `px` points.
void space(float px);

// A 10 × 10 space with a filled circle of radius 5 in the colour.
void colour_dot(ImU32 color);

// The longest prefix of the text that fits the width in the font together with the "…" that
// follows it; the text itself when it fits.
std::string elide_text(std::string_view text, float max_width, ImFont* font);

// A text in the font cut with "…" to the space left on the line less `keep_free` (room for what
// follows on the same line), shown whole in a tooltip while hovered when cut.
void elided_text(std::string_view text, Color32 color, ImFont* font, float keep_free = 0.0f);

// Places the next item of a row that wraps: beside the previous item, `spacing` apart, when
// `width` still fits before the window's right edge, else at the start of a new line. Call after
// the row's first item.
void flow_next(float width, float spacing = -1.0f);

} // namespace vantrel::mail
