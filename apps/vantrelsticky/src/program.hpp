#pragma once
// The sticky-notes program: its window, the shell's application interface and main.
#include "board.hpp"
#include "sticky_app.hpp"

#include "vantrel/gui_shell.hpp"

#include <memory>

namespace vantrel::sticky {

// The board as the shell runs it.
class StickyProgram final : public gui::Program {
public:
    explicit StickyProgram(StickyApp app) : app_(std::move(app)) {}

    void logic(gui::Context& ctx) override;
    void ui(gui::Context& ctx) override;
    void on_exit() override;
    std::array<float, 4> clear_color() const override { return {245 / 255.f, 247 / 255.f, 250 / 255.f, 1.f}; }

    StickyApp& state() { return app_; }

private:
    StickyApp app_;
    BoardDrawState board_draw_;
};

// The key N with the command modifier (Shift may be held too), taken from the frame's input so
// that no widget sees it.
bool new_note_shortcut(gui::Context& ctx);

// The window creator: fonts and theme, then the board read from `notes_path`.
// The fonts and sizes the board draws (declared by the creator, built while the window opens).
gui::FontPreload sticky_fonts();

std::unique_ptr<StickyProgram> create_sticky_program(gui::Context& ctx, std::optional<std::filesystem::path> notes_path,
                                                     const Clock& clock = system_clock());

// The window description: brand title and application id, sizes and the program's icon.
gui::ViewportBuilder sticky_viewport();

// The program's main; the exit code.
int run_sticky_program();

} // namespace vantrel::sticky
