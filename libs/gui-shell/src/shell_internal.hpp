#pragma once
// Shared internals of the shell: the back-end interface (native window or harness) and the state
// behind a Context.
#include "vantrel/gui_shell.hpp"

namespace vantrel::gui::detail {

// What differs between the native window and the headless harness.
class ShellBackend {
public:
    virtual ~ShellBackend() = default;
    virtual std::string clipboard_text() = 0;
    virtual void set_clipboard_text(std::string_view text) = 0;
    // Pixels are premultiplied RGBA.
    virtual ImTextureID create_texture(uint32_t width, uint32_t height, const uint8_t* rgba, TextureOptions options) = 0;
    virtual void destroy_texture(ImTextureID id) = 0;
};

struct RepaintState {};
struct TextureRecord {
    ImTextureID id{};
    std::string name;
    uint32_t width = 0, height = 0;
};

struct ContextImpl {
    std::unique_ptr<ShellBackend> backend;
    FontDefinitions fonts;
};

} // namespace vantrel::gui::detail
