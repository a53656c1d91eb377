// The shell's frame steps driven headless: clicks, typing, the key queue, shortcuts taken from
// the toolkit, the close handshake, dropped files, clipboard, textures and repaint handles.
#include "vantrel/gui_harness.hpp"

#include <gtest/gtest.h>
#include <imgui_stdlib.h>

#include <array>
#include <functional>
#include <tuple>
#include <thread>

using namespace vantrel::gui;
using namespace std::chrono_literals;

namespace {

// A small program: a primary button, a text field, a shortcut, F5 counting, a close prompt.
struct TestProgram : Program {
    int clicks = 0;
    int saves = 0;
    int f5_presses = 0;
    int ui_f5 = 0; // as the toolkit's widgets see it
    int ui_saw_s = 0;
    bool dirty = true;
    bool prompt = false;
    bool exited = false;
    std::array<char, 256> subject{};
    std::vector<std::filesystem::path> messages; // .eml files taken by the raw-input hook
    std::vector<std::filesystem::path> seen_drops;
    std::string title = "Test";
    int opened = 0, context_menus = 0;
    float volume = 50;

    void raw_input_hook(Context&, RawInput& raw) override {
        std::erase_if(raw.dropped_files, [&](const std::filesystem::path& p) {
            if (p.extension() != ".eml") return false;
            messages.push_back(p);
            return true;
        });
    }
    void logic(Context& ctx) override {
        if (ctx.consume_key(Modifiers::control(), Key::S)) ++saves;
        if (ctx.key_pressed(Key::F5)) ++f5_presses;
        if (ctx.close_requested() && dirty) {
            ctx.cancel_close();
            prompt = true;
        }
        ctx.set_title(title);
    }
    void ui(Context& ctx) override {
        if (ImGui::IsKeyPressed(key_index(Key::S))) ++ui_saw_s;
        if (ImGui::IsKeyPressed(key_index(Key::F5), false)) ++ui_f5;
        for (auto& p : ctx.dropped_files()) seen_drops.push_back(p);
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 400});
        ImGui::Begin("Main");
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0x1F, 0x6F, 0xEB, 0xFF));
        if (ImGui::Button("Send##accent")) ++clicks;
        ImGui::PopStyleColor();
        ImGui::InputText("Subject", subject.data(), subject.size());
        ImGui::TextUnformatted("3 notes");
        record_text_item("3 notes");
        ImGui::Selectable("inbox.eml");
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++opened;
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ++context_menus;
        ImGui::SetNextItemWidth(200);
        ImGui::SliderFloat("Volume", &volume, 0, 100);
        if (prompt && ImGui::Button("Don't save")) {
            prompt = false;
            dirty = false;
            ctx.close();
        }
        ImGui::End();
    }
    void save(Storage& s) override { s.set_string("clicks", std::to_string(clicks)); }
    void on_exit() override { exited = true; }
};

struct HarnessTest : ::testing::Test {
    Harness h{std::make_unique<TestProgram>()};
    TestProgram& app() { return h.program_as<TestProgram>(); }
    void SetUp() override { h.frames(2); }
};

TEST_F(HarnessTest, ClickOnTheAccentButtonChangesState) {
    ASSERT_TRUE(h.click("Send"));
    EXPECT_EQ(app().clicks, 1);
    ASSERT_TRUE(h.click("Send"));
    EXPECT_EQ(app().clicks, 2);
    EXPECT_FALSE(h.click("No such button"));
    EXPECT_EQ(h.title(), "Test");
}

TEST_F(HarnessTest, FindsItemsByEveryLabelForm) {
    const struct {
        const char* label;
        bool found;
    } cases[] = {
        {"Send##accent", true}, {"Send", true}, {"##accent", true}, {"Subject", true},
        {"Sen", false},         {"accent", false}, {"##other", false},
    };
    for (const auto& c : cases) EXPECT_EQ(h.find(c.label) != nullptr, c.found) << c.label;
    const auto* send = h.find("Send");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->window, "Main");
    EXPECT_LT(send->min_x, send->max_x);
    EXPECT_LT(send->min_y, send->max_y);
}

