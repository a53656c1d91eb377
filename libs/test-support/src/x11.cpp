/*
 * Finds windows by title, asks them to close and captures the screen. Both finders share one scan
 * of the root window's children and differ in the title property they read. Screenshots go through
 * external programs instead of the Xlib connection: xwd dumps the screen, convert makes a PNG of
 * it and then raw RGBA bytes, the form in which pixels_of counts a colour.
 */
#include "vantrel/test/x11.hpp"
#include "vantrel/test/temp_dir.hpp"

#include "vantrel/test/process.hpp"

#include <X11/Xlib.h>

namespace vantrel::test {

namespace {

// Looks at direct children of the root only, not at windows nested in them. XQueryTree lists them
// from the bottom of the stack up, so the lowest match wins.
template <typename TitleOf>
std::optional<Window> find_child(Display* display, TitleOf&& title_is) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (title_is(children[i])) found = children[i];
    }
    // Xlib allocated the list, and it is null when there are no children. The loop leaves by its
    // condition, so this is reached after a match too.
    if (children) XFree(children);
    return found;
}

} // namespace

std::optional<Window> find_window(Display* display, const std::string& title) {
    return find_child(display, [&](Window w) {
        char* name = nullptr;
        // A window without a name is no match, not an error.
        if (!XFetchName(display, w, &name) || !name) return false;
        const bool same = title == name;
        XFree(name);
        return same;
    });
}

std::optional<Window> find_window_utf8(Display* display, const std::string& title) {
    // Both atoms are looked up once before the scan, not again for each window.
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    return find_child(display, [&](Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts units of 32 bits, so 1024 reads at most 4096 bytes of the title.
        if (XGetWindowProperty(display, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) !=
                Success ||
            !data)
            return false;
        // The title is built from the returned length, so a zero byte does not end it early.
        const bool same = title == std::string(reinterpret_cast<char*>(data), items);
        XFree(data);
        return same;
    });
}

void send_close(Display* display, Window window) {
    XEvent event{};
    // This is a request: the program that owns the window decides what to do, and the server
    // destroys nothing.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // No reply is awaited, so without the flush the request could stay in Xlib's buffer.
    XFlush(display);
}

bool save_screenshot(const std::string& display, const std::filesystem::path& xwd, const std::filesystem::path& png,
                     const std::vector<std::string>& env, const std::filesystem::path& log) {
    // Appending keeps the messages of the first command when the second opens the same log.
    const Stdio stdio{log, log, true};
    return run({"xwd", "-root", "-silent", "-display", display, "-out", xwd.string()}, env, stdio) == 0 &&
           run({"convert", "xwd:" + xwd.string(), "png:" + png.string()}, env, stdio) == 0;
}

std::optional<std::vector<std::uint8_t>> screenshot_rgba(const std::string& display, const std::filesystem::path& png,
                                                         const std::filesystem::path& work,
                                                         const std::vector<std::string>& env,
                                                         const std::filesystem::path& log) {
    // "shot.png" gives "shot.xwd" and "shot.rgba", so pictures sharing a work folder need
    // different stems.
    const auto stem = png.stem().string();
    const auto xwd = work / (stem + ".xwd");
    const auto raw = work / (stem + ".rgba");
    if (!save_screenshot(display, xwd, png, env, log)) return std::nullopt;
    const Stdio stdio{log, log, true};
    // Eight bits per channel make four bytes a pixel: 1280x800 gives 4,096,000 bytes. The raw file
    // has no header, so the caller must know the width.
    if (run({"convert", "png:" + png.string(), "-depth", "8", "rgba:" + raw.string()}, env, stdio) != 0)
        return std::nullopt;
    const std::string bytes = read_bytes(raw);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::size_t pixels_of(std::span<const std::uint8_t> rgba, std::uint32_t rgb) {
    std::size_t n = 0;
    // Stops before an incomplete last pixel, and an empty span gives zero.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // The bytes 12 34 56 in hex become 0x123456; the fourth, alpha, is left out of the
        // comparison.
        const std::uint32_t px = (std::uint32_t(rgba[i]) << 16) | (std::uint32_t(rgba[i + 1]) << 8) | rgba[i + 2];
        n += px == rgb;
    }
    return n;
}

} // namespace vantrel::test
