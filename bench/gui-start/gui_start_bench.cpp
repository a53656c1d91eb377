// Start-up of the four programs' windows beside the bare GLFW + ImGui window, under an X server
// of the bench's own: time from starting the process to its first and third frame on screen, the
// font atlas builds by then, and resident memory and CPU once the window is idle. Medians of
// several runs after one that fills the graphics driver's shader cache (as on a machine where the
// programs ran before); each figure is printed with its ratio to the bare window of the same run.
#include "gui_bench_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace vantrel::bench;

namespace {

constexpr int runs = 7;

struct StartRun {
    double first_ms = 0, third_ms = 0, rss_mib = 0, idle_cpu_percent = 0;
    double main_ms = 0, window_ms = 0, fonts_ms = 0, creator_ms = 0, frame1_ms = 0; // where the time went
    int atlas_builds = 0;
};

std::optional<StartRun> start_once(const GuiBench& bench, const Target& target) {
    auto window = bench.launch(target);
    if (!window) return std::nullopt;
    StartRun r;
    auto frames = window->frames_until(3, 30s);
    if (frames.size() < 3) return std::nullopt;
    r.first_ms = ms_between(window->started, frames[0].shown);
    r.third_ms = ms_between(window->started, frames[2].shown);
    r.atlas_builds = frames[2].atlas_builds;
    auto at = [&](const char* what, Clock::time_point fallback) {
        auto it = window->marks.find(what);
        return it == window->marks.end() ? fallback : it->second;
    };
    const auto shell = at("shell", window->started), opened = at("window", shell), fonts = at("fonts", opened),
               created = at("created", fonts);
    r.main_ms = ms_between(window->started, shell);
    r.window_ms = ms_between(shell, opened);
    r.fonts_ms = ms_between(opened, fonts);
    r.creator_ms = ms_between(fonts, created);
    r.frame1_ms = ms_between(frames[0].start, frames[0].shown);
    // Idle: the window has settled; memory and CPU over a quiet second.
    std::this_thread::sleep_for(1500ms);
    const double cpu_before = process_cpu_seconds(window->pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(1000ms);
    const double cpu = process_cpu_seconds(window->pid()) - cpu_before;
    r.idle_cpu_percent = 100.0 * cpu / std::chrono::duration<double>(Clock::now() - t0).count();
    r.rss_mib = resident_mib(window->pid());
    return r;
}

} // namespace

int main() {
    GuiBench bench;
    if (!bench.ready()) {
        std::puts("gui-start: no X server (Xvfb) could be started; skipped");
        return 0;
    }
    std::vector<Target> targets = bench.targets();
    struct Row {
        std::string name;
        double first = 0, third = 0, rss = 0, cpu = 0;
        double main = 0, win = 0, fonts = 0, creator = 0, frame1 = 0;
        int atlases = 0;
        int ok = 0;
    };
    std::vector<Row> rows;
    for (const auto& t : targets) {
        std::vector<double> first, third, rss, cpu, main, win, fonts, creator, frame1;
        int atlases = 0;
        (void)start_once(bench, t); // fills the driver's shader cache and makes the home; not counted
        for (int i = 0; i < runs; ++i) {
            auto r = start_once(bench, t);
            if (!r) continue;
            first.push_back(r->first_ms);
            third.push_back(r->third_ms);
            rss.push_back(r->rss_mib);
            cpu.push_back(r->idle_cpu_percent);
            main.push_back(r->main_ms);
            win.push_back(r->window_ms);
            fonts.push_back(r->fonts_ms);
            creator.push_back(r->creator_ms);
            frame1.push_back(r->frame1_ms);
            atlases = std::max(atlases, r->atlas_builds);
        }
        rows.push_back({t.name, median(first), median(third), median(rss), median(cpu), median(main), median(win),
                        median(fonts), median(creator), median(frame1), atlases, int(first.size())});
    }
    const Row& bare = rows.front();
    fmt::print("start-up, median of {} runs (ratio to the bare window; targets: first frame ≤ 1.3×, third ≤ 1.5×, idle RSS ≤ 1.5×)\n",
               runs);
    fmt::print("{:<16} {:>16} {:>16} {:>8} {:>16} {:>9}\n", "window", "first frame ms", "third frame ms", "atlases by 3rd",
               "idle RSS MiB", "idle CPU");
    for (const auto& r : rows) {
        if (r.ok == 0) {
            fmt::print("{:<16} did not start\n", r.name);
            continue;
        }
        fmt::print("{:<16} {:>8.1f} ({:.2f}×) {:>8.1f} ({:.2f}×) {:>8} {:>8.1f} ({:.2f}×) {:>8.1f}%\n", r.name, r.first,
                   r.first / bare.first, r.third, r.third / bare.third, r.atlases, r.rss, r.rss / bare.rss, r.cpu);
    }
    fmt::print("where the first frame's time goes (ms, medians): main before the shell, opening the window,\n"
               "waiting for the font atlas, the creator, drawing frame 1\n");
    for (const auto& r : rows)
        if (r.ok > 0 && r.name != bare.name)
            fmt::print("{:<16} main {:6.1f}  window {:6.1f}  fonts {:6.1f}  creator {:6.1f}  frame 1 {:6.1f}\n", r.name, r.main,
                       r.win, r.fonts, r.creator, r.frame1);
    return 0;
}
