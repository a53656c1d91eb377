#pragma once
// The shell's native options for a program's window, and its window icon.
#include <optional>
#include <span>

#include "vantrel/gpu_backend.hpp"
#include "vantrel/gui_shell.hpp"

namespace vantrel {

// The icon a PNG gives as RGBA (any colour type converted); none when the bytes do not decode, so
// the window opens without an icon image.
std::optional<gui::IconData> icon_from_png(std::span<const unsigned char> png);

// The shell's options with this window description unchanged, the FXC shader compiler and the
// given back ends.
gui::NativeOptions native_options_with(gui::ViewportBuilder viewport, BackendSet backends);

// The shell's options for a window: the back ends named by the GPU layer's override variable when
// it is set, otherwise the choice over this machine's adapters. Blocks while adapters are listed.
gui::NativeOptions native_options(gui::ViewportBuilder viewport);

} // namespace vantrel
