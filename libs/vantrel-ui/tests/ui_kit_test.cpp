// The drawing kit in a headless window: colour conversion, panels, strong text, text fields and
// check boxes.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "vantrel/gui_harness.hpp"
#include "vantrel/suite_window.hpp"
#include "vantrel/ui_kit.hpp"
#include "vantrel/utf8.hpp"

#include <functional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(UiKit, ColoursBecomeTheToolkitsStraightAlpha) {
    struct Case {
        const char* name;
        Color32 in;
        ImU32 want;
    };
    // The input is premultiplied and the result is not, so each channel is multiplied by 255 and
    // divided by alpha: 200 x 255 / 100 = 510 is held at 255, and 10 x 255 / 100 = 25.5 rounds to
    // 26. Transparent has no alpha to divide by and must give 0. Opaque colours pass through
    // unchanged.
    const Case cases[] = {
        {"muted", ui::colors::muted, IM_COL32(0x5B, 0x67, 0x78, 255)},
        {"error", ui::colors::error, IM_COL32(0xB9, 0x1C, 0x1C, 255)},
        {"success", ui::colors::success, IM_COL32(0x04, 0x78, 0x57, 255)},
        {"warning", ui::colors::warning, IM_COL32(0xB4, 0x53, 0x09, 255)},
        {"border", ui::colors::border, IM_COL32(0xDF, 0xE4, 0xEA, 255)},
        {"panel", ui::colors::panel, IM_COL32(0xF5, 0xF7, 0xFA, 255)},
        {"white", ui::colors::white, IM_COL32(255, 255, 255, 255)},
        // Premultiplied: the brand accent faded by 0.7 and by 0.25 is the accent at that opacity.
        {"hover outline", {22, 78, 165, 179}, IM_COL32(31, 111, 235, 179)},
        {"selection fill", {8, 28, 59, 64}, IM_COL32(32, 112, 235, 64)},
        {"transparent", ui::colors::transparent, 0},
        {"over-bright is limited", {200, 10, 10, 100}, IM_COL32(255, 26, 26, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::to_u32(c.in), c.want);
        const ImVec4 v = ui::to_vec4(c.in);
        // The float form, packed by the toolkit itself, must land on the same bytes as the direct
        // conversion.
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(v), c.want);
    }
    // Here the colour is kept as it is and the alpha alone is replaced.
    EXPECT_EQ(ui::translucent(ui::colors::text, 128), IM_COL32(0x1F, 0x29, 0x37, 128));
}

// An app whose UI step is a function of the test.
class Drawn : public gui::Program {
public:
    // The function is called again for each frame, so whatever it writes outside itself must allow
    // for repeats.
    explicit Drawn(std::function<void(gui::Context&)> draw) : draw_(std::move(draw)) {}
    void ui(gui::Context& ctx) override { draw_(ctx); }

private:
    std::function<void(gui::Context&)> draw_;
};

// Runs the suite's set-up, then creates a program around the drawing function. The function is
// held by value, but the tests' lambdas capture locals by reference, so those locals are declared
// before the harness and outlive it.
gui::ProgramCreator suite(std::function<void(gui::Context&)> draw) {
    return [draw](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
        set_up_window(cc.ctx);
        return std::make_unique<Drawn>(draw);
    };
}

// Searches the current toolkit context and gives null if no window of that name has been drawn
// there.
ImGuiWindow* window_named(const char* name) { return ImGui::FindWindowByName(name); }

