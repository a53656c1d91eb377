/*
 * Adds the embedded Devanagari font to the toolkit's default font set, for a live context or for a
 * preload. Both routes go through suite_font_definitions, so text is set up with the same fonts
 * either way.
 */
#include "vantrel/fonts.hpp"

#include <algorithm>
#include <string>

#include "vantrel_fonts_embedded.hpp"

namespace vantrel {

std::span<const unsigned char> devanagari_font_bytes() { return vantrel_fonts::noto_sans_devanagari(); }

const std::vector<ImWchar>& devanagari_glyph_ranges() {
    // Each pair is an inclusive first and last code point, so a single character is written twice.
    // The closing 0 marks the end of the list for Dear ImGui and must stay last.
    static const std::vector<ImWchar> ranges{
        0x0900, 0x097F, // Devanagari
        0x1CD0, 0x1CFF, // Vedic extensions
        0x200C, 0x200D, // zero-width non-joiner and joiner
        0x20B9, 0x20B9, // rupee sign
        0x25CC, 0x25CC, // dotted circle, the base of a lone combining mark
        0xA8E0, 0xA8FF, // Devanagari extended
        0,
    };
    return ranges;
}

void add_devanagari_font(gui::FontDefinitions& defs) {
    const std::string key(devanagari_font_key);
    defs.font_data[key] = gui::FontData{devanagari_font_bytes(), devanagari_glyph_ranges(), 1.0f, 0.0f};
    for (gui::FontFamily family : {gui::FontFamily::Proportional, gui::FontFamily::Monospace, gui::FontFamily::Strong}) {
        auto& list = defs.families[family];
        // Removing the key before appending it keeps it in the list once and at the end, even
        // after a repeated call: [a, key, b] becomes [a, b, key].
        std::erase(list, key);
        list.push_back(key);
    }
}

gui::FontDefinitions suite_font_definitions() {
    gui::FontDefinitions defs = gui::FontDefinitions::defaults();
    add_devanagari_font(defs);
    return defs;
}

void install_fonts(gui::Context& ctx) { ctx.set_fonts(suite_font_definitions()); }

gui::FontPreload suite_font_preload(std::vector<std::pair<gui::FontFamily, float>> sizes,
                                    std::vector<std::pair<std::pair<gui::FontFamily, float>, std::string>> glyph_sizes) {
    return {suite_font_definitions(), std::move(sizes), std::move(glyph_sizes)};
}

} // namespace vantrel
