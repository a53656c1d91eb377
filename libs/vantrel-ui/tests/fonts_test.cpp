/*
 * Checks that the Devanagari font ends up once, as the last entry, in both family lists, and that
 * the embedded bytes begin like a TrueType file.
 */
#include "vantrel/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel {
namespace {

using gui::FontFamily;

TEST(Fonts, DevanagariIsTheLastFallbackOfBothFamiliesOnce) {
    struct Case {
        const char* name;
        gui::FontDefinitions defs;
    };
    gui::FontDefinitions usual;
    usual.families[FontFamily::Proportional] = {"sans", "emoji"};
    usual.families[FontFamily::Monospace] = {"mono"};
    gui::FontDefinitions already = usual;
    // The font is listed first here, so it has to move and not be added again: the list must end
    // as sans, then noto-sans-devanagari.
    already.families[FontFamily::Proportional] = {"noto-sans-devanagari", "sans"};
    already.font_data["noto-sans-devanagari"] = gui::FontData{};
    gui::FontDefinitions no_mono;
    no_mono.families[FontFamily::Proportional] = {"sans"};
    const std::vector<Case> cases = {
        {"usual", usual}, {"already listed", already}, {"no monospace list", no_mono}, {"empty", {}}};

    // Copied because add_devanagari_font changes the definitions it is given and the table is
    // const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        add_devanagari_font(c.defs);
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
            const auto& list = c.defs.families[family];
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(list.back(), "noto-sans-devanagari");
            EXPECT_EQ(std::ranges::count(list, "noto-sans-devanagari"), 1);
        }
        const gui::FontData& data = c.defs.font_data.at("noto-sans-devanagari");
        EXPECT_EQ(data.bytes.data(), devanagari_font_bytes().data()) << "the static bytes, not a copy";
        EXPECT_EQ(data.scale, 1.0f);
        EXPECT_EQ(data.y_offset, 0.0f);
        // The list of glyph ranges has to end with a zero.
        EXPECT_EQ(data.glyph_ranges.back(), 0);
    }
    EXPECT_EQ(usual.families[FontFamily::Proportional].size(), 2u);
}

TEST(Fonts, EmbeddedFontIsTrueType) {
    auto bytes = devanagari_font_bytes();
    ASSERT_GT(bytes.size(), 100000u);
    // The bytes 0, 1, 0, 0 are the version tag that opens a font with TrueType outlines. The size
    // check above makes it valid to take four bytes.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4), (std::vector<unsigned char>{0, 1, 0, 0}));
}

} // namespace
} // namespace vantrel