TEST(UiKit, PanelsArePlacedFilledAndOutlinedAsAsked) {
    gui::Harness h(suite([](gui::Context&) {
        if (ui::begin_panel("top", ImVec2(0, 0), ImVec2(300, 40), {.padding = ImVec2(12, 8), .outline = true}))
            ui::text("in the top panel");
        // end_panel is called whatever begin_panel returned, as with the toolkit's own Begin and
        // End.
        ui::end_panel();
        // No fill at all, as opposed to a fill in some colour: the window must then carry the
        // NoBackground flag.
        if (ui::begin_panel("clear", ImVec2(0, 40), ImVec2(300, 200), {.fill = std::nullopt})) {
            ImGui::BeginChild("##scroll", ImVec2(0, 100));
            ui::text("in a scroll area");
            ImGui::EndChild();
        }
        ui::end_panel();
        if (ui::begin_panel("page", ImVec2(0, 240), ImVec2(300, 200),
                            {.fill = ui::colors::panel, .scroll_bar = true, .wheel = true}))
            ui::text("in the page");
        ui::end_panel();
    }));
    // The windows belong to the toolkit, so their fields can still be read after the frames are
    // done.
    h.frames(2);
    ImGuiWindow* top = window_named("top");
    ImGuiWindow* clear = window_named("clear");
    ImGuiWindow* page = window_named("page");
    ASSERT_TRUE(top && clear && page);
    EXPECT_EQ(top->Pos.x, 0.0f);
    EXPECT_EQ(top->Size.x, 300.0f);
    EXPECT_EQ(top->Size.y, 40.0f);
    EXPECT_EQ(top->WindowPadding.x, 12.0f);
    EXPECT_EQ(top->WindowBorderSize, 1.0f);
    EXPECT_EQ(clear->WindowBorderSize, 0.0f);
    EXPECT_TRUE(clear->Flags & ImGuiWindowFlags_NoBackground);
    EXPECT_FALSE(top->Flags & ImGuiWindowFlags_NoBackground);
    // Panels neither scroll nor react to the wheel unless asked to; the page panel above turns
    // both on.
    for (ImGuiWindow* fixed : {top, clear}) {
        EXPECT_TRUE(fixed->Flags & ImGuiWindowFlags_NoScrollbar);
        EXPECT_TRUE(fixed->Flags & ImGuiWindowFlags_NoScrollWithMouse);
    }
    EXPECT_FALSE(page->Flags & ImGuiWindowFlags_NoScrollbar);
    EXPECT_FALSE(page->Flags & ImGuiWindowFlags_NoScrollWithMouse);
    EXPECT_TRUE(page->Flags & ImGuiWindowFlags_NoMove);
    // A scroll area has no fill of its own: it shows its panel.
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_ChildBg].w, 0.0f);
    EXPECT_NE(h.find("in a scroll area"), nullptr);
    EXPECT_NE(h.find("in the page"), nullptr);
}

TEST(UiKit, StrongTextIsTheBoldFaceAtTheCurrentSize) {
    // Filled in by the drawing function and read after the last frame.
    ImFont* regular = nullptr;
    ImFont* strong = nullptr;
    ImFont* strong_16 = nullptr;
    ImFont* drawn_with = nullptr;
    gui::Harness h(suite([&](gui::Context& ctx) {
        ImGui::Begin("w");
        regular = ImGui::GetFont();
        strong = ui::strong_font();
        strong_16 = ui::strong_font(16);
        // The push is matched by a pop in the same frame, so the texts below start from the
        // regular font again.
        ImGui::PushFont(ui::strong_font());
        drawn_with = ImGui::GetFont();
        ImGui::PopFont();
        ui::strong_text("Go to line");
        ui::strong_text_wrapped("Save changes to this document before closing?");
        ctx.request_repaint();
        ImGui::End();
    }));
    h.frames(3);
    ASSERT_TRUE(regular && strong && strong_16);
    EXPECT_NE(strong, regular);
    EXPECT_EQ(drawn_with, strong);
    EXPECT_FLOAT_EQ(strong->FontSize, regular->FontSize);
    EXPECT_FLOAT_EQ(strong_16->FontSize, 16.0f);
    // The bold face is wider than the regular one.
    EXPECT_GT(strong->CalcTextSizeA(strong->FontSize, FLT_MAX, 0, "Wide words").x,
              regular->CalcTextSizeA(regular->FontSize, FLT_MAX, 0, "Wide words").x);
    EXPECT_NE(h.find("Go to line"), nullptr);
    EXPECT_NE(h.find("Save changes to this document before closing?"), nullptr);
}

