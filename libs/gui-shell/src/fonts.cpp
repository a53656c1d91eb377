// Fonts: the default families and the font atlas built from font definitions, one toolkit font
// per family and size with the family's later fonts merged in as fallbacks.
#include "shell_internal.hpp"

#include <shell_fonts_embedded.hpp>

#include "vantrel/utf8.hpp"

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

bool FontDefinitions::operator==(const FontDefinitions& other) const {
    if (families != other.families || font_data.size() != other.font_data.size()) return false;
    for (const auto& [key, data] : font_data) {
        auto it = other.font_data.find(key);
        if (it == other.font_data.end()) return false;
        const FontData& o = it->second;
        if (data.bytes.data() != o.bytes.data() || data.bytes.size() != o.bytes.size() ||
            data.glyph_ranges != o.glyph_ranges || data.scale != o.scale || data.y_offset != o.y_offset)
            return false;
    }
    return true;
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

// `only`: glyph ranges that replace every font's own (a size declared for a few characters).
ImFont* add_family(ImFontAtlas& atlas, const FontDefinitions& defs, FontFamily family, int px,
                   const std::vector<ImWchar>* only = nullptr) {
    auto list = defs.families.find(family);
    if (list == defs.families.end() || list->second.empty()) list = defs.families.find(FontFamily::Proportional);
    if (list == defs.families.end()) return nullptr;
    ImFont* dst = nullptr;
    for (const auto& key : list->second) {
        auto data = defs.font_data.find(key);
        if (data == defs.font_data.end() || !looks_like_font(data->second.bytes)) continue;
        const FontData& fd = data->second;
        ImFontConfig cfg;
        // The bytes are static data of the program: the toolkit copies bytes it does not own,
        // and frees bytes it owns. Handed over as owned (no copy), then marked as not owned (never
        // freed).
        cfg.FontDataOwnedByAtlas = true;
        cfg.MergeMode = dst != nullptr;   // later fonts only fill in missing glyphs
        // Horizontal oversampling sharpens small text; large sizes and pictographs do without.
        cfg.OversampleH = px <= 20 && !cfg.MergeMode ? 2 : 1;
        cfg.GlyphOffset = ImVec2(0.0f, fd.y_offset);
        auto name = fmt::format("{} {}px", key, px);
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s", name.c_str());
        const ImWchar* ranges = only ? only->data()
                                : fd.glyph_ranges.empty() ? atlas.GetGlyphRangesDefault()
                                                          : fd.glyph_ranges.data();
        const float size = float(px) * (fd.scale > 0.0f ? fd.scale : 1.0f);
        ImFont* f = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fd.bytes.data()), int(fd.bytes.size()), size,
                                               &cfg, ranges);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        if (!dst) dst = f;
    }
    return dst;
}

} // namespace

int slot_px(float size_px) {
    if (!std::isfinite(size_px)) return int(default_font_size);
    return std::clamp(int(std::lround(size_px)), min_font_px, max_font_px);
}

void normalize_ranges(FontDefinitions& defs) {
    for (auto& [key, data] : defs.font_data) {
        auto& r = data.glyph_ranges;
        if (r.empty()) continue;
        if (r.back() != 0) r.push_back(0);
        if (r.size() % 2 == 0) r.erase(r.end() - 2); // an unpaired start value
    }
}

std::vector<ImWchar> ranges_of(std::string_view utf8_characters) {
    std::vector<char32_t> cps{utf8::replacement};
    for (std::size_t i = 0; i < utf8_characters.size();) {
        const auto d = utf8::decode_at(utf8_characters, i);
        i += std::max<std::size_t>(1, d.length);
        if (d.code_point > 0 && d.code_point <= 0x10FFFF) cps.push_back(d.code_point);
    }
    std::ranges::sort(cps);
    std::vector<ImWchar> ranges;
    for (std::size_t i = 0; i < cps.size();) {
        std::size_t j = i;
        while (j + 1 < cps.size() && cps[j + 1] <= cps[j] + 1) ++j;
        ranges.push_back(ImWchar(cps[i]));
        ranges.push_back(ImWchar(cps[j]));
        i = j + 1;
    }
    ranges.push_back(0);
    return ranges;
}

