// The real program under its own X server: quick clicks are drawn without further input; typing
// followed at once by a click, by Tabs or by a shortcut keeps every character where it was typed;
// a drag whose events arrive together selects what it went over.
#include "support/temp_dir.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/test/process.hpp"
#include "vantrel/test/x11.hpp"
#include "vantrel/test/xvfb.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vantrel::notes::testing::read_bytes;
using vantrel::notes::testing::TempDir;
using vantrel::notes::testing::write_bytes;
using vantrel::test::Process;
using vantrel::test::Stdio;
using vantrel::test::Xvfb;

namespace {

bool tools_present() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwd", "/usr/bin/convert"})
        if (::access(tool, X_OK) != 0) return false;
    return true;
}

// Where the window draws its parts at its opening size (900 × 640): the tab strip's tabs and
// "+", the editor, the find field.
constexpr int tab_y = 44;
constexpr int first_tab_x = 31;
constexpr int plus_x_with_two_tabs = 214;
constexpr int editor_x = 300, editor_y = 300;
constexpr int find_field_x = 150, find_field_y = 76;
constexpr int replace_all_x = 294, replace_all_y = 104; // with the replace row open
constexpr int first_line_y = 77;                        // the editor's first row, no find bar

struct Session {
    TempDir dir;
    std::optional<Xvfb> xvfb;
    Process program;
    std::vector<std::string> env;
    Display* x = nullptr;
    std::optional<Window> window;
    int shots = 0;

    ~Session() {
        if (x) XCloseDisplay(x);
    }

    std::string title_of(const std::string& file) const { return file + " — " + vantrel::brand().modules.notepad; }

    std::optional<Window> wait_for_title(const std::string& title, std::chrono::milliseconds limit) {
        std::optional<Window> found;
        vantrel::test::eventually(limit, [&] { return (found = vantrel::test::find_window_utf8(x, title)).has_value(); });
        return found;
    }

    void start(const std::vector<std::string>& files, const std::string& shown) {
        xvfb.emplace(dir / "xvfb.log", "1024x768x24");
        ASSERT_TRUE(xvfb->running()) << read_bytes(dir / "xvfb.log");
        env = vantrel::test::x_program_env(xvfb->display(), dir.path());
        std::vector<std::string> argv{VANTREL_NOTES_BINARY};
        for (const auto& f : files) argv.push_back((dir / f).string());
        ASSERT_TRUE(program.start(argv, env, Stdio{"/dev/null", dir / "err.log"}));
        x = XOpenDisplay(xvfb->display().c_str());
        ASSERT_NE(x, nullptr);
        window = wait_for_title(title_of(shown), 20s);
        ASSERT_TRUE(window) << "no window titled " << title_of(shown) << "\n" << read_bytes(dir / "err.log");
        std::this_thread::sleep_for(1s); // the first frames
    }

    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return vantrel::test::run(args, env, Stdio{"/dev/null", dir / "xdotool.log", true}, 30s);
    }

    // Motion, press and release sent together, as a quick click or a tap arrives.
    void quick_click(int x_in_window, int y_in_window) {
        ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(*window), std::to_string(x_in_window),
                           std::to_string(y_in_window), "click", "1"}),
                  0);
    }

    // The pixels of the window's top strip (menu bar and tabs), where no text cursor blinks.
    std::string top_strip() {
        const auto xwd = dir / ("shot" + std::to_string(++shots) + ".xwd");
        const auto raw = dir / ("shot" + std::to_string(shots) + ".rgba");
        const Stdio quiet{dir / "shots.log", dir / "shots.log", true};
        if (vantrel::test::run({"xwd", "-root", "-silent", "-display", xvfb->display(), "-out", xwd.string()}, env, quiet) != 0)
            return {};
        if (vantrel::test::run({"convert", "xwd:" + xwd.string(), "-crop", "900x62+0+0", "+repage", "rgba:" + raw.string()},
                               env, quiet) != 0)
            return {};
        return read_bytes(raw);
    }

    // A quick click, then no input: the picture 300 ms later is final (equal to the one 6 s later
    // and to a fresh frame drawn for a key that changes nothing) and not the old one.
    void expect_drawn_at_once(int click_x, int click_y, const std::string& new_title) {
        const std::string before = top_strip();
        ASSERT_FALSE(before.empty()) << read_bytes(dir / "shots.log");
        quick_click(click_x, click_y);
        std::this_thread::sleep_for(300ms);
        const std::string soon = top_strip();
        EXPECT_TRUE(vantrel::test::find_window_utf8(x, new_title)) << "title after 300 ms";
        std::this_thread::sleep_for(5700ms);
        const std::string later = top_strip();
        EXPECT_TRUE(soon != before) << "the click's result is not drawn";
        EXPECT_TRUE(soon == later) << "the picture changed without input: it was stale after 300 ms";
        ASSERT_EQ(xdotool({"key", "shift"}), 0);
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(top_strip() == later) << "a fresh frame draws something else than what was shown";
    }
};