TEST_F(HarnessTest, MouseGestures) {
    EXPECT_NE(h.find("3 notes"), nullptr); // plain text reported by the app
    ASSERT_TRUE(h.click("inbox.eml"));
    EXPECT_EQ(app().opened, 0);
    ASSERT_TRUE(h.double_click("inbox.eml"));
    EXPECT_EQ(app().opened, 1);
    ASSERT_TRUE(h.click("inbox.eml", 1));
    EXPECT_EQ(app().context_menus, 1);
    const auto* slider = h.find("Volume");
    ASSERT_NE(slider, nullptr);
    const float y = (slider->min_y + slider->max_y) / 2;
    h.drag({(slider->min_x + slider->max_x) / 2, y}, {slider->max_x + 50, y});
    EXPECT_FLOAT_EQ(app().volume, 100.0f);
}

TEST_F(HarnessTest, TypesUnicodeIntoATextField) {
    ASSERT_TRUE(h.click("Subject"));
    h.type_text("h\xC3\xA9llo \xF0\x9F\x98\x80"); // "héllo 😀": beyond 16 bits too
    EXPECT_STREQ(app().subject.data(), "h\xC3\xA9llo \xF0\x9F\x98\x80");
    h.press_key(Key::Backspace);
    EXPECT_STREQ(app().subject.data(), "h\xC3\xA9llo ");
}

TEST_F(HarnessTest, AKeyPressedAndReleasedBetweenTwoFramesIsSeen) {
    h.key_down(Key::F5);
    h.key_up(Key::F5);
    h.settle();
    EXPECT_EQ(app().f5_presses, 1);
    EXPECT_EQ(app().ui_f5, 1);
    // Each event got a frame of its own.
    h.key_down(Key::F5);
    h.key_up(Key::F5);
    h.key_down(Key::F5);
    h.key_up(Key::F5);
    h.settle();
    EXPECT_EQ(app().f5_presses, 3);
    EXPECT_EQ(app().ui_f5, 3);
}

TEST_F(HarnessTest, ConsumedShortcutsDoNotReachTheToolkit) {
    const struct {
        Modifiers mods;
        int saves, ui_saw_s;
    } cases[] = {
        {Modifiers::none(), 0, 1},
        {Modifiers::control(), 1, 0},
        {Modifiers::ctrl_shift(), 1, 0}, // extra modifiers still match
        {{.shift = true}, 0, 1},
    };
    for (const auto& c : cases) {
        app().saves = app().ui_saw_s = 0;
        h.press_key(Key::S, c.mods);
        h.frame();
        EXPECT_EQ(app().saves, c.saves) << c.mods.ctrl << c.mods.shift;
        EXPECT_EQ(app().ui_saw_s, c.ui_saw_s) << c.mods.ctrl << c.mods.shift;
    }
}

TEST_F(HarnessTest, ToolkitShortcutsWorkThroughTheQueueAndClipboard) {
    ASSERT_TRUE(h.click("Subject"));
    h.set_clipboard("pasted");
    h.press_key(ImGuiKey_V, Modifiers::control());
    EXPECT_STREQ(app().subject.data(), "pasted");
    h.press_key(ImGuiKey_A, Modifiers::control());
    h.press_key(ImGuiKey_X, Modifiers::control());
    EXPECT_STREQ(app().subject.data(), "");
    EXPECT_EQ(h.clipboard(), "pasted");
    h.context().set_clipboard_text("from app");
    EXPECT_EQ(h.context().clipboard_text(), "from app");
}

TEST_F(HarnessTest, TheAppCanCancelACloseRequest) {
    h.request_close();
    h.frame();
    EXPECT_TRUE(h.close_requested());
    EXPECT_FALSE(h.closed());
    EXPECT_TRUE(app().prompt);
    h.frame();
    EXPECT_FALSE(h.close_requested()); // one frame only
    ASSERT_TRUE(h.click("Don't save"));
    h.frame(); // the close asked for by the app is seen in the next frame
    EXPECT_TRUE(h.closed());
    h.shut_down();
    EXPECT_TRUE(app().exited);
    EXPECT_EQ(h.storage().get_string("clicks"), "0");
}

TEST_F(HarnessTest, ACleanAppClosesAtOnce) {
    app().dirty = false;
    h.request_close();
    h.frame();
    EXPECT_TRUE(h.closed());
    EXPECT_FALSE(app().prompt);
}

