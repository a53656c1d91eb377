/*
 * Starts each measured program as a child process on a private X server and turns the text it
 * writes to a pipe into timed frame records. launch prepares the home, environment and pipe and
 * hands back a Window. Its frames_until and drain decide how long to wait, while read_for does the
 * reading and fills frames and marks. The free functions at the end work on the samples or read a
 * process's figures from /proc.
 */
#include "gui_bench_support.hpp"

#include "vantrel/brand.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vantrel::bench {
namespace {

std::filesystem::path program_dir() {
    // The benches live in <build>/bench/bin, the programs in <build>/bin.
    std::error_code ec;
    // For /b/bench/bin/x the three parent_path calls end at /b, which gives /b/bin. An unreadable
    // link leaves the path empty and the result is the relative "bin".
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path().parent_path() / "bin";
}

// Works across processes because on Linux the steady clock counts from one shared starting point,
// so a child's stamp can be subtracted from `started`.
Clock::time_point from_ns(long long ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

} // namespace

// Without an executable Xvfb the optional stays empty and ready() is false. Check ready() before
// display() or launch(), which dereference it.
GuiBench::GuiBench() : dir_("vantrel-gui-bench") {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    xvfb_.emplace(dir_ / "xvfb.log", "1280x800x24");
}

std::vector<Target> GuiBench::targets() const {
    const auto anchors = program_dir().parent_path() / "bench" / "anchors";
    // The anchor goes in without an existence check, so it stays first even if its binary is
    // absent; the start-up bench takes the first row as its baseline.
    std::vector<Target> out{{"bare window", anchors / "gui_bare_window", {}}};
    for (const char* name : {"vantrelnotes", "vantrelsticky", "vantrelsuites", "vantrelmail"}) {
        const auto path = program_dir() / name;
        if (std::filesystem::exists(path)) out.push_back({name, path, {}});
    }
    return out;
}

std::unique_ptr<Window> GuiBench::launch(const Target& target, const std::vector<std::string>& extra_env) const {
    std::unique_ptr<Window> w(new Window());
    // One home a target for the whole run, as for a user who started the program before (its
    // settings and mail store exist); the first run of a target makes them.
    std::string folder = target.name;
    std::ranges::replace(folder, ' ', '-');
    const auto home = dir_ / ("home-" + folder);
    // No update check from the mail window's start-up trigger: it would start the home program.
    test::write_file(home / "config" / brand().product.id / "update.json", "{\"auto\": false}\n");
    auto env = test::x_program_env(display(), home);
    // One graphics-driver cache for every run, as on a machine where the programs have run
    // before: the software renderer compiles its shaders once, not at every start.
    for (auto& e : env)
        if (e.starts_with("XDG_CACHE_HOME=")) e = "XDG_CACHE_HOME=" + (dir_ / "cache").string();
    env.push_back("VANTREL_FRAME_LOG_FD=3");
    for (const auto& e : extra_env) env.push_back(e);
    int fds[2];
    // Close-on-exec keeps the read end out of the started program. The parent drops its write end
    // after the start, so the pipe reports end of file once the child's copies are closed.
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    std::vector<std::string> argv{target.binary.string()};
    for (const auto& a : target.args) argv.push_back(a);
    // Taken just before the start, so process creation counts towards the first frame.
    w->started = Clock::now();
    const bool ok = w->process_.start(argv, env, test::Stdio{"/dev/null", home / "err.log"}, fds[1]);
    ::close(fds[1]);
    // Stored before the result is checked, so the destructor also closes the read end when the
    // start failed.
    w->fd_ = fds[0];
    if (!ok) return nullptr;
    return w;
}

Window::~Window() {
    // Stopping comes before closing: a program that writes to a pipe without a reader gets
    // SIGPIPE.
    process_.stop();
    if (fd_ >= 0) ::close(fd_);
}

// Does one poll and at most one read. False means time-out, error or end of file; true means bytes
// came, though perhaps no complete line.
bool Window::read_for(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(limit.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, std::size_t(n));
    std::size_t eol;
    // A read can end mid-line: from "frame 1 10 10 25 1\nfra" one frame is stored and "fra" waits
    // in pending_ for the next call.
    while ((eol = pending_.find('\n')) != std::string::npos) {
        std::istringstream line(pending_.substr(0, eol));
        pending_.erase(0, eol + 1);
        std::string word;
        FrameLine f;
        long long woke = 0, start = 0, shown = 0;
        if (!(line >> word)) continue;
        if (word != "frame") {
            long long at = 0;
            if (line >> at) marks[word] = from_ns(at);
            continue;
        }
        // These five numbers are required, and a line lacking one is dropped. The two after them
        // are optional: the bare window omits both, so drawn stays empty and rendered stays true.
        if (line >> f.number >> woke >> start >> shown >> f.atlas_builds) {
            f.woke = from_ns(woke);
            f.start = from_ns(start);
            f.shown = from_ns(shown);
            long long drawn = 0;
            if (line >> drawn) f.drawn = from_ns(drawn);
            int rendered = 1;
            if (line >> rendered) f.rendered = rendered != 0;
            frames.push_back(f);
        }
    }
    return true;
}

std::vector<FrameLine> Window::frames_until(std::size_t count, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (frames.size() < count) {
        // The cast rounds down, so under one millisecond left counts as time up. Stopping at zero
        // also keeps a negative time-out, which means no limit, away from poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !read_for(left)) break;
    }
    return frames;
}

std::vector<FrameLine> Window::drain(std::chrono::milliseconds quiet) {
    // Every chunk restarts the wait, so this ends when the pipe has been silent for `quiet` or is
    // closed.
    while (read_for(quiet)) {
    }
    return frames;
}

double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    // {1, 2, 4, 10} gives (2 + 4) / 2 = 3, while {5, 1, 3} gives the middle value 3.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double resident_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            in >> kib;
            // The kernel gives the value in KiB: 20480 becomes 20 MiB. A process that has gone
            // yields 0.
            return kib / 1024.0;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}

double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the sure end of it. Skipping two characters lands on field 3.
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    // Fields after the name: state is 3; utime and stime are 14 and 15.
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // Clock ticks to seconds: 30 + 20 ticks at 100 a second are 0.5 s. At that rate, one tick over
    // a one-second sample is already 1% CPU.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace vantrel::bench
