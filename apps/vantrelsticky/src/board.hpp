#pragma once
// The board drawn every frame: toolbar, message row and one small window per note.
#include "sticky_app.hpp"

#include "vantrel/gui_shell.hpp"

#include <optional>
#include <unordered_set>

namespace vantrel::sticky {

// What the drawing keeps between frames besides the board itself.
struct BoardDrawState {
    std::optional<std::uint64_t> focus_note; // give this note's editor the keyboard when drawn
    // Notes whose window was placed in this run. A note drawn for the first time gets its own
    // place and size even when a deleted note with the same id left a window behind.
    std::unordered_set<std::uint64_t> placed;
    // Notes shown away from their place because the window is too small for it (the toolkit
    // keeps every note in reach); they go back as soon as there is room.
    std::unordered_set<std::uint64_t> pushed_in;
    ImFont* icon_font = nullptr; // the delete button's glyph, larger than the text
};

// The note window's outline: its fill at 0.7 opacity.
ImU32 note_outline_color(NoteColor color);
ImU32 note_fill_color(NoteColor color);

// The UI step: draws the board and applies what the user did to it.
void draw_board(StickyApp& app, BoardDrawState& ui, gui::Context& ctx);

} // namespace vantrel::sticky
