// The native window: GLFW for the window and its events, OpenGL 3.3 core through the toolkit's
// own GLFW and OpenGL 3 back ends. Keys and characters go through the shell's queue instead of
// the toolkit's callbacks so that short presses are not lost.
#include "shell_internal.hpp"

#include "vantrel/folders.hpp"

#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

namespace vantrel::gui {
namespace {

using detail::Clock;

// The shell's key codes are GLFW's, so events pass through unchanged.
static_assert(key_index(Key::Space) == GLFW_KEY_SPACE && key_index(Key::Apostrophe) == GLFW_KEY_APOSTROPHE);
static_assert(key_index(Key::Minus) == GLFW_KEY_MINUS && key_index(Key::Equal) == GLFW_KEY_EQUAL);
static_assert(key_index(Key::Num0) == GLFW_KEY_0 && key_index(Key::Num9) == GLFW_KEY_9);
static_assert(key_index(Key::A) == GLFW_KEY_A && key_index(Key::Z) == GLFW_KEY_Z);
static_assert(key_index(Key::GraveAccent) == GLFW_KEY_GRAVE_ACCENT && key_index(Key::Escape) == GLFW_KEY_ESCAPE);
static_assert(key_index(Key::PageDown) == GLFW_KEY_PAGE_DOWN && key_index(Key::End) == GLFW_KEY_END);
static_assert(key_index(Key::F1) == GLFW_KEY_F1 && key_index(Key::F12) == GLFW_KEY_F12);
static_assert(key_index(Key::Kp9) == GLFW_KEY_KP_9 && key_index(Key::KpEqual) == GLFW_KEY_KP_EQUAL);
static_assert(key_index(Key::KpAdd) == GLFW_KEY_KP_ADD && key_index(Key::KpEnter) == GLFW_KEY_KP_ENTER);
static_assert(key_index(Key::LeftShift) == GLFW_KEY_LEFT_SHIFT && key_index(Key::RightSuper) == GLFW_KEY_RIGHT_SUPER);
static_assert(key_index(Key::Menu) == GLFW_KEY_MENU && GLFW_KEY_LAST < key_code_count);

// GLFW reports an error on the thread whose call failed; the UI thread reads its own.
thread_local std::string g_glfw_error;

void on_glfw_error(int code, const char* text) { g_glfw_error = fmt::format("{} (GLFW error {:#x})", text ? text : "", code); }

std::string last_glfw_error() { return g_glfw_error.empty() ? std::string("unknown error") : g_glfw_error; }

class NativeBackend final : public detail::ShellBackend {
public:
    explicit NativeBackend(GLFWwindow* window) : window_(window) {}

    std::string clipboard_text() override {
        const char* text = glfwGetClipboardString(window_);
        return text ? text : "";
    }
    void set_clipboard_text(std::string_view text) override { glfwSetClipboardString(window_, std::string(text).c_str()); }

    ImTextureID create_texture(uint32_t width, uint32_t height, const uint8_t* rgba, TextureOptions options) override {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        const GLint mag = options.linear ? GL_LINEAR : GL_NEAREST;
        const GLint min = options.mipmaps ? (options.linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : mag;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
        const GLint wrap = options.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        ++texture_uploads;
        if (options.mipmaps) {
            using GenerateMipmap = void (*)(GLenum);
            if (auto gen = reinterpret_cast<GenerateMipmap>(glfwGetProcAddress("glGenerateMipmap"))) gen(GL_TEXTURE_2D);
        }
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
    }

    void destroy_texture(ImTextureID id) override {
        auto tex = static_cast<GLuint>(reinterpret_cast<intptr_t>(id));
        if (tex) glDeleteTextures(1, &tex);
    }

    // The atlas goes up as one byte a pixel, read as white with that alpha (the toolkit's own
    // upload makes four bytes of it and keeps both copies in memory); the pixels are then freed.
    void font_atlas_changed() override {
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        if (font_texture_) glDeleteTextures(1, &font_texture_);
        font_texture_ = 0;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGenTextures(1, &font_texture_);
        glBindTexture(GL_TEXTURE_2D, font_texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(font_texture_)));
        io.Fonts->ClearTexData();
        ++texture_uploads;
    }

    // Grows with every texture upload: a texture made again under a freed one's id draws the
    // same draw data with other pixels.
    uint64_t texture_uploads = 0;

