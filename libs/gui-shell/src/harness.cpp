// The headless harness: the shell's frame steps without a window or renderer.
#include "vantrel/gui_harness.hpp"
#include "vantrel/utf8.hpp"

#include "shell_internal.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <set>
#include <cstdio>
#include <cstdlib>

namespace vantrel::gui {
namespace {

// Backend held in memory: the clipboard is a plain string and a texture is only a number, so the
// harness can read both directly.
class HeadlessBackend final : public detail::ShellBackend {
public:
    std::string clipboard;
    // Ids created and not yet destroyed; live_textures() reports how many, so a texture the
    // program keeps too long shows up in the count.
    std::set<intptr_t> live;

    std::string clipboard_text() override { return clipboard; }
    void set_clipboard_text(std::string_view text) override { clipboard = text; }
    ImTextureID create_texture(uint32_t, uint32_t, const uint8_t*, TextureOptions) override {
        const intptr_t id = next_++;
        live.insert(id);
        return reinterpret_cast<ImTextureID>(id);
    }
    void destroy_texture(ImTextureID id) override { live.erase(reinterpret_cast<intptr_t>(id)); }
    void font_atlas_changed() override {
        // Builds the atlas pixels as a renderer would upload them.
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels makes the toolkit build the atlas if it is not built yet, which it
        // requires before a frame starts.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Texture ids count up from 1, so -1 cannot be mistaken for one of them.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(-1)));
    }

private:
    // Starts at 1 because a zero id is what a handle without a record returns. Ids are not reused
    // after destruction.
    intptr_t next_ = 1;
};

// UTF-8 to code points; a byte that starts no well-formed sequence gives U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const utf8::Decoded c = utf8::decode_at(s, i);
        out.push_back(c.code_point);
        i += c.length;
    }
    return out;
}

// An item recorded as "Save##dlg" is found by its full label, by the visible part "Save" or by the
// id part "##dlg". A label without "##" must match in full.
bool label_matches(std::string_view item, std::string_view wanted) {
    if (item == wanted) return true;
    const auto hashes = item.find("##");
    if (hashes == std::string_view::npos) return false;
    return item.substr(0, hashes) == wanted || item.substr(hashes) == wanted;
}

[[noreturn]] void no_app() {
    std::fputs("Harness: no app to drive\n", stderr);
    std::abort();
}

} // namespace

// State behind a Harness. The context owns the backend; the raw pointer beside it is valid only as
// long as ctx lives.
struct Harness::Impl {
    ImGuiContext* imgui = nullptr;
    HeadlessBackend* backend = nullptr;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<Program> app;
    Storage storage;
    ImVec2 display;
    // Fixed time step handed to the toolkit each frame, so its timing follows the number of frames
    // and not the speed of the machine.
    float dt = 1.0f / 60.0f;
    bool closed = false;
    bool last_close_requested = false;
    std::string title;
    WindowLevel level = WindowLevel::Normal;

    detail::ContextImpl& impl() { return ctx->impl(); }
    // The toolkit works on one global current context. With several harnesses alive, each must
    // select its own before calling into the toolkit.
    void use() const { ImGui::SetCurrentContext(imgui); }

    void set_up(ImVec2 size) {
        // Tests run with the toolkit's own checks on: an unpaired Begin/End or Push/Pop fails them.
        detail::toolkit_checks = true;
        display = size;
        imgui = ImGui::CreateContext();
        use();
        ImGuiIO& io = ImGui::GetIO();
        // No settings file: window positions are neither read from disk nor written to it, so one
        // run cannot affect the next.
        io.IniFilename = nullptr;
        io.DisplaySize = display;
        detail::map_toolkit_keys(io);
        auto b = std::make_unique<HeadlessBackend>();
        // Taken before the unique_ptr is moved into the context below; afterwards b is empty.
        backend = b.get();
        io.ClipboardUserData = backend;
        // The toolkit takes plain function pointers, so the lambdas capture nothing and reach the
        // backend through the user pointer. Copying in a text field and Harness::clipboard() thus
        // share one string.
        io.SetClipboardTextFn = [](void* user, const char* text) {
            static_cast<HeadlessBackend*>(user)->clipboard = text ? text : "";
        };
        io.GetClipboardTextFn = [](void* user) { return static_cast<HeadlessBackend*>(user)->clipboard.c_str(); };
        set_item_recording(imgui, true);
        ctx = std::make_unique<Context>(std::move(b));
        impl().imgui = imgui;
    }
};

// The creator runs with a complete context, so the program can already use it while being built. A
// creator that returns null ends the process.
Harness::Harness(ProgramCreator creator, ImVec2 display) : impl_(std::make_unique<Impl>()) {
    impl_->set_up(display);
    CreationContext cc{*impl_->ctx, nullptr};
    impl_->app = creator(cc);
    if (!impl_->app) no_app();
}

Harness::Harness(std::unique_ptr<Program> app, ImVec2 display) : impl_(std::make_unique<Impl>()) {
    impl_->set_up(display);
    impl_->app = std::move(app);
    if (!impl_->app) no_app();
}

