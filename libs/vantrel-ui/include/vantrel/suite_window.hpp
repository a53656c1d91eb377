#pragma once
// What every program's window has in common: its description, and what its creator does first.
#include "vantrel/brand.hpp"
#include "vantrel/gui_shell.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The window creator's first steps, in this order: the fonts, the light theme preference, then
// the suite's light theme with the brand accent.
void set_up_window(gui::Context& ctx);

// A program's window description: `title`, the application id (the brand's bundle id, followed
// by "." and `id_suffix` unless that is empty), the inner and minimum sizes, and the window icon
// of `module` (the suite's own icon for none).
gui::ViewportBuilder suite_viewport(std::string title, std::string_view id_suffix, std::optional<Module> module,
                                    std::array<float, 2> inner_size, std::array<float, 2> min_inner_size);

} // namespace vantrel
