#pragma once
// An X server of the test's own, on a display number the server picks itself, stopped by its
// process id.
#include "vantrel/test/process.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::test {

class Xvfb {
public:
    // Starts Xvfb and waits until it accepts clients; its messages go to `log` (none if empty).
    explicit Xvfb(const std::filesystem::path& log = {}, const std::string& screen = "1280x800x24",
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return !display_.empty(); }
    // ":<number>", empty when the server did not start.
    const std::string& display() const { return display_; }
    void stop();

private:
    Process server_;
    std::string display_;
};

// The environment for a program shown on `display`: its own home and XDG folders under `home`
// (so no settings of the machine's user are read or written), software GL, the test's PATH and
// sanitizer settings (without the leak check at exit).
std::vector<std::string> x_program_env(const std::string& display, const std::filesystem::path& home);

} // namespace vantrel::test