// Tears down in reverse order of set-up: the program first, while the context it was given still
// exists, then the context, and the toolkit's context last, since the earlier steps may still call
// into it.
Harness::~Harness() {
    impl_->use();
    impl_->app.reset();
    impl_->ctx.reset();
    set_item_recording(impl_->imgui, false);
    ImGui::DestroyContext(impl_->imgui);
}

// Runs one whole frame: wake for a due repaint, take queued input, run the program, then collect
// what it asked for. Once closed, further calls do nothing.
void Harness::frame() {
    auto& d = *impl_;
    if (d.closed) return;
    d.use();
    auto& impl = d.impl();
    if (impl.repaint->take_due(detail::Clock::now())) impl.wake();
    impl.begin_frame(*d.app, *d.ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = d.display;
    io.DeltaTime = d.dt;
    // The records describe one frame only. They stay readable until the next frame clears them,
    // which also ends the life of pointers got from find().
    clear_recorded_items(d.imgui);
    impl.new_frame();
    impl.run_program(*d.app, *d.ctx);
    const bool close_now = impl.end_frame();
    impl.drop_input_given_to_dialog();
    d.last_close_requested = impl.close_requested;
    // A command is applied once and then cleared; the title and level keep their last values
    // through frames that set neither.
    if (impl.title_cmd) d.title = *impl.title_cmd;
    impl.title_cmd.reset();
    if (impl.level_cmd) d.level = *impl.level_cmd;
    impl.level_cmd.reset();
    // Set last, so the closing frame still delivers its title, level and close request.
    if (close_now) d.closed = true;
}

void Harness::frames(int n) {
    for (int i = 0; i < n; ++i) frame();
}

// Runs frames until the queued input is used up, the program closes or the limit is reached.
void Harness::settle(int limit) {
    for (int i = 0; i < limit && impl_->impl().has_pending_input() && !impl_->closed; ++i) frame();
}

// Returns the number of frames run; a result equal to limit can mean that work is still left. Only
// a repaint due now keeps it going: one due in 500 ms does not count, and the loop does not wait
// for it.
int Harness::run_until_idle(int limit) {
    int n = 0;
    auto& impl = impl_->impl();
    auto due = [&] {
        auto in = repaint_due_in();
        return in && *in == std::chrono::milliseconds(0);
    };
    for (; n < limit && !impl_->closed && (impl.has_pending_input() || impl.pacer.wants_frame() || due()); ++n) frame();
    return n;
}

std::uint64_t Harness::drawn_hash() const {
    impl_->use();
    return detail::draw_data_hash(ImGui::GetDrawData());
}

const std::vector<RecordedItem>& Harness::items() const { return recorded_items(impl_->imgui); }

// The first visible match wins over clipped ones before it; a clipped item is returned only if no
// match is visible.
const RecordedItem* Harness::find(std::string_view label) const {
    const RecordedItem* hidden = nullptr;
    for (const auto& item : items()) {
        if (!label_matches(item.label, label)) continue;
        if (!item.clipped) return &item;
        if (!hidden) hidden = &item;
    }
    return hidden;
}

std::optional<ImVec2> Harness::center_of(std::string_view label) const {
    const auto* item = find(label);
    if (!item) return std::nullopt;
    return ImVec2((item->min_x + item->max_x) / 2, (item->min_y + item->max_y) / 2);
}

// Returns false if the label is still absent after one extra frame. The position is fixed before
// the click's own frames, so an item that moves during them can be missed.
bool Harness::click(std::string_view label, int button) {
    if (!find(label)) frame(); // a window shows its items from its second frame
    auto at = center_of(label);
    if (!at) return false;
    click_at(*at, button);
    return true;
}

bool Harness::double_click(std::string_view label) {
    if (!find(label)) frame();
    auto at = center_of(label);
    if (!at) return false;
    double_click_at(*at);
    return true;
}

void Harness::click_at(ImVec2 pos, int button) {
    // Out-of-range buttons go to the nearest valid one: 5 becomes 2, -1 becomes 0.
    const int b = std::clamp(button, 0, 2);
    auto& impl = impl_->impl();
    // The pointer arrives, the button goes down, the button comes up: a frame each, as the
    // window's queue replays them.
    impl.queue_mouse_move(pos);
    frame();
    impl.queue_mouse_button(b, true);
    frame();
    impl.queue_mouse_button(b, false);
    frame();
}

void Harness::queue_mouse_move(ImVec2 pos) { impl_->impl().queue_mouse_move(pos); }
void Harness::queue_mouse_button(int button, bool down) { impl_->impl().queue_mouse_button(button, down); }
void Harness::queue_wheel(float y) { impl_->impl().queue_wheel(0, y); }
void Harness::queue_focus(bool focused) { impl_->impl().queue_focus(focused); }

// Unlike click(), leaves the three events in the queue for later frames; at most one frame runs
// here, to find the label.
bool Harness::queue_click(std::string_view label, int button) {
    if (!find(label)) frame();
    auto at = center_of(label);
    if (!at) return false;
    queue_mouse_move(*at);
    queue_mouse_button(button, true);
    queue_mouse_button(button, false);
    return true;
}

// Only queues the characters; type_text() also runs frames until they are consumed.
void Harness::queue_text(std::string_view utf8) {
    for (char32_t ch : decode_utf8(utf8)) impl_->impl().queue_char(ch, {});
}

void Harness::double_click_at(ImVec2 pos) {
    click_at(pos);
    click_at(pos); // two frames apart: well within the toolkit's double-click time
}

void Harness::drag(ImVec2 from, ImVec2 to) {
    auto& impl = impl_->impl();
    impl.queue_mouse_move(from);
    frame();
    impl.queue_mouse_button(0, true);
    frame();
    constexpr int steps = 4;
    // Moves in quarters, a frame each: from x 0 to 100 the pointer visits 25, 50, 75 and 100. The
    // last step lands on the target, so the release happens there.
    for (int i = 1; i <= steps; ++i) {
        const float t = float(i) / steps;
        impl.queue_mouse_move(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        frame();
    }
    impl.queue_mouse_button(0, false);
    frame();
}

void Harness::move_mouse(ImVec2 pos) {
    impl_->impl().queue_mouse_move(pos);
    frame();
}

void Harness::scroll(float wheel_y) {
    impl_->impl().queue_wheel(0, wheel_y);
    frame();
}

void Harness::type_text(std::string_view utf8) {
    for (char32_t ch : decode_utf8(utf8)) impl_->impl().queue_char(ch, {});
    settle();
}

void Harness::key_down(Key key, Modifiers mods) { impl_->impl().queue_key(key, true, false, mods); }
void Harness::key_up(Key key, Modifiers mods) { impl_->impl().queue_key(key, false, false, mods); }

void Harness::press_key(Key key, Modifiers mods) {
    // Modifier keys go down first and up last, as on a keyboard.
    std::vector<Key> held;
    if (mods.ctrl) held.push_back(Key::LeftControl);
    if (mods.shift) held.push_back(Key::LeftShift);
    if (mods.alt) held.push_back(Key::LeftAlt);
    if (mods.super) held.push_back(Key::LeftSuper);
    // Modifiers as they stand at each event. For Ctrl+Shift, LeftControl goes down with ctrl set
    // and LeftShift with both; on the way up LeftShift carries ctrl alone and LeftControl none.
    Modifiers now;
    auto set = [&](Key k, bool on) {
        if (k == Key::LeftControl) now.ctrl = on;
        if (k == Key::LeftShift) now.shift = on;
        if (k == Key::LeftAlt) now.alt = on;
        if (k == Key::LeftSuper) now.super = on;
    };
    for (Key k : held) {
        set(k, true);
        key_down(k, now);
    }
    key_down(key, mods);
    key_up(key, mods);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        set(*it, false);
        key_up(*it, now);
    }
    settle();
}

void Harness::press_key(ImGuiKey named, Modifiers mods) {
    // key_from_imgui reads the current context's key map, so this harness's context is selected
    // first.
    impl_->use();
    press_key(key_from_imgui(named), mods);
}

void Harness::queue_event(InputEvent ev) {
    if (ev.kind == InputEvent::Kind::Char) impl_->impl().queue_char(ev.ch, ev.modifiers());
    else impl_->impl().queue_key(ev.key, ev.down, ev.repeat, ev.modifiers());
}

void Harness::drop_files(std::vector<std::filesystem::path> paths) { impl_->impl().queue_drop(std::move(paths)); }

void Harness::set_clipboard(std::string text) { impl_->backend->clipboard = std::move(text); }
std::string Harness::clipboard() const { return impl_->backend->clipboard; }

// Only asks: closed() turns true when a later frame ends with the close going through.
void Harness::request_close() { impl_->impl().ask_close(); }
bool Harness::closed() const { return impl_->closed; }
bool Harness::close_requested() const { return impl_->last_close_requested; }
const std::string& Harness::title() const { return impl_->title; }
WindowLevel Harness::window_level() const { return impl_->level; }

// Saves before on_exit, so the program stores its state while still running. Later frame() calls
// return at once, but the program object lives until the harness is destroyed.
void Harness::shut_down() {
    impl_->use();
    impl_->app->save(impl_->storage);
    impl_->app->on_exit();
    impl_->closed = true;
}

std::size_t Harness::live_textures() const { return impl_->backend->live.size(); }

// Nullopt means no repaint is scheduled. A deadline 30 ms in the past gives 0, not -30, and a
// remainder under one millisecond is cut to 0 too, so run_until_idle treats both as due.
std::optional<std::chrono::milliseconds> Harness::repaint_due_in() const {
    auto deadline = impl_->impl().repaint->peek();
    if (!deadline) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - detail::Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Both this and the display size are passed to the toolkit at the start of the next frame.
void Harness::set_delta_time(float seconds) { impl_->dt = seconds; }
void Harness::set_display_size(ImVec2 size) { impl_->display = size; }

Context& Harness::context() { return *impl_->ctx; }
Program& Harness::program() { return *impl_->app; }
Storage& Harness::storage() { return impl_->storage; }

} // namespace vantrel::gui
