/*
 * Maps a module, or its absence for the home program, to icon names and to embedded PNG bytes. The
 * texture name and the picture are looked up separately, so both must follow the same module
 * order.
 */
#include "vantrel/icons.hpp"

#include <array>

#include "vantrel_assets_embedded.hpp"

namespace vantrel {

std::string_view icon_name(std::optional<Module> m) { return m ? module_base_name(*m) : home_base_name; }

std::string icon_texture_name(std::optional<Module> m) { return "icon-" + std::string(icon_name(m)); }

std::span<const unsigned char> module_icon_png(std::optional<Module> m) {
    using namespace vantrel_assets;
    // Home comes first and the modules follow in the order of module_base_name. icon_index must
    // agree with this order, or a module shows another one's picture.
    static const std::array<std::span<const unsigned char>, 8> icons{
        icon_vantrelsuites(), icon_vantreldocs(),  icon_vantrelsheet(),  icon_vantrelslides(),
        icon_vantrelfile(),   icon_vantrelnotes(), icon_vantrelsticky(), icon_vantrelmail()};
    return icons[icon_index(m)];
}

std::span<const unsigned char> window_icon_png(std::optional<Module> m) {
    using namespace vantrel_assets;
    if (!m) return window_icon_vantrelsuites();
    switch (*m) {
    case Module::Notepad: return window_icon_vantrelnotes();
    case Module::Sticky: return window_icon_vantrelsticky();
    case Module::Mail: return window_icon_vantrelmail();
    // The remaining modules have no window icon of their own and yield an empty span, which
    // callers must expect.
    default: return {};
    }
}

} // namespace vantrel
