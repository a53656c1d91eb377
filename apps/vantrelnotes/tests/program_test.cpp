// The real program in a real window: an X server of its own (Xvfb), one file on the command
// line, the window's title read back and a close request like a window manager's.
#include "support/temp_dir.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/test/process.hpp"
#include "vantrel/test/x11.hpp"
#include "vantrel/test/xvfb.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vantrel::notes::testing::read_bytes;
using vantrel::notes::testing::TempDir;
using vantrel::notes::testing::write_bytes;
using vantrel::test::Process;
using vantrel::test::Stdio;
using vantrel::test::Xvfb;

namespace {

// Xvfb and the program with one file; the window found by its title.
struct Session {
    // The order of the members matters at the end: they are destroyed from last to first, so
    // program goes before xvfb, and dir, which holds the document and the logs, goes last.
    TempDir dir;
    std::filesystem::path path = dir / "hello.txt";
    std::optional<Xvfb> xvfb;
    Process program;
    std::vector<std::string> env;
    Display* x = nullptr;
    std::optional<Window> window;

    // This body runs before the members are destroyed, so the connection closes while the server
    // object still exists. x is null when start() stopped early.
    ~Session() {
        if (x) XCloseDisplay(x);
    }

    std::optional<Window> wait_for_title(const std::string& title, std::chrono::milliseconds limit) {
        std::optional<Window> found;
        // Each attempt is stored in found, so after a timeout it is empty and the result of
        // eventually isn't needed.
        vantrel::test::eventually(limit, [&] { return (found = vantrel::test::find_window_utf8(x, title)).has_value(); });
        return found;
    }

    // A failed ASSERT returns from this function only, not from the test. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE, or they would go on and use an empty window.
    void start() {
        write_bytes(path, "Hello\r\nworld\r\n");
        xvfb.emplace(dir / "xvfb.log", "1024x768x24");
        ASSERT_TRUE(xvfb->running()) << read_bytes(dir / "xvfb.log");
        // Needs the server's display name, so it comes after the server has started. xdotool later
        // gets the same environment and so acts on the same screen.
        env = vantrel::test::x_program_env(xvfb->display(), dir.path());
        ASSERT_TRUE(program.start({VANTREL_NOTES_BINARY, path.string()}, env, Stdio{"/dev/null", dir / "err.log"}));
        x = XOpenDisplay(xvfb->display().c_str());
        ASSERT_NE(x, nullptr);
        const std::string title = "hello.txt — " + vantrel::brand().modules.notepad;
        window = wait_for_title(title, 20s);
        ASSERT_TRUE(window) << "no window titled " << title << "\n" << read_bytes(dir / "err.log");
        std::this_thread::sleep_for(1s); // the first frames
    }
    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return vantrel::test::run(args, env, Stdio{"/dev/null", dir / "xdotool.log"}, 20s);
    }
};

TEST(Program, OpensTheFileFromTheCommandLineAndClosesCleanly) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.start());
    vantrel::test::send_close(s.x, *s.window);
    const auto status = s.program.wait_for_exit(15s);
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << read_bytes(s.dir / "err.log");
    // The \r\n line ends would show a rewrite that only normalised the text.
    EXPECT_EQ(read_bytes(s.path), "Hello\r\nworld\r\n"); // nothing was written
}

TEST(Program, UnsavedChangesKeepTheWindowOpen) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    }
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.start());
    const std::string win = std::to_string(*s.window);
    // No window manager is started that could give the window the keyboard, so the pointer is
    // moved to 400, 300 inside it and clicked before a key is typed.
    ASSERT_EQ(s.xdotool({"mousemove", "--window", win, "400", "300", "click", "1"}), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(s.xdotool({"type", "--delay", "40", "x"}), 0);
    const std::string dirty = "● hello.txt — " + vantrel::brand().modules.notepad;
    // The dot in the title shows that the key has reached the document. A close request sent
    // earlier could find it still unchanged and end the program rightly.
    ASSERT_TRUE(s.wait_for_title(dirty, 10s)) << read_bytes(s.dir / "err.log");
    vantrel::test::send_close(s.x, *s.window);
    // No exit status within the limit is the pass here, so this test always waits the full 1.5
    // seconds when it succeeds.
    EXPECT_FALSE(s.program.wait_for_exit(1500ms)) << "closed with an unsaved document";
    EXPECT_EQ(read_bytes(s.path), "Hello\r\nworld\r\n");
}

} // namespace
