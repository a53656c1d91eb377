/*
 * Checks that the suite and each module have their own icon, with the expected index, texture name
 * and size, and which of them have a window icon.
 */
#include "vantrel/icons.hpp"

#include <gtest/gtest.h>

#include "vantrel/png.hpp"

namespace vantrel {
namespace {

TEST(Icons, TableByModule) {
    struct Case {
        std::optional<Module> module;
        std::size_t index;
        const char* texture;
    };
    // No module stands for the suite itself at index 0, so a module's icon index is its place in
    // the module order plus one.
    const std::vector<Case> cases = {
        {std::nullopt, 0, "icon-vantrelsuites"},     {Module::Write, 1, "icon-vantreldocs"},
        {Module::Sheets, 2, "icon-vantrelsheet"},    {Module::Slides, 3, "icon-vantrelslides"},
        {Module::Pdf, 4, "icon-vantrelfile"},        {Module::Notepad, 5, "icon-vantrelnotes"},
        {Module::Sticky, 6, "icon-vantrelsticky"},   {Module::Mail, 7, "icon-vantrelmail"},
    };
    std::vector<std::span<const unsigned char>> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texture);
        EXPECT_EQ(icon_index(c.module), c.index);
        EXPECT_EQ(icon_texture_name(c.module), c.texture);
        auto png = module_icon_png(c.module);
        auto image = decode_png_rgba(png);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 128u);
        EXPECT_EQ(image->height, 128u);
        // Compares addresses, not pixels, so two modules that point to the same embedded bytes
        // would fail.
        for (auto other : seen) EXPECT_NE(other.data(), png.data()) << "each module has its own image";
        seen.push_back(png);
    }
}

TEST(Icons, WindowIconsOfThePrograms) {
    // The empty optional is the suite's own window; these icons are twice as wide and high as the
    // module icons above.
    for (std::optional<Module> m : {std::optional<Module>{}, std::optional{Module::Notepad},
                                    std::optional{Module::Sticky}, std::optional{Module::Mail}}) {
        SCOPED_TRACE(icon_name(m));
        auto image = decode_png_rgba(window_icon_png(m));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 256u);
        EXPECT_EQ(image->height, 256u);
    }
    // A module without a window icon gives an empty span and not some other image, so a caller has
    // to expect that.
    EXPECT_TRUE(window_icon_png(Module::Write).empty());
}

} // namespace
} // namespace vantrel
