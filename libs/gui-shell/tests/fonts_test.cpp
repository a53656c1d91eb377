// Font definitions built into the toolkit's atlas: default families, fallback order, glyph
// ranges, sizes baked on demand, unusable font data.
#include "vantrel/gui_harness.hpp"

#include "../src/shell_internal.hpp"

#include <imgui_internal.h>

#include <cstring>
#include <set>

#include <gtest/gtest.h>

using namespace vantrel::gui;

namespace {

// Draws nothing, so the fonts under test are requested by the test bodies and the shell alone.
struct Blank : Program {
    void ui(Context&) override {}
};

struct FontsTest : ::testing::Test {
    Harness h{std::make_unique<Blank>()};
    // Each test body starts after one complete frame.
    void SetUp() override { h.frame(); }
};

float advance(ImFont* f, ImWchar c) {
    // The plain FindGlyph would hand back the fallback glyph for a missing character and hide the
    // gap; here a gap becomes -1, which no real advance equals.
    const ImFontGlyph* g = f->FindGlyphNoFallback(c);
    return g ? g->AdvanceX : -1.0f;
}

TEST_F(FontsTest, LabelGlyphsExistInBothDefaultFamilies) {
    // Some of these lie above U+FFFF, such as U+1F4CE, so the ImWchar cast below keeps them whole
    // only if ImWchar is 32 bits wide.
    const char32_t glyphs[] = {
        U'A', U'é', U'ß', U'Ω', U'Ж', U'…', U'—', U'·', U'›', U'→', U'×', U'−', U'≤', U'●',
        U'✉', U'⚑', U'⚠', U'✈', U'↩', U'↪', U'⟳', U'⌘', U'₹', U'™',
        U'📎', U'📁', U'🗑', U'🗄', U'📥', U'🔍', U'📝', U'😀',
    };
    for (auto family : {FontFamily::Proportional, FontFamily::Monospace}) {
        ImFont* f = h.context().font(family);
        ASSERT_NE(f, nullptr);
        for (char32_t c : glyphs)
            EXPECT_NE(f->FindGlyphNoFallback(ImWchar(c)), nullptr)
                << "U+" << std::hex << uint32_t(c) << " in family " << int(family);
    }
}

TEST_F(FontsTest, MonospaceFamilyUsesTheMonospaceFaceFirst) {
    ImFont* mono = h.context().font(FontFamily::Monospace);
    ImFont* prop = h.context().font(FontFamily::Proportional);
    // A narrow and a wide letter share one advance only in a monospace face, which shows which
    // face supplied them.
    EXPECT_EQ(advance(mono, 'i'), advance(mono, 'M'));
    EXPECT_NE(advance(prop, 'i'), advance(prop, 'M'));
    EXPECT_FLOAT_EQ(prop->FontSize, default_font_size);
    EXPECT_EQ(ImGui::GetIO().FontDefault, prop);
}

TEST_F(FontsTest, LaterFontsOnlyFillInMissingGlyphs) {
    auto defs = FontDefinitions::defaults();
    // This is a copy, so narrowing its range leaves the full monospace entry in defs as it was.
    auto capitals = defs.font_data.at("dejavu-sans-mono");
    capitals.glyph_ranges = {'A', 'Z'}; // no terminator: the shell adds it
    defs.font_data["capitals"] = capitals;
    defs.families[FontFamily::Proportional] = {"capitals", "dejavu-sans"};
    h.context().set_fonts(defs);
    h.frame();
    ImFont* f = h.context().font(FontFamily::Proportional);
    EXPECT_EQ(advance(f, 'M'), advance(f, 'I')); // capitals from the monospace face
    EXPECT_NE(advance(f, 'm'), advance(f, 'i')); // the rest from the proportional one
    EXPECT_EQ(h.context().fonts().font_data.at("capitals").glyph_ranges.back(), 0);
}

TEST_F(FontsTest, UnusableFontDataIsSkipped) {
    // A span does not own its bytes; static storage keeps them valid however long the atlas refers
    // to them.
    static const unsigned char junk[] = "this is not a font at all";
    auto defs = FontDefinitions::defaults();
    defs.font_data["junk"] = {std::span(junk)};
    // Junk goes to the front, where the next font has to become the base of the family instead of
    // merging into an earlier one. The unknown key goes to the end of the other family.
    defs.families[FontFamily::Proportional].insert(defs.families[FontFamily::Proportional].begin(), "junk");
    defs.families[FontFamily::Monospace].push_back("missing-key");
    h.context().set_fonts(defs);
    h.frame();
    EXPECT_NE(h.context().font(FontFamily::Proportional)->FindGlyphNoFallback('a'), nullptr);
    EXPECT_NE(h.context().font(FontFamily::Monospace)->FindGlyphNoFallback('a'), nullptr);

    // Nothing usable at all: the toolkit's own font.
    FontDefinitions none;
    none.font_data["junk"] = {std::span(junk)};
    none.families[FontFamily::Proportional] = {"junk"};
    h.context().set_fonts(none);
    h.frame();
    ASSERT_NE(h.context().font(FontFamily::Proportional), nullptr);
    EXPECT_NE(h.context().font(FontFamily::Proportional)->FindGlyphNoFallback('a'), nullptr);
}

TEST_F(FontsTest, SizesAreBakedOnDemand) {
    ImFont* first = h.context().font(FontFamily::Monospace, 22.0f);
    EXPECT_FLOAT_EQ(first->FontSize, default_font_size); // nearest size until the next frame
    // Asking for an unbaked size also schedules the frame that will bake it.
    EXPECT_TRUE(h.repaint_due_in());
    h.frame();
    // 22.4 needs no bake of its own: it resolves to the 22 added by the frame before.
    ImFont* later = h.context().font(FontFamily::Monospace, 22.4f);
    EXPECT_FLOAT_EQ(later->FontSize, 22.0f);
    EXPECT_FLOAT_EQ(h.context().font(FontFamily::Monospace, 14.0f)->FontSize, 14.0f);
    // Absurd sizes are limited rather than baked.
    h.context().font(FontFamily::Proportional, 100000.0f);
    // These two calls only place the requests; the same calls after the frame read the result, 96
    // for 100000 and 4 for -3.
    h.context().font(FontFamily::Proportional, -3.0f);
    h.frame();
    EXPECT_FLOAT_EQ(h.context().font(FontFamily::Proportional, 100000.0f)->FontSize, 96.0f);
    EXPECT_FLOAT_EQ(h.context().font(FontFamily::Proportional, -3.0f)->FontSize, 4.0f);
}

} // namespace

