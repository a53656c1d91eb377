/*
 * Connects the notes board to the application shell. run_sticky_program takes the board lock, then
 * starts the shell, which calls create_sticky_program to set up the window and load the notes.
 * From then on, logic handles autosave and the new-note key, ui draws the board, and on_exit saves
 * what is still pending. StickyApp holds the notes, while BoardDrawState carries drawing requests
 * such as which note to focus.
 */
#include "program.hpp"

#include "board_lock.hpp"
#include "notes_file.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/folders.hpp"
#include "vantrel/icons.hpp"
#include "vantrel/fonts.hpp"
#include "vantrel/suite_window.hpp"
#include "vantrel/window_options.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace vantrel::sticky {

void StickyProgram::logic(gui::Context& ctx) {
    if (app_.autosave_step() == StickyApp::Autosave::Waiting) {
        // Asks for a later frame, so that the save comes due even when no input arrives to cause
        // one.
        ctx.request_repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(autosave_delay));
    }
    if (new_note_shortcut(ctx)) {
        app_.new_note();
        // new_note appends, so the last note is the new one. Its id is handed to the drawing code
        // as the note to focus.
        board_draw_.focus_note = app_.notes.back().id;
    }
}

void StickyProgram::ui(gui::Context& ctx) { draw_board(app_, board_draw_, ctx); }

void StickyProgram::on_exit() {
    if (auto report = app_.on_exit()) {
        // The report goes to stderr and is flushed at once.
        fmt::print(stderr, "{}: {}\n", brand().modules.sticky, *report);
        std::fflush(stderr);
    }
}

bool new_note_shortcut(gui::Context& ctx) { return ctx.consume_key(gui::Modifiers::control(), gui::Key::N); }

gui::FontPreload sticky_fonts() {
    // The notes' delete glyph and the accent button's label.
    return suite_font_preload({{gui::FontFamily::Proportional, 18}, {gui::FontFamily::Strong, gui::default_font_size}});
}

std::unique_ptr<StickyProgram> create_sticky_program(gui::Context& ctx, std::optional<std::filesystem::path> notes_path,
                                                     const Clock& clock) {
    set_up_window(ctx);
    // The same list goes into the window options in run_sticky_program; both use sticky_fonts so
    // that they can't differ.
    ctx.declare_fonts(sticky_fonts());
    return std::make_unique<StickyProgram>(StickyApp::open(std::move(notes_path), clock));
}

gui::ViewportBuilder sticky_viewport() {
    return suite_viewport(brand().modules.sticky, "sticky", Module::Sticky, {960, 680}, {360, 280});
}

int run_sticky_program() {
    // A second board of the same notes file would overwrite the first one's notes when it saves.
    std::optional<BoardLock> lock;
    if (const auto notes = notes_file_path()) {
        if (const auto dir = user_temp_dir()) {
            auto taken = lock_board(*notes, *dir);
            if (taken) {
                lock = std::move(*taken);
            } else if (taken.error().refusal == LockRefusal::AlreadyOpen) {
                fmt::print(stderr, "{}: the board is already open in another window.\n", brand().modules.sticky);
                std::fflush(stderr);
                return 0;
            }
        }
    }
    auto options = native_options(sticky_viewport());
    options.fonts = sticky_fonts(); // built while the window opens
    return gui::run_native_main(brand().modules.sticky, std::move(options),
                                [](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
                                    return create_sticky_program(cc.ctx, notes_file_path());
                                });
}

} // namespace vantrel::sticky
