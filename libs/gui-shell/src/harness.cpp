#include "vantrel/gui_harness.hpp"

#include "shell_internal.hpp"

namespace vantrel::gui {

struct Harness::Impl {
    std::unique_ptr<App> app;
    Storage storage;
    std::string title;
    std::vector<RecordedItem> none;
};

Harness::Harness(AppCreator, ImVec2) : impl_(std::make_unique<Impl>()) {}
Harness::Harness(std::unique_ptr<App> app, ImVec2) : impl_(std::make_unique<Impl>()) { impl_->app = std::move(app); }
Harness::~Harness() = default;
void Harness::frame() {}
void Harness::frames(int n) {
    for (int i = 0; i < n; ++i) frame();
}
void Harness::settle(int) {}
const RecordedItem* Harness::find(std::string_view) const { return nullptr; }
const std::vector<RecordedItem>& Harness::items() const { return impl_->none; }
ImVec2 Harness::center_of(std::string_view) const { return {}; }
bool Harness::click(std::string_view) { return false; }
void Harness::click_at(ImVec2) {}
void Harness::move_mouse(ImVec2) {}
void Harness::scroll(float) {}
void Harness::type_text(std::string_view) {}
void Harness::press_key(Key, Modifiers) {}
void Harness::press_key(ImGuiKey, Modifiers) {}
void Harness::key_down(Key, Modifiers) {}
void Harness::key_up(Key, Modifiers) {}
void Harness::queue_event(InputEvent) {}
void Harness::drop_files(std::vector<std::filesystem::path>) {}
void Harness::set_clipboard(std::string) {}
std::string Harness::clipboard() const { return {}; }
void Harness::request_close() {}
bool Harness::closed() const { return false; }
bool Harness::close_requested() const { return false; }
const std::string& Harness::title() const { return impl_->title; }
WindowLevel Harness::window_level() const { return WindowLevel::Normal; }
void Harness::shut_down() {}
void Harness::set_delta_time(float) {}
void Harness::set_display_size(ImVec2) {}
Context& Harness::context() { std::abort(); }
App& Harness::app() { return *impl_->app; }
Storage& Harness::storage() { return impl_->storage; }

} // namespace vantrel::gui
