#pragma once
// The suite's text editor widget. It edits the caller's UTF-8 string in place and keeps its
// state (cursor, selection, undo/redo, scroll) per widget id across frames, on the current
// toolkit context. Bytes the user does not edit stay as they are: characters above U+FFFF, NUL
// bytes, invalid UTF-8 and CR LF or lone CR.
//
// Character indices count well-formed UTF-8 sequences, and each byte that is not part of one
// as one character.
#include "vantrel/gui_shell.hpp"
#include "vantrel/text_edit_model.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::gui {

struct TextEditOptions {
    ImFont* font = nullptr;     // null: the current font
    float font_size = 0.0f;     // pixels; 0: the current font size
    bool word_wrap = true;      // rows wrap at the widget's width; off: rows never wrap and the
                                // widget grows sideways (the caller's scroll area scrolls)
    float width = 0.0f;         // 0: the available width
    int min_rows = 1;           // a multi-line editor is at least this many rows high
    std::optional<ImU32> text_color;  // default: the style's text colour
    std::string_view hint;            // shown while the text is empty
    std::optional<ImU32> hint_color;  // default: the style's disabled-text colour
    bool single_line = false;   // Enter submits and line feeds are not typed or pasted
    bool read_only = false;     // cursor, selection and copy only
    bool frame = true;          // framed background with the style's frame padding
    // The scroll area the widget is drawn in is its own: each id keeps its scroll position there
    // (restored when it is shown again, the top for a new id). Off for an editor among other items.
    bool own_scroll_area = true;
    const char* label = "##text_edit";  // the item's label for the test hooks
    // A number the caller bumps whenever it changes the text itself (not through the widget).
    // While it and the text's size stay the same the widget takes the text as the one it saw
    // last and does not compare it (a whole-text compare every frame grows with the text);
    // none: compared every frame.
    std::optional<std::uint64_t> text_version;
};

struct TextEditResponse {
    bool changed = false;                       // the user changed the text in this frame
    std::optional<std::size_t> cursor;          // primary cursor's character index, once placed
    std::optional<std::size_t> cursor_offset;   // the same as a byte offset into the text
    std::pair<std::size_t, std::size_t> selection{0, 0};  // character indices (anchor, cursor)
    bool has_focus = false;
    bool gained_focus = false;
    bool lost_focus = false;
    bool submitted = false;                     // single-line: Enter was pressed
    ImVec2 min{}, max{};                        // the widget's rectangle on screen
};

// What the widget reads besides the toolkit's mouse state; the shell's Context gives it.
struct TextEditInput {
    std::span<const InputEvent> events;
    std::function<std::string()> clipboard_text;
    std::function<void(std::string_view)> set_clipboard_text;
    double now = 0.0;  // seconds, for grouping typed runs into undo steps
};

// Ids that do not depend on the window the widget is drawn in, so that the state can be
// reached between frames: text_edit_id("editor", tab_id).
ImGuiID text_edit_id(std::string_view name);
ImGuiID text_edit_id(std::string_view name, std::uint64_t n);

TextEditResponse text_edit(Context& ctx, ImGuiID id, std::string& text, const TextEditOptions& options = {});
TextEditResponse text_edit(const TextEditInput& input, ImGuiID id, std::string& text,
                           const TextEditOptions& options = {});

// Requests applied when the widget is drawn next (the text may change in between).
void text_edit_set_cursor(ImGuiID id, std::size_t char_index);
// Selection from `start` to `end`, the cursor at `end`.
void text_edit_set_selection(ImGuiID id, std::size_t start_char, std::size_t end_char);
void text_edit_focus(ImGuiID id);
// Inserts `s` at the widget's cursor (at the end of the text when it has none), puts the
// cursor after it and gives the widget the focus. Returns the new cursor's character index.
std::size_t text_edit_insert_at_cursor(ImGuiID id, std::string& text, std::string_view s);

// The stored cursor's character index (a pending request counts); none before it was placed.
std::optional<std::size_t> text_edit_cursor(ImGuiID id);
bool text_edit_has_state(ImGuiID id);
ImGuiID text_edit_focused();
// Drops the state of an id that is gone for good (a closed tab, a deleted note).
void text_edit_forget(ImGuiID id);
// Bytes held by the widget's state (text copy, layout, undo history).
std::size_t text_edit_memory(ImGuiID id);

}  // namespace vantrel::gui
