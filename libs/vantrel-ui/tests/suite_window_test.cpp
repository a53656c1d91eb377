// The suite's fonts, theme and icons in a headless window of the shell.
#include <gtest/gtest.h>

#include <imgui.h>

#include "vantrel/fonts.hpp"
#include "vantrel/gui_harness.hpp"
#include "vantrel/icon_texture.hpp"
#include "vantrel/suite_window.hpp"
#include "vantrel/theme.hpp"

namespace vantrel {
namespace {

using gui::FontFamily;

// Draws nothing: the tests look at the fonts, style and textures of the context, not at widgets.
class Blank : public gui::Program {
public:
    void ui(gui::Context&) override {}
};

// With suite_look the set-up runs while the program is being created, before its first ui call.
// Without it the window keeps the shell's default fonts, which gives the font test something to
// compare with.
gui::ProgramCreator creator(bool suite_look) {
    return [suite_look](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
        if (suite_look) set_up_window(cc.ctx);
        return std::make_unique<Blank>();
    };
}

TEST(SuiteWindow, ViewportFromTheBrandWithTheProgramsIcon) {
    // The second argument is joined to the bundle id with a dot. For the home window below it is
    // empty, and the id must then come out without a trailing dot.
    const auto notes = suite_viewport("Notes", "notepad", Module::Notepad, {900, 640}, {420, 300});
    EXPECT_EQ(notes.title, "Notes");
    EXPECT_EQ(notes.app_id, brand().product.bundle_id + ".notepad");
    EXPECT_EQ(notes.inner_size, (std::array<float, 2>{900, 640}));
    EXPECT_EQ(notes.min_inner_size, (std::array<float, 2>{420, 300}));
    ASSERT_TRUE(notes.icon);
    EXPECT_GT(notes.icon->width, 0u);
    // Four bytes per pixel. The width is widened to size_t first so that the product is not
    // computed in a narrower type.
    EXPECT_EQ(notes.icon->rgba.size(), std::size_t(notes.icon->width) * notes.icon->height * 4);
    const auto home = suite_viewport("Home", "", std::nullopt, {900, 640}, {560, 420});
    EXPECT_EQ(home.app_id, brand().product.bundle_id);
    ASSERT_TRUE(home.icon);
    EXPECT_GT(home.icon->width, 0u);
    // No module selects the home program's icon, which must differ from the notepad's.
    EXPECT_NE(home.icon->rgba, notes.icon->rgba);
}

constexpr ImWchar devanagari_ka = 0x0915;
constexpr ImWchar latin_a = 'A';

TEST(SuiteWindow, DevanagariComesFromTheFallbackInBothFamilies) {
    // Two windows that differ just in the suite set-up, so a difference between their fonts comes
    // from it.
    gui::Harness plain(creator(false));
    gui::Harness suite(creator(true));
    plain.frames(2);
    suite.frames(2);
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
        SCOPED_TRACE(family == FontFamily::Proportional ? "proportional" : "monospace");
        ImFont* without = plain.context().font(family);
        ImFont* with = suite.context().font(family);
        ASSERT_NE(without, nullptr);
        ASSERT_NE(with, nullptr);
        // FindGlyphNoFallback gives null for a missing glyph, whereas FindGlyph would return the
        // replacement glyph and hide the gap.
        EXPECT_EQ(without->FindGlyphNoFallback(devanagari_ka), nullptr) << "the default fonts lack Devanagari";
        const ImFontGlyph* ka = with->FindGlyphNoFallback(devanagari_ka);
        ASSERT_NE(ka, nullptr);
        EXPECT_GT(ka->AdvanceX, 0.0f);
        const ImFontGlyph* a_without = without->FindGlyphNoFallback(latin_a);
        const ImFontGlyph* a_with = with->FindGlyphNoFallback(latin_a);
        ASSERT_NE(a_without, nullptr);
        ASSERT_NE(a_with, nullptr);
        EXPECT_EQ(a_with->AdvanceX, a_without->AdvanceX) << "Latin still drawn with the default font";
        // An equal advance and an equal box width together show that adding the fallback did not
        // swap the Latin face.
        EXPECT_EQ(a_with->X1 - a_with->X0, a_without->X1 - a_without->X0);
        const auto& list = suite.context().fonts().families.at(family);
        // The fallback has to be last in the family's list, so that the fonts before it keep the
        // characters they already cover.
        EXPECT_EQ(list.back(), devanagari_font_key);
    }
}

// Strong text shows every script body text shows: the bold face has each glyph the regular face
// has (Latin, Greek, Cyrillic, symbols, pictographs and the Devanagari fallback), at each size.
TEST(SuiteWindow, BoldFaceHasEveryGlyphOfTheRegularFace) {
    gui::Harness suite(creator(true));
    suite.frames(2);
    for (float size : {gui::default_font_size, 20.0f}) {
        // Both faces are requested at this size and a frame is run. The pointers used in the
        // checks are fetched again afterwards, not carried over from before the frame.
        suite.context().font(FontFamily::Proportional, size);
        suite.context().font(FontFamily::Strong, size);
        suite.frame();
        ImFont* regular = suite.context().font(FontFamily::Proportional, size);
        ImFont* bold = suite.context().font(FontFamily::Strong, size);
        ASSERT_NE(regular, bold);
        EXPECT_FLOAT_EQ(bold->FontSize, regular->FontSize);
        // A regular face with few glyphs would let the loop below pass without proving much.
        ASSERT_GT(regular->Glyphs.Size, 1000);
        int missing = 0;
        // The count goes up for each missing glyph, but just the first nine are printed; the total
        // is checked after the loop.
        for (const ImFontGlyph& g : regular->Glyphs)
            if (!bold->FindGlyphNoFallback(ImWchar(g.Codepoint)) && ++missing < 10)
                ADD_FAILURE() << "U+" << std::hex << g.Codepoint << " missing in the bold face at " << size;
        EXPECT_EQ(missing, 0);
        // Spot checks, one or more per script or symbol group: A, é, the Devanagari ka and virama,
        // the ellipsis, the warning sign and the paperclip. The last, U+1F4CE, needs a 32-bit
        // ImWchar; 16 bits would cut it to U+F4CE.
        for (ImWchar c : {ImWchar('A'), ImWchar(0x00E9), ImWchar(0x0915), ImWchar(0x094D), ImWchar(0x2026),
                          ImWchar(0x26A0), ImWchar(0x1F4CE)})
            EXPECT_NE(bold->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << unsigned(c);
    }
    // The Latin letters are bold: wider than the regular ones.
    ImFont* regular = suite.context().font(FontFamily::Proportional);
    ImFont* bold = suite.context().font(FontFamily::Strong);
    EXPECT_GT(bold->FindGlyphNoFallback('m')->AdvanceX, regular->FindGlyphNoFallback('m')->AdvanceX);
    EXPECT_EQ(suite.context().fonts().families.at(FontFamily::Strong).back(), devanagari_font_key);
}

TEST(SuiteWindow, CreatorLeavesTheLightSuiteTheme) {
    gui::Harness suite(creator(true));
    suite.frame();
    ImGuiContext* ctx = suite.context().imgui();
    EXPECT_EQ(theme_preference(ctx), ThemeKind::Light);
    // GetStyle reads the current context, so the window's context is made current for the checks
    // and the previous one put back. The checks between are EXPECTs, which do not return early and
    // so cannot skip the restore.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.WindowRounding, 10.0f);
    EXPECT_EQ(style.Colors[ImGuiCol_WindowBg].x, 1.0f);
    ImGui::SetCurrentContext(previous);
}

TEST(SuiteWindow, ModuleIconTextures) {
    gui::Harness h(creator(true));
    h.frame();
    const std::vector<std::pair<std::optional<Module>, const char*>> cases = {
        {std::nullopt, "icon-vantrelsuites"}, {Module::Mail, "icon-vantrelmail"}, {Module::Write, "icon-vantreldocs"},
        {Module::Sheets, "icon-vantrelsheet"}, {Module::Slides, "icon-vantrelslides"}, {Module::Pdf, "icon-vantrelfile"},
        {Module::Notepad, "icon-vantrelnotes"}, {Module::Sticky, "icon-vantrelsticky"},
    };
    for (const auto& [module, name] : cases) {
        SCOPED_TRACE(name);
        auto first = module_icon_texture(h.context(), module);
        auto second = module_icon_texture(h.context(), module);
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        EXPECT_EQ(first->name(), name);
        EXPECT_EQ(second->name(), name);
        // The two textures share a name, so equality has to tell them apart by something other
        // than the name.
        EXPECT_FALSE(*first == *second) << "every call loads a texture of its own";
        EXPECT_EQ(first->width(), 128u);
        EXPECT_EQ(first->height(), 128u);
    }
}

} // namespace
} // namespace vantrel