    ~NativeBackend() override {
        if (font_texture_) glDeleteTextures(1, &font_texture_);
    }

private:
    GLFWwindow* window_;
    GLuint font_texture_ = 0;
};

// What the window's callbacks reach through the window's user pointer.
struct WindowLink {
    detail::ContextImpl* impl = nullptr;
    bool input_seen = false;
    bool exposed = false; // the window's pixels need drawing again (uncovered, resized)
};

WindowLink& link_of(GLFWwindow* w) { return *static_cast<WindowLink*>(glfwGetWindowUserPointer(w)); }

ImVec2 cursor_of(GLFWwindow* w) {
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    return {float(x), float(y)};
}

Modifiers mods_of(int glfw_mods) {
    return {(glfw_mods & GLFW_MOD_CONTROL) != 0, (glfw_mods & GLFW_MOD_SHIFT) != 0, (glfw_mods & GLFW_MOD_ALT) != 0,
            (glfw_mods & GLFW_MOD_SUPER) != 0};
}

void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
        auto& link = link_of(w);
        link.input_seen = true;
        link.impl->queue_key(static_cast<Key>(key), action != GLFW_RELEASE, action == GLFW_REPEAT, mods_of(mods));
    });
    glfwSetCharModsCallback(window, [](GLFWwindow* w, unsigned int ch, int mods) {
        auto& link = link_of(w);
        link.input_seen = true;
        link.impl->queue_char(static_cast<char32_t>(ch), mods_of(mods));
    });
    // The pointer, its buttons, the wheel and the focus go through the same queue as the keys,
    // so a click is replayed after the text typed before it.
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        auto& link = link_of(w);
        link.input_seen = true;
        link.impl->queue_mouse_button(button, action == GLFW_PRESS);
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
        auto& link = link_of(w);
        link.input_seen = true;
        link.impl->queue_wheel(float(x), float(y));
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        auto& link = link_of(w);
        link.input_seen = true;
        link.impl->queue_mouse_move(ImVec2(float(x), float(y)));
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        auto& link = link_of(w);
        link.input_seen = true;
        link.impl->queue_mouse_move(entered ? cursor_of(w) : ImVec2(-FLT_MAX, -FLT_MAX));
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        auto& link = link_of(w);
        link.input_seen = true;
        link.impl->queue_focus(focused != 0);
    });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { link_of(w).input_seen = link_of(w).exposed = true; });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { link_of(w).input_seen = link_of(w).exposed = true; });
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        auto& link = link_of(w);
        link.input_seen = true;
        std::vector<std::filesystem::path> files;
        for (int i = 0; i < count; ++i)
            if (paths[i]) files.emplace_back(paths[i]);
        link.impl->queue_drop(std::move(files));
    });
}

// A font atlas being built for a window that is not open yet.
struct FontBuild {
    std::unique_ptr<ImFontAtlas> atlas = std::make_unique<ImFontAtlas>();
    detail::AtlasPlan plan;
    std::map<detail::FontSlot, ImFont*> fonts;
    std::thread thread;

    explicit FontBuild(const FontPreload& preload) : plan(detail::plan_of(preload)) {
        // The atlas object stays where it is when its owner moves on to the window's session.
        ImFontAtlas* target = atlas.get();
        thread = std::thread([this, target] { fonts = detail::build_atlas(*target, plan); });
    }
    FontBuild(const FontBuild&) = delete;
    FontBuild& operator=(const FontBuild&) = delete;
    void join() {
        if (thread.joinable()) thread.join();
    }
    ~FontBuild() { join(); }
};

// The build preload_fonts started; its holder joins it if the program ends without a window.
std::unique_ptr<FontBuild>& early_font_build() {
    static std::unique_ptr<FontBuild> build;
    return build;
}

std::unique_ptr<FontBuild> start_font_build(const FontPreload& preload) {
    try {
        return std::make_unique<FontBuild>(preload);
    } catch (const std::system_error&) {
        return nullptr; // no thread: built before the first frame instead
    }
}

// Tears down in reverse order whatever was set up, also on an early error.
struct NativeSession {
    bool glfw = false;
    GLFWwindow* window = nullptr;
    ImGuiContext* imgui = nullptr;
    bool platform = false, renderer = false;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<Program> app;
    std::string ini_path; // the toolkit writes its memory there when its context ends
    // The font atlas (the toolkit's context uses it, the session owns it), built on its own
    // thread while the window opens when the fonts are known beforehand.
    std::unique_ptr<FontBuild> font_build;
    std::unique_ptr<ImFontAtlas> font_atlas;

