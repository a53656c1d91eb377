// A real window through run_native under an Xvfb server that this test starts and stops itself.
#include "vantrel/gui_shell.hpp"
#include "vantrel/test/temp_dir.hpp"
#include "vantrel/test/xvfb.hpp"

#include <gtest/gtest.h>
#include "vantrel/test/scoped_env.hpp"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace vantrel::gui;
using namespace std::chrono_literals;
using vantrel::test::TempDir;
using vantrel::test::Xvfb;

namespace {

// Draws a few frames, refuses the first close request, then closes itself.
struct SmokeProgram : Program {
    int frames = 0;
    int close_requests = 0;
    bool exited = false;
    std::string clipboard;
    TextureHandle texture;
    RepaintHandle repaint;
    float mono_size = 0;

    void logic(Context& ctx) override {
        // The && keeps the counter still in frames without a close request, and the pre-increment
        // makes only the first request equal 1. That one is cancelled; the request made in frame 8
        // brings the count to 2 and stays in force.
        if (ctx.close_requested() && ++close_requests == 1) ctx.cancel_close();
    }
    void ui(Context& ctx) override {
        ++frames;
        ImGui::Begin("Smoke");
        ImGui::PushFont(ctx.font(FontFamily::Monospace, 18));
        // The text mixes ASCII with a three-byte and a four-byte UTF-8 sequence, so the monospace
        // font is also asked for characters far outside Latin.
        ImGui::TextUnformatted("Mono \xE2\x97\x8F \xF0\x9F\x93\x8E");
        // This has to be read between PushFont and PopFont, because afterwards ImGui reports the
        // size of the surrounding font instead of 18.
        mono_size = ImGui::GetFontSize();
        ImGui::PopFont();
        if (texture) ImGui::Image(texture.id(), texture.size());
        ImGui::Button("OK");
        ImGui::End();
        ctx.set_title("Smoke " + std::to_string(frames));
        if (frames == 2) {
            // The text is written and read back within one frame, so the read goes through the
            // same context before the shell gets control again. The non-ASCII character shows
            // whether UTF-8 survives the round trip.
            ctx.set_clipboard_text("clip \xE2\x9C\x89");
            clipboard = ctx.clipboard_text();
            ctx.set_window_level(WindowLevel::AlwaysOnTop);
        }
        if (frames == 4) ctx.close(); // refused once by logic
        if (frames == 8) ctx.close();
        // Without these requests the window could go idle before the counter reaches 4 or 8, and
        // close() would not be called. The limit of 20 lies well above the 9 frames a run is
        // expected to take.
        if (frames < 20) ctx.request_repaint();
    }
    void save(Storage& s) override { s.set_string("frames", std::to_string(frames)); }
    void on_exit() override { exited = true; }
};

NativeOptions options() {
    NativeOptions o;
    o.viewport.title = "Smoke";
    o.viewport.app_id = "com.example.smoke";
    o.viewport.inner_size = std::array<float, 2>{400, 300};
    o.viewport.min_inner_size = std::array<float, 2>{200, 150};
    IconData icon;
    icon.width = icon.height = 16;
    // The buffer holds four bytes per pixel, here 16 * 16 * 4 = 1024 bytes, and its size must
    // agree with the width and height set above.
    icon.rgba.assign(16 * 16 * 4, 0x80);
    o.viewport.icon = icon;
    return o;
}

// Shares one X server across the suite but gives each test its own data directory, so files saved
// by one test are not found by the next. The server is created before the first test and deleted
// after the last.
struct NativeTest : ::testing::Test {
    static inline Xvfb* server = nullptr;
    TempDir data;
    static void SetUpTestSuite() { server = new Xvfb({}, "1024x768x24"); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so run_native is not tried
        // without a display.
        if (!server->running()) GTEST_FAIL() << "Xvfb did not start";
        setenv("DISPLAY", server->display().c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // The shell places an app's saved files below this directory, under the name given to
        // run_native. The tests look there afterwards, for example in smoke/app.json.
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    }
};

// Covers a whole run: the creator loads a texture and starts a thread, the program draws and
// closes, and the saved state is read back from disk. It also uses repaint handles after the
// window has gone.
TEST_F(NativeTest, OpensAWindowDrawsFramesAndClosesCleanly) {
    bool created = false;
    RepaintHandle handle;
    std::atomic<bool> stop{false};
    std::thread worker;
    auto result = run_native("smoke", options(), [&](CreationContext& cc) {
        auto a = std::make_unique<SmokeProgram>();
        created = true;
        std::vector<uint8_t> px(8 * 8 * 4, 0xFF);
        a->texture = cc.ctx.load_texture("icon-test", 8, 8, px);
        handle = cc.ctx.repaint_handle();
        // A worker asking for repaints all the time, also after the window is gone.
        worker = std::thread([&stop, h = handle] {
            while (!stop) {
                h.request_repaint();
                std::this_thread::sleep_for(1ms);
            }
        });
        return a;
    });
    ASSERT_TRUE(result) << result.error();
    // run_native has returned by now, so this pause leaves room for roughly twenty more requests
    // from the worker against a window that no longer exists.
    std::this_thread::sleep_for(20ms);
    stop = true;
    worker.join();
    // The delayed form of the request is tried on a dead window too, this time from the main
    // thread.
    handle.request_repaint_after(10ms);

    EXPECT_TRUE(created);
    std::ifstream saved(data.path() / "smoke" / "app.json");
    std::string text((std::istreambuf_iterator<char>(saved)), {});
    // Frame 8 makes the second close request, and frame 9 still runs ui before the program ends.
    // The counter is therefore 9 when save writes it, as a string.
    EXPECT_NE(text.find("\"frames\": \"9\""), std::string::npos) << text;
}

// Values the app saw, kept outside the app (the shell frees it when run_native returns).
TEST_F(NativeTest, AppSeesCloseRequestsClipboardAndFonts) {
    struct Seen {
        int frames = 0, close_requests = 0;
        bool exited = false;
        std::string clipboard;
        float mono_size = 0;
    } seen;
    // Copies the counters out in its destructor, where the base class members are still alive.
    // This also captures what on_exit set, provided the shell calls it before destroying the
    // program. The Seen object must outlive the run.
    struct Recording : SmokeProgram {
        Seen* out;
        explicit Recording(Seen* o) : out(o) {}
        ~Recording() override {
            *out = {frames, close_requests, exited, clipboard, mono_size};
        }
    };
    auto result = run_native("smoke", options(), [&](CreationContext&) { return std::make_unique<Recording>(&seen); });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(seen.frames, 9); // closes in the frame after the second close()
    EXPECT_EQ(seen.close_requests, 2);
    EXPECT_TRUE(seen.exited);
    EXPECT_EQ(seen.clipboard, "clip \xE2\x9C\x89");
    EXPECT_FLOAT_EQ(seen.mono_size, 18.0f);
}

// Closes in its first frame; keeps the toolkit's memory when asked to.
struct QuickProgram : Program {
    bool keep_memory = false;
    std::optional<std::string> stored; // what the creator found
    explicit QuickProgram(bool keep) : keep_memory(keep) {}
    void ui(Context& ctx) override {
        ImGui::Begin("Quick");
        ImGui::End();
        // Nothing here asks for a repaint, so reaching frame number 3 depends on the shell drawing
        // its early frames by itself.
        if (ctx.frame_number() == 3) ctx.close();
    }
    bool persist_ui_memory() const override { return keep_memory; }
    // Adds one to the stored count at each save, with a missing key counting as 0: the first save
    // writes "1", the next "2". std::stoi throws if the stored text doesn't start with a number.
    void save(Storage& s) override { s.set_string("runs", std::to_string(std::stoi(s.get_string("runs").value_or("0")) + 1)); }
};

TEST_F(NativeTest, UiMemoryIsKeptOnlyWhenTheAppAsks) {
    // The order matters because both runs share a directory. With true first, the file it leaves
    // behind would still be there when the false run is checked.
    for (bool keep : {false, true}) {
        auto result = run_native("memory", options(), [&](CreationContext&) { return std::make_unique<QuickProgram>(keep); });
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(std::filesystem::exists(data.path() / "memory" / "imgui.ini"), keep) << keep;
    }
    // ImGui's default is to write imgui.ini to the working directory, so this relative path shows
    // whether that default is still active.
    EXPECT_FALSE(std::filesystem::exists("imgui.ini"));
}

TEST_F(NativeTest, StorageComesBackAndADamagedFileIsKeptAside) {
    const auto dir = data.path() / "stored";
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it.
    std::ofstream(dir / "app.json") << "{ not json";
    std::vector<std::optional<std::string>> found;
    for (int run = 0; run < 2; ++run) {
        auto result = run_native("stored", options(), [&](CreationContext& cc) {
            // No storage at all and storage without the key both become nullopt, so the first run
            // may report the damaged file either way.
            found.push_back(cc.storage ? cc.storage->get_string("runs") : std::nullopt);
            return std::make_unique<QuickProgram>(false);
        });
        ASSERT_TRUE(result) << result.error();
    }
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], std::nullopt); // the damaged file gives nothing
    // This proves two things: the first run could save despite the damaged file, and it saved
    // exactly once, since a second save would have left "2".
    EXPECT_EQ(found[1], "1");
    std::ifstream damaged(dir / "app.json.damaged");
    std::string text((std::istreambuf_iterator<char>(damaged)), {});
    EXPECT_EQ(text, "{ not json");
}