TEST_F(HarnessTest, ACloseWaitsForTheInputTypedBeforeIt) {
    app().dirty = false;
    ASSERT_TRUE(h.click("Subject"));
    h.type_text("last");
    h.press_key(Key::End);
    h.type_text(" words");
    h.request_close();
    for (int i = 0; i < 20 && !h.closed(); ++i) h.frame();
    EXPECT_TRUE(h.closed());
    EXPECT_STREQ(app().subject.data(), "last words");
}

TEST_F(HarnessTest, TheRawInputHookTakesDroppedFilesFirst) {
    h.drop_files({"/tmp/a.eml", "/tmp/b.txt"});
    h.frame();
    EXPECT_EQ(app().messages, std::vector<std::filesystem::path>{"/tmp/a.eml"});
    EXPECT_EQ(app().seen_drops, std::vector<std::filesystem::path>{"/tmp/b.txt"});
    h.frame();
    EXPECT_EQ(app().seen_drops.size(), 1u); // only in the frame they arrived
}

TEST_F(HarnessTest, WindowCommands) {
    app().title = "● notes — Notepad";
    h.context().set_window_level(WindowLevel::AlwaysOnTop);
    h.frame();
    EXPECT_EQ(h.title(), "● notes — Notepad");
    EXPECT_EQ(h.window_level(), WindowLevel::AlwaysOnTop);
}

TEST_F(HarnessTest, TexturesAreFreedWithTheirLastHandle) {
    std::vector<uint8_t> px(4 * 4 * 4, 200);
    auto a = h.context().load_texture("icon-vantrelmail", 4, 4, px);
    auto b = h.context().load_texture("icon-vantrelmail", 4, 4, px);
    ASSERT_TRUE(a);
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.name(), "icon-vantrelmail");
    EXPECT_EQ(a.width(), 4u);
    EXPECT_EQ(h.live_textures(), 2u);
    auto copy = a;
    a = {};
    EXPECT_EQ(h.live_textures(), 2u);
    copy = {};
    b = {};
    EXPECT_EQ(h.live_textures(), 0u);
    // Pixel data of the wrong size gives no texture.
    EXPECT_FALSE(h.context().load_texture("bad", 4, 5, px));
    EXPECT_FALSE(h.context().load_texture("empty", 0, 0, {}));
}

TEST(Harness, RepaintHandlesAndTexturesOutliveTheWindowHarmlessly) {
    RepaintHandle handle;
    TextureHandle texture;
    {
        Harness h(std::make_unique<TestProgram>());
        h.frame();
        handle = h.context().repaint_handle();
        std::vector<uint8_t> px(4, 255);
        texture = h.context().load_texture("t", 1, 1, px);
        handle.request_repaint_after(500ms);
        auto due = h.repaint_due_in();
        ASSERT_TRUE(due);
        EXPECT_LE(*due, 500ms);
        std::thread([handle] { handle.request_repaint(); }).join();
        EXPECT_EQ(h.repaint_due_in(), 0ms);
        h.frame();
        EXPECT_FALSE(h.repaint_due_in());
    }
    handle.request_repaint();
    std::thread([handle] { handle(); }).join();
    texture = {};
    SUCCEED();
}

// A frame another thread asks for comes at its time also when an earlier one fires first (the
// window's own thread states again in every frame what it needs; other threads ask once).
TEST(Harness, ALaterRepaintFromAnotherThreadSurvivesAnEarlierOne) {
    Harness h(std::make_unique<TestProgram>());
    h.frame();
    const RepaintHandle handle = h.context().repaint_handle();
    std::thread([handle] { handle.request_repaint_after(60s); }).join();
    std::thread([handle] { handle.request_repaint_after(20ms); }).join();
    h.context().request_repaint_after(10ms);
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(h.repaint_due_in(), 0ms);
    h.frame();
    const auto due = h.repaint_due_in();
    ASSERT_TRUE(due) << "the request for a minute later was lost";
    EXPECT_GT(*due, 50s);
}

// A delay far beyond any real one ("not before the program would have ended") is no repaint now.
TEST(Harness, AHugeRepaintDelayIsNotDueAtOnce) {
    Harness h(std::make_unique<TestProgram>());
    h.frame();
    for (auto delay : {std::chrono::milliseconds::max(), std::chrono::milliseconds(std::chrono::hours(24 * 365 * 400))}) {
        h.context().request_repaint_after(delay);
        auto due = h.repaint_due_in();
        ASSERT_TRUE(due);
        EXPECT_GT(*due, std::chrono::hours(1));
    }
}

