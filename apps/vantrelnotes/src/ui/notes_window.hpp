#pragma once
// The notes editor's window: the shell's application interface over `NotesApp`, with the
// per-frame shortcuts and close handling, and the drawing of every panel and dialog.
#include "app/notes_app.hpp"

#include "vantrel/gui_shell.hpp"

#include <memory>

namespace vantrel::notes {

class NotesProgram final : public gui::Program {
public:
    explicit NotesProgram(NotesApp app) : app_(std::move(app)) {}

    void logic(gui::Context& ctx) override;
    void ui(gui::Context& ctx) override;
    std::array<float, 4> clear_color() const override { return {245 / 255.f, 247 / 255.f, 250 / 255.f, 1.f}; }
    void raw_input_hook(gui::Context& ctx, gui::RawInput& input) override;

    NotesApp& state() { return app_; }

private:
    NotesApp app_;
    // Escape closed the find bar in this frame: the text takes the keyboard in the next one (the
    // press is left to the widgets, and the text field would take it as "let go of the keyboard").
    bool refocus_after_escape_ = false;
    std::vector<std::uint64_t> editor_ids_; // tabs whose editor state the toolkit may hold
};

// The fonts and sizes the window draws (declared by the creator, built while the window opens).
gui::FontPreload notes_fonts();

// The window creator: fonts and theme, then the state with the command-line paths.
std::unique_ptr<NotesProgram> create_notes_program(gui::Context& ctx, const std::vector<std::filesystem::path>& paths,
                                                   std::shared_ptr<FileDialogs> dialogs, LoadLimits limits = {});

// Draw steps (used by the window; kept apart for reading).
void menu_bar(gui::Context& ctx, NotesApp& app);
std::optional<std::size_t> tab_strip(NotesApp& app);
void find_panel(gui::Context& ctx, NotesApp& app);
void status_panel(NotesApp& app);
// The large-file notice fits beside the status text on one row `width` wide.
bool notice_beside_status(const std::string& status, const std::string& notice, float width);
void editor_panel(gui::Context& ctx, NotesApp& app);
void close_prompt_dialog(gui::Context& ctx, NotesApp& app);
void goto_dialog(NotesApp& app);
void print_dialog_step(gui::Context& ctx, NotesApp& app);

} // namespace vantrel::notes
