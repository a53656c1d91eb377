#pragma once
// Module icons as toolkit textures.
#include <optional>

#include "vantrel/brand.hpp"
#include "vantrel/gui_shell.hpp"

namespace vantrel {

// Decodes the module's icon (the suite's without a module) and loads it as a new texture named
// "icon-{name}", filtered linearly, clamped, without mipmaps. None when the image does not decode.
// Every call loads again: callers that draw the icon every frame keep the handle.
std::optional<gui::TextureHandle> module_icon_texture(gui::Context& ctx, std::optional<Module> module);

} // namespace vantrel
