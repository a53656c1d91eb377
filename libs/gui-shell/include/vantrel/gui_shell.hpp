#pragma once
// The GUI shell: one native window with the toolkit (Dear ImGui) inside, its event loop, the
// application interface every program implements, fonts, textures, repaint requests and the
// key/character queue. Only this library touches GLFW and OpenGL.
#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::gui {

// ---- window description and options ----

// RGBA pixels, 8 bits a component, rows top to bottom, not premultiplied.
struct IconData {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

struct ViewportBuilder {
    std::string title;
    std::string app_id; // X11 WM_CLASS (class and instance name)
    std::optional<std::array<float, 2>> inner_size, min_inner_size;
    std::optional<IconData> icon;
};

// ---- fonts: key -> data; families are ordered fallback lists ----

// Strong is the bold face of the proportional family, with the same fallbacks.
enum class FontFamily { Proportional, Monospace, Strong };

struct FontData {
    std::span<const unsigned char> bytes;  // static data of the program; never copied
    std::vector<ImWchar> glyph_ranges;     // pairs + 0 terminator; empty = the toolkit's default
    float scale = 1.0f;
    float y_offset = 0.0f;
};

struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    // For each family its font keys; the first font that has a glyph draws it.
    std::map<FontFamily, std::vector<std::string>> families;
    // The shell's default families: DejaVu Sans / DejaVu Sans Mono / DejaVu Sans Bold, then symbol
    // and emoji fonts.
    static FontDefinitions defaults();
    bool operator==(const FontDefinitions&) const;
};

// Text size of the toolkit's default font, in pixels.
inline constexpr float default_font_size = 14.0f;

// Fonts a window is known to use before it opens (the definitions its creator installs and the
// sizes it declares): the shell builds their atlas while it opens the window, so that the creator's
// own set_fonts with the same definitions finds it built.
struct FontPreload {
    FontDefinitions definitions;
    std::vector<std::pair<FontFamily, float>> sizes;
    std::vector<std::pair<std::pair<FontFamily, float>, std::string>> glyph_sizes; // size -> its only characters
};

// The Windows back ends keep their names so that the brand's window options read the same on
// every platform; this build has no Direct3D (see CONTRIBUTING.md, "Windows names in a Linux build").
enum class Backend { Dx12, Gl };
enum class Dx12ShaderCompiler { Fxc, Dxc };

struct NativeOptions {
    ViewportBuilder viewport;
    std::set<Backend> backends = {Backend::Gl}; // this platform runs Gl only; a set without it fails
    Dx12ShaderCompiler dx12_shader_compiler = Dx12ShaderCompiler::Dxc;
    std::optional<FontPreload> fonts;
};

// ---- textures ----

struct TextureOptions {
    bool linear = true;  // linear filtering (else nearest)
    bool clamp = true;   // clamp to edge (else repeat)
    bool mipmaps = false;
};

namespace detail {
struct TextureRecord;
struct RepaintState;
class ShellBackend;
struct ContextImpl;
} // namespace detail

// A shared texture handle; the texture is freed when the last copy goes (harmless after the
// window has closed).
class TextureHandle {
public:
    TextureHandle() = default;
    ImTextureID id() const;
    const std::string& name() const;
    uint32_t width() const;
    uint32_t height() const;
    ImVec2 size() const { return {float(width()), float(height())}; }
    explicit operator bool() const { return record_ != nullptr; }
    bool operator==(const TextureHandle& other) const { return record_ == other.record_; }

private:
    friend class Context;
    explicit TextureHandle(std::shared_ptr<detail::TextureRecord> record) : record_(std::move(record)) {}
    std::shared_ptr<detail::TextureRecord> record_;
};

// ---- keys and the key/character queue ----

// Key codes of the shell; the toolkit's io.KeysDown[] is indexed by them and io.KeyMap maps the
// toolkit's named keys onto them. (The values are GLFW's key codes.)
enum class Key : int {
    Unknown = -1,
    Space = 32, Apostrophe = 39, Comma = 44, Minus = 45, Period = 46, Slash = 47,
    Num0 = 48, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Semicolon = 59, Equal = 61,
    A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    LeftBracket = 91, Backslash = 92, RightBracket = 93, GraveAccent = 96,
    Escape = 256, Enter, Tab, Backspace, Insert, Delete, Right, Left, Down, Up, PageUp, PageDown,
    Home = 268, End,
    F1 = 290, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Kp0 = 320, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
    KpDecimal = 330, KpDivide, KpMultiply, KpSubtract, KpAdd, KpEnter, KpEqual,
    LeftShift = 340, LeftControl, LeftAlt, LeftSuper, RightShift, RightControl, RightAlt, RightSuper,
    Menu = 348,
};
inline constexpr int key_code_count = 512; // size of io.KeysDown[]

