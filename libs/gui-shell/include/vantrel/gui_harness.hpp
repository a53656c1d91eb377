#pragma once
// A headless driver for tests: the toolkit context with its font atlas built and no renderer,
// stepped frame by frame. Items the toolkit reports each frame are recorded, so a test can find a
// widget by its label and click it, type, press keys, drop files and use a fake clipboard.
#include "vantrel/gui_shell.hpp"
#include "vantrel/test_hooks.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::gui {

class Harness {
public:
    // The creator runs once, as run_native would call it; it must give a program.
    explicit Harness(ProgramCreator creator, ImVec2 display = {1280, 800});
    explicit Harness(std::unique_ptr<Program> app, ImVec2 display = {1280, 800});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // One frame: input replay, logic step, UI step, viewport commands. Advances time by `dt`.
    void frame();
    void frames(int n);
    // Runs frames until the input queue is empty (at most `limit` frames).
    void settle(int limit = 1000);
    // Runs frames as the window's loop would: while input is queued, a repaint is due or the
    // picture has not settled (at most `limit`). Returns how many ran.
    int run_until_idle(int limit = 1000);
    // The hash of the last frame's draw data, as the loop compares frames.
    std::uint64_t drawn_hash() const;

    // Items of the last frame. A label matches the item's whole label ("Save##bar"), its visible
    // text before "##" ("Save"), or its "##id" part ("##bar"). The first match in submission order.
    const RecordedItem* find(std::string_view label) const;
    const std::vector<RecordedItem>& items() const;
    std::optional<ImVec2> center_of(std::string_view label) const;

    // Mouse: move to the item and press (frame), release (frame). Returns false when not found.
    // Buttons: 0 left, 1 right, 2 middle.
    bool click(std::string_view label, int button = 0);
    bool double_click(std::string_view label);
    void click_at(ImVec2 pos, int button = 0);
    void double_click_at(ImVec2 pos);
    // Press at `from`, move to `to` in a few frames, release.
    void drag(ImVec2 from, ImVec2 to);
    void move_mouse(ImVec2 pos);
    void scroll(float wheel_y);
    // Queue only (no frames run), as the window receives events that arrive together.
    void queue_mouse_move(ImVec2 pos);
    void queue_mouse_button(int button, bool down);
    void queue_wheel(float wheel_y);
    void queue_focus(bool focused);
    // A whole click (move, press, release) on the item queued at once, like a quick tap.
    bool queue_click(std::string_view label, int button = 0);
    void queue_text(std::string_view utf8);

    // Keyboard through the shell's queue (replayed one event per frame, then settled).
    void type_text(std::string_view utf8);
    void press_key(Key key, Modifiers mods = {});
    void press_key(ImGuiKey named, Modifiers mods = {});
    void key_down(Key key, Modifiers mods = {}); // queue only (no frames run)
    void key_up(Key key, Modifiers mods = {});
    void queue_event(InputEvent ev);

    // Files dropped onto the window, seen in the next frame.
    void drop_files(std::vector<std::filesystem::path> paths);

    // Fake clipboard.
    void set_clipboard(std::string text);
    std::string clipboard() const;

    // Asks to close like the window's close button; the next frame sees close_requested().
    void request_close();
    // True once the window would have closed (a close request nobody cancelled).
    bool closed() const;
    bool close_requested() const;  // in the last frame
    const std::string& title() const;
    WindowLevel window_level() const;
    // Calls save and the exit hook as the shell does at the end; the app stays alive for checks.
    void shut_down();

    // Textures loaded and not yet freed.
    std::size_t live_textures() const;
    // Time until the frame someone asked for (zero when due), none when nobody asked.
    std::optional<std::chrono::milliseconds> repaint_due_in() const;

    void set_delta_time(float seconds);
    void set_display_size(ImVec2 size);

    Context& context();
    Program& program();
    template <class T> T& program_as() { return dynamic_cast<T&>(program()); }
    Storage& storage();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::gui
