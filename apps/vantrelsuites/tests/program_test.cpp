// The real program in a real window: an X server of its own (Xvfb), a throwaway settings folder
// with automatic updates off (so nothing leaves the machine), a fake module program that records
// its arguments, and a screenshot of the home page kept in the build's artifacts folder.
#include "support/temp_dir.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/png.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vantrel::home::testing::read_file;
using vantrel::home::testing::TempDir;
using vantrel::home::testing::write_file;

namespace {

// A child process, killed by its id when the test leaves early.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // argv[0] is searched in PATH; stdout and stderr go to `log`; `fd3` becomes the child's 3.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log, int fd3 = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }
    void stop() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        wait_for_exit(5s);
    }

private:
    pid_t pid_ = -1;
};

bool on_path(const std::string& name) {
    std::string_view rest = std::getenv("PATH") ? std::getenv("PATH") : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (::access((std::filesystem::path(std::string(rest.substr(0, colon))) / name).c_str(), X_OK) == 0) return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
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

// The display number Xvfb writes to descriptor 3 once it accepts clients.
std::optional<std::string> read_display(int fd) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return ":" + text;
        text += c;
    }
    return std::nullopt;
}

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

// What a window manager's close button sends.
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

std::size_t pixels_of(const vantrel::RgbaImage& image, std::uint32_t rgb) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const std::uint32_t px = (std::uint32_t(image.rgba[i]) << 16) | (std::uint32_t(image.rgba[i + 1]) << 8) | image.rgba[i + 2];
        n += px == rgb;
    }
    return n;
}

TEST(Program, ShowsTheHomePageOpensADocumentInItsModuleAndClosesCleanly) {
    for (const char* tool : {"Xvfb", "xwd", "convert"}) {
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    TempDir dir;
    const auto artifacts = std::filesystem::path(VANTREL_ARTIFACTS_DIR);
    std::filesystem::create_directories(artifacts);
    const std::string path_env = "PATH=" + std::string(std::getenv("PATH"));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Child xvfb;
    ASSERT_TRUE(xvfb.start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {path_env},
                           dir / "xvfb.log", fds[1]));
    ::close(fds[1]);
    const auto display_name = read_display(fds[0]);
    ::close(fds[0]);
    ASSERT_TRUE(display_name) << read_file(dir / "xvfb.log");

    // Automatic updates off: the window makes no request to the update service.
    const auto config = dir / "config";
    write_file(config / vantrel::brand().product.id / "update.json", "{\"auto\": false, \"last_check\": 0}");
    const auto modules = dir / "modules";
    const auto record = dir / "notes-args.txt";
    write_file(modules / "vantrelnotes", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n", true);
    const auto document = dir / "to do.txt";
    write_file(document, "milk\n");

    const std::vector<std::string> env{"DISPLAY=" + *display_name, "XDG_CONFIG_HOME=" + config.string(),
                                       "HOME=" + dir.path().string(), "LIBGL_ALWAYS_SOFTWARE=1",
                                       "VANTREL_MODULE_DIR=" + modules.string(), path_env};
    Child program;
    ASSERT_TRUE(program.start({VANTREL_HOME_BINARY, document.string(), "--not-a-document"}, env, dir / "program.log"));

    Display* x = XOpenDisplay(display_name->c_str());
    ASSERT_NE(x, nullptr);
    const std::string title = vantrel::brand().product.name;
    std::optional<Window> window;
    ASSERT_TRUE(eventually(20s, [&] { return (window = find_window(x, title)).has_value(); }))
        << "no window titled " << title << "\n" << read_file(dir / "program.log");

    // The document of the command line went to the notes module, as its only argument.
    ASSERT_TRUE(eventually(10s, [&] { return read_file(record) == document.string() + "\n"; }))
        << read_file(record) << read_file(dir / "program.log");

    std::this_thread::sleep_for(1500ms); // the first frames
    const auto xwd = dir / "screen.xwd";
    const auto png = artifacts / "home-page.png";
    Child shot;
    ASSERT_TRUE(shot.start({"xwd", "-root", "-silent", "-display", *display_name, "-out", xwd.string()}, env, dir / "shot.log"));
    EXPECT_EQ(shot.wait_for_exit(30s), 0);
    Child convert;
    ASSERT_TRUE(convert.start({"convert", "xwd:" + xwd.string(), "png:" + png.string()}, env, dir / "shot.log"));
    EXPECT_EQ(convert.wait_for_exit(30s), 0);
    const std::string bytes = read_file(png);
    auto image = vantrel::decode_png_rgba(
        std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(image) << read_file(dir / "shot.log");
    EXPECT_GT(pixels_of(*image, 0xF5F7FA), 100000u) << "the central panel's fill";
    EXPECT_GT(pixels_of(*image, 0xFFFFFF), 7u * 250 * 80) << "the header, the footer and seven white tiles";

    send_close(x, *window);
    const auto status = program.wait_for_exit(15s);
    XCloseDisplay(x);
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << read_file(dir / "program.log");
    EXPECT_EQ(read_file(config / vantrel::brand().product.id / "update.json"), "{\"auto\": false, \"last_check\": 0}")
        << "no check ran";
    xvfb.stop();
}

} // namespace