// The threaded builder makes the atlas the toolkit's own builder makes, pixel for pixel.
TEST(FontBuilder, BuildsTheSameAtlasAsTheToolkitsBuilder) {
    ImGuiContext* ctx = ImGui::CreateContext();
    auto defs = FontDefinitions::defaults();
    // Both atlases get the same fonts in the same order from this lambda, so any difference in the
    // output comes from the builder.
    auto fill = [&](ImFontAtlas& atlas) {
        for (float size : {14.0f, 20.0f})
            for (const auto& family : defs.families) {
                bool first = true;
                for (const auto& key : family.second) {
                    // A reference into defs, not a copy: the atlas keeps the pointer to the glyph
                    // ranges and reads it during Build, so defs must outlive that call.
                    const FontData& fd = defs.font_data.at(key);
                    ImFontConfig cfg;
                    // With the default of true the atlas would free bytes it did not allocate.
                    cfg.FontDataOwnedByAtlas = false;
                    // The first key of a family creates a new ImFont and the later ones merge into
                    // it, giving one font per family and size.
                    cfg.MergeMode = !first;
                    // Mixing 2 and 1 makes both builders handle oversampled and plain glyphs in
                    // one atlas.
                    cfg.OversampleH = first ? 2 : 1;
                    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fd.bytes.data()), int(fd.bytes.size()), size, &cfg,
                                               fd.glyph_ranges.data());
                    first = false;
                }
            }
    };
    ImFontAtlas theirs, ours;
    fill(theirs);
    fill(ours);
    // Build uses whichever builder is set here, so this has to come before it.
    theirs.FontBuilderIO = ImFontAtlasGetBuilderForStbTruetype();
    ours.FontBuilderIO = vantrel::gui::detail::parallel_font_builder();
    ASSERT_TRUE(theirs.Build());
    ASSERT_TRUE(ours.Build());
    // The sizes are asserted first because memcmp below reads both buffers with the length taken
    // from ours. Alpha8 is one byte per pixel, so width times height is the byte count.
    ASSERT_EQ(ours.TexWidth, theirs.TexWidth);
    ASSERT_EQ(ours.TexHeight, theirs.TexHeight);
    EXPECT_EQ(std::memcmp(ours.TexPixelsAlpha8, theirs.TexPixelsAlpha8, std::size_t(ours.TexWidth) * ours.TexHeight), 0);
    ASSERT_EQ(ours.Fonts.Size, theirs.Fonts.Size);
    for (int f = 0; f < ours.Fonts.Size; ++f) {
        const ImFont* a = ours.Fonts[f];
        const ImFont* b = theirs.Fonts[f];
        // Equal counts are needed before the glyph arrays are compared byte by byte, which also
        // requires the same glyph order.
        ASSERT_EQ(a->Glyphs.Size, b->Glyphs.Size);
        EXPECT_EQ(std::memcmp(a->Glyphs.Data, b->Glyphs.Data, std::size_t(a->Glyphs.size_in_bytes())), 0) << "font " << f;
        EXPECT_EQ(a->Ascent, b->Ascent);
        EXPECT_EQ(a->Descent, b->Descent);
    }
    EXPECT_EQ(ours.TexUvWhitePixel.x, theirs.TexUvWhitePixel.x);
    EXPECT_EQ(ours.TexUvWhitePixel.y, theirs.TexUvWhitePixel.y);
    ImGui::DestroyContext(ctx);
}