    ~NativeSession() {
        if (font_build) font_build->join();
        app.reset(); // drops textures while the GL context still exists
        if (ctx) {
            ctx->impl().repaint->shut_down(); // before glfwTerminate: later requests do nothing
            ctx->impl().textures->alive = false;
        }
        if (imgui) ImGui::SetCurrentContext(imgui);
        if (renderer) ImGui_ImplOpenGL3_Shutdown();
        if (platform) ImGui_ImplGlfw_Shutdown();
        if (imgui) ImGui::DestroyContext(imgui);
        // A frame left by an error keeps its atlas locked; the toolkit unlocks only atlases it owns.
        if (font_atlas) font_atlas->Locked = false;
        ctx.reset();
        if (window) glfwDestroyWindow(window);
        if (glfw) glfwTerminate();
    }
};

// With VANTREL_FRAME_LOG_FD naming an open descriptor, every frame writes one line there:
// "frame <n> <woke> <start> <shown> <atlas builds> <drawn> <rendered>", nanoseconds of the steady
// clock when the loop woke for it, began it, had it on screen, how many font atlases were built so
// far, when its draw lists were ready for the renderer, and 1 when it was rendered (0: it drew
// what was already on screen). The start-up and key-to-pixel benches and the tests read it.
class FrameLog {
public:
    FrameLog() {
        const char* fd = std::getenv("VANTREL_FRAME_LOG_FD");
        if (fd && *fd) fd_ = std::atoi(fd);
        if (fd_ >= 0 && ::fcntl(fd_, F_GETFD) == -1) fd_ = -1;
    }
    explicit operator bool() const { return fd_ >= 0; }
    void frame(uint64_t n, Clock::time_point woke, Clock::time_point start, Clock::time_point shown, int atlases,
               Clock::time_point drawn, bool rendered) const {
        if (fd_ < 0) return;
        auto ns = [](Clock::time_point t) { return (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); };
        char line[128];
        const int len = std::snprintf(line, sizeof line, "frame %llu %lld %lld %lld %d %lld %d\n", (unsigned long long)n,
                                      ns(woke), ns(start), ns(shown), atlases, ns(drawn), rendered ? 1 : 0);
        if (len > 0) (void)!::write(fd_, line, std::size_t(len));
    }
    // A start-up step done: "<what> <ns>".
    void mark(const char* what) const {
        if (fd_ < 0) return;
        char line[96];
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        const int len = std::snprintf(line, sizeof line, "%s %lld\n", what, now);
        if (len > 0) (void)!::write(fd_, line, std::size_t(len));
    }

private:
    int fd_ = -1;
};

std::string app_id_of(const NativeOptions& options, const std::string& app_name) {
    return options.viewport.app_id.empty() ? app_name : options.viewport.app_id;
}

} // namespace

namespace {
// A program that fails inside a frame still gets its exit hook, where it keeps unsaved work.
void run_exit_hook_after_error(Program* app) {
    if (!app) return;
    try {
        app->on_exit();
    } catch (...) {
    }
}
} // namespace

