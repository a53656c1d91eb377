#pragma once
// The content of the account set-up dialog.
#include "ui_records/mail_windows.hpp"

#include "vantrel/gui_shell.hpp"

namespace vantrel::mail {

struct SetupClicks {
    bool sign_in = false;
    bool cancel = false;
};

inline constexpr float setup_column_width = 520.0f;
inline constexpr float setup_error_max_height = 160.0f;

// Draws the form; reports this frame's clicks on "Sign in" and "Cancel". In first-account mode
// there is no "Cancel": the first account must be added before the form goes away.
SetupClicks setup_window(gui::Context& ctx, SetupWindow& form, bool first_account);

// The error area's height: the text's own height up to the limit, and never more than `room`
// (what is left of the screen above the buttons), so that a long error cannot push the buttons
// out of view; at least one line.
float error_area_height(float text_height, float room, float line_height);

} // namespace vantrel::mail
