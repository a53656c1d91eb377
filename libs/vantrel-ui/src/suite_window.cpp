/*
 * Prepares a window: fonts and theme for its context, and the title, identity, sizes and icon it
 * is opened with.
 */
#include "vantrel/suite_window.hpp"

#include "vantrel/fonts.hpp"
#include "vantrel/icons.hpp"
#include "vantrel/theme.hpp"
#include "vantrel/window_options.hpp"

namespace vantrel {

void set_up_window(gui::Context& ctx) {
    install_fonts(ctx);
    set_theme_preference(ctx.imgui(), ThemeKind::Light);
    // Light is already the preference here, so apply_theme writes the context's live style as well
    // as the stored one.
    apply_theme(ctx.imgui(), ThemeKind::Light, opaque(accent_color()));
}

gui::ViewportBuilder suite_viewport(std::string title, std::string_view id_suffix, std::optional<Module> module,
                                    std::array<float, 2> inner_size, std::array<float, 2> min_inner_size) {
    gui::ViewportBuilder viewport;
    viewport.title = std::move(title);
    viewport.app_id = brand().product.bundle_id;
    if (!id_suffix.empty()) viewport.app_id += "." + std::string(id_suffix);
    viewport.inner_size = inner_size;
    viewport.min_inner_size = min_inner_size;
    // A module without a window icon, or one that fails to decode, gets an empty IconData, and the
    // window still opens.
    viewport.icon = icon_from_png(window_icon_png(module)).value_or(gui::IconData{});
    return viewport;
}

} // namespace vantrel
