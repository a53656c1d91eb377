#pragma once
// What every program's window creator does first, in this order: the fonts, the light theme
// preference, then the suite's light theme with the brand accent.
#include "vantrel/gui_shell.hpp"

namespace vantrel {

void set_up_window(gui::Context& ctx);

} // namespace vantrel