std::expected<void, std::string> run_native(std::string app_name, NativeOptions options, ProgramCreator creator) {
    if (!options.backends.contains(Backend::Gl))
        return std::unexpected(std::string("No usable graphics back end: Direct3D 12 is not available on this system "
                                           "and OpenGL was not allowed"));
    if (!creator) return std::unexpected(std::string("No application to run"));

    NativeSession s;
    const FrameLog frame_log;
    frame_log.mark("shell");
    s.font_build = std::move(early_font_build());
    if (!s.font_build && options.fonts) s.font_build = start_font_build(*options.fonts);
    s.font_atlas = s.font_build ? std::move(s.font_build->atlas) : std::make_unique<ImFontAtlas>();
    glfwSetErrorCallback(on_glfw_error);
    g_glfw_error.clear();
    if (!glfwInit()) return std::unexpected(fmt::format("Couldn't start the window system: {}", last_glfw_error()));
    s.glfw = true;

    const auto& vp = options.viewport;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    const std::string app_id = app_id_of(options, app_name);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_id.c_str());
    const auto size = vp.inner_size.value_or(std::array<float, 2>{800, 600});
    const std::string title = vp.title.empty() ? app_name : vp.title;
    s.window = glfwCreateWindow(std::max(1, int(size[0])), std::max(1, int(size[1])), title.c_str(), nullptr, nullptr);
    if (!s.window) return std::unexpected(fmt::format("Couldn't open the window: {}", last_glfw_error()));
    if (vp.min_inner_size)
        glfwSetWindowSizeLimits(s.window, std::max(1, int((*vp.min_inner_size)[0])), std::max(1, int((*vp.min_inner_size)[1])),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (vp.icon && vp.icon->width > 0 && vp.icon->height > 0 &&
        vp.icon->rgba.size() == std::size_t(vp.icon->width) * vp.icon->height * 4) {
        GLFWimage image{int(vp.icon->width), int(vp.icon->height), const_cast<unsigned char*>(vp.icon->rgba.data())};
        glfwSetWindowIcon(s.window, 1, &image);
    }
    glfwMakeContextCurrent(s.window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    s.imgui = ImGui::CreateContext(s.font_atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // UI memory stays in memory unless the program keeps it
    if (!ImGui_ImplGlfw_InitForOpenGL(s.window, false))
        return std::unexpected(std::string("Couldn't attach the toolkit to the window"));
    s.platform = true;
    install_callbacks(s.window);
    if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
        return std::unexpected(std::string("OpenGL 3.3 is not available: the OpenGL library could not be loaded"));
    s.renderer = true;
    detail::keep_gl_driver_loaded();
    {
        // The renderer's own font upload builds and sends the atlas it is given: a throwaway one,
        // since the shell uploads the real atlas itself (maybe still being built).
        ImFontAtlas throwaway;
        io.Fonts = &throwaway;
        const bool made = ImGui_ImplOpenGL3_CreateDeviceObjects();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        io.Fonts = s.font_atlas.get();
        if (!made) return std::unexpected(std::string("OpenGL 3.3 is not available: the shaders did not compile"));
    }

    frame_log.mark("window");
    auto backend = std::make_unique<NativeBackend>(s.window);
    const NativeBackend& textures = *backend;
    s.ctx = std::make_unique<Context>(std::move(backend));
    auto& impl = s.ctx->impl();
    impl.imgui = s.imgui;
    if (s.font_build) {
        s.font_build->join();
        impl.adopt_fonts(std::move(s.font_build->plan), std::move(s.font_build->fonts));
        s.font_build.reset();
        frame_log.mark("fonts");
    }
    {
        std::lock_guard lock(impl.repaint->mutex);
        impl.repaint->wake = [] { glfwPostEmptyEvent(); };
    }
    WindowLink link{&impl};
    glfwSetWindowUserPointer(s.window, &link);
    // A pointer already over the new window sends no move until it moves.
    if (glfwGetWindowAttrib(s.window, GLFW_HOVERED)) impl.queue_mouse_move(cursor_of(s.window));

    // The program's saved storage and toolkit memory.
    const auto data_dir = detail::shell_data_dir(app_name);
    const auto storage_file = data_dir ? std::optional(*data_dir / "app.json") : std::nullopt;
    auto file_state = detail::StorageFile::Missing;
    Storage storage = storage_file ? detail::load_storage(*storage_file, &file_state) : Storage{};
    if (file_state == detail::StorageFile::Damaged) {
        // Keep the damaged file for inspection rather than overwrite it.
        std::error_code ec;
        std::filesystem::rename(*storage_file, storage_file->string() + ".damaged", ec);
    }
    std::string saved = storage_file && file_state == detail::StorageFile::Loaded ? detail::storage_text(storage) : "";

    try {
        CreationContext cc{*s.ctx, file_state == detail::StorageFile::Loaded ? &storage : nullptr};
        s.app = creator(cc);
        if (!s.app) return std::unexpected(std::string("The program's window could not be set up"));
        if (s.app->persist_ui_memory() && data_dir && create_private_dirs(*data_dir)) {
            s.ini_path = (*data_dir / "imgui.ini").string();
            io.IniFilename = s.ini_path.c_str();
        }

        auto write_storage = [&] {
            if (!storage_file) return;
            auto text = detail::storage_text(storage);
            if (text == saved || (saved.empty() && storage.entries().empty())) return;
            if (create_private_dirs(*data_dir) && detail::save_storage(*storage_file, storage)) saved = std::move(text);
        };

        bool run_frame = true;
        auto last_save = Clock::now();
        // The save step runs at its interval also while the window is idle and draws nothing.
        // A day at most, so that a "never" interval cannot overflow the clock arithmetic.
        auto save_interval = [&] { return std::min(s.app->auto_save_interval(), std::chrono::milliseconds(std::chrono::hours(24))); };
        auto save_if_due = [&](Clock::time_point now) {
            if (now - last_save < save_interval()) return;
            s.app->save(storage);
            write_storage();
            last_save = now;
        };
        std::string shown_title = title;
        WindowLevel shown_level = WindowLevel::Normal;
        // What is on screen: a frame that draws the same is not drawn again. Rendering is most of
        // a frame's time (all of it with a software renderer), and while it runs the window reads
        // no events; a settle frame or a blink's confirming frame then costs only its CPU step.
        struct Shown {
            uint64_t hash;
            int width, height;
            std::array<float, 4> clear;
            uint64_t textures;
            bool operator==(const Shown& o) const {
                return hash == o.hash && width == o.width && height == o.height && textures == o.textures &&
                       std::equal(clear.begin(), clear.end(), o.clear.begin());
            }
        };
        std::optional<Shown> shown;
        frame_log.mark("created");
        for (;;) {
            if (run_frame) {
                glfwPollEvents();
            } else {
                auto deadline = impl.repaint->peek();
                const auto now = Clock::now();
                if (deadline && *deadline <= now) {
                    glfwPollEvents();
                } else {
                    // Idle: sleep until input, a repaint request, the requested time or the next save.
                    const auto next_save = last_save + save_interval();
                    const auto until = deadline ? std::min(*deadline, next_save) : next_save;
                    const double wait = std::chrono::duration<double>(until - now).count();
                    glfwWaitEventsTimeout(std::clamp(wait, 0.001, 1.0));
                }
            }
            if (glfwWindowShouldClose(s.window)) {
                glfwSetWindowShouldClose(s.window, GLFW_FALSE);
                impl.ask_close();
            }
            const bool due = impl.repaint->take_due(Clock::now());
            const bool had_input = link.input_seen;
            if (!(run_frame || due || had_input || impl.close_pending || impl.has_pending_input())) {
                save_if_due(Clock::now());
                continue;
            }
            link.input_seen = false;
            if (due || had_input) impl.wake();
            const auto woke = Clock::now();

            const auto started = Clock::now();
            impl.begin_frame(*s.app, *s.ctx);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            impl.new_frame();
            impl.run_program(*s.app, *s.ctx);
            const bool close_now = impl.end_frame();
            const auto drawn = Clock::now();

            // Read what arrived during the frame's own step before the renderer holds the thread:
            // a key's meaning is looked up when its event is read, and some input tools (remote
            // desktops, xdotool) map a key to their character for a few milliseconds only.
            glfwPollEvents();
            impl.drop_input_given_to_dialog();
            int fb_w = 0, fb_h = 0;
            glfwGetFramebufferSize(s.window, &fb_w, &fb_h);
            const auto c = s.app->clear_color();
            const Shown now{impl.frame_hash, fb_w, fb_h, c, textures.texture_uploads};
            const bool render = fb_w > 0 && fb_h > 0 && (link.exposed || shown != now); // nothing to draw into while minimised
            if (render) {
                link.exposed = false;
                glViewport(0, 0, fb_w, fb_h);
                glClearColor(c[0], c[1], c[2], c[3]);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                glfwSwapBuffers(s.window);
                shown = now;
            }
            if (frame_log) frame_log.frame(impl.frame, woke, started, Clock::now(), impl.atlas_builds, drawn, render);

            // Programs send their title every frame; the window hears only changes.
            if (impl.title_cmd && *impl.title_cmd != shown_title) {
                shown_title = *impl.title_cmd;
                glfwSetWindowTitle(s.window, shown_title.c_str());
            }
            impl.title_cmd.reset();
            if (impl.level_cmd && *impl.level_cmd != shown_level) {
                shown_level = *impl.level_cmd;
                glfwSetWindowAttrib(s.window, GLFW_FLOATING, shown_level == WindowLevel::AlwaysOnTop ? GLFW_TRUE : GLFW_FALSE);
            }
            impl.level_cmd.reset();

            if (close_now) break;
            save_if_due(Clock::now());
            // Draw on until the picture has settled; queued input asks for its own frames.
            run_frame = impl.pacer.wants_frame();
        }
        s.app->save(storage);
        write_storage();
        s.app->on_exit();
    } catch (const std::exception& e) {
        run_exit_hook_after_error(s.app.get());
        return std::unexpected(fmt::format("The program stopped on an error: {}", e.what()));
    } catch (...) {
        run_exit_hook_after_error(s.app.get());
        return std::unexpected(std::string("The program stopped on an unknown error"));
    }
    return {};
}

void preload_fonts(FontPreload preload) { early_font_build() = start_font_build(preload); }

int run_native_main(std::string app_name, NativeOptions options, ProgramCreator creator) {
    auto result = run_native(std::move(app_name), std::move(options), std::move(creator));
    if (result) return 0;
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
}

} // namespace vantrel::gui