// Sizes declared in the creator are in the first atlas: frames that ask for them build no more.
TEST(DeclaredFonts, TheFirstFrameHasEveryDeclaredSizeFromOneBuild) {
    struct Drawing : Program {
        std::vector<float> got;
        void ui(Context& ctx) override {
            // Keeps the last frame's answers only; without it three frames would leave nine
            // entries instead of three.
            got.clear();
            for (auto [family, size] : {std::pair{FontFamily::Proportional, 20.0f}, {FontFamily::Strong, 15.0f},
                                        {FontFamily::Proportional, 42.0f}})
                got.push_back(ctx.font(family, size)->FontSize);
        }
    };
    // The declarations are made in the creator, ahead of the frames, so the first build can
    // already include them.
    Harness h([](CreationContext& cc) -> std::unique_ptr<Program> {
        cc.ctx.declare_font_sizes(FontFamily::Proportional, {20});
        cc.ctx.declare_font_sizes(FontFamily::Strong, {15});
        cc.ctx.declare_font_glyphs(FontFamily::Proportional, 42, "✉");
        return std::make_unique<Drawing>();
    });
    h.frames(3);
    // Three frames asked for three sizes each, yet the count stays at 1.
    EXPECT_EQ(h.context().font_atlas_builds(), 1);
    EXPECT_EQ(h.program_as<Drawing>().got, (std::vector<float>{20, 15, 42}));
    // The symbol size holds the symbol and the replacement character only.
    ImFont* big = h.context().font(FontFamily::Proportional, 42);
    EXPECT_NE(big->FindGlyphNoFallback(ImWchar(U'✉')), nullptr);
    EXPECT_NE(big->FindGlyphNoFallback(ImWchar(0xFFFD)), nullptr);
    EXPECT_EQ(big->FindGlyphNoFallback('A'), nullptr);
    // The bound leaves room for a few glyphs beyond the two checked above but rules out a whole
    // alphabet.
    EXPECT_LT(big->Glyphs.Size, 5);
    // Declared: the monospace family was not baked; asking for it bakes it for the next frame.
    EXPECT_NE(h.context().font(FontFamily::Monospace)->FontSize, 0.0f);
    h.frame();
    EXPECT_EQ(h.context().font_atlas_builds(), 2);
}

// The font bytes are the program's static data: the atlas refers to them, it never copies them.
TEST_F(FontsTest, TheAtlasRefersToTheProgramsFontBytes) {
    const auto defs = FontDefinitions::defaults();
    // Addresses are compared, not contents: a copy with identical bytes would sit elsewhere and
    // fail. This relies on a second call to defaults() giving the same addresses the shell
    // received.
    std::set<const void*> ours;
    for (const auto& [key, data] : defs.font_data) ours.insert(data.bytes.data());
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // With no entries the loop below would pass without checking anything.
    ASSERT_GT(atlas.ConfigData.Size, 0);
    for (const ImFontConfig& cfg : atlas.ConfigData) {
        EXPECT_TRUE(ours.contains(cfg.FontData)) << cfg.Name;
        EXPECT_FALSE(cfg.FontDataOwnedByAtlas) << cfg.Name;
    }
}
