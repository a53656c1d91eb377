// Key press to pixel: a key pressed through the X server's test extension into the notes editor
// (an 8 KiB file) and into the bare GLFW + ImGui window's focused field, timed until the window's
// pixels change, under the bench's own X server. The window's frame log splits each press into
// waking up for it, the frames until the one that showed it, and that frame's own time.
#include "gui_bench_support.hpp"

#include "vantrel/test/x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace vantrel::bench;

namespace {

constexpr int presses = 40;

struct Band {
    int x, y, w, h;
};

std::vector<unsigned char> grab(Display* x, ::Window root, Band r) {
    XImage* img = XGetImage(x, root, r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<unsigned char> bytes(std::size_t(img->bytes_per_line) * std::size_t(img->height));
    std::memcpy(bytes.data(), img->data, bytes.size());
    XDestroyImage(img);
    return bytes;
}

struct Press {
    double to_pixel_ms = 0;
    double wake_ms = 0;        // key sent → the loop woke for the frame that showed it
    double frame_ms = 0;       // that frame's own time (input, logic, drawing, swap)
    double render_ms = 0;      // of which the renderer and the swap
    int frames_before = 0;     // frames drawn after the key and before the one that showed it
};

struct Result {
    std::vector<Press> presses;
};

std::optional<Result> measure(const GuiBench& bench, const Target& target, Band region) {
    auto window = bench.launch(target);
    if (!window) return std::nullopt;
    if (window->frames_until(3, 30s).size() < 3) return std::nullopt;
    std::this_thread::sleep_for(800ms);
    window->drain(50ms);
    Display* x = XOpenDisplay(bench.display().c_str());
    if (!x) return std::nullopt;
    const ::Window root = DefaultRootWindow(x);
    const KeyCode key = XKeysymToKeycode(x, XK_a);
    // A click into the text first, so the key goes there whatever has the keyboard at start.
    XTestFakeMotionEvent(x, -1, region.x + region.w * 2 / 3, region.y + region.h / 2, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    std::this_thread::sleep_for(300ms);
    Result result;
    for (int i = 0; i < presses; ++i) {
        window->drain(5ms);
        const std::size_t frames_before = window->frames.size();
        const auto before = grab(x, root, region);
        const auto sent = Clock::now();
        XTestFakeKeyEvent(x, key, True, CurrentTime);
        XTestFakeKeyEvent(x, key, False, CurrentTime);
        XFlush(x);
        std::optional<Clock::time_point> changed;
        while (Clock::now() - sent < 2s) {
            if (grab(x, root, region) != before) {
                changed = Clock::now();
                break;
            }
        }
        if (!changed) continue;
        std::this_thread::sleep_for(150ms); // the window settles and sleeps again
        window->drain(20ms);
        Press p;
        p.to_pixel_ms = ms_between(sent, *changed);
        // The frame that showed the change: the last one on screen before the pixels changed.
        const FrameLine* shown = nullptr;
        for (std::size_t f = frames_before; f < window->frames.size(); ++f) {
            if (window->frames[f].rendered && window->frames[f].shown <= *changed) {
                shown = &window->frames[f];
                p.frames_before = int(f - frames_before);
            }
        }
        if (shown) {
            p.wake_ms = ms_between(sent, shown->woke);
            p.frame_ms = ms_between(shown->start, shown->shown);
            p.render_ms = shown->drawn ? ms_between(*shown->drawn, shown->shown) : p.frame_ms;
        }
        result.presses.push_back(p);
    }
    XCloseDisplay(x);
    return result;
}

double median_of(const std::vector<Press>& ps, double Press::*field) {
    std::vector<double> v;
    for (const auto& p : ps) v.push_back(p.*field);
    return median(v);
}

double percentile_90(const std::vector<Press>& ps) {
    std::vector<double> v;
    for (const auto& p : ps) v.push_back(p.to_pixel_ms);
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

} // namespace

int main() {
    GuiBench bench;
    if (!bench.ready()) {
        std::puts("gui-keypress: no X server (Xvfb) could be started; skipped");
        return 0;
    }
    const auto targets = bench.targets();
    const Target* bare = nullptr;
    const Target* notes = nullptr;
    for (const auto& t : targets) {
        if (t.name == "bare window") bare = &t;
        if (t.name == "vantrelnotes") notes = &t;
    }
    if (!bare || !notes) {
        std::puts("gui-keypress: the bare window or the notes editor is missing; skipped");
        return 0;
    }
    // An 8 KiB file: short lines of text; the key goes to the start of the first line.
    Target notes_file = *notes;
    const auto file = bench.scratch() / "eight-kib.txt";
    std::string text;
    while (text.size() < 8192) text += "The quick brown fox jumps over the lazy dog. 0123456789\n";
    vantrel::test::write_file(file, text.substr(0, 8192));
    notes_file.args = {file.string()};
    struct Row {
        const char* name;
        const Target* target;
        Band region;
    };
    // Where the first line of text is drawn in each window (both open at 0,0).
    const Row rows[] = {{"bare window", bare, {0, 0, 900, 40}}, {"vantrelnotes", &notes_file, {0, 60, 900, 40}}};
    std::vector<std::pair<const char*, Result>> results;
    for (const auto& row : rows) {
        auto r = measure(bench, *row.target, row.region);
        if (!r || r->presses.empty()) {
            fmt::print("{}: no press reached the screen\n", row.name);
            return 1;
        }
        results.emplace_back(row.name, std::move(*r));
    }
    const double anchor = median_of(results.front().second.presses, &Press::to_pixel_ms);
    fmt::print("key press to pixel, {} presses each (ratio to the bare window; target: ≤ the editors users pick, 5–9 ms)\n",
               presses);
    fmt::print("{:<14} {:>16} {:>8} {:>10} {:>12} {:>14} {:>14}\n", "window", "median ms", "p90 ms", "wake ms", "frame ms",
               "of it GL+swap", "frames before");
    for (const auto& [name, r] : results) {
        const double m = median_of(r.presses, &Press::to_pixel_ms);
        fmt::print("{:<14} {:>8.2f} ({:.2f}×) {:>8.2f} {:>10.2f} {:>12.2f} {:>14.2f} {:>14.1f}\n", name, m, m / anchor,
                   percentile_90(r.presses), median_of(r.presses, &Press::wake_ms), median_of(r.presses, &Press::frame_ms),
                   median_of(r.presses, &Press::render_ms),
                   [&] {
                       double s = 0;
                       for (const auto& p : r.presses) s += p.frames_before;
                       return s / double(r.presses.size());
                   }());
    }
    return 0;
}
