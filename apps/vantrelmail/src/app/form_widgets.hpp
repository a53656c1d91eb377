#pragma once
// Small widgets the mail window's panels and dialogs share.
#include "vantrel/gui_shell.hpp"

#include <imgui.h>

#include <functional>
#include <string_view>

namespace vantrel::mail {

// A label aligned with the framed fields beside it, found by its text in tests.
void plain_label(const char* text);
// A new row of a two-column form: the label in the first column, then the second column is
// current for the field.
void grid_label(const char* text);

// Text in a colour, wrapped at the window's (or the pushed) wrap width; the text is taken as it
// is, never as a format.
void wrapped_label(std::string_view text, ImU32 color, ImFont* font = nullptr);

// A button whose text is shown exactly as given: texts from outside (a sender's name, a file
// name) may hold "##", which the toolkit's own buttons would cut off. `id` names it uniquely.
bool text_button(std::string_view text, const char* id, ImFont* font = nullptr);
float text_button_width(std::string_view text, ImFont* font = nullptr);

// A selectable row showing its text exactly (folder, account and sender names from outside may
// hold "##"). Give each row its own id first (push_exact_id or PushID). `size` as the toolkit's
// Selectable takes it; a height of 0 is the text's.
bool text_selectable(std::string_view text, bool selected, ImVec2 size = {});

// Pushes an id made of the key's bytes as they are. The toolkit's string ids start over at "###",
// so two folders named alike up to a "###" would share one.
void push_exact_id(std::string_view key);

// A drop-down named `id` like begin_combo whose box shows `preview` exactly; `menu` draws the
// entries while it is open.
void combo_exact(const char* id, std::string_view preview, const std::function<void()>& menu);

// A drop-down named `id` for the test hooks as well; true while its menu is open (then end it
// with ImGui::EndCombo).
bool begin_combo(const char* id, const char* preview, ImGuiComboFlags flags = 0);

// For a window that fits its content: the toolkit sizes it from the last frame's content, so
// when this frame's content needs another size, one more frame is asked for (else a new error
// would stay cut off until the next input). Call at the end of the window's content.
void redraw_until_fitted(gui::Context& ctx);

// Places the modal dialog of that name before it is begun: centred when it opens; once it has
// its size, its top stays where it is when it grows (the fields under the pointer do not move)
// and it moves up only as far as it must to stay on the screen.
void place_modal(const char* name);

// The top edge of a dialog that keeps its top at `top` unless its bottom would leave the screen
// (`screen` high, `margin` kept free at both edges); a dialog taller than the screen starts at
// the margin.
float modal_top(float top, float height, float screen, float margin);

// Closes the popup of that id (as OpenPopup named it in the current window) when it is open. A
// modal whose state went away must leave the toolkit's popup stack at once: left there, it would
// still swallow the next click on the window.
void close_popup(const char* id);

// In a row that wraps: keeps the next item of `width` on the current line when it still fits
// beside the item before it (whose right edge is `previous_right`), else starts a new line.
// Call before every item but the first.
void wrap_before(float previous_right, float width);

} // namespace vantrel::mail
