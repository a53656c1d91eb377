#pragma once
// What a window test does with the X server: find a window by its title, ask it to close the way
// a window manager does, take a screenshot, count pixels of a colour.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The two Xlib types used here, as Xlib declares them; Xlib's own header is left to the test, to
// include after the headers its macros (None, Bool, Status) would break.
typedef struct _XDisplay Display;
typedef unsigned long Window;

namespace vantrel::test {

// The top-level window whose WM_NAME is `title`.
std::optional<Window> find_window(Display* display, const std::string& title);
// The same by _NET_WM_NAME, for titles with characters outside Latin-1.
std::optional<Window> find_window_utf8(Display* display, const std::string& title);

// Sends WM_DELETE_WINDOW, as a window manager's close button does.
void send_close(Display* display, Window window);

// Saves the whole screen of `display` as a PNG (xwd, then ImageMagick's convert); `xwd` is the
// intermediate file. Whether both steps succeeded; their messages go to `log` if given.
bool save_screenshot(const std::string& display, const std::filesystem::path& xwd, const std::filesystem::path& png,
                     const std::vector<std::string>& env, const std::filesystem::path& log = {});

// The whole screen of `display` as RGBA bytes (rows top to bottom), kept as a PNG at `png` as
// well; none when a step failed (their messages go to `log` if given). The intermediate files
// go to the folder `work`.
std::optional<std::vector<std::uint8_t>> screenshot_rgba(const std::string& display, const std::filesystem::path& png,
                                                         const std::filesystem::path& work,
                                                         const std::vector<std::string>& env,
                                                         const std::filesystem::path& log = {});

// How many pixels of RGBA bytes have exactly the colour 0xRRGGBB.
std::size_t pixels_of(std::span<const std::uint8_t> rgba, std::uint32_t rgb);

} // namespace vantrel::test