namespace {
const FontSlot default_slot{FontFamily::Proportional, int(default_font_size)};
} // namespace

AtlasPlan plan_of(const FontPreload& preload) {
    AtlasPlan plan;
    plan.definitions = preload.definitions;
    normalize_ranges(plan.definitions);
    plan.slots.insert(default_slot);
    for (const auto& [family, size] : preload.sizes) plan.slots.insert({family, slot_px(size)});
    for (const auto& [slot, chars] : preload.glyph_sizes) {
        const FontSlot s{slot.first, slot_px(slot.second)};
        plan.slots.insert(s);
        plan.slot_glyphs[s] = ranges_of(chars);
    }
    return plan;
}

std::map<FontSlot, ImFont*> build_atlas(ImFontAtlas& atlas, const AtlasPlan& plan) {
    atlas.Clear();
    atlas.FontBuilderIO = parallel_font_builder();
    std::map<FontSlot, ImFont*> baked;
    for (const auto& slot : plan.slots) {
        auto only = plan.slot_glyphs.find(slot);
        if (ImFont* f = add_family(atlas, plan.definitions, slot.first, slot.second,
                                   only == plan.slot_glyphs.end() ? nullptr : &only->second))
            baked[slot] = f;
    }
    auto fall_back = [&] {
        atlas.Clear();
        baked.clear();
        ImFontConfig cfg;
        cfg.SizePixels = default_font_size;
        ImFont* f = atlas.AddFontDefault(&cfg);
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Strong})
            baked[{family, int(default_font_size)}] = f;
    };
    if (baked.empty()) fall_back();
    if (!atlas.Build()) {
        fall_back();
        atlas.Build();
    }
    return baked;
}

void ContextImpl::adopt_fonts(AtlasPlan plan, std::map<FontSlot, ImFont*> fonts_of_slots) {
    fonts = plan.definitions;
    built = std::move(plan); // moved, not copied: the atlas refers to its glyph ranges
    declared = built.slots;
    slot_glyphs = built.slot_glyphs;
    baked = std::move(fonts_of_slots);
    for (const auto& slot : declared) wanted[slot] = frame;
    auto def = baked.find(default_slot);
    ImGui::GetIO().FontDefault = def != baked.end() ? def->second : baked.begin()->second;
    fonts_dirty = false;
    ++atlas_builds;
    backend->font_atlas_changed();
}

void ContextImpl::rebuild_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    // A program that declared what it draws gets that and the toolkit's default face; one that
    // declared nothing gets every family at the default size.
    const FontSlot all_defaults[] = {default_slot,
                                     {FontFamily::Monospace, int(default_font_size)},
                                     {FontFamily::Strong, int(default_font_size)}};
    const std::span<const FontSlot> defaults(all_defaults, declared.empty() ? 3 : 1);
    for (const auto& slot : defaults) wanted[slot] = frame;
    for (const auto& slot : declared) wanted[slot] = frame;
    std::erase_if(wanted, [&](const auto& entry) {
        return entry.second + unused_size_frames < frame && std::ranges::find(defaults, entry.first) == defaults.end() &&
               !declared.contains(entry.first);
    });
    // The plan stays as `built` for as long as the atlas refers to its glyph ranges.
    built.definitions = fonts;
    built.slots.clear();
    for (const auto& [slot, last] : wanted) built.slots.insert(slot);
    built.slot_glyphs = slot_glyphs;
    baked = build_atlas(*io.Fonts, built);
    auto def = baked.find(default_slot);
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

void ContextImpl::declare_font_glyphs(FontFamily family, float size_px, std::string_view utf8_characters) {
    const FontSlot slot{family, slot_px(size_px)};
    auto ranges = ranges_of(utf8_characters);
    declared.insert(slot);
    auto known = slot_glyphs.find(slot);
    if (known != slot_glyphs.end() && known->second == ranges && baked.contains(slot)) return;
    slot_glyphs[slot] = std::move(ranges);
    fonts_dirty = true;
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
