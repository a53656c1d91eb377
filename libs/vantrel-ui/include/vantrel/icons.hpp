#pragma once
// The suite's icons compiled into the programs: one per module and one for the suite, and the
// window icons of the four programs.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "vantrel/brand.hpp"

namespace vantrel {

// Icon index: the module's value + 1, or 0 (the suite) without a module.
constexpr std::size_t icon_index(std::optional<Module> m) { return m ? module_index(*m) + 1 : 0; }

// The icon's name: the program's executable base name ("vantrelsuites" without a module).
std::string_view icon_name(std::optional<Module> m);

// The icon's texture name, such as "icon-vantrelmail".
std::string icon_texture_name(std::optional<Module> m);

// The 128 x 128 RGBA PNG of a module's icon (the suite's without a module).
std::span<const unsigned char> module_icon_png(std::optional<Module> m);

// The 256 x 256 RGBA PNG window icon of a program: the home program without a module, or the
// notes, sticky-notes or mail program. Empty for modules that have no program of their own here.
std::span<const unsigned char> window_icon_png(std::optional<Module> m);

} // namespace vantrel
