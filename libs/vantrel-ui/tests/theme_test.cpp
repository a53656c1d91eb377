/*
 * Checks the path from the brand's accent text to the toolkit's style. parse_accent and fade give
 * the colours, light_theme_values gathers them with sizes into plain values, and write_style puts
 * those into an ImGuiStyle. The context tests then check that each ImGui context holds a
 * preference and a separate style per theme, and that applying a theme changes the drawn style
 * when that theme is the preferred one. Calls such as ImGui::GetStyle read the current context, so
 * these tests rely on the context they create becoming current. The last test drives the accent
 * button frame by frame with a simulated mouse.
 */
#include "vantrel/theme.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>

namespace vantrel {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

TEST(Accent, ParsesPairsOrFallsBack) {
    const Rgb fallback{79, 70, 229};
    // Accepted text is exactly seven bytes: # and three pairs of hex digits in either case. A pair
    // may also be a plus and one digit, so "#+F0A0B" gives 15, 10, 11, but a plus in second place,
    // a minus or a space is refused. The two accented entries are seven bytes long too, so the
    // length alone does not reject them. Their literals are split because a hex escape would
    // otherwise swallow the digits after it.
    const std::vector<std::pair<std::string, Rgb>> cases = {
        {"#1F6FEB", {31, 111, 235}},
        {"#1f6feb", {31, 111, 235}},
        {"#000000", {0, 0, 0}},
        {"#FFFFFF", {255, 255, 255}},
        {"#+1+2+3", {1, 2, 3}},
        {"#+F0A0B", {15, 10, 11}},
        {"#1+2345", fallback},
        {"#1F6FE", fallback},
        {"1F6FEBX", fallback},
        {"#1F6FEG", fallback},
        {"#1F6FEB0", fallback},
        {"", fallback},
        {"#-1-2-3", fallback},
        {"#++1234", fallback},
        {" #1F6FE", fallback},
        {"#1F 6FE", fallback},
        {"#1\xC3\xA9" "234", fallback}, // a two-byte character over the boundary at byte 3
        {"#123\xC3\xA9" "4", fallback}, // ... and at byte 5
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_accent(text), want);
    }
    // This differs from the fallback colour, so the brand's accent text did parse.
    EXPECT_EQ(accent_color(), (Rgb{31, 111, 235})) << "the brand's accent";
}

