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
        harness->frames(3);
    }
    mail::MailApp& app() { return harness->program_as<mail::MailProgram>().state(); }
    bool shown(std::string_view label) const { return harness->find(label) != nullptr; }
    bool shown_starting(std::string_view prefix) const { return first_starting(prefix) != nullptr; }
    const gui::RecordedItem* first_starting(std::string_view prefix) const {
        auto it = std::find_if(harness->items().begin(), harness->items().end(),
                               [&](const auto& item) { return item.label.starts_with(prefix); });
        return it == harness->items().end() ? nullptr : &*it;
    }
};

} // namespace vantrel::test
