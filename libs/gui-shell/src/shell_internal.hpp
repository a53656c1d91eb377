#pragma once
// Shared internals of the shell: the back-end interface (native window or headless harness), the
// repaint state shared with other threads, and the per-window state behind a Context.
#include "vantrel/gui_shell.hpp"

#include <array>
#include <cfloat>
#include <deque>
#include <set>
#include <mutex>
#include <thread>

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
// The window's own thread states what it needs again every frame, so its requests fold into the
// earliest; a request from another thread is kept until its time has come, also when an earlier
// one fires first.
struct RepaintState {
    static constexpr std::size_t most_deadlines = 1024; // beyond: the furthest one is dropped
    std::mutex mutex;
    bool alive = true;
    std::thread::id ui_thread = std::this_thread::get_id();
    std::optional<Clock::time_point> deadline; // earliest frame the window's thread asked for
    std::set<Clock::time_point> others;         // frames other threads asked for
    std::function<void()> wake;

    void request(std::chrono::milliseconds delay);
    // UI thread: the earliest frame asked for; take_due drops those that have come.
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

// One thing the window received, in the order it arrived.
struct QueuedInput {
    enum class Type { Key, Char, MouseMove, MouseButton, Wheel, Focus, Drop } type = Type::Key;
    InputEvent key;                        // Key, Char
    ImVec2 pos{0, 0};                      // MouseMove (outside the window: -FLT_MAX)
    int button = 0;                        // MouseButton: 0 left, 1 right, 2 middle, ...
    bool down = false;                     // MouseButton
    float wheel_x = 0, wheel_y = 0;        // Wheel
    bool focused = false;                  // Focus
    std::vector<std::filesystem::path> files; // Drop
};
inline constexpr int mouse_button_count = 5;

// Which events one frame replays. The toolkit samples its input state once a frame, so a frame
// takes the longest run of queued events whose order that sampling keeps: no key or button that
// changes twice, no click after text typed in the same frame (or text after a click), pointer
// moves and button changes in frames of their own, no pointer move after the wheel, no drop after
// typing or a click, characters only before editing keys (one-line
// fields read the characters before the keys), no shortcut-capable press (a Ctrl, Alt or Super
// chord, a function key, Escape) after typing (the logic step would act before the UI step types),
// and a change of window focus alone. With `hold_characters` (the toolkit moves the keyboard
// focus in this frame) the frame takes no typing.
std::size_t frame_batch_size(const std::deque<QueuedInput>& queue, bool hold_characters = false);

// Whether the window should draw another frame at once: after input, a repaint that came due or a
// frame whose picture changed, until two frames in a row draw the same (the same draw-data hash),
// at most settle_frames frames after the last wake.
class FramePacer {
public:
    static constexpr int settle_frames = settle_frame_limit;
    // After each frame: whether input or a request woke it, and the hash of what it drew.
    void frame_drawn(bool woken, uint64_t draw_hash);
    bool wants_frame() const { return wanted_; }

private:
    std::optional<uint64_t> last_hash_;
    int budget_ = settle_frames;
    int first_frames_ = 3; // windows that fit their content take their size in the first frames
    bool wanted_ = true;
};

// A hash of what the frame draws: vertices, indices, clip rectangles, textures, draw commands.
uint64_t draw_data_hash(const ImDrawData* data);

// What a font atlas holds: the definitions (their glyph ranges stay alive with them), the slots
// baked and the sizes limited to a few characters.
struct AtlasPlan {
    FontDefinitions definitions;
    std::set<FontSlot> slots;
    std::map<FontSlot, std::vector<ImWchar>> slot_glyphs;
};
// Glyph ranges with their terminator and without an unpaired start value.
void normalize_ranges(FontDefinitions& defs);
// Glyph ranges for exactly these characters and the replacement character.
std::vector<ImWchar> ranges_of(std::string_view utf8_characters);
int slot_px(float size_px);
// The plan of a preload: its definitions, the default face and its sizes.
AtlasPlan plan_of(const FontPreload& preload);
// Builds the atlas (not locked, not used elsewhere meanwhile; any thread) and returns the font of
// each slot; the toolkit's own font when no definition is usable.
std::map<FontSlot, ImFont*> build_atlas(ImFontAtlas& atlas, const AtlasPlan& plan);

struct ContextImpl {
    std::unique_ptr<ShellBackend> backend;
    std::shared_ptr<RepaintState> repaint = std::make_shared<RepaintState>();
    std::shared_ptr<TextureOwner> textures = std::make_shared<TextureOwner>();
    ImGuiContext* imgui = nullptr;
    Clock::time_point start = Clock::now();
    uint64_t frame = 0;
    bool in_frame = false;

