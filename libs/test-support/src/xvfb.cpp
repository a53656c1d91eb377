#include "vantrel/test/xvfb.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace vantrel::test {

namespace {

// The display number Xvfb writes to the descriptor once it accepts clients.
std::optional<int> read_display(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
            return std::stoi(text);
        }
        text += c;
    }
    return std::nullopt;
}

pid_t lock_owner(int display) {
    std::ifstream in("/tmp/.X" + std::to_string(display) + "-lock");
    long owner = -1;
    in >> owner;
    return in ? pid_t(owner) : -1;
}

} // namespace

Xvfb::Xvfb(const std::filesystem::path& log, const std::string& screen, std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // -displayfd: the server takes a free display number itself, so test binaries running side by
    // side never race for one. -noreset: it would otherwise reset, refusing connections, each time
    // its last client leaves.
    const bool started =
        server_.start({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                      {path_variable()}, Stdio{"/dev/null", log.empty() ? "/dev/null" : log}, fds[1]);
    ::close(fds[1]);
    int number = -1;
    if (started) {
        if (const auto read = read_display(fds[0], limit)) number = *read;
    }
    ::close(fds[0]);
    // A lock file for the display must name our server: another one means another server holds
    // it. (Where the server keeps no lock file, -displayfd alone vouches for the number.)
    const pid_t owner = number >= 0 ? lock_owner(number) : -1;
    if (number >= 0 && (owner == -1 || owner == server_.pid())) display_ = ":" + std::to_string(number);
    else server_.stop();
}

void Xvfb::stop() {
    server_.stop();
    display_.clear();
}

std::vector<std::string> x_program_env(const std::string& display, const std::filesystem::path& home) {
    std::vector<std::string> env{"DISPLAY=" + display,
                                 "HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (home / "config").string(),
                                 "XDG_DATA_HOME=" + (home / "data").string(),
                                 "XDG_CACHE_HOME=" + (home / "cache").string(),
                                 "LIBGL_ALWAYS_SOFTWARE=1",
                                 path_variable()};
    // A sanitizer build's program runs with the test's own sanitizer settings, but without the
    // leak check at exit: the software GL driver's threads are still running then, and the leak
    // checker's thread that stops them now and then crashes on one ("Tracer caught signal 11"),
    // failing a run that had no fault. Leaks of our own code are checked in the tests that run
    // the same code in-process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                  "detect_leaks=0");
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    return env;
}

} // namespace vantrel::test
