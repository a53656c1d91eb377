/*
 * Implements texture handles, the string storage and the program context in a form that needs no
 * window. A handle answers from its record, and a context keeps its state, such as the backend and
 * the font definitions, in the ContextImpl it owns. Calls that would act on a window do nothing,
 * and input queries answer empty or false. Starting a native program yields an error, which
 * run_native_main turns into an exit code.
 */
#include "shell_internal.hpp"

namespace vantrel::gui {

FontDefinitions FontDefinitions::defaults() { return {}; }

ImTextureID TextureHandle::id() const { return record_ ? record_->id : ImTextureID{}; }
// The result is a reference, so a handle without a record needs a string that outlives the call;
// the static one serves.
const std::string& TextureHandle::name() const {
    static const std::string empty;
    return record_ ? record_->name : empty;
}
uint32_t TextureHandle::width() const { return record_ ? record_->width : 0; }
uint32_t TextureHandle::height() const { return record_ ? record_->height : 0; }

// Reads the key map of the current toolkit context, so one must be current before the call.
Key key_from_imgui(ImGuiKey named) { return static_cast<Key>(ImGui::GetIO().KeyMap[named]); }

// A missing key gives nullopt, which keeps it apart from a key stored with an empty value.
std::optional<std::string> Storage::get_string(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}
void Storage::set_string(std::string key, std::string value) { entries_[std::move(key)] = std::move(value); }
// Removing a key that is not stored does nothing.
void Storage::remove(std::string_view key) {
    if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

void RepaintHandle::request_repaint() const {}
void RepaintHandle::request_repaint_after(std::chrono::milliseconds) const {}

Context::Context(std::unique_ptr<detail::ShellBackend> backend) : impl_(std::make_unique<detail::ContextImpl>()) {
    impl_->backend = std::move(backend);
}
Context::~Context() = default;
ImGuiContext* Context::imgui() { return ImGui::GetCurrentContext(); }
void Context::set_fonts(const FontDefinitions& defs) { impl_->fonts = defs; }
const FontDefinitions& Context::fonts() const { return impl_->fonts; }
ImFont* Context::font(FontFamily, float) { return ImGui::GetFont(); }
TextureHandle Context::load_texture(std::string name, uint32_t width, uint32_t height, std::span<const uint8_t>,
                                    TextureOptions) {
    auto rec = std::make_shared<detail::TextureRecord>();
    rec->name = std::move(name);
    rec->width = width;
    rec->height = height;
    return TextureHandle(rec);
}
void Context::set_title(std::string) {}
void Context::send_viewport_cmd(ViewportCommand) {}
void Context::close() {}
void Context::cancel_close() {}
bool Context::close_requested() const { return false; }
void Context::set_window_level(WindowLevel) {}
std::vector<std::filesystem::path> Context::dropped_files() const { return {}; }
std::span<const InputEvent> Context::input_events() const { return {}; }
bool Context::key_pressed(Key, Modifiers) const { return false; }
bool Context::consume_key(Modifiers, Key) { return false; }
std::string Context::clipboard_text() { return {}; }
void Context::set_clipboard_text(std::string_view) {}
RepaintHandle Context::repaint_handle() { return RepaintHandle(nullptr); }
void Context::request_repaint() {}
void Context::request_repaint_after(std::chrono::milliseconds) {}
double Context::time_seconds() const { return 0; }
uint64_t Context::frame_number() const { return 0; }

std::expected<void, std::string> run_native(std::string, NativeOptions, AppCreator) {
    return std::unexpected(std::string("not available yet"));
}
// Exit code 0 when run_native returns a value, 1 when it returns an error; the error text is
// dropped.
int run_native_main(std::string app_name, NativeOptions options, AppCreator creator) {
    auto r = run_native(std::move(app_name), std::move(options), std::move(creator));
    return r ? 0 : 1;
}
std::span<const InputEvent> frame_input_events(Context& ctx) { return ctx.input_events(); }

} // namespace vantrel::gui
