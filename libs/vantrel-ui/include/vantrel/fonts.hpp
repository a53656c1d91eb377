#pragma once
// The embedded Devanagari font, the last fallback of both text families (and of their bold face).
#include <span>
#include <string_view>
#include <vector>

#include "vantrel/gui_shell.hpp"

namespace vantrel {

inline constexpr std::string_view devanagari_font_key = "noto-sans-devanagari";

// Noto Sans Devanagari Regular, compiled into the program.
std::span<const unsigned char> devanagari_font_bytes();

// The code points taken from it: Devanagari, its extensions, the joiners, the dotted circle and
// the rupee sign (pairs, 0-terminated).
const std::vector<ImWchar>& devanagari_glyph_ranges();

// Registers the Devanagari font under its key (replacing a font there) and appends the key to the
// end of the proportional, the monospace and the strong family, once each.
void add_devanagari_font(gui::FontDefinitions& defs);

// The shell's default fonts with the Devanagari fallback, handed to the context (from the next
// frame on).
void install_fonts(gui::Context& ctx);

} // namespace vantrel
