/*
 * Decodes a module's embedded PNG and uploads it as a texture named after the same icon, returning
 * none when either step fails. The absence of a module is passed on to both lookups unchanged.
 */
#include "vantrel/icon_texture.hpp"

#include "vantrel/icons.hpp"
#include "vantrel/window_options.hpp"

namespace vantrel {

std::optional<gui::TextureHandle> module_icon_texture(gui::Context& ctx, std::optional<Module> module) {
    auto icon = icon_from_png(module_icon_png(module));
    if (!icon) return std::nullopt;
    gui::TextureHandle handle = ctx.load_texture(icon_texture_name(module), icon->width, icon->height, icon->rgba,
                                                 {.linear = true, .clamp = true, .mipmaps = false});
    if (!handle) return std::nullopt;
    return handle;
}

} // namespace vantrel
