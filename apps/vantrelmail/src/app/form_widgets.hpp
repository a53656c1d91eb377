#pragma once
// Small widgets the compose and set-up windows share.
#include "vantrel/gui_shell.hpp"

#include <imgui.h>

#include <string_view>

namespace vantrel::mail {

// Text in a colour, wrapped at the window's (or the pushed) wrap width; the text is taken as it
// is, never as a format.
void wrapped_label(std::string_view text, ImU32 color, ImFont* font = nullptr);

// A button whose text is shown exactly as given: texts from outside (a sender's name, a file
// name) may hold "##", which the toolkit's own buttons would cut off. `id` names it uniquely.
bool text_button(std::string_view text, const char* id, ImFont* font = nullptr);
float text_button_width(std::string_view text, ImFont* font = nullptr);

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