TEST(UiKit, ElidedTextEndsInAnEllipsisWithinTheWidth) {
    struct Case {
        const char* name;
        std::string text;
        float width; // in widths of the whole text; negative: in points
        bool cut;
    };
    // A width of 0.5 means half of what the text measures in the current font, so the cases do not
    // depend on the font's metrics. The third text mixes one-, two- and three-byte characters, so
    // that a cut by bytes would be likely to split one.
    const Case cases[] = {
        {"fits", "Starting VantrelNotes", 1.0f, false},
        {"half", "Opening a-rather-long-file-name.txt in VantrelNotes", 0.5f, true},
        {"multi-byte characters stay whole", "\xC3\xA9t\xC3\xA9 \xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 caf\xC3\xA9", 0.6f, true},
        {"no room even for the ellipsis", "Anything", -2.0f, true},
    };
    struct Got {
        std::string shown;
        float shown_width, max_width;
    };
    std::vector<Got> got;
    gui::Harness h(suite([&](gui::Context&) {
        ImGui::Begin("w");
        // The function runs once per frame. Without the clear, two frames would leave twice as
        // many results as cases.
        got.clear();
        for (const auto& c : cases) {
            const float full = ImGui::CalcTextSize(c.text.c_str()).x;
            // A negative entry is an absolute width: -2 becomes 2 points, too narrow for the
            // ellipsis.
            const float width = c.width < 0 ? -c.width : full * c.width;
            const std::string shown = ui::elided(c.text, width);
            got.push_back({shown, ImGui::CalcTextSize(shown.c_str()).x, width});
        }
        ImGui::End();
    }));
    h.frames(2);
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto& [shown, shown_width, max_width] = got[i];
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        // When even the ellipsis does not fit, the result is empty and not an overlong ellipsis.
        if (c.width < 0) {
            EXPECT_EQ(shown, "");
            continue;
        }
        ASSERT_TRUE(shown.ends_with("\xE2\x80\xA6"));
        // The ellipsis U+2026 takes three bytes in UTF-8. What remains must be an unbroken start
        // of the original text.
        const std::string kept = shown.substr(0, shown.size() - 3);
        EXPECT_TRUE(c.text.starts_with(kept));
        EXPECT_FALSE(kept.empty());
        EXPECT_TRUE(utf8::is_valid(kept)) << "no character is split";
        // The small allowance covers rounding in the summed glyph widths.
        EXPECT_LE(shown_width, max_width + 0.01f);
    }
}

TEST(UiKit, StrongFontOutsideAFrameIsTheCurrentFont) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().Fonts->Build();
    // No frame has begun and the suite's set-up has not run, so there is no bold face to choose
    // and strong_font must return just what GetFont does.
    EXPECT_EQ(ui::strong_font(), ImGui::GetFont());
    ImGui::DestroyContext(ctx);
}

TEST(UiKit, TextFieldEditsAStringAndCheckBoxToggles) {
    std::string text = "ab";
    bool keep = false;
    ImU32 field_fill = 0;
    gui::Harness h(suite([&](gui::Context&) {
        // A fixed place and size keep the widgets inside the window, where the simulated clicks
        // can reach them.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("w");
        field_fill = ImGui::GetColorU32(ImGuiCol_FrameBg);
        ui::text_field("##name", text, 200, "Name");
        ui::checkbox("Keep on top", &keep);
        ImGui::End();
    }));
    ASSERT_TRUE(h.click("##name"));
    // The click may put the caret anywhere in "ab"; End moves it behind the b, so the typed text
    // is appended.
    h.press_key(gui::Key::End);
    // The arrow takes three bytes and the emoji four, so the string has to grow by more bytes than
    // characters typed.
    h.type_text("c → 😀");
    // One more frame runs before the string is read, so that input still waiting can reach it.
    h.frame();
    EXPECT_EQ(text, "abc → 😀");
    ASSERT_TRUE(h.click("Keep on top"));
    EXPECT_TRUE(keep);
    EXPECT_EQ(field_fill, IM_COL32_WHITE) << "text fields are white";
}

} // namespace
} // namespace vantrel