TEST(InputWindow, QuickClicksOnATabAndOnPlusAreDrawnWithoutFurtherInput) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool, xwd or ImageMagick is not installed";
    Session s;
    write_bytes(s.dir / "a.txt", "alpha\n");
    write_bytes(s.dir / "b.txt", "bravo\n");
    ASSERT_NO_FATAL_FAILURE(s.start({"a.txt", "b.txt"}, "b.txt"));
    {
        SCOPED_TRACE("click on the first tab");
        s.expect_drawn_at_once(first_tab_x, tab_y, s.title_of("a.txt"));
    }
    {
        SCOPED_TRACE("click on +");
        s.expect_drawn_at_once(plus_x_with_two_tabs, tab_y, s.title_of("Untitled"));
    }
    s.program.stop();
}

TEST(InputWindow, TypingThenClickingAnotherFieldKeepsEveryCharacterInTheFirst) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool, xwd or ImageMagick is not installed";
    Session s;
    const auto path = s.dir / "a.txt";
    write_bytes(path, "alpha\n");
    ASSERT_NO_FATAL_FAILURE(s.start({"a.txt"}, "a.txt"));
    ASSERT_EQ(s.xdotool({"key", "ctrl+f"}), 0); // the find bar, whose field is clicked
    std::this_thread::sleep_for(300ms);

    struct Case {
        const char* name;
        std::string text;
        const char* delay_ms;
    };
    std::string long_line;
    for (int i = 0; i < 300; ++i) long_line += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "[(i * 7) % 63];
    const Case cases[] = {
        {"a line at 1 ms a key", "The quick brown fox jumps over the lazy dog, 0123456789.", "1"},
        {"300 characters at 5 ms a key", long_line, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.quick_click(editor_x, editor_y);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(s.xdotool({"key", "ctrl+a", "BackSpace"}), 0);
        std::this_thread::sleep_for(200ms);
        // The click on the find field right after the last key: nothing waits for the window.
        ASSERT_EQ(s.xdotool({"type", "--delay", c.delay_ms, c.text}), 0);
        ASSERT_NO_FATAL_FAILURE(s.quick_click(find_field_x, find_field_y));
        ASSERT_EQ(s.xdotool({"key", "ctrl+s"}), 0);
        EXPECT_TRUE(vantrel::test::eventually(10s, [&] { return read_bytes(path) == c.text; }))
            << "saved: " << read_bytes(path);
    }
    s.program.stop();
}

// The toolkit moves the keyboard to the field Tab goes to one frame later, and that field drops
// the characters of that frame: fast typing after one Tab or several must still land whole.
TEST(InputWindow, TypingRightAfterTabsLandsInTheFieldTabbedTo) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool, xwd or ImageMagick is not installed";
    Session s;
    const auto path = s.dir / "a.txt";
    const std::string text = "alpha beta alpha\n";
    write_bytes(path, text);
    ASSERT_NO_FATAL_FAILURE(s.start({"a.txt"}, "a.txt"));
    struct Case {
        const char* name;
        const char* typed; // into the find field, then on through the Tabs
        const char* saved;
    };
    // Find → With → Find → With: the field reached by Tab has its text selected.
    const Case cases[] = {
        {"one Tab", "alpha\tomega", "omega beta omega\n"},
        {"three Tabs", "omega\t\t\tpi", "pi beta pi\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(s.xdotool({"key", "ctrl+h"}), 0); // the find bar with its replace row
        std::this_thread::sleep_for(300ms);
        // 3 ms a key: the window still falls behind, and two presses of Tab never share the X
        // server's millisecond (GLFW drops a press of a key stamped with the same time as the
        // last one, taking it for an input-method duplicate).
        ASSERT_EQ(s.xdotool({"type", "--delay", "3", c.typed}), 0);
        ASSERT_NO_FATAL_FAILURE(s.quick_click(replace_all_x, replace_all_y));
        ASSERT_EQ(s.xdotool({"key", "ctrl+s"}), 0);
        EXPECT_TRUE(vantrel::test::eventually(10s, [&] { return read_bytes(path) == c.saved; }))
            << "saved: " << read_bytes(path);
        ASSERT_EQ(s.xdotool({"key", "Escape"}), 0);
    }
    s.program.stop();
}

