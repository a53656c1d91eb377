// The real program in a real window: an X server of its own (Xvfb), a throwaway settings folder,
// input from xdotool, a screenshot of the board kept in the build's artifacts folder.
#include "notes_file.hpp"
#include "support/temp_dir.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/png.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;
using vantrel::sticky::testing::read_file;
using vantrel::sticky::testing::TempDir;

namespace {

// A started program, stopped by its process id when the test leaves.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Starts argv[0] (searched in PATH) with the environment; optional files for stdout and
    // stderr, and a pipe end handed to the child as descriptor 3.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::optional<std::filesystem::path>& out = {}, const std::optional<std::filesystem::path>& err = {},
               int fd3 = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out) posix_spawn_file_actions_addopen(&actions, 1, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err) posix_spawn_file_actions_addopen(&actions, 2, err->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }
    // The exit status once the process ended within the time; none otherwise.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    void terminate() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end; its exit code.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::optional<std::filesystem::path>& out = {}) {
    Process p;
    if (!p.start(argv, env, out)) return -1;
    return p.wait_for_exit(30s).value_or(-1);
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        if (::access((dir / name).c_str(), X_OK) == 0) return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

// Reads the display number Xvfb writes to descriptor 3 once it accepts clients.
std::optional<int> read_display(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return std::stoi(text);
        text += c;
    }
    return std::nullopt;
}

// Finds the top-level window with this title.
std::optional<Window> find_window(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Asks the window to close the way a window manager's close button does.
void send_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

template <typename Check>
bool eventually(std::chrono::milliseconds limit, Check&& check) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return check();
}

std::size_t pixels_of(const vantrel::RgbaImage& image, std::uint32_t rgb) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const std::uint32_t px = (std::uint32_t(image.rgba[i]) << 16) | (std::uint32_t(image.rgba[i + 1]) << 8) | image.rgba[i + 2];
        if (px == rgb) ++n;
    }
    return n;
}

TEST(Program, StartsShowsTheBoardSavesANoteAndClosesCleanly) {
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"}) {
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    TempDir dir;
    const auto artifacts = std::filesystem::path(VANTREL_ARTIFACTS_DIR);
    std::filesystem::create_directories(artifacts);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Process xvfb;
    ASSERT_TRUE(xvfb.start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                           {"PATH=" + std::string(std::getenv("PATH"))}, std::nullopt, dir / "xvfb.log", fds[1]));
    ::close(fds[1]);
    const auto display_number = read_display(fds[0], 20s);
    ::close(fds[0]);
    ASSERT_TRUE(display_number) << read_file(dir / "xvfb.log");
    const std::string display_name = ":" + std::to_string(*display_number);

    const std::filesystem::path config = dir / "config";
    const std::vector<std::string> env{"DISPLAY=" + display_name, "XDG_CONFIG_HOME=" + config.string(),
                                       "HOME=" + dir.path().string(), "LIBGL_ALWAYS_SOFTWARE=1",
                                       "PATH=" + std::string(std::getenv("PATH"))};
    Process program;
    ASSERT_TRUE(program.start({VANTREL_STICKY_BINARY}, env, dir / "out.log", dir / "err.log"));

    Display* x = XOpenDisplay(display_name.c_str());
    ASSERT_NE(x, nullptr);
    const std::string title = vantrel::brand().modules.sticky;
    std::optional<Window> window;
    ASSERT_TRUE(eventually(20s, [&] { return (window = find_window(x, title)).has_value(); }))
        << "no window titled " << title << "\n" << read_file(dir / "err.log");
    std::this_thread::sleep_for(1500ms); // the first frames

    const std::string win = std::to_string(*window);
    auto screenshot = [&](const std::string& name) {
        const auto xwd = dir / (name + ".xwd");
        const auto png = artifacts / (name + ".png");
        EXPECT_EQ(run({"xwd", "-root", "-silent", "-display", display_name, "-out", xwd.string()}, env), 0);
        EXPECT_EQ(run({"convert", "xwd:" + xwd.string(), "png:" + png.string()}, env), 0);
        const std::string bytes = read_file(png);
        return vantrel::decode_png_rgba(
            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    };
    auto empty = screenshot("sticky-empty-board");
    ASSERT_TRUE(empty);
    EXPECT_GT(pixels_of(*empty, 0xF5F7FA), 100000u) << "the board's panel colour";
    EXPECT_EQ(pixels_of(*empty, 0xFEF39C), 0u);

    // "+ New note" sits at the toolbar's left edge; the new note then has the keyboard.
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", win, "45", "22", "click", "1"}, env), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", win, "140", "170", "click", "1"}, env), 0);
    ASSERT_EQ(run({"xdotool", "type", "--delay", "40", "Hello from the board"}, env), 0);

    const auto notes = config / vantrel::brand().product.id / "sticky-notes.json";
    ASSERT_TRUE(eventually(10s, [&] { return read_file(notes).find("Hello from the board") != std::string::npos; }))
        << read_file(notes) << read_file(dir / "err.log");

    ASSERT_EQ(run({"xdotool", "mousemove", "--window", win, "600", "500"}, env), 0);
    std::this_thread::sleep_for(500ms);
    auto board = screenshot("sticky-board");
    ASSERT_TRUE(board);
    EXPECT_GT(pixels_of(*board, 0xFEF39C), 20000u) << "a yellow note of 240 x 200";

    send_close(x, *window);
    const auto status = program.wait_for_exit(15s);
    XCloseDisplay(x);
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << read_file(dir / "err.log");

    auto saved = vantrel::sticky::parse_notes_file(read_file(notes));
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->notes.size(), 1u);
    EXPECT_EQ(saved->notes[0].text, "Hello from the board");
    EXPECT_EQ(saved->notes[0].id, 1u);
    xvfb.terminate();
    xvfb.wait_for_exit(5s);
}

} // namespace
