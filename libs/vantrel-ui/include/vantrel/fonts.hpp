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

// The shell's default fonts with the Devanagari fallback: what install_fonts installs.
gui::FontDefinitions suite_font_definitions();

// The shell's default fonts with the Devanagari fallback, handed to the context (from the next
// frame on).
void install_fonts(gui::Context& ctx);

// The suite's fonts at the sizes a program draws, for its window options (built while the window
// opens) and its creator (declared, so that the first frame needs no other build).
gui::FontPreload suite_font_preload(std::vector<std::pair<gui::FontFamily, float>> sizes,
                                    std::vector<std::pair<std::pair<gui::FontFamily, float>, std::string>> glyph_sizes = {});

} // namespace vantrel
