#pragma once
// The whole mail window in the shell's headless harness, over a fixture's real store and fake
// workers. Header only: only the window tests link the harness.
#include "app/mail_program.hpp"
#include "support/mail_app_fixture.hpp"

#include "vantrel/gui_harness.hpp"

#include <gtest/gtest.h>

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
    // Replaces a text field's whole text by typing.
    void type_into(std::string_view field, std::string_view text) {
        ASSERT_TRUE(harness->click(field)) << field;
        harness->press_key(gui::Key::A, gui::Modifiers::control());
        harness->type_text(text);
    }
};

} // namespace vantrel::test
