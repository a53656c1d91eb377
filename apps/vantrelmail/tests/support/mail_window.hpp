#pragma once
// The whole mail window in the shell's headless harness, over a fixture's real store and fake
// workers. Header only: only the window tests link the harness.
#include "app/mail_program.hpp"
#include "support/mail_app_fixture.hpp"

#include "vantrel/gui_harness.hpp"
#include "vantrel/utf8.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace vantrel::test {

class MailWindow : public ::testing::Test {
protected:
    MailFixture f;
    std::unique_ptr<gui::Harness> harness;

    void start(ImVec2 display = {1280, 800}) {
        harness = std::make_unique<gui::Harness>(
            [this](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
                return mail::create_mail_program(cc.ctx, f.open_store(), f.secrets(), f.workers->starter());
            },
            display);
        started();
        harness->frames(3);
    }
    // Runs after the window's state exists and before its first frames: replace its seams here.
    virtual void started() {}

    mail::MailApp& app() { return harness->program_as<mail::MailProgram>().state(); }
    const gui::RecordedItem* item(std::string_view label) const { return harness->find(label); }
    bool shown(std::string_view label) const { return harness->find(label) != nullptr; }
    bool shown_starting(std::string_view prefix) const { return first_starting(prefix) != nullptr; }
    const gui::RecordedItem* first_starting(std::string_view prefix) const {
        auto it = std::find_if(harness->items().begin(), harness->items().end(),
                               [&](const auto& item) { return item.label.starts_with(prefix); });
        return it == harness->items().end() ? nullptr : &*it;
    }
    std::size_t count_starting(std::string_view prefix) const {
        return std::count_if(harness->items().begin(), harness->items().end(),
                             [&](const auto& i) { return i.label.starts_with(prefix); });
    }
    static ImVec2 center(const gui::RecordedItem& i) { return ImVec2((i.min_x + i.max_x) / 2, (i.min_y + i.max_y) / 2); }
    // Clicks the item of that label inside an open drop-down's menu.
    bool click_in_menu(std::string_view label) {
        for (const auto& i : harness->items()) {
            if (i.label != label || !i.window.starts_with("##Combo")) continue;
            harness->click_at(center(i));
            return true;
        }
        return false;
    }
    // Glyphs the last frame drew inside the rectangle in the window's own draw list (fills and
    // lines left out). A text drawn whole draws one for each of its characters but blanks.
    struct Glyphs {
        std::size_t count = 0;
        float left = 0, right = 0; // the span they cover
    };
    static std::size_t glyphs_drawn(std::string_view window, ImVec2 min, ImVec2 max) {
        return glyphs_in(window, min, max).count;
    }
    static Glyphs glyphs_in(std::string_view window, ImVec2 min, ImVec2 max) {
        const ImDrawData* data = ImGui::GetDrawData();
        if (!data) return {};
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        auto is_line = [&](ImVec2 uv) {
            for (const ImVec4& l : atlas->TexUvLines)
                if (uv.x >= std::min(l.x, l.z) && uv.x <= std::max(l.x, l.z) && uv.y >= std::min(l.y, l.w) &&
                    uv.y <= std::max(l.y, l.w))
                    return true;
            return false;
        };
        auto textured = [&](const ImDrawVert& v) {
            return !(v.uv.x == atlas->TexUvWhitePixel.x && v.uv.y == atlas->TexUvWhitePixel.y) && !is_line(v.uv);
        };
        Glyphs glyphs;
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            if (!list->_OwnerName || window != list->_OwnerName) continue;
            const auto& vtx = list->VtxBuffer;
            // A glyph is one textured quad: four vertices in a row; it counts where its centre is.
            for (int i = 0; i + 3 < vtx.Size;) {
                if (!(textured(vtx[i]) && textured(vtx[i + 1]) && textured(vtx[i + 2]) && textured(vtx[i + 3]))) {
                    ++i;
                    continue;
                }
                const float x = (vtx[i].pos.x + vtx[i + 2].pos.x) / 2, y = (vtx[i].pos.y + vtx[i + 2].pos.y) / 2;
                if (x >= min.x && x <= max.x && y >= min.y && y <= max.y) {
                    glyphs.left = glyphs.count == 0 ? vtx[i].pos.x : std::min(glyphs.left, vtx[i].pos.x);
                    glyphs.right = glyphs.count == 0 ? vtx[i + 2].pos.x : std::max(glyphs.right, vtx[i + 2].pos.x);
                    ++glyphs.count;
                }
                i += 4;
            }
        }
        return glyphs;
    }
    std::size_t glyphs_drawn(const gui::RecordedItem& item) const {
        return glyphs_drawn(item.window, ImVec2(item.min_x, item.min_y), ImVec2(item.max_x, item.max_y));
    }
    // The glyphs a text needs when drawn whole.
    static std::size_t glyphs_of(std::string_view text) {
        std::size_t n = 0;
        for (std::size_t at = 0; at < text.size(); at += utf8::length_at(text, at))
            if (text[at] != ' ') ++n;
        return n;
    }
    // Replaces a text field's whole text by typing.
    void type_into(std::string_view field, std::string_view text) {
        ASSERT_TRUE(harness->click(field)) << field;
        harness->press_key(gui::Key::A, gui::Modifiers::control());
        harness->type_text(text);
    }
};

} // namespace vantrel::test