// The toolkit's key index for a key, for ImGui::IsKeyPressed / IsKeyDown.
constexpr int key_index(Key k) { return static_cast<int>(k); }
// The shell key of one of the toolkit's named keys (ImGuiKey_Enter, ...), through io.KeyMap.
Key key_from_imgui(ImGuiKey named);

struct Modifiers {
    bool ctrl = false, shift = false, alt = false, super = false;
    bool operator==(const Modifiers&) const = default;
    static constexpr Modifiers none() { return {}; }
    static constexpr Modifiers control() { return {.ctrl = true}; }
    static constexpr Modifiers ctrl_shift() { return {.ctrl = true, .shift = true}; }
};

struct InputEvent {
    enum class Kind { Key, Char } kind = Kind::Key;
    Key key = Key::Unknown;   // Kind::Key
    bool down = false;        // Kind::Key: pressed (or repeated) vs released
    bool repeat = false;      // Kind::Key: auto-repeat of a held key
    char32_t ch = 0;          // Kind::Char
    bool ctrl = false, shift = false, alt = false, super = false;
    Modifiers modifiers() const { return {ctrl, shift, alt, super}; }
};

// The input of one frame before the toolkit sees it; the raw-input hook may change it.
struct RawInput {
    std::vector<InputEvent> events;                  // this frame's key/character events
    std::vector<std::filesystem::path> dropped_files; // files dropped onto the window
};

// Key/value strings the app's save step writes; kept in a file per program between runs.
class Storage {
public:
    std::optional<std::string> get_string(std::string_view key) const;
    void set_string(std::string key, std::string value);
    void remove(std::string_view key);
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

private:
    std::map<std::string, std::string, std::less<>> entries_;
};

// ---- repaint ----

// After input, a repaint or a frame that changed the picture, the window draws on until two frames
// in a row draw the same, at most this many frames.
inline constexpr int settle_frame_limit = 8;

// Copyable, safe from any thread, does nothing once the window is gone.
class RepaintHandle {
public:
    RepaintHandle() = default;
    void request_repaint() const;
    void request_repaint_after(std::chrono::milliseconds delay) const;
    // As a plain callable (the repaint callback given to worker threads).
    void operator()() const { request_repaint(); }

private:
    friend class Context;
    explicit RepaintHandle(std::shared_ptr<detail::RepaintState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::RepaintState> state_;
};

// ---- native dialogs that block the window's thread ----

// Create one around the wait for a native dialog the window's thread blocks on (the desktop's
// file dialogs). Presses, characters, the wheel and drops the window received meanwhile went to
// the dialog as far as the user can tell: they are dropped instead of replayed after it, so that
// a double click on "Open…" does not open the dialog a second time. Releases, pointer moves and
// focus changes stay, so the key and button state the toolkit sees stays true.
class BlockingDialog {
public:
    BlockingDialog() = default;
    ~BlockingDialog();
    BlockingDialog(const BlockingDialog&) = delete;
    BlockingDialog& operator=(const BlockingDialog&) = delete;
};

// ---- per-frame context given to the app ----

enum class WindowLevel { Normal, AlwaysOnTop };
enum class ViewportCommand { Close, CancelClose };

// Used on the UI thread only (other threads hold a RepaintHandle).
class Context {
public:
    ImGuiContext* imgui();

    // Fonts: takes effect from the next frame.
    void set_fonts(const FontDefinitions& defs);
    const FontDefinitions& fonts() const;
    // A font of the family at the size; a size not yet baked is baked before the next frame (this
    // frame gets the nearest size available). Ask every frame: a rebuild replaces the fonts.
    ImFont* font(FontFamily family, float size_px = default_font_size);
    // Sizes the program draws, baked with the first atlas build so that the first frame already
    // has them (each undeclared size costs another whole atlas build). Call from the creator. A
    // program that declares sizes gets those and the proportional face at the default size; one
    // that declares none gets every family at the default size.
    void declare_font_sizes(FontFamily family, std::initializer_list<float> sizes_px);
    // A size that draws only these characters (a large symbol): it holds them and the replacement
    // character and nothing else, instead of every script at that size.
    void declare_font_glyphs(FontFamily family, float size_px, std::string_view utf8_characters);
    // The sizes of a preload (see FontPreload), declared as above.
    void declare_fonts(const FontPreload& preload);
    // How many times the font atlas has been built.
    int font_atlas_builds() const;