TEST(Harness, CreatorRunsOnceWithTheContext) {
    int calls = 0;
    Harness h([&](CreationContext& cc) {
        ++calls;
        cc.ctx.set_title("Made");
        return std::make_unique<TestProgram>();
    });
    h.frames(3);
    EXPECT_EQ(calls, 1);
}

} // namespace

// ---- the one ordered input queue and the settle rule ----

// Three one-line fields, shortcuts that read the first, a multi-step reaction to a click, an
// edge dragged by the pointer's movement and a counter of frames drawn.
struct OrderProgram : Program {
    std::string first, second, third;
    std::vector<std::string> shortcut_saw; // `first` as each shortcut found it
    std::vector<std::string> drop_saw;     // `first` as each drop found it
    float left_scroll = 0, right_scroll = 0;
    float edge_x = 400;                    // follows the pointer while held, as a panel edge does
    int frames = 0;
    int clicked_at = -1; // frame of the last click on "Next"
    int step = 0;        // what the page shows: moves on in each of the two frames after a click
    bool animate = false;
    void raw_input_hook(Context&, RawInput& raw) override {
        if (!raw.dropped_files.empty()) drop_saw.push_back(first);
    }
    void logic(Context& ctx) override {
        ++frames;
        if (clicked_at >= 0 && (frames == clicked_at + 1 || frames == clicked_at + 2)) ++step;
        for (auto [mods, key] : {std::pair{Modifiers::control(), Key::S}, {Modifiers{}, Key::F5}, {Modifiers{}, Key::Escape},
                                 {Modifiers{.alt = true}, Key::F}})
            if (ctx.consume_key(mods, key)) shortcut_saw.push_back(first);
    }
    void ui(Context&) override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 400});
        ImGui::Begin("Order");
        ImGui::InputText("First", &first);
        ImGui::InputText("Second", &second);
        ImGui::InputText("Third", &third);
        if (ImGui::Button("Next")) clicked_at = frames;
        const std::string shown = "Step " + std::to_string(step);
        ImGui::TextUnformatted(shown.c_str());
        record_text_item(shown.c_str());
        // Changes its picture every frame without asking for frames: the loop must stop anyway.
        if (animate) ImGui::Text("%d", frames);
        ImGui::End();
        // Two scroll areas side by side, out of the edge's reach.
        for (auto [name, x, scroll] : {std::tuple{"##left", 700.0f, &left_scroll}, {"##right", 950.0f, &right_scroll}}) {
            ImGui::SetNextWindowPos({x, 0});
            ImGui::SetNextWindowSize({200, 200});
            ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            for (int i = 0; i < 50; ++i) ImGui::Text("Row %d", i);
            *scroll = ImGui::GetScrollY();
            ImGui::End();
        }
        ImGui::SetNextWindowPos({edge_x - 3, 420});
        ImGui::SetNextWindowSize({6, 200});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::Begin("##edge-window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::InvisibleButton("##edge", {6, 200});
        if (ImGui::IsItemActive()) edge_x += ImGui::GetIO().MouseDelta.x;
        ImGui::End();
        ImGui::PopStyleVar();
    }
};

struct QueueTest : ::testing::Test {
    Harness h{std::make_unique<OrderProgram>()};
    OrderProgram& app() { return h.program_as<OrderProgram>(); }
    void SetUp() override { h.run_until_idle(); }
};

TEST_F(QueueTest, AClickLandsAfterTheTextTypedBeforeIt) {
    ASSERT_TRUE(h.click("First"));
    // Everything arrives at once, as from a fast typist: text, a click on the other field, text.
    h.queue_text("typed into the first field");
    ASSERT_TRUE(h.queue_click("Second"));
    h.queue_text("and this into the second");
    h.run_until_idle();
    EXPECT_EQ(app().first, "typed into the first field");
    EXPECT_EQ(app().second, "and this into the second");
}

TEST_F(QueueTest, CharactersAndEditingKeysKeepTheirOrder) {
    ASSERT_TRUE(h.click("First"));
    h.queue_text("abc");
    h.key_down(Key::Backspace);
    h.key_up(Key::Backspace);
    h.queue_text("d");
    h.key_down(Key::Left);
    h.key_up(Key::Left);
    h.queue_text("X");
    h.run_until_idle();
    EXPECT_EQ(app().first, "abXd");
}