// An idle window sleeps until another thread asks for a frame.
TEST_F(NativeTest, AnIdleWindowWakesForARepaintFromAnotherThread) {
    struct IdleProgram : Program {
        // Both members are atomic because the waker thread uses them while the window's thread
        // runs ui.
        std::atomic<bool> go{false};
        std::atomic<int> frames{0};
        void ui(Context& ctx) override {
            ++frames;
            if (go) ctx.close();
            else ctx.request_repaint_after(10s); // a safety net far beyond the test's wake-up
        }
    };
    IdleProgram* app = nullptr;
    std::thread waker;
    // The initial -1 can't be mistaken for a measurement of zero frames. The waker writes the
    // variable and the test reads it only after the join, so it needs no atomic.
    int idle_frames = -1;
    const auto started = std::chrono::steady_clock::now();
    auto result = run_native("idle", options(), [&](CreationContext& cc) {
        auto a = std::make_unique<IdleProgram>();
        app = a.get();
        waker = std::thread([app, &idle_frames, h = cc.ctx.repaint_handle()] {
            // Wait until the window has drawn its first frames and gone idle.
            while (app->frames < 3) std::this_thread::sleep_for(5ms);
            // Frames still pending from startup get time to finish here, so that they don't fall
            // into the 300 ms that are measured.
            std::this_thread::sleep_for(100ms);
            const int before = app->frames;
            std::this_thread::sleep_for(300ms);
            idle_frames = app->frames - before;
            // The flag must be set before the request. If the woken frame still saw false, it
            // would only schedule another one 10 s later. Once the flag is set the program may
            // close and be freed, so app is not touched again and only the handle is used.
            app->go = true;
            h.request_repaint();
        });
        return a;
    });
    waker.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(idle_frames, 0); // no frames while nothing happens
    // The waiting takes well under a second, while the fallback repaint comes after 10 s.
    // Finishing within 8 s therefore means the handle woke the window, not the timer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

// The save step keeps its interval while the window is idle and draws nothing.
TEST_F(NativeTest, AnIdleWindowStillSavesAtItsInterval) {
    struct SavingProgram : Program {
        std::atomic<bool> go{false};
        std::atomic<int> frames{0}, saves{0};
        // Unlike a program that schedules its own frames, this one requests none, so any saves
        // counted in the quiet period happen without a repaint request from ui.
        void ui(Context& ctx) override {
            ++frames;
            if (go) ctx.close();
        }
        void save(Storage&) override { ++saves; }
        std::chrono::milliseconds auto_save_interval() const override { return 50ms; }
    };
    SavingProgram* app = nullptr;
    std::thread waker;
    int idle_frames = -1, idle_saves = -1;
    auto result = run_native("idle-save", options(), [&](CreationContext& cc) {
        auto a = std::make_unique<SavingProgram>();
        app = a.get();
        waker = std::thread([app, &idle_frames, &idle_saves, h = cc.ctx.repaint_handle()] {
            while (app->frames < 3) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(100ms);
            const int frames = app->frames, saves = app->saves;
            std::this_thread::sleep_for(400ms);
            idle_frames = app->frames - frames;
            // In 400 ms an interval of 50 ms allows about eight saves, and the check below asks
            // for just two.
            idle_saves = app->saves - saves;
            app->go = true;
            h.request_repaint();
        });
        return a;
    });
    waker.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(idle_frames, 0);
    EXPECT_GE(idle_saves, 2);  // about one every 50 ms; a busy machine may miss a few
}

// A frame that draws what is already on screen is not rendered again: each change of the picture
// costs one render, and the frame that confirms it has settled none. (Rendering is where a frame's
// time goes with a software renderer, and the window reads no events meanwhile.)
TEST_F(NativeTest, AFrameThatDrawsWhatIsOnScreenIsNotRenderedAgain) {
    struct Changing : Program {
        int changes = 0;
        double next_at = 0;
        void logic(Context& ctx) override {
            const double now = ctx.time_seconds();
            // Startup frames pass first. As next_at begins at 0, the first change is due as soon
            // as the frame number exceeds 3, and later ones follow at least 0.1 s apart.
            if (ctx.frame_number() > 3 && now >= next_at) {
                // The sixth time a change is due, the program closes instead, so the picture
                // changes exactly five times. The return skips the repaint request below.
                if (changes == 5) {
                    ctx.close();
                    return;
                }
                ++changes;
                next_at = now + 0.1;
            }
            // The cast drops fractions of a millisecond, so 1 is added to wake just after the due
            // time rather than just before: 99.6 ms left becomes 100. During startup next_at is
            // still 0 and the delay is 1 ms or less.
            ctx.request_repaint_after(std::chrono::milliseconds(int((next_at - now) * 1000) + 1));
        }
        void ui(Context&) override {
            ImGui::Begin("Changing");
            ImGui::Text("Change %d", changes);
            ImGui::End();
        }
    };
    const auto log_path = data.path() / "frames.log";
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The shell receives the open descriptor as decimal text in the environment, so the variable
    // has to be set before run_native and the descriptor must stay open until it returns.
    const vantrel::test::ScopedEnv log_fd("VANTREL_FRAME_LOG_FD", std::to_string(fd).c_str());
    auto result = run_native("changing", options(), [&](CreationContext&) { return std::make_unique<Changing>(); });
    ::close(fd);
    ASSERT_TRUE(result) << result.error();
    std::ifstream log(log_path);
    int frames = 0, rendered = 0;
    for (std::string line; std::getline(log, line);) {
        std::istringstream in(line);
        std::string word;
        long long number = 0, woke = 0, start = 0, shown = 0, drawn = 0;
        int atlases = 0, was_rendered = -1;
        // Blank lines and lines of another kind are skipped; a line that starts with "frame" must
        // then yield all seven numbers, or the test stops and prints it.
        if (!(in >> word) || word != "frame") continue;
        ASSERT_TRUE(in >> number >> woke >> start >> shown >> atlases >> drawn >> was_rendered) << line;
        ++frames;
        // The last field acts as 0 or 1, so adding it up counts the rendered frames.
        rendered += was_rendered;
    }
    // Five changes after the first frames, each drawn and then confirmed.
    EXPECT_GE(frames, 3 + 2 * 5);
    // One render for the first picture and one for each of the five changes is the least that can
    // show them all.
    EXPECT_GE(rendered, 1 + 5);
    EXPECT_GE(frames - rendered, 5) << "the confirming frames were rendered again";
}

TEST_F(NativeTest, AnErrorInsideAFrameStillRunsTheExitHook) {
    struct Throwing : Program {
        // Points to a flag in the test, because the program itself is gone by the time the result
        // is checked.
        bool* exited;
        explicit Throwing(bool* e) : exited(e) {}
        void ui(Context& ctx) override {
            if (ctx.frame_number() == 2) throw std::runtime_error("boom");
        }
        void on_exit() override { *exited = true; }
    };
    bool exited = false;
    auto result = run_native("throwing", options(), [&](CreationContext&) { return std::make_unique<Throwing>(&exited); });
    ASSERT_FALSE(result);
    // The exception doesn't leave run_native; its message arrives as part of the returned error.
    EXPECT_NE(result.error().find("boom"), std::string::npos) << result.error();
    EXPECT_TRUE(exited);
}

// Each case fails before a program exists, and is run through both entry points: run_native
// returns the text, while run_native_main prints it to stderr and returns 1.
TEST_F(NativeTest, ShellErrorsReturnTheirText) {
    const struct {
        const char* name;
        std::set<Backend> backends;
        const char* display; // null: unset
        const char* error;
    } cases[] = {
        {"Direct3D 12 alone", {Backend::Dx12}, ":0", "No usable graphics back end"},
        {"no display", {Backend::Gl}, nullptr, "Couldn't start the window system"},
    };
    for (const auto& c : cases) {
        // Only whether c.display is null matters here. A non-null entry selects the running test
        // server, whatever its text, so the first case fails on the back end and not on the
        // display.
        const vantrel::test::ScopedEnv display("DISPLAY", c.display ? server->display().c_str() : nullptr);
        auto o = options();
        o.backends = c.backends;
        bool created = false;
        auto result = run_native("smoke", o, [&](CreationContext&) {
            created = true;
            return std::make_unique<SmokeProgram>();
        });
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.error().find(c.error), std::string::npos) << c.name << ": " << result.error();
        // The creator must not have been called, so an app does no setup work for a window that
        // can't open.
        EXPECT_FALSE(created) << c.name;

        testing::internal::CaptureStderr();
        const int code = run_native_main("smoke", o, [](CreationContext&) { return std::make_unique<SmokeProgram>(); });
        const auto err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1) << c.name;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
    }
}

} // namespace
