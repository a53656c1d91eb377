// Fonts: the default families and the font atlas built from font definitions, one toolkit font
// per family and size with the family's later fonts merged in as fallbacks.
#include "shell_internal.hpp"

#include <shell_fonts_embedded.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::gui {
namespace {

// Text of Latin, Greek and Cyrillic scripts plus the punctuation and symbol blocks the programs'
// labels use (arrows, dots, check marks, warning signs, dingbats).
const std::vector<ImWchar> text_ranges = {
    0x0020, 0x024F, // Basic Latin, Latin-1, Latin Extended-A/B
    0x02B0, 0x036F, // spacing modifiers, combining diacritics
    0x0370, 0x03FF, // Greek
    0x0400, 0x052F, // Cyrillic
    0x1E00, 0x1EFF, // Latin Extended Additional
    0x2000, 0x206F, // General Punctuation
    0x20A0, 0x20CF, // currency
    0x2100, 0x218F, // letterlike, number forms
    0x2190, 0x21FF, // arrows
    0x2200, 0x22FF, // mathematical operators
    0x2300, 0x23FF, // miscellaneous technical
    0x2500, 0x25FF, // box drawing, block elements, geometric shapes
    0x2600, 0x27BF, // miscellaneous symbols, dingbats
    0x27F0, 0x27FF, // supplemental arrows-A
    0xFFFD, 0xFFFD, // replacement character
    0,
};

// Pictographs and emoticons as monochrome glyphs (paper clip, folders, bin, inbox, magnifier,
// memo, faces) and the symbol blocks the text faces lack some glyphs of.
const std::vector<ImWchar> symbol_ranges = {
    0x2190, 0x21FF, 0x2300, 0x23FF, 0x2500, 0x25FF, 0x2600, 0x27BF, 0x27F0, 0x27FF,
    0x1F300, 0x1F5FF, // miscellaneous symbols and pictographs
    0x1F600, 0x1F64F, // emoticons
    0,
};

} // namespace

FontDefinitions FontDefinitions::defaults() {
    FontDefinitions defs;
    defs.font_data["dejavu-sans"] = {shell_fonts::dejavu_sans(), text_ranges};
    defs.font_data["dejavu-sans-mono"] = {shell_fonts::dejavu_sans_mono(), text_ranges};
    defs.font_data["dejavu-sans-bold"] = {shell_fonts::dejavu_sans_bold(), text_ranges};
    defs.font_data["symbola"] = {shell_fonts::symbola(), symbol_ranges};
    defs.families[FontFamily::Proportional] = {"dejavu-sans", "symbola"};
    defs.families[FontFamily::Monospace] = {"dejavu-sans-mono", "dejavu-sans", "symbola"};
    // Glyphs the bold face lacks come from the regular one, so strong text never shows a hole
    // where body text would not.
    defs.families[FontFamily::Strong] = {"dejavu-sans-bold", "dejavu-sans", "symbola"};
    return defs;
}