// Tab moves the keyboard to the next field one frame later, and the field it lands in drops the
// characters of that frame: typing right after one or several Tabs still lands whole.
TEST_F(QueueTest, TextTypedRightAfterTabsLandsInTheFieldTabbedTo) {
    ASSERT_TRUE(h.click("First"));
    const auto tab = [&](Modifiers mods = {}) {
        h.key_down(Key::Tab, mods);
        h.key_up(Key::Tab, mods);
    };
    h.queue_text("one");
    tab();
    h.queue_text("two");
    tab();
    h.queue_text("three");
    h.run_until_idle();
    EXPECT_EQ(app().first, "one");
    EXPECT_EQ(app().second, "two");
    EXPECT_EQ(app().third, "three");

    // Several Tabs in a row, then text (a field reached by Tab has its text selected, so the
    // text replaces it): back with Shift+Tab, forward past a field.
    tab(Modifiers{.shift = true});
    tab(Modifiers{.shift = true});
    h.queue_text("!");
    tab();
    tab();
    h.queue_text("?");
    h.run_until_idle();
    EXPECT_EQ(app().first, "!");
    EXPECT_EQ(app().second, "two");
    EXPECT_EQ(app().third, "?");
}

// The logic step runs shortcuts before the UI step applies the frame's typing: a shortcut pressed
// right after typing sees that typing.
TEST_F(QueueTest, AShortcutAfterTypingSeesTheTyping) {
    ASSERT_TRUE(h.click("First"));
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
    };
    const Case cases[] = {
        {"Ctrl+S", Key::S, Modifiers::control()},
        {"F5", Key::F5, {}},
        {"Escape", Key::Escape, {}},
        {"Alt+F", Key::F, {.alt = true}},
    };
    std::string typed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.queue_text("ab");
        typed += "ab";
        if (c.mods.ctrl) h.key_down(Key::LeftControl, c.mods);
        if (c.mods.alt) h.key_down(Key::LeftAlt, c.mods);
        h.key_down(c.key, c.mods);
        h.key_up(c.key, c.mods);
        if (c.mods.ctrl) h.key_up(Key::LeftControl);
        if (c.mods.alt) h.key_up(Key::LeftAlt);
        h.run_until_idle();
        ASSERT_FALSE(app().shortcut_saw.empty());
        EXPECT_EQ(app().shortcut_saw.back(), typed);
        EXPECT_EQ(app().first, typed);
    }
}

// An edge that moves by the pointer's movement while held: pressed after the pointer arrived
// from far away and let go right after the last move, it moves by exactly the drag.
TEST_F(QueueTest, ADragFollowsThePointerWhenItsEventsArriveTogether) {
    struct Case {
        const char* name;
        ImVec2 pointer_before;
        std::vector<float> moves; // pointer x along the drag, from the edge
    };
    const Case cases[] = {
        {"from far to the left, one long move", {50, 500}, {350}},
        {"from the left, small steps", {120, 610}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"back to the left", {100, 450}, {-58}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float start = app().edge_x;
        h.move_mouse(c.pointer_before);
        h.run_until_idle();
        h.queue_mouse_move({start, 500});
        h.queue_mouse_button(0, true);
        for (float dx : c.moves) h.queue_mouse_move({start + dx, 500});
        h.queue_mouse_button(0, false);
        h.run_until_idle();
        EXPECT_FLOAT_EQ(app().edge_x, start + c.moves.back());
    }
}

// The wheel scrolls what was under the pointer when it turned, also when the pointer moves on
// at once; files dropped right after typing reach the program after the typing.
TEST_F(QueueTest, WheelAndDropsKeepTheirPlaceAmongOtherInput) {
    h.move_mouse({800, 100});
    h.queue_wheel(-2);
    h.queue_mouse_move({1050, 100});
    h.run_until_idle();
    EXPECT_GT(app().left_scroll, 0) << "the area the wheel turned over";
    EXPECT_EQ(app().right_scroll, 0) << "the area the pointer went to afterwards";

    ASSERT_TRUE(h.click("First"));
    h.queue_text("typed");
    h.drop_files({"/tmp/dropped.txt"});
    h.run_until_idle();
    ASSERT_EQ(app().drop_saw.size(), 1u);
    EXPECT_EQ(app().drop_saw[0], "typed");
}

// A program whose button waits for a native dialog, as "Open a file…" does.
struct DialogProgram : Program {
    int dialogs = 0;
    std::string typed;
    std::function<void()> while_open; // what the user does meanwhile
    void ui(Context&) override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 400});
        ImGui::Begin("Main");
        if (ImGui::Button("Open…")) {
            ++dialogs;
            BlockingDialog waiting;
            if (while_open) while_open();
        }
        ImGui::InputText("Name", &typed);
        ImGui::End();
    }
};

