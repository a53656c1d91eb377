/*
 * Turns PNG bytes into a window icon and builds the window options with their graphics backends.
 */
#include "vantrel/window_options.hpp"

#include <cstdlib>

#include "vantrel/png.hpp"

namespace vantrel {

std::optional<gui::IconData> icon_from_png(std::span<const unsigned char> png) {
    auto image = decode_png_rgba(png);
    if (!image) return std::nullopt;
    return gui::IconData{std::move(image->rgba), image->width, image->height};
}

gui::NativeOptions native_options_with(gui::ViewportBuilder viewport, BackendSet backends) {
    gui::NativeOptions options;
    options.viewport = std::move(viewport);
    options.dx12_shader_compiler = gui::Dx12ShaderCompiler::Fxc;
    // Emptied first, so that backends set by default don't stay beside the chosen ones; with both
    // flags false the set remains empty.
    options.backends.clear();
    if (backends.dx12) options.backends.insert(gui::Backend::Dx12);
    if (backends.gl) options.backends.insert(gui::Backend::Gl);
    return options;
}

// Hands over the probe itself, not its result, so decide_backends can skip it when the environment
// variable settles the choice.
gui::NativeOptions native_options(gui::ViewportBuilder viewport) {
    return native_options_with(std::move(viewport),
                               decide_backends(std::getenv(backend_override_variable), adapter_probe));
}

} // namespace vantrel
