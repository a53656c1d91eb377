/*
 * Checks how window options are built from a viewport description and a choice of graphics
 * backends. One shared description feeds both backend tests: the first passes the backend set
 * directly, the second lets an environment variable steer it. The last test decodes the icon by
 * itself, with good and bad PNG data.
 */
#include "vantrel/window_options.hpp"

#include <gtest/gtest.h>
#include "vantrel/test/scoped_env.hpp"

#include <cstdlib>

#include "vantrel/icons.hpp"

namespace vantrel {
namespace {

using gui::Backend;

gui::ViewportBuilder description() {
    gui::ViewportBuilder v;
    v.title = "VantrelMail";
    v.app_id = "in.halvorn.vantrelsuites.mail";
    v.inner_size = std::array<float, 2>{1200, 800};
    v.min_inner_size = std::array<float, 2>{800, 500};
    v.icon = icon_from_png(window_icon_png(Module::Mail));
    return v;
}

TEST(WindowOptions, KeepsTheDescriptionAndSetsFxc) {
    // The last row pins the defaults: a BackendSet with neither flag given must yield no backends.
    const std::vector<std::pair<BackendSet, std::set<Backend>>> cases = {
        {{.dx12 = true, .gl = false}, {Backend::Dx12}},
        {{.dx12 = false, .gl = true}, {Backend::Gl}},
        {{.dx12 = true, .gl = true}, {Backend::Dx12, Backend::Gl}},
        {{}, {}},
    };
    for (const auto& [set, want] : cases) {
        gui::NativeOptions o = native_options_with(description(), set);
        EXPECT_EQ(o.backends, want);
        EXPECT_EQ(o.dx12_shader_compiler, gui::Dx12ShaderCompiler::Fxc);
        EXPECT_EQ(o.viewport.title, "VantrelMail");
        EXPECT_EQ(o.viewport.app_id, "in.halvorn.vantrelsuites.mail");
        EXPECT_EQ(o.viewport.inner_size, (std::array<float, 2>{1200, 800}));
        EXPECT_EQ(o.viewport.min_inner_size, (std::array<float, 2>{800, 500}));
        // ASSERT leaves the test here if there is no icon, so the dereferences below never touch
        // an empty value.
        ASSERT_TRUE(o.viewport.icon);
        EXPECT_EQ(o.viewport.icon->width, 256u);
        EXPECT_EQ(o.viewport.icon->rgba.size(), 256u * 256u * 4u);
    }
}

TEST(WindowOptions, OverrideVariableOrNoAdapterHere) {
    // An unknown name such as "vulkan" must give an empty set, not the result of the unset case.
    const std::vector<std::pair<const char*, std::set<Backend>>> cases = {
        {nullptr, {Backend::Gl}}, // no Direct3D 12 adapter on this platform
        {"dx12", {Backend::Dx12}},
        {"gl,dx12", {Backend::Dx12, Backend::Gl}},
        {"vulkan", {}},
    };
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value ? value : "(unset)");
        // Must be constructed before native_options is called, and lives for one iteration only.
        const vantrel::test::ScopedEnv override(backend_override_variable, value);
        EXPECT_EQ(native_options(description()).backends, want);
    }
}

TEST(WindowOptions, IconFromPng) {
    auto png = window_icon_png(std::nullopt);
    auto icon = icon_from_png(png);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    // Four bytes per pixel, alpha last: row 128, column 2 gives (32768 + 2) * 4 + 3 = 131083.
    EXPECT_EQ(icon->rgba[(128 * 256 + 2) * 4 + 3], 0) << "the corner outside the rounded square is transparent";
    EXPECT_EQ(icon->rgba[(128 * 256 + 20) * 4 + 3], 255);
    // Truncated or empty data must yield no icon.
    EXPECT_FALSE(icon_from_png(png.first(png.size() / 2)));
    EXPECT_FALSE(icon_from_png({}));
}

} // namespace
} // namespace vantrel