// Input given to the window while a blocking dialog was up went to the dialog: a double click on
// the button opens it once, and what was typed meanwhile lands nowhere. Input after it counts.
TEST(BlockingDialogs, InputGivenWhileTheDialogWasUpIsNotReplayedAfterIt) {
    auto program = std::make_unique<DialogProgram>();
    auto& app = *program;
    Harness h(std::move(program));
    h.run_until_idle();
    ASSERT_TRUE(h.click("Name"));
    h.type_text("ab");
    ASSERT_TRUE(h.queue_click("Open…"));
    ASSERT_TRUE(h.queue_click("Open…")); // the second click of a double click
    app.while_open = [&] {
        app.while_open = nullptr;
        h.queue_text("zz");
        h.key_down(Key::LeftShift);
        h.key_up(Key::LeftShift);
    };
    h.run_until_idle();
    EXPECT_EQ(app.dialogs, 1);
    EXPECT_EQ(app.typed, "ab");
    EXPECT_FALSE(ImGui::GetIO().KeyShift);

    ASSERT_TRUE(h.click("Open…"));
    EXPECT_EQ(app.dialogs, 2) << "a click after the dialog closed";
    ASSERT_TRUE(h.click("Name"));
    h.type_text("c");
    EXPECT_EQ(app.typed, "abc");
}

TEST_F(QueueTest, NothingIsDroppedHoweverFastInputArrives) {
    ASSERT_TRUE(h.click("First"));
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const char c = char('a' + i % 26);
        // A key press and release around each character, all queued before any frame runs.
        const Key key = static_cast<Key>(key_index(Key::A) + i % 26);
        h.key_down(key);
        h.queue_text(std::string(1, c));
        h.key_up(key);
        expected += c;
    }
    const int frames = h.run_until_idle(5000);
    EXPECT_EQ(app().first, expected);
    // Press and character share a frame, the release takes the next one.
    EXPECT_LE(frames, 2 * 300 + settle_frame_limit);
}

TEST_F(QueueTest, AQuickClickIsDrawnWithoutFurtherInput) {
    // Move, press and release arrive together; the page changes in each of the two frames after
    // the one that saw the click.
    ASSERT_TRUE(h.queue_click("Next"));
    h.run_until_idle();
    EXPECT_EQ(app().step, 2);
    EXPECT_NE(h.find("Step 2"), nullptr) << "the last frame drawn shows the new state";
    // Settled: nothing more to draw until something happens.
    EXPECT_EQ(h.run_until_idle(), 0);
    const auto settled = h.drawn_hash();
    h.frame();
    EXPECT_EQ(h.drawn_hash(), settled);
}

TEST_F(QueueTest, APictureThatNeverSettlesStopsAfterAFewFrames) {
    app().animate = true;
    h.context().request_repaint();
    const int frames = h.run_until_idle();
    EXPECT_GT(frames, 1);
    EXPECT_LE(frames, settle_frame_limit + 1);
    EXPECT_EQ(h.run_until_idle(), 0) << "idle again: no frames without input";
}

TEST_F(QueueTest, WheelAndFocusGoThroughTheQueue) {
    ASSERT_TRUE(h.click("First"));
    h.queue_text("a");
    h.queue_focus(false); // the window loses the focus: the field lets go of the keyboard
    h.queue_focus(true);
    h.queue_wheel(-1);
    h.run_until_idle();
    EXPECT_EQ(app().first, "a");
}

// The toolkit's own checks are on in tests, also in optimised builds: a broken pair ends the test.
TEST(HarnessDeathTest, AnUnpairedPushFailsTheTest) {
    struct Unpaired : Program {
        void ui(Context&) override {
            ImGui::Begin("Unpaired");
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
            ImGui::End();
        }
    };
    EXPECT_DEATH(
        {
            Harness h(std::make_unique<Unpaired>());
            h.frames(2);
        },
        "toolkit's check failed");
}