    // Fonts: the definitions asked for, what the atlas was built from, the sizes baked.
    FontDefinitions fonts = FontDefinitions::defaults();
    AtlasPlan built;
    bool fonts_dirty = true;
    std::map<FontSlot, ImFont*> baked;
    std::map<FontSlot, uint64_t> wanted; // slot -> last frame that asked for it
    std::set<FontSlot> declared;         // sizes the program draws: always baked, never dropped
    std::map<FontSlot, std::vector<ImWchar>> slot_glyphs; // sizes that hold only these (ranges)
    int atlas_builds = 0;

    // Input: events not yet replayed, this frame's input, key and mouse state as the toolkit
    // sees it.
    std::deque<QueuedInput> pending;
    RawInput raw;
    std::array<bool, key_code_count> down{};
    std::array<bool, key_code_count> suppressed{}; // consumed presses hidden until release
    Modifiers mods;
    ImVec2 mouse_pos{-FLT_MAX, -FLT_MAX};
    std::array<bool, mouse_button_count> mouse_down{};
    float frame_wheel_x = 0, frame_wheel_y = 0;
    std::optional<bool> frame_focus;
    bool focus_moving = false;    // the toolkit moves the keyboard focus in the next frame
    bool held_characters = false; // this frame took no typing because of that

    // Frame pacing: whether something woke this frame, and the settle rule.
    bool woken = false;
    FramePacer pacer;
    uint64_t frame_hash = 0; // what the last frame drew (draw_data_hash)

    // Viewport: the close handshake and commands applied after the frame.
    bool close_pending = false;   // asked since the last frame; seen by the next one
    bool close_requested = false; // in this frame
    bool close_cancelled = false;
    std::optional<std::string> title_cmd;
    std::optional<WindowLevel> level_cmd;

    // Queueing (from the window's callbacks or the harness).
    void queue_key(Key key, bool is_down, bool repeat, Modifiers m);
    void queue_char(char32_t ch, Modifiers m);
    void queue_mouse_move(ImVec2 pos);
    void queue_mouse_button(int button, bool is_down);
    void queue_wheel(float x, float y);
    void queue_focus(bool focused);
    void queue_drop(std::vector<std::filesystem::path> paths);
    void ask_close() { close_pending = true; }
    bool has_pending_input() const { return !pending.empty(); }
    // After a frame's step and reading what arrived during it: drops the input a blocking dialog
    // of that step took (see BlockingDialog).
    void drop_input_given_to_dialog();
    // Something outside the queue asks for this frame (a repaint that came due, a resized or
    // exposed window).
    void wake() { woken = true; }

    // One frame: begin_frame (input, raw-input hook, fonts), the back end's own frame start
    // (display size, time), new_frame (the replayed mouse state), run_program (logic then UI),
    // end_frame (Render, the settle rule). end_frame returns true when the window should close now.
    void begin_frame(Program& app, Context& ctx);
    void new_frame();
    void run_program(Program& app, Context& ctx);
    bool end_frame();

    void rebuild_fonts();
    // Takes an atlas built from the plan before the first frame (the window's preload).
    void adopt_fonts(AtlasPlan plan, std::map<FontSlot, ImFont*> fonts_of_slots);
    ImFont* font(FontFamily family, float size_px);
    void declare_font_sizes(FontFamily family, std::initializer_list<float> sizes_px);
    void declare_font_glyphs(FontFamily family, float size_px, std::string_view utf8_characters);

private:
    void take_frame_events();
    void apply_frame_events();
};

// The toolkit's named keys mapped onto the shell's key codes (io.KeyMap).
void map_toolkit_keys(ImGuiIO& io);

// The font atlas builder: the toolkit's stb_truetype builder with its per-font work on several
// threads.
const ImFontBuilderIO* parallel_font_builder();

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
