#pragma once
// The text fields of the board, behind small functions so the editor widget can be swapped.
#include <string>

namespace vantrel::sticky {

// A single-line field bound to `text`, with a hint shown while it is empty. True when edited.
bool text_field(const char* id, const char* hint, std::string& text, float width);

// The multi-line editor of a note, `min_rows` rows high at least and filling the rest of the
// window. `focus` gives it the keyboard. True when the text changed in this frame.
bool note_text_editor(const char* id, const char* hint, std::string& text, int min_rows, bool focus);

} // namespace vantrel::sticky