// A shortcut's key right behind the typing (one xdotool command, nothing waits for the window):
// the save holds every character, a new tab does not take them from the tab they were typed in.
TEST(InputWindow, AShortcutRightAfterTypingActsOnTheTyping) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool, xwd or ImageMagick is not installed";
    Session s;
    const auto path = s.dir / "a.txt";
    write_bytes(path, "");
    ASSERT_NO_FATAL_FAILURE(s.start({"a.txt"}, "a.txt"));
    s.quick_click(editor_x, editor_y);
    std::this_thread::sleep_for(200ms);
    // One xdotool command for the typing and the shortcut: keys by name, a space as "space".
    const auto keys_then = [](std::string_view text, std::string shortcut) {
        std::vector<std::string> args{"key", "--delay", "1"};
        for (char c : text) args.push_back(c == ' ' ? std::string("space") : c == '!' ? std::string("exclam") : std::string(1, c));
        args.push_back(std::move(shortcut));
        return args;
    };
    ASSERT_EQ(s.xdotool(keys_then("typed then saved", "ctrl+s")), 0);
    EXPECT_TRUE(vantrel::test::eventually(10s, [&] { return read_bytes(path) == "typed then saved"; }))
        << "saved: " << read_bytes(path);
    // Typing, Ctrl+N at once, then Ctrl+W on the new tab and Ctrl+S back in the first: the
    // characters stayed in the first tab.
    ASSERT_EQ(s.xdotool(keys_then("!", "ctrl+n")), 0);
    ASSERT_TRUE(s.wait_for_title(s.title_of("Untitled"), 10s));
    ASSERT_EQ(s.xdotool({"key", "ctrl+w"}), 0);
    ASSERT_TRUE(s.wait_for_title("\u25CF " + s.title_of("a.txt"), 10s)) << "the first tab, with unsaved changes";
    ASSERT_EQ(s.xdotool({"key", "ctrl+s"}), 0);
    EXPECT_TRUE(vantrel::test::eventually(10s, [&] { return read_bytes(path) == "typed then saved!"; }))
        << "saved: " << read_bytes(path);
    s.program.stop();
}

// The pointer arrives from far away, presses, moves and lets go in one go: the text it went over
// is selected (the press does not count the pointer's arrival as a drag, and the release comes
// after the last move).
TEST(InputWindow, ADragWhoseEventsArriveTogetherSelectsWhatItWentOver) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool, xwd or ImageMagick is not installed";
    Session s;
    const auto path = s.dir / "a.txt";
    write_bytes(path, "alpha beta alpha\nsecond line\n");
    ASSERT_NO_FATAL_FAILURE(s.start({"a.txt"}, "a.txt"));
    ASSERT_EQ(s.xdotool({"mousemove", "--window", std::to_string(*s.window), "700", "400"}), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(s.xdotool({"mousemove", "--window", std::to_string(*s.window), "12", std::to_string(first_line_y), "mousedown",
                         "1", "mousemove", "--window", std::to_string(*s.window), "880", std::to_string(first_line_y),
                         "mouseup", "1"}),
              0);
    ASSERT_EQ(s.xdotool({"type", "Z"}), 0);
    ASSERT_EQ(s.xdotool({"key", "ctrl+s"}), 0);
    EXPECT_TRUE(vantrel::test::eventually(10s, [&] { return read_bytes(path) == "Z\nsecond line\n"; }))
        << "saved: " << read_bytes(path);
    s.program.stop();
}

} // namespace
