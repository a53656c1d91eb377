#include "vantrel/suite_window.hpp"

#include "vantrel/fonts.hpp"
#include "vantrel/theme.hpp"

namespace vantrel {

void set_up_window(gui::Context& ctx) {
    install_fonts(ctx);
    set_theme_preference(ctx.imgui(), ThemeKind::Light);
    apply_theme(ctx.imgui(), ThemeKind::Light, opaque(accent_color()));
}

} // namespace vantrel
