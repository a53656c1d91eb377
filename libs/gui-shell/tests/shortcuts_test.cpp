// The shortcut table: every matching row runs, in table order, and what a row takes is consumed.
#include "vantrel/gui_harness.hpp"
#include "vantrel/shortcuts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace vantrel::gui;

namespace {

// Feeds prepared key presses through take_shortcuts against a small table, then checks the actions
// it returns and the presses it leaves behind. Program injects one frame of events in
// raw_input_hook, and its logic step takes the shortcuts before it notes what is left. The test
// compares both lists case by case, with a fresh harness for each, so nothing carries over between
// cases.
enum class Act { SaveAs, Save, NewTab, TimeDate, Bigger, Smaller };

constexpr Modifiers ctrl = Modifiers::control();
constexpr Modifiers ctrl_shift = Modifiers::ctrl_shift();

// Row order matters because a row still matches when extra modifiers are held: with the plain Ctrl
// row for S first, Ctrl+Shift+S would run Save and leave nothing for SaveAs. The fourth field
// names modifiers that must not be held. The fifth marks a row as the alternative to the one
// before it, skipped once that row has taken a press.
constexpr std::array<Shortcut<Act>, 7> table{{
    {Key::S, ctrl_shift, Act::SaveAs},
    {Key::S, ctrl, Act::Save},
    {Key::N, ctrl, Act::NewTab},
    {Key::F5, {}, Act::TimeDate, ctrl},
    {Key::KpAdd, ctrl, Act::Bigger},
    {Key::Equal, ctrl, Act::Bigger, {}, true},
    {Key::Minus, ctrl, Act::Smaller},
}};

// Puts a whole frame's key presses in at once, as a fast typist or a busy machine delivers them.
struct Program : vantrel::gui::Program {
    std::vector<InputEvent> next_frame;
    std::vector<Act> taken;
    std::vector<Key> left; // presses still there after the shortcuts

    // The list is cleared after copying, so the presses arrive in a single frame and do not repeat
    // in the next.
    void raw_input_hook(Context&, RawInput& raw) override {
        raw.events.insert(raw.events.end(), next_frame.begin(), next_frame.end());
        next_frame.clear();
    }
    void logic(Context& ctx) override {
        auto acts = take_shortcuts(ctx, std::span<const Shortcut<Act>>(table));
        taken.insert(taken.end(), acts.begin(), acts.end());
        for (const auto& ev : ctx.input_events())
            if (ev.kind == InputEvent::Kind::Key && ev.down) left.push_back(ev.key);
    }
    void ui(Context&) override {}
};

// The event's kind stays at its default, which logic() has to see as Key for the press to reach
// the left list.
InputEvent press(Key key, Modifiers mods = {}) {
    InputEvent ev;
    ev.key = key;
    ev.down = true;
    ev.ctrl = mods.ctrl;
    ev.shift = mods.shift;
    ev.alt = mods.alt;
    ev.super = mods.super;
    return ev;
}

TEST(Shortcuts, EveryMatchingRowRunsInTableOrder) {
    struct Case {
        const char* name;
        std::vector<InputEvent> frame;
        std::vector<Act> taken;
        std::vector<Key> left;
    };
    const Modifiers ctrl_alt{.ctrl = true, .alt = true};
    const Case cases[] = {
        {"one shortcut", {press(Key::N, ctrl)}, {Act::NewTab}, {}},
        {"two shortcuts in one frame", {press(Key::N, ctrl), press(Key::S, ctrl)}, {Act::Save, Act::NewTab}, {}},
        {"Ctrl+Shift+S takes the press before Ctrl+S", {press(Key::S, ctrl_shift)}, {Act::SaveAs}, {}},
        {"both kinds of save", {press(Key::S, ctrl), press(Key::S, ctrl_shift)}, {Act::SaveAs, Act::Save}, {}},
        {"extra modifiers still match", {press(Key::N, ctrl_alt)}, {Act::NewTab}, {}},
        {"a row pressed twice runs once and takes both", {press(Key::N, ctrl), press(Key::N, ctrl)}, {Act::NewTab}, {}},
        {"without its modifier nothing runs", {press(Key::N)}, {}, {Key::N}},
        {"F5 alone", {press(Key::F5)}, {Act::TimeDate}, {}},
        {"F5 with Ctrl is not the shortcut", {press(Key::F5, ctrl)}, {}, {Key::F5}},
        {"Ctrl+F5 then F5: only the plain one", {press(Key::F5, ctrl), press(Key::F5)}, {Act::TimeDate}, {Key::F5}},
        {"the alternative key", {press(Key::Equal, ctrl)}, {Act::Bigger}, {}},
        {"the alternative is not tested after its row took a press",
         {press(Key::KpAdd, ctrl), press(Key::Equal, ctrl)}, {Act::Bigger}, {Key::Equal}},
        {"rows after an alternative still run", {press(Key::Equal, ctrl), press(Key::Minus, ctrl)},
         {Act::Bigger, Act::Smaller}, {}},
        {"other keys stay for the widgets", {press(Key::A), press(Key::N, ctrl), press(Key::B)}, {Act::NewTab},
         {Key::A, Key::B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<Program>();
        // The raw pointer outlives the move below: ownership passes to the harness, but the object
        // stays where it is.
        Program* program = owned.get();
        Harness harness(std::move(owned));
        harness.frames(2);
        // The two warm-up frames also ran logic(), so both lists are emptied before the case's own
        // frame.
        program->taken.clear();
        program->left.clear();
        program->next_frame = c.frame;
        harness.frame();
        EXPECT_EQ(program->taken, c.taken);
        EXPECT_EQ(program->left, c.left);
    }
}

} // namespace