namespace detail {

bool looks_like_font(std::span<const unsigned char> bytes) {
    if (bytes.size() < 12) return false;
    static constexpr unsigned char tags[][4] = {{0, 1, 0, 0}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'},
                                                {'t', 't', 'c', 'f'}};
    return std::ranges::any_of(tags, [&](const unsigned char(&t)[4]) { return std::memcmp(bytes.data(), t, 4) == 0; });
}

namespace {

constexpr int min_font_px = 4;
constexpr int max_font_px = 96;
// Sizes nobody asked for in this many frames are dropped at the next rebuild.
constexpr uint64_t unused_size_frames = 600;

int slot_px(float size_px) {
    if (!std::isfinite(size_px)) return int(default_font_size);
    return std::clamp(int(std::lround(size_px)), min_font_px, max_font_px);
}

ImFont* add_family(ImFontAtlas& atlas, const FontDefinitions& defs, FontFamily family, int px) {
    auto list = defs.families.find(family);
    if (list == defs.families.end() || list->second.empty()) list = defs.families.find(FontFamily::Proportional);
    if (list == defs.families.end()) return nullptr;
    ImFont* dst = nullptr;
    for (const auto& key : list->second) {
        auto data = defs.font_data.find(key);
        if (data == defs.font_data.end() || !looks_like_font(data->second.bytes)) continue;
        const FontData& fd = data->second;
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false; // the bytes are static data of the program
        cfg.MergeMode = dst != nullptr;   // later fonts only fill in missing glyphs
        // Horizontal oversampling sharpens small text; large sizes and pictographs do without.
        cfg.OversampleH = px <= 20 && !cfg.MergeMode ? 2 : 1;
        cfg.GlyphOffset = ImVec2(0.0f, fd.y_offset);
        auto name = fmt::format("{} {}px", key, px);
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s", name.c_str());
        const ImWchar* ranges = fd.glyph_ranges.empty() ? atlas.GetGlyphRangesDefault() : fd.glyph_ranges.data();
        const float size = float(px) * (fd.scale > 0.0f ? fd.scale : 1.0f);
        ImFont* f = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fd.bytes.data()), int(fd.bytes.size()), size,
                                               &cfg, ranges);
        if (!dst) dst = f;
    }
    return dst;
}

} // namespace

void ContextImpl::rebuild_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = parallel_font_builder();
    baked.clear();
    built_fonts = fonts; // keeps the glyph ranges alive as long as the atlas refers to them

    const FontSlot defaults[] = {{FontFamily::Proportional, int(default_font_size)},
                                 {FontFamily::Monospace, int(default_font_size)},
                                 {FontFamily::Strong, int(default_font_size)}};
    for (const auto& slot : defaults) wanted[slot] = frame;
    for (const auto& slot : declared) wanted[slot] = frame;
    std::erase_if(wanted, [&](const auto& entry) {
        return entry.second + unused_size_frames < frame && std::ranges::find(defaults, entry.first) == std::end(defaults);
    });

    for (const auto& [slot, last] : wanted)
        if (ImFont* f = add_family(atlas, built_fonts, slot.first, slot.second)) baked[slot] = f;

    auto fall_back = [&] {
        atlas.Clear();
        baked.clear();
        ImFontConfig cfg;
        cfg.SizePixels = default_font_size;
        ImFont* f = atlas.AddFontDefault(&cfg);
        for (const auto& slot : defaults) baked[slot] = f;
    };
    if (baked.empty()) fall_back();
    if (!atlas.Build()) {
        fall_back();
        atlas.Build();
    }
    auto def = baked.find(defaults[0]);
    io.FontDefault = def != baked.end() ? def->second : baked.begin()->second;
    fonts_dirty = false;
    ++atlas_builds;
    backend->font_atlas_changed();
}

void ContextImpl::declare_font_sizes(FontFamily family, std::initializer_list<float> sizes_px) {
    for (float size : sizes_px) {
        const FontSlot slot{family, slot_px(size)};
        declared.insert(slot);
        if (!baked.contains(slot)) fonts_dirty = true;
    }
}

ImFont* ContextImpl::font(FontFamily family, float size_px) {
    const FontSlot slot{family, slot_px(size_px)};
    wanted[slot] = frame;
    if (auto it = baked.find(slot); it != baked.end()) return it->second;
    // Baked before the next frame; until then the nearest size of the family.
    fonts_dirty = true;
    repaint->request(std::chrono::milliseconds(0));
    ImFont* best = nullptr;
    int best_diff = 0;
    for (const auto& [s, f] : baked) {
        if (s.first != family) continue;
        const int diff = std::abs(s.second - slot.second);
        if (!best || diff < best_diff) {
            best = f;
            best_diff = diff;
        }
    }
    return best ? best : ImGui::GetIO().FontDefault;
}

} // namespace detail
} // namespace vantrel::gui
