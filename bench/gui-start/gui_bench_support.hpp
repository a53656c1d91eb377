#pragma once
// What the GUI benches share: an X server of their own, the windows to measure (the bare GLFW +
// ImGui anchor and the four programs) started with a fresh home, and the frame lines each window
// writes on descriptor 3 (see the shell's frame log).
#include "vantrel/test/process.hpp"
#include "vantrel/test/temp_dir.hpp"
#include "vantrel/test/xvfb.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::bench {

using Clock = std::chrono::steady_clock;

struct Target {
    std::string name;
    std::filesystem::path binary;
    std::vector<std::string> args;
};

struct FrameLine {
    unsigned long long number = 0;
    Clock::time_point woke, start, shown;
    std::optional<Clock::time_point> drawn; // draw lists ready, before the renderer (the shell's lines)
    int atlas_builds = 0;
    bool rendered = true; // false: the frame drew what was on screen and was not rendered again
};

// A started window and the frames it reported.
class Window {
public:
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();
    // Reads frame lines until `count` frames have been reported in total (or the time is up).
    std::vector<FrameLine> frames_until(std::size_t count, std::chrono::milliseconds limit);
    // The frames reported until now, without waiting longer than `quiet` for more.
    std::vector<FrameLine> drain(std::chrono::milliseconds quiet);
    pid_t pid() const { return process_.pid(); }
    Clock::time_point started;
    std::vector<FrameLine> frames; // everything read so far
    std::map<std::string, Clock::time_point> marks; // start-up steps the shell reported

private:
    friend class GuiBench;
    Window() = default;
    bool read_for(std::chrono::milliseconds limit);
    test::Process process_;
    int fd_ = -1;
    std::string pending_;
};

class GuiBench {
public:
    GuiBench();
    bool ready() const { return xvfb_ && xvfb_->running(); }
    const std::string& display() const { return xvfb_->display(); }
    // A folder of the bench's own for files it hands the programs.
    const std::filesystem::path& scratch() const { return dir_.path(); }
    // The bare window first, then the programs found beside this binary's build.
    std::vector<Target> targets() const;
    // Starts the target with a fresh home and its frame log on descriptor 3.
    std::unique_ptr<Window> launch(const Target& target, const std::vector<std::string>& extra_env = {}) const;

private:
    test::TempDir dir_;
    std::optional<test::Xvfb> xvfb_;
};

double ms_between(Clock::time_point a, Clock::time_point b);
double median(std::vector<double> values);
// Resident memory of a process (VmRSS), MiB.
double resident_mib(pid_t pid);
// User plus system CPU time of a process so far, seconds.
double process_cpu_seconds(pid_t pid);

} // namespace vantrel::bench
