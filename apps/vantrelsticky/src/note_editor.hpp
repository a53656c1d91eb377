#pragma once
// The text editor of a note.
#include "vantrel/gui_shell.hpp"

#include <cstdint>
#include <string>

namespace vantrel::sticky {

// The word-wrapping editor of a note in a vertical scroll area that fills the rest of the window,
// at least `min_rows` rows high. `focus` gives it the keyboard. True when the text changed.
bool note_text_editor(gui::Context& ctx, std::uint64_t note_id, std::string& text, int min_rows, bool focus);

// Drops the editor state of a deleted note.
void forget_note_editor(std::uint64_t note_id);

} // namespace vantrel::sticky