TEST(Accent, FadeRoundsInSinglePrecision) {
    struct Case {
        Color32 in;
        float f;
        Color32 want;
    };
    // Alpha is scaled along with the colour: 255 x 0.25 = 63.75 gives 64, and 31 x 0.25 = 7.75
    // gives 8. Factors above 1 or below 0 must end at 255 or 0 and not wrap around.
    const std::vector<Case> cases = {
        {{31, 111, 235, 255}, 0.7f, {22, 78, 165, 179}}, // 235 x 0.7 is 164.4999... in double precision
        {{31, 111, 235, 255}, 0.25f, {8, 28, 59, 64}},
        {{79, 70, 229, 255}, 0.7f, {55, 49, 160, 179}},
        {{79, 70, 229, 255}, 0.25f, {20, 18, 57, 64}},
        {{255, 255, 255, 255}, 2.0f, {255, 255, 255, 255}},
        {{10, 20, 30, 40}, -1.0f, {0, 0, 0, 0}},
        {{10, 20, 30, 40}, 1.0f, {10, 20, 30, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        Color32 got = fade(c.in, c.f);
        EXPECT_EQ((Rgb{got.r, got.g, got.b}), (Rgb{c.want.r, c.want.g, c.want.b}));
        EXPECT_EQ(got.a, c.want.a);
    }
}

TEST(Theme, LightValuesWithTheBrandAccent) {
    const ThemeValues v = light_theme_values(opaque(accent_color()));
    const Color32 border{0xDF, 0xE4, 0xEA, 255};
    EXPECT_EQ(v.text, (Color32{0x1F, 0x29, 0x37, 255}));
    EXPECT_EQ(v.noninteractive_bg_stroke, (Stroke{1.0f, border}));
    EXPECT_EQ(v.noninteractive_fg_color, (Color32{0x1F, 0x29, 0x37, 255}));
    EXPECT_EQ(v.inactive_bg_fill, (Color32{0xEE, 0xF1, 0xF5, 255}));
    EXPECT_EQ(v.inactive_weak_bg_fill, (Color32{0xEE, 0xF1, 0xF5, 255}));
    // The accent faded by 0.7, the same numbers as in the fade test. The selection fill below is
    // the accent faded by 0.25.
    EXPECT_EQ(v.hovered_bg_stroke, (Stroke{1.0f, {22, 78, 165, 179}}));
    EXPECT_EQ(v.hovered_weak_bg_fill, (Color32{0xE4, 0xEC, 0xF7, 255}));
    EXPECT_EQ(v.active_weak_bg_fill, (Color32{0xD6, 0xE4, 0xF8, 255}));
    EXPECT_EQ(v.selection_stroke, (Stroke{1.0f, {31, 111, 235, 255}}));
    EXPECT_EQ(v.selection_bg_fill, (Color32{8, 28, 59, 64}));
    EXPECT_EQ(v.hyperlink, (Color32{31, 111, 235, 255}));
    for (Color32 white : {v.faint_bg, v.extreme_bg, v.window_fill}) EXPECT_EQ(white, (Color32{255, 255, 255, 255}));
    EXPECT_EQ(v.window_stroke, (Stroke{1.0f, border}));
    EXPECT_EQ(v.window_rounding, 10.0f);
    EXPECT_EQ(v.menu_rounding, 8.0f);
    EXPECT_EQ(v.panel_fill, (Color32{0xF5, 0xF7, 0xFA, 255}));
    EXPECT_EQ(v.button_padding, (std::array<float, 2>{10.0f, 5.0f}));
}

// Adding 0.5 before the cut rounds to the nearest byte. Without it a channel stored as n / 255
// could come back as n - 1.
std::array<int, 4> bytes_of(const ImVec4& c) {
    return {static_cast<int>(c.x * 255 + 0.5f), static_cast<int>(c.y * 255 + 0.5f), static_cast<int>(c.z * 255 + 0.5f),
            static_cast<int>(c.w * 255 + 0.5f)};
}

TEST(Theme, StyleFieldsOfTheToolkit) {
    ImGuiStyle style = default_style(ThemeKind::Light);
    // Kept so that the fields the theme must leave alone can be compared after the write.
    const ImGuiStyle before = style;
    write_style(style, light_theme_values(opaque(accent_color())));
    // Straight-alpha colours of the toolkit: the faded accent is the accent at 70% / 25% opacity.
    const std::vector<std::pair<ImGuiCol, std::array<int, 4>>> colours = {
        {ImGuiCol_Text, {0x1F, 0x29, 0x37, 255}},       {ImGuiCol_WindowBg, {255, 255, 255, 255}},
        {ImGuiCol_ChildBg, {0, 0, 0, 0}},               {ImGuiCol_MenuBarBg, {0xF5, 0xF7, 0xFA, 255}},
        {ImGuiCol_Border, {0xDF, 0xE4, 0xEA, 255}},     {ImGuiCol_Button, {0xEE, 0xF1, 0xF5, 255}},
        {ImGuiCol_ButtonHovered, {0xE4, 0xEC, 0xF7, 255}}, {ImGuiCol_ButtonActive, {0xD6, 0xE4, 0xF8, 255}},
        {ImGuiCol_FrameBg, {255, 255, 255, 255}},       {ImGuiCol_TextSelectedBg, {32, 112, 235, 64}},
        {ImGuiCol_Header, {32, 112, 235, 64}},          {ImGuiCol_SeparatorHovered, {31, 111, 235, 179}},
        {ImGuiCol_CheckMark, {31, 111, 235, 255}},
    };
    for (const auto& [index, want] : colours) {
        SCOPED_TRACE(ImGui::GetStyleColorName(index));
        EXPECT_EQ(bytes_of(style.Colors[index]), want);
    }
    EXPECT_EQ(style.WindowRounding, 10.0f);
    EXPECT_EQ(style.PopupRounding, 8.0f);
    EXPECT_EQ(style.FramePadding.x, 10.0f);
    EXPECT_EQ(style.FramePadding.y, 5.0f);
    EXPECT_EQ(style.WindowBorderSize, 1.0f);
    // Left as the toolkit has them: the widgets' own corner radii, the slider grabs and the hovered
    // and pressed fills of check boxes.
    EXPECT_EQ(style.FrameRounding, before.FrameRounding);
    EXPECT_EQ(style.GrabRounding, before.GrabRounding);
    for (ImGuiCol kept : {ImGuiCol_SliderGrab, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}) {
        SCOPED_TRACE(ImGui::GetStyleColorName(kept));
        EXPECT_EQ(bytes_of(style.Colors[kept]), bytes_of(before.Colors[kept]));
    }
}

// Colours and the sizes the theme writes (a byte compare of the whole style would read padding).
bool same_style(const ImGuiStyle& a, const ImGuiStyle& b) {
    auto v2 = [](ImVec2 x, ImVec2 y) { return x.x == y.x && x.y == y.y; };
    // The colour table is an array of floats with no gaps, so its bytes can be compared. A size
    // that write_style starts to set must be added to this list, or the tests will not notice it.
    return std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0 && a.WindowRounding == b.WindowRounding &&
           a.WindowBorderSize == b.WindowBorderSize && a.PopupRounding == b.PopupRounding &&
           a.PopupBorderSize == b.PopupBorderSize && a.ChildBorderSize == b.ChildBorderSize &&
           a.FrameRounding == b.FrameRounding && a.FrameBorderSize == b.FrameBorderSize &&
           v2(a.FramePadding, b.FramePadding) && v2(a.WindowPadding, b.WindowPadding);
}

// Gives each test a fresh context. CreateContext makes it current when no other is, and
// DestroyContext clears it again, so a test must not leave a context of its own behind.
class ThemeContext : public ::testing::Test {
protected:
    void SetUp() override { ctx_ = ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(ctx_); }
    ImGuiContext* ctx_ = nullptr;
};

TEST_F(ThemeContext, LightOnlyAndDarkKeepsItsDefault) {
    // The preference is set first because a new context prefers dark, and the light style would
    // otherwise not be the one drawn.
    set_theme_preference(ctx_, ThemeKind::Light);
    EXPECT_EQ(theme_preference(ctx_), ThemeKind::Light);
    EXPECT_TRUE(same_style(ImGui::GetStyle(), default_style(ThemeKind::Light)));

    apply_theme(ctx_, ThemeKind::Light, opaque(accent_color()));
    ImGuiStyle want = default_style(ThemeKind::Light);
    write_style(want, light_theme_values(opaque(accent_color())));
    EXPECT_TRUE(same_style(ImGui::GetStyle(), want)) << "the context draws with the written light style";
    EXPECT_TRUE(same_style(theme_style(ctx_, ThemeKind::Light), want));
    // Applying the light theme must not leak into the stored dark style.
    EXPECT_TRUE(same_style(theme_style(ctx_, ThemeKind::Dark), default_style(ThemeKind::Dark)));

    // Switching to dark and back shows that the written light style is stored per theme and not
    // rebuilt from the defaults.
    set_theme_preference(ctx_, ThemeKind::Dark);
    EXPECT_TRUE(same_style(ImGui::GetStyle(), default_style(ThemeKind::Dark)));
    set_theme_preference(ctx_, ThemeKind::Light);
    EXPECT_TRUE(same_style(ImGui::GetStyle(), want));
}

TEST_F(ThemeContext, ThemeOfAnotherPreferenceIsKeptAside) {
    set_theme_preference(ctx_, ThemeKind::Dark);
    apply_theme(ctx_, ThemeKind::Light, opaque(accent_color()));
    EXPECT_TRUE(same_style(ImGui::GetStyle(), default_style(ThemeKind::Dark)));
    // The light style has taken the change although the context goes on drawing the dark one.
    EXPECT_FALSE(same_style(theme_style(ctx_, ThemeKind::Light), default_style(ThemeKind::Light)));
}

TEST(ThemeContexts, NewContextStartsFromDefaults) {
    ImGuiContext* first = ImGui::CreateContext();
    set_theme_preference(first, ThemeKind::Light);
    apply_theme(first, ThemeKind::Light, opaque(accent_color()));
    ImGui::DestroyContext(first);
    // The allocator may give the second context the address of the first, so anything remembered
    // by context pointer has to be gone by now.
    ImGuiContext* second = ImGui::CreateContext();
    EXPECT_EQ(theme_preference(second), ThemeKind::Dark);
    EXPECT_TRUE(same_style(theme_style(second, ThemeKind::Light), default_style(ThemeKind::Light)));
    ImGui::DestroyContext(second);
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

// One frame of a bare toolkit context with the accent button in a window.
ButtonResponse button_frame(ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    // NewFrame needs a display size and a positive time step, which a platform backend would
    // normally supply.
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    // NoMove keeps a press inside the window from dragging it. With the window at the origin and
    // the cursor set to 20, 20, the button's place is known to the caller.
    ImGui::Begin("accent", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
    ImGui::SetCursorPos(ImVec2(20, 20));
    ButtonResponse r = accent_button("Send");
    ImGui::End();
    // Ends the frame without Render, as no draw data is used.
    ImGui::EndFrame();
    return r;
}

TEST_F(ThemeContext, AccentButtonClicksAndRestoresTheStyle) {
    // Keeps the toolkit from writing its settings file into the working folder.
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Fetching the pixels builds the font atlas, which NewFrame requires; the pixels themselves
    // are not used.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const ImGuiStyle before = ImGui::GetStyle();

    // The toolkit finds the hovered window from the layout of the frame before, so this first
    // frame just sets the window up and its result is dropped.
    button_frame(ImVec2(390, 290), false);
    EXPECT_FALSE(button_frame(ImVec2(390, 290), false).hovered);
    // The point 30, 28 lies within the button that starts at 20, 20.
    ButtonResponse hover = button_frame(ImVec2(30, 28), false);
    EXPECT_TRUE(hover.hovered);
    EXPECT_FALSE(hover.clicked);
    EXPECT_TRUE(button_frame(ImVec2(30, 28), true).active);
    // The click is reported on release, after a press over the button in the frame before. The
    // response converts to true in that frame.
    ButtonResponse release = button_frame(ImVec2(30, 28), false);
    EXPECT_TRUE(release.clicked);
    EXPECT_TRUE(static_cast<bool>(release));
    EXPECT_TRUE(same_style(ImGui::GetStyle(), before)) << "colours and rounding pushed for the button are popped";
}

} // namespace
} // namespace vantrel
