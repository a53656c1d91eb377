// The per-window state behind Context: input replay, the close handshake, viewport commands,
// textures and repaint requests. Shared by the native window and the headless harness.
#include "shell_internal.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>

namespace vantrel::gui {
namespace {
thread_local Context* frame_context = nullptr;
} // namespace

namespace detail {

// ---- repaint ----

void RepaintState::request(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex);
    if (!alive) return;
    // At most a day ahead: a longer wait ("never") would overflow the clock, and a spare frame a
    // day later does no harm.
    constexpr std::chrono::milliseconds longest = std::chrono::hours(24);
    const auto at = Clock::now() + std::clamp(delay, std::chrono::milliseconds(0), longest);
    if (std::this_thread::get_id() == ui_thread) {
        if (!deadline || at < *deadline) deadline = at;
    } else {
        others.insert(at);
        if (others.size() > most_deadlines) others.erase(std::prev(others.end()));
    }
    if (wake) wake();
}

std::optional<Clock::time_point> RepaintState::peek() {
    std::lock_guard lock(mutex);
    if (others.empty()) return deadline;
    return deadline ? std::min(*deadline, *others.begin()) : *others.begin();
}

bool RepaintState::take_due(Clock::time_point now) {
    std::lock_guard lock(mutex);
    const bool own_due = deadline && *deadline <= now;
    const bool others_due = !others.empty() && *others.begin() <= now;
    if (!own_due && !others_due) return false;
    // The frame that comes now asks again for what the window's thread still needs.
    deadline.reset();
    others.erase(others.begin(), others.upper_bound(now));
    return true;
}

void RepaintState::shut_down() {
    std::lock_guard lock(mutex);
    alive = false;
    deadline.reset();
    others.clear();
    wake = nullptr;
}

// ---- frame pacing ----

void FramePacer::frame_drawn(bool woken, uint64_t draw_hash) {
    const bool same = last_hash_ && *last_hash_ == draw_hash;
    last_hash_ = draw_hash;
    if (first_frames_ > 0 && --first_frames_ > 0) {
        wanted_ = true;
        return;
    }
    if (woken) {
        // What input changes may show only in a later frame (a click's result is drawn after the
        // widgets that were already drawn): at least one more frame.
        budget_ = settle_frames;
        wanted_ = true;
        return;
    }
    if (budget_ > 0) --budget_;
    wanted_ = !same && budget_ > 0;
}

namespace {

struct Hasher {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void word(uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        uint64_t v = 0;
        for (; size >= 8; size -= 8, p += 8) {
            std::memcpy(&v, p, 8);
            word(v);
        }
        v = 0;
        if (size > 0) std::memcpy(&v, p, size);
        word(v ^ (uint64_t(size) << 56));
    }
};

} // namespace

uint64_t draw_data_hash(const ImDrawData* data) {
    Hasher hash;
    if (!data || !data->Valid) return hash.h;
    hash.bytes(&data->DisplayPos, sizeof data->DisplayPos);
    hash.bytes(&data->DisplaySize, sizeof data->DisplaySize);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        hash.bytes(list->VtxBuffer.Data, std::size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        hash.bytes(list->IdxBuffer.Data, std::size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            hash.bytes(&cmd.ClipRect, sizeof cmd.ClipRect);
            hash.word(reinterpret_cast<uintptr_t>(cmd.TextureId));
            hash.word((uint64_t(cmd.VtxOffset) << 32) | cmd.IdxOffset);
            hash.word(cmd.ElemCount);
            hash.word(reinterpret_cast<uintptr_t>(cmd.UserCallback));
        }
    }
    return hash.h;
}

// ---- textures ----

TextureRecord::~TextureRecord() {
    if (owner && owner->alive && owner->backend) owner->backend->destroy_texture(id);
}

// ---- input ----

void map_toolkit_keys(ImGuiIO& io) {
    const std::pair<ImGuiKey, Key> map[] = {
        {ImGuiKey_Tab, Key::Tab},         {ImGuiKey_LeftArrow, Key::Left},  {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up},      {ImGuiKey_DownArrow, Key::Down},  {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},     {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},   {ImGuiKey_Delete, Key::Delete},   {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},     {ImGuiKey_Enter, Key::Enter},     {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::KpEnter}, {ImGuiKey_A, Key::A},         {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},             {ImGuiKey_X, Key::X},             {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    for (auto [named, key] : map) io.KeyMap[named] = key_index(key);
}

namespace {

bool valid_key(Key key) { return static_cast<int>(key) >= 0 && static_cast<int>(key) < key_code_count; }

bool holds(Modifiers held, Modifiers wanted) {
    return (!wanted.ctrl || held.ctrl) && (!wanted.shift || held.shift) && (!wanted.alt || held.alt) &&
           (!wanted.super || held.super);
}

} // namespace

void ContextImpl::queue_key(Key key, bool is_down, bool repeat, Modifiers m) {
    if (!valid_key(key)) return;
    QueuedInput in;
    in.type = QueuedInput::Type::Key;
    InputEvent& ev = in.key;
    ev.kind = InputEvent::Kind::Key;
    ev.key = key;
    ev.down = is_down;
    ev.repeat = repeat && is_down;
    ev.ctrl = m.ctrl;
    ev.shift = m.shift;
    ev.alt = m.alt;
    ev.super = m.super;
    pending.push_back(std::move(in));
}

void ContextImpl::queue_char(char32_t ch, Modifiers m) {
    QueuedInput in;
    in.type = QueuedInput::Type::Char;
    InputEvent& ev = in.key;
    ev.kind = InputEvent::Kind::Char;
    ev.ch = ch;
    ev.ctrl = m.ctrl;
    ev.shift = m.shift;
    ev.alt = m.alt;
    ev.super = m.super;
    pending.push_back(std::move(in));
}

void ContextImpl::queue_mouse_move(ImVec2 pos) {
    // Moves between two other events only matter at their end: the queue stays short while the
    // pointer sweeps across the window.
    if (!pending.empty() && pending.back().type == QueuedInput::Type::MouseMove) {
        pending.back().pos = pos;
        return;
    }
    QueuedInput in;
    in.type = QueuedInput::Type::MouseMove;
    in.pos = pos;
    pending.push_back(std::move(in));
}

void ContextImpl::queue_mouse_button(int button, bool is_down) {
    if (button < 0 || button >= mouse_button_count) return;
    QueuedInput in;
    in.type = QueuedInput::Type::MouseButton;
    in.button = button;
    in.down = is_down;
    pending.push_back(std::move(in));
}

void ContextImpl::queue_wheel(float x, float y) {
    QueuedInput in;
    in.type = QueuedInput::Type::Wheel;
    in.wheel_x = x;
    in.wheel_y = y;
    pending.push_back(std::move(in));
}

void ContextImpl::queue_focus(bool focused) {
    QueuedInput in;
    in.type = QueuedInput::Type::Focus;
    in.focused = focused;
    pending.push_back(std::move(in));
}

void ContextImpl::queue_drop(std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return;
    QueuedInput in;
    in.type = QueuedInput::Type::Drop;
    in.files = std::move(paths);
    pending.push_back(std::move(in));
}

namespace {

bool modifier_key(Key key) {
    const int k = key_index(key);
    return k >= key_index(Key::LeftShift) && k <= key_index(Key::RightSuper);
}

bool shift_key(Key key) { return key == Key::LeftShift || key == Key::RightShift; }

// A press that only types: a printable key without a command modifier. Its character carries the
// text, so it may share a frame with its release; any other press may move the cursor, edit or
// be a shortcut, and the toolkit must see it held in a frame of its own.
bool typing_press(const InputEvent& ev) {
    if (!ev.down || ev.ctrl || ev.alt || ev.super) return false;
    const int k = key_index(ev.key);
    return (k >= key_index(Key::Space) && k <= key_index(Key::GraveAccent)) ||
           (k >= key_index(Key::Kp0) && k <= key_index(Key::KpAdd)) || k == key_index(Key::KpEqual);
}

// A press that a program's logic step may take as a shortcut: a chord with Ctrl, Alt or Super,
// a function key or Escape. The logic step runs before the UI step that applies the frame's
// typing, so such a press must not share a frame with typing before it.
bool shortcut_press(const InputEvent& ev) {
    if (!ev.down) return false;
    const int k = key_index(ev.key);
    return ev.ctrl || ev.alt || ev.super || k == key_index(Key::Escape) ||
           (k >= key_index(Key::F1) && k < key_index(Key::F1) + 25);
}

} // namespace

std::size_t frame_batch_size(const std::deque<QueuedInput>& queue, bool hold_characters) {
    using Type = QueuedInput::Type;
    // Keys whose state the toolkit must see change in this frame: editing presses and releases.
    std::bitset<key_code_count> changed;
    std::bitset<mouse_button_count> buttons;
    bool text = false, editing_key = false, clicked = false, moved = false, wheeled = false;
    bool typed = false; // characters or key presses that the UI step applies
    std::size_t n = 0;
    for (const QueuedInput& in : queue) {
        switch (in.type) {
        case Type::Key: {
            if (clicked) return n;
            const auto k = std::size_t(key_index(in.key.key));
            if (modifier_key(in.key.key)) {
                // The modifiers held when an editing key was pressed stay as they were, and
                // those held while characters were typed too (the toolkit ignores characters
                // typed with Ctrl held). Shift does not change what a character does.
                if (editing_key || (typed && !shift_key(in.key.key))) return n;
            } else if (typing_press(in.key)) {
                if (hold_characters) return n;
                typed = true;
            } else {
                if (changed.test(k)) return n;
                if (typed && shortcut_press(in.key)) return n;
                changed.set(k);
                if (in.key.down) {
                    editing_key = true;
                    typed = true;
                }
            }
            text = true;
            break;
        }
        case Type::Char:
            if (clicked || editing_key || hold_characters) return n;
            text = typed = true;
            break;
        case Type::MouseMove:
            // The wheel scrolls what is under the pointer when the frame samples it.
            if (clicked || wheeled) return n;
            moved = true;
            break;
        case Type::MouseButton:
            // A button changes in a frame of its own after the pointer moved: the toolkit would
            // count that move into the press (a drag that jumps by the distance the pointer came
            // from) or see a release before the drag's last stretch.
            if (buttons.test(std::size_t(in.button)) || text || moved) return n;
            buttons.set(std::size_t(in.button));
            clicked = true;
            break;
        case Type::Wheel: wheeled = true; break;
        case Type::Drop:
            // Dropped files reach the program before its UI step: typing and clicks before the
            // drop go first.
            if (typed || clicked) return n;
            break;
        case Type::Focus:
            // Alone: the toolkit drops its key state when the window loses the focus.
            return n == 0 ? 1 : n;
        }
        ++n;
    }
    return n;
}

void ContextImpl::take_frame_events() {
    raw.events.clear();
    frame_wheel_x = frame_wheel_y = 0;
    frame_focus.reset();
    // The toolkit moves the keyboard focus to the field it was sent to (by Tab or by the program)
    // in the frame after the request, and that field drops the frame's characters: they wait one
    // frame. Never two frames in a row, so a program that asks every frame cannot hold typing up.
    const bool hold = focus_moving && !held_characters;
    focus_moving = false;
    held_characters = hold;
    const std::size_t n = frame_batch_size(pending, hold);
    for (std::size_t i = 0; i < n; ++i) {
        QueuedInput& in = pending.front();
        switch (in.type) {
        case QueuedInput::Type::Key:
        case QueuedInput::Type::Char: raw.events.push_back(in.key); break;
        case QueuedInput::Type::MouseMove: mouse_pos = in.pos; break;
        case QueuedInput::Type::MouseButton: mouse_down[std::size_t(in.button)] = in.down; break;
        case QueuedInput::Type::Wheel:
            frame_wheel_x += in.wheel_x;
            frame_wheel_y += in.wheel_y;
            break;
        case QueuedInput::Type::Focus:
            frame_focus = in.focused;
            if (!in.focused) {
                // Keys and buttons let go outside the window send no release.
                down.fill(false);
                suppressed.fill(false);
                mouse_down.fill(false);
                mods = {};
            }
            break;
        case QueuedInput::Type::Drop:
            for (auto& f : in.files) raw.dropped_files.push_back(std::move(f));
            break;
        }
        pending.pop_front();
    }
    if (n > 0) woken = true;
}

void ContextImpl::apply_frame_events() {
    ImGuiIO& io = ImGui::GetIO();
    auto either = [&](Key a, Key b) { return down[key_index(a)] || down[key_index(b)]; };
    // A press hidden from the toolkit stays hidden only while its key is held.
    for (int k = 0; k < key_code_count; ++k)
        if (!down[k]) suppressed[k] = false;
    // Keys pressed in this frame: a key typed and let go within the frame is still seen held
    // for this one frame.
    std::bitset<key_code_count> pressed;
    for (const auto& ev : raw.events) {
        if (ev.kind == InputEvent::Kind::Char) {
            if (ev.ch != 0) io.AddInputCharacter(static_cast<unsigned>(ev.ch));
            continue;
        }
        if (!valid_key(ev.key)) continue;
        const int k = key_index(ev.key);
        down[k] = ev.down;
        if (ev.down) pressed.set(std::size_t(k));
        mods = ev.modifiers();
        // The modifier keys' own events carry the state before the change on some systems.
        switch (ev.key) {
        case Key::LeftControl: case Key::RightControl: mods.ctrl = either(Key::LeftControl, Key::RightControl); break;
        case Key::LeftShift: case Key::RightShift: mods.shift = either(Key::LeftShift, Key::RightShift); break;
        case Key::LeftAlt: case Key::RightAlt: mods.alt = either(Key::LeftAlt, Key::RightAlt); break;
        case Key::LeftSuper: case Key::RightSuper: mods.super = either(Key::LeftSuper, Key::RightSuper); break;
        default: break;
        }
    }
    for (int k = 0; k < key_code_count; ++k) io.KeysDown[k] = (down[k] || pressed.test(std::size_t(k))) && !suppressed[k];
    io.KeyCtrl = mods.ctrl;
    io.KeyShift = mods.shift;
    io.KeyAlt = mods.alt;
    io.KeySuper = mods.super;
    if (frame_focus) io.AddFocusEvent(*frame_focus);
}

void ContextImpl::begin_frame(Program& app, Context& ctx) {
    ImGui::SetCurrentContext(imgui);
    frame_context = &ctx;
    ++frame;
    close_cancelled = false;
    raw.dropped_files.clear();
    take_frame_events();
    // A close waits until the input typed before it has been replayed, so the last keystrokes
    // reach the program before its exit hook saves.
    close_requested = close_pending && !has_pending_input();
    if (close_requested) {
        close_pending = false;
        woken = true;
    }
    app.raw_input_hook(ctx, raw);
    apply_frame_events();
    if (fonts_dirty) {
        rebuild_fonts();
        woken = true;
    }
}

void ContextImpl::new_frame() {
    ImGuiIO& io = ImGui::GetIO();
    if (!(io.DeltaTime > 0.0f)) io.DeltaTime = 1.0f / 60.0f;
    // The replayed pointer, after the back end's own frame start (which reads the live one).
    io.MousePos = mouse_pos;
    for (int b = 0; b < mouse_button_count; ++b) io.MouseDown[b] = mouse_down[std::size_t(b)];
    io.MouseWheel += frame_wheel_y;
    io.MouseWheelH += frame_wheel_x;
    ImGui::NewFrame();
    in_frame = true;
}

void ContextImpl::run_program(Program& app, Context& ctx) {
    app.logic(ctx);
    app.ui(ctx);
}

namespace {
// Set when a blocking dialog ends; the window's thread reads it after the step it ran in.
std::atomic<bool> blocking_dialog_ended{false};
} // namespace

void ContextImpl::drop_input_given_to_dialog() {
    if (!blocking_dialog_ended.exchange(false)) return;
    std::erase_if(pending, [](const QueuedInput& in) {
        switch (in.type) {
        case QueuedInput::Type::Key: return in.key.down;
        case QueuedInput::Type::Char:
        case QueuedInput::Type::Wheel:
        case QueuedInput::Type::Drop: return true;
        case QueuedInput::Type::MouseButton: return in.down;
        case QueuedInput::Type::MouseMove:
        case QueuedInput::Type::Focus: return false;
        }
        return false;
    });
}

bool ContextImpl::end_frame() {
    ImGui::Render();
    in_frame = false;
    frame_hash = draw_data_hash(ImGui::GetDrawData());
    pacer.frame_drawn(woken, frame_hash);
    woken = false;
    {
        // A focus request made in this frame (Tab, or the program's own) is carried out in the next.
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        focus_moving = (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) || g.NavNextActivateId != 0;
    }
    // Keep replaying queued input; a close request also needs its frame.
    if (!pending.empty() || close_pending) repaint->request(std::chrono::milliseconds(0));
    // The text cursor blinks while a field has focus.
    if (ImGui::GetIO().WantTextInput) repaint->request(std::chrono::milliseconds(530));
    return close_requested && !close_cancelled;
}

} // namespace detail

// ---- public types ----

BlockingDialog::~BlockingDialog() { detail::blocking_dialog_ended = true; }

ImTextureID TextureHandle::id() const { return record_ ? record_->id : ImTextureID{}; }
const std::string& TextureHandle::name() const {
    static const std::string empty;
    return record_ ? record_->name : empty;
}
uint32_t TextureHandle::width() const { return record_ ? record_->width : 0; }
uint32_t TextureHandle::height() const { return record_ ? record_->height : 0; }

Key key_from_imgui(ImGuiKey named) {
    if (!ImGui::GetCurrentContext() || named < 0 || named >= ImGuiKey_COUNT) return Key::Unknown;
    return static_cast<Key>(ImGui::GetIO().KeyMap[named]);
}

std::optional<std::string> Storage::get_string(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}
void Storage::set_string(std::string key, std::string value) { entries_[std::move(key)] = std::move(value); }
void Storage::remove(std::string_view key) {
    if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

void RepaintHandle::request_repaint() const {
    if (state_) state_->request(std::chrono::milliseconds(0));
}
void RepaintHandle::request_repaint_after(std::chrono::milliseconds delay) const {
    if (state_) state_->request(delay);
}

Context::Context(std::unique_ptr<detail::ShellBackend> backend) : impl_(std::make_unique<detail::ContextImpl>()) {
    impl_->backend = std::move(backend);
    impl_->textures->backend = impl_->backend.get();
}

Context::~Context() {
    if (frame_context == this) frame_context = nullptr;
    // Handles that outlive the context must not reach a back end that is gone.
    impl_->textures->alive = false;
    impl_->repaint->shut_down();
}

ImGuiContext* Context::imgui() { return impl_->imgui; }

void Context::set_fonts(const FontDefinitions& defs) {
    FontDefinitions normal = defs;
    detail::normalize_ranges(normal);
    // The same definitions again (the creator installing what the window preloaded): nothing to do.
    if (normal == impl_->fonts && !impl_->baked.empty()) return;
    impl_->fonts = std::move(normal);
    impl_->fonts_dirty = true;
    impl_->repaint->request(std::chrono::milliseconds(0));
}

const FontDefinitions& Context::fonts() const { return impl_->fonts; }

ImFont* Context::font(FontFamily family, float size_px) { return impl_->font(family, size_px); }

void Context::declare_font_sizes(FontFamily family, std::initializer_list<float> sizes_px) {
    impl_->declare_font_sizes(family, sizes_px);
}

void Context::declare_font_glyphs(FontFamily family, float size_px, std::string_view utf8_characters) {
    impl_->declare_font_glyphs(family, size_px, utf8_characters);
}

void Context::declare_fonts(const FontPreload& preload) {
    for (const auto& [family, size] : preload.sizes) impl_->declare_font_sizes(family, {size});
    for (const auto& [slot, chars] : preload.glyph_sizes) impl_->declare_font_glyphs(slot.first, slot.second, chars);
}

int Context::font_atlas_builds() const { return impl_->atlas_builds; }

TextureHandle Context::load_texture(std::string name, uint32_t width, uint32_t height,
                                    std::span<const uint8_t> rgba_straight, TextureOptions options) {
    if (width == 0 || height == 0 || rgba_straight.size() != std::size_t(width) * height * 4) return {};
    auto rec = std::make_shared<detail::TextureRecord>();
    rec->id = impl_->backend->create_texture(width, height, rgba_straight.data(), options);
    rec->owner = impl_->textures;
    rec->name = std::move(name);
    rec->width = width;
    rec->height = height;
    return TextureHandle(std::move(rec));
}

void Context::set_title(std::string title) { impl_->title_cmd = std::move(title); }

void Context::send_viewport_cmd(ViewportCommand cmd) {
    if (cmd == ViewportCommand::Close) close();
    else cancel_close();
}

void Context::close() {
    impl_->ask_close();
    impl_->repaint->request(std::chrono::milliseconds(0));
}

void Context::cancel_close() {
    impl_->close_cancelled = true;
    impl_->close_pending = false;
}

bool Context::close_requested() const { return impl_->close_requested; }

void Context::set_window_level(WindowLevel level) { impl_->level_cmd = level; }

std::vector<std::filesystem::path> Context::dropped_files() const { return impl_->raw.dropped_files; }

std::span<const InputEvent> Context::input_events() const { return impl_->raw.events; }

bool Context::key_pressed(Key key, Modifiers mods) const {
    return std::ranges::any_of(impl_->raw.events, [&](const InputEvent& ev) {
        return ev.kind == InputEvent::Kind::Key && ev.key == key && ev.down && detail::holds(ev.modifiers(), mods);
    });
}

bool Context::consume_key(Modifiers mods, Key key, Modifiers not_held) {
    auto& events = impl_->raw.events;
    const auto none_of = [](Modifiers held, Modifiers unwanted) {
        return !(unwanted.ctrl && held.ctrl) && !(unwanted.shift && held.shift) && !(unwanted.alt && held.alt) &&
               !(unwanted.super && held.super);
    };
    auto it = std::ranges::find_if(events, [&](const InputEvent& ev) {
        return ev.kind == InputEvent::Kind::Key && ev.key == key && ev.down && detail::holds(ev.modifiers(), mods) &&
               none_of(ev.modifiers(), not_held);
    });
    if (it == events.end()) return false;
    events.erase(it);
    const int k = key_index(key);
    impl_->suppressed[k] = true;
    if (impl_->in_frame) {
        // The toolkit already took this frame's key state: take the press back from it.
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[k] = false;
        io.KeysDownDuration[k] = -1.0f;
    }
    return true;
}

std::string Context::clipboard_text() { return impl_->backend->clipboard_text(); }
void Context::set_clipboard_text(std::string_view text) { impl_->backend->set_clipboard_text(text); }

RepaintHandle Context::repaint_handle() { return RepaintHandle(impl_->repaint); }
void Context::request_repaint() { impl_->repaint->request(std::chrono::milliseconds(0)); }
void Context::request_repaint_after(std::chrono::milliseconds delay) { impl_->repaint->request(delay); }

double Context::time_seconds() const {
    return std::chrono::duration<double>(detail::Clock::now() - impl_->start).count();
}

uint64_t Context::frame_number() const { return impl_->frame; }

std::span<const InputEvent> frame_input_events(Context& ctx) { return ctx.input_events(); }

Context* current_context() {
    if (frame_context && frame_context->impl().imgui == ImGui::GetCurrentContext()) return frame_context;
    return nullptr;
}

ImFont* current_font(FontFamily family, float size_px) {
    if (Context* ctx = current_context()) return ctx->font(family, size_px);
    return ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr;
}

} // namespace vantrel::gui
