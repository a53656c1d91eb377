#pragma once
// Shared internals of the shell: the back-end interface (native window or headless harness), the
// repaint state shared with other threads, and the per-window state behind a Context.
#include "vantrel/gui_shell.hpp"

#include <array>
#include <deque>
#include <set>
#include <mutex>

namespace vantrel::gui::detail {

// What differs between the native window and the headless harness.
class ShellBackend {
public:
    virtual ~ShellBackend() = default;
    virtual std::string clipboard_text() = 0;
    virtual void set_clipboard_text(std::string_view text) = 0;
    // Pixels are straight (not premultiplied) RGBA, rows top to bottom: the renderer blends with
    // straight alpha.
    virtual ImTextureID create_texture(uint32_t width, uint32_t height, const uint8_t* rgba, TextureOptions options) = 0;
    virtual void destroy_texture(ImTextureID id) = 0;
    // The font atlas was rebuilt (its pixels are ready through GetTexDataAsRGBA32).
    virtual void font_atlas_changed() = 0;
};

using Clock = std::chrono::steady_clock;

// Repaint requests from any thread. The wake function (an empty event for the window's loop) is
// only called while the window is alive, under the lock, so it never races with the window's end.
struct RepaintState {
    std::mutex mutex;
    bool alive = true;
    std::optional<Clock::time_point> deadline; // earliest frame anyone asked for
    std::function<void()> wake;

    void request(std::chrono::milliseconds delay);
    // UI thread: the frame deadline, cleared when it has passed.
    std::optional<Clock::time_point> peek();
    bool take_due(Clock::time_point now);
    void shut_down();
};

// Lets texture handles outlive the window harmlessly.
struct TextureOwner {
    ShellBackend* backend = nullptr;
    bool alive = true;
};

struct TextureRecord {
    std::shared_ptr<TextureOwner> owner;
    ImTextureID id{};
    std::string name;
    uint32_t width = 0, height = 0;
    TextureRecord() = default;
    TextureRecord(const TextureRecord&) = delete;
    TextureRecord& operator=(const TextureRecord&) = delete;
    ~TextureRecord();
};

using FontSlot = std::pair<FontFamily, int>; // family, size in whole pixels

struct ContextImpl {
    std::unique_ptr<ShellBackend> backend;
    std::shared_ptr<RepaintState> repaint = std::make_shared<RepaintState>();
    std::shared_ptr<TextureOwner> textures = std::make_shared<TextureOwner>();
    ImGuiContext* imgui = nullptr;
    Clock::time_point start = Clock::now();
    uint64_t frame = 0;
    bool in_frame = false;

    // Fonts: the definitions asked for, the ones the atlas holds, the sizes baked.
    FontDefinitions fonts = FontDefinitions::defaults();
    FontDefinitions built_fonts;
    bool fonts_dirty = true;
    std::map<FontSlot, ImFont*> baked;
    std::map<FontSlot, uint64_t> wanted; // slot -> last frame that asked for it
    std::set<FontSlot> declared;         // sizes the program draws: always baked, never dropped
    int atlas_builds = 0;

    // Input: events not yet replayed, this frame's input, key state as the toolkit sees it.
    std::deque<InputEvent> pending;
    std::vector<std::filesystem::path> pending_drops;
    RawInput raw;
    std::array<bool, key_code_count> down{};
    std::array<bool, key_code_count> suppressed{}; // consumed presses hidden until release
    Modifiers mods;

    // Viewport: the close handshake and commands applied after the frame.
    bool close_pending = false;   // asked since the last frame; seen by the next one
    bool close_requested = false; // in this frame
    bool close_cancelled = false;
    std::optional<std::string> title_cmd;
    std::optional<WindowLevel> level_cmd;

    // Queueing (from the window's callbacks or the harness).
    void queue_key(Key key, bool is_down, bool repeat, Modifiers m);
    void queue_char(char32_t ch, Modifiers m);
    void queue_drop(std::vector<std::filesystem::path> paths);
    void ask_close() { close_pending = true; }
    bool has_pending_input() const { return !pending.empty() || !pending_drops.empty(); }

    // One frame: begin_frame (input, raw-input hook, fonts), the back end's own frame start
    // (display size, time, mouse), new_frame, run_program (logic then UI), end_frame (Render).
    // end_frame returns true when the window should close now.
    void begin_frame(Program& app, Context& ctx);
    void new_frame();
    void run_program(Program& app, Context& ctx);
    bool end_frame();

    void rebuild_fonts();
    ImFont* font(FontFamily family, float size_px);
    void declare_font_sizes(FontFamily family, std::initializer_list<float> sizes_px);

private:
    void take_frame_events();
    void apply_frame_events();
};

// The toolkit's named keys mapped onto the shell's key codes (io.KeyMap).
void map_toolkit_keys(ImGuiIO& io);

// Checks that bytes start like a TrueType/OpenType font or collection.
bool looks_like_font(std::span<const unsigned char> bytes);

// Where a program keeps the shell's files (the saved storage, imgui.ini): $XDG_DATA_HOME (else
// ~/.local/share) joined with the program's name. None when no home is known.
std::optional<std::filesystem::path> shell_data_dir(std::string_view app_name);
enum class StorageFile { Missing, Loaded, Damaged };
Storage load_storage(const std::filesystem::path& file, StorageFile* state);
// The file's text for the storage (JSON object of strings).
std::string storage_text(const Storage& storage);
std::expected<void, std::string> save_storage(const std::filesystem::path& file, const Storage& storage);

// In sanitizer builds, pins the OpenGL driver's libraries so that leak reports can name them;
// does nothing otherwise.
void keep_gl_driver_loaded();

} // namespace vantrel::gui::detail