    TextureHandle load_texture(std::string name, uint32_t width, uint32_t height,
                               std::span<const uint8_t> rgba_straight, TextureOptions options = {});

    // Viewport commands, applied after the frame.
    void set_title(std::string title);
    void send_viewport_cmd(ViewportCommand cmd);
    void close();                 // asks to close: the next frame sees close_requested()
    void cancel_close();          // from the frame that saw close_requested(): keep the window
    bool close_requested() const; // the user or the app asked to close in this frame
    void set_window_level(WindowLevel level);

    // Input of this frame.
    std::vector<std::filesystem::path> dropped_files() const;
    std::span<const InputEvent> input_events() const;
    // A press of the key in this frame with at least these modifiers held (extra ones allowed).
    bool key_pressed(Key key, Modifiers mods = {}) const;
    // As key_pressed, and the press is taken away: widgets and the toolkit do not see it. A press
    // with any of `not_held` held does not count (and stays for the widgets).
    bool consume_key(Modifiers mods, Key key, Modifiers not_held = {});

    // Clipboard.
    std::string clipboard_text();
    void set_clipboard_text(std::string_view text);

    // Repaint.
    RepaintHandle repaint_handle();
    void request_repaint();
    void request_repaint_after(std::chrono::milliseconds delay);
    double time_seconds() const; // monotonic seconds since the shell started
    uint64_t frame_number() const;

    // Used by the shell and the harness.
    explicit Context(std::unique_ptr<detail::ShellBackend> backend);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    detail::ContextImpl& impl() { return *impl_; }

private:
    std::unique_ptr<detail::ContextImpl> impl_;
};

// ---- the application interface, in this order ----

// What the shell runs: each program's `*Program` class implements it around the program's state
// (`NotesApp`, `MailApp`, ...), which holds the logic and never draws.
class Program {
public:
    virtual ~Program() = default;
    // Per-frame logic step: inside the toolkit's frame, before the UI step; shortcuts taken here
    // with consume_key do not reach widgets.
    virtual void logic(Context&) {}
    virtual void ui(Context&) = 0;   // per-frame UI step
    virtual void save(Storage&) {}   // persist (also at the auto-save interval)
    virtual void on_exit() {}        // exit hook, after the last save
    virtual std::chrono::milliseconds auto_save_interval() const { return std::chrono::seconds(30); }
    // Premultiplied RGBA, 0..1; the suite's panel colour #F5F7FA by default.
    virtual std::array<float, 4> clear_color() const { return {245 / 255.f, 247 / 255.f, 250 / 255.f, 1.f}; }
    virtual bool persist_ui_memory() const { return false; } // keep the toolkit's imgui.ini
    virtual void raw_input_hook(Context&, RawInput&) {}      // sees and may edit the frame's input first
};

struct CreationContext {
    Context& ctx;
    Storage* storage = nullptr; // what the last save wrote; null when nothing was stored
};
using ProgramCreator = std::function<std::unique_ptr<Program>(CreationContext&)>;

// Opens the window, calls the creator once, runs the loop until the window closes. Returns an
// error text when the shell cannot run (GLFW, window, OpenGL).
std::expected<void, std::string> run_native(std::string app_name, NativeOptions options, ProgramCreator creator);
// Starts building the atlas of these fonts at once, for the next run_native (which then ignores
// its options' fonts): for a main that has other work to do before it opens the window.
void preload_fonts(FontPreload preload);

// run_native for a program's main: prints the error to standard error and returns 1, else 0.
int run_native_main(std::string app_name, NativeOptions options, ProgramCreator creator);

// The key/character events the shell replays to the toolkit in this frame.
std::span<const InputEvent> frame_input_events(Context& ctx);

// The context whose frame runs on this thread (null outside a frame), for drawing helpers that are
// not handed one.
Context* current_context();
// ctx->font(family, size) of the current context; the toolkit's current font outside a frame.
ImFont* current_font(FontFamily family, float size_px);

} // namespace vantrel::gui
