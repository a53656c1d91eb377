// The real program in a real window: an X server of its own (Xvfb), one file on the command
// line, the window's title read back and a close request like a window manager's.
#include "support/temp_dir.hpp"

#include "vantrel/brand.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;
using vantrel::notes::testing::read_bytes;
using vantrel::notes::testing::TempDir;
using vantrel::notes::testing::write_bytes;

namespace {

// A child started with an argument vector; killed by its id if the test leaves it running.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::optional<int> exit_code(std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
};

bool spawn(Child& child, std::vector<std::string> argv, const std::vector<std::string>& env,
           const std::filesystem::path& err, int fd3 = -1) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = ::posix_spawnp(&child.pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) child.pid = -1;
    return rc == 0;
}

// The display number Xvfb writes once it takes clients.
std::optional<std::string> display_from(int fd) {
    std::string text;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return ":" + text;
        text += c;
    }
    return std::nullopt;
}

std::optional<Window> window_titled(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    // The title has characters outside Latin-1, so it is read from the UTF-8 property.
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success && data) {
            if (title == std::string(reinterpret_cast<char*>(data), items)) found = children[i];
            XFree(data);
        }
    }
    if (children) XFree(children);
    return found;
}

void ask_to_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Xvfb and the program with one file; the window found by its title.
struct Session {
    TempDir dir;
    std::filesystem::path path = dir / "hello.txt";
    Child xvfb, program;
    std::optional<std::string> display_name;
    std::vector<std::string> env;
    Display* x = nullptr;
    std::optional<Window> window;

    ~Session() {
        if (x) XCloseDisplay(x);
    }

    std::optional<Window> wait_for_title(const std::string& title, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (auto w = window_titled(x, title)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    void start() {
        write_bytes(path, "Hello\r\nworld\r\n");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_TRUE(spawn(xvfb, {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                          {"PATH=" + std::string(std::getenv("PATH"))}, dir / "xvfb.log", fds[1]));
        ::close(fds[1]);
        display_name = display_from(fds[0]);
        ::close(fds[0]);
        ASSERT_TRUE(display_name) << read_bytes(dir / "xvfb.log");
        env = {"DISPLAY=" + *display_name, "HOME=" + dir.path().string(), "XDG_DATA_HOME=" + (dir / "data").string(),
               "LIBGL_ALWAYS_SOFTWARE=1", "PATH=" + std::string(std::getenv("PATH"))};
        ASSERT_TRUE(spawn(program, {VANTREL_NOTES_BINARY, path.string()}, env, dir / "err.log"));
        x = XOpenDisplay(display_name->c_str());
        ASSERT_NE(x, nullptr);
        const std::string title = "hello.txt — " + vantrel::brand().modules.notepad;
        window = wait_for_title(title, 20s);
        ASSERT_TRUE(window) << "no window titled " << title << "\n" << read_bytes(dir / "err.log");
        std::this_thread::sleep_for(1s); // the first frames
    }
    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        Child tool;
        if (!spawn(tool, args, env, dir / "xdotool.log")) return -1;
        return tool.exit_code(20s).value_or(-1);
    }
};

TEST(Program, OpensTheFileFromTheCommandLineAndClosesCleanly) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.start());
    ask_to_close(s.x, *s.window);
    const auto status = s.program.exit_code(15s);
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << read_bytes(s.dir / "err.log");
    EXPECT_EQ(read_bytes(s.path), "Hello\r\nworld\r\n"); // nothing was written
}

TEST(Program, UnsavedChangesKeepTheWindowOpen) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    }
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.start());
    const std::string win = std::to_string(*s.window);
    ASSERT_EQ(s.xdotool({"mousemove", "--window", win, "400", "300", "click", "1"}), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(s.xdotool({"type", "--delay", "40", "x"}), 0);
    const std::string dirty = "● hello.txt — " + vantrel::brand().modules.notepad;
    ASSERT_TRUE(s.wait_for_title(dirty, 10s)) << read_bytes(s.dir / "err.log");
    ask_to_close(s.x, *s.window);
    EXPECT_FALSE(s.program.exit_code(1500ms)) << "closed with an unsaved document";
    EXPECT_EQ(read_bytes(s.path), "Hello\r\nworld\r\n");
}

} // namespace
