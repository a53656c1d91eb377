// The real program in a real window: an X server of its own (Xvfb), a throwaway settings folder,
// input from xdotool, a screenshot of the board kept in the build's artifacts folder.
#include "notes_file.hpp"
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

using namespace std::chrono_literals;
using vantrel::sticky::testing::read_file;
using vantrel::sticky::testing::TempDir;
using vantrel::test::eventually;
using vantrel::test::find_window;
using vantrel::test::on_path;
using vantrel::test::pixels_of;
using vantrel::test::Process;
using vantrel::test::run;
using vantrel::test::Stdio;
using vantrel::test::Xvfb;

namespace {

// The steps build on one another: the typed text needs the clicked note, and the saved file needs
// the typed text. A step that later ones rely on uses ASSERT and ends the test, while checks on
// the result use EXPECT and let it go on.
TEST(Program, StartsShowsTheBoardSavesANoteAndClosesCleanly) {
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"}) {
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    TempDir dir;
    const auto artifacts = std::filesystem::path(VANTREL_ARTIFACTS_DIR);
    std::filesystem::create_directories(artifacts);

    // Declared after dir, so it is destroyed before the folder that holds its log; program comes
    // later still and goes first.
    Xvfb xvfb(dir / "xvfb.log");
    ASSERT_TRUE(xvfb.running()) << read_file(dir / "xvfb.log");
    const std::string display_name = xvfb.display();

    const std::filesystem::path config = dir / "config";
    const auto env = vantrel::test::x_program_env(display_name, dir.path());
    Process program;
    ASSERT_TRUE(program.start({VANTREL_STICKY_BINARY}, env, Stdio{dir / "out.log", dir / "err.log"}));

    Display* x = XOpenDisplay(display_name.c_str());
    ASSERT_NE(x, nullptr);
    const std::string title = vantrel::brand().modules.sticky;
    std::optional<Window> window;
    // The condition stores each search result in window as it tests it, so once this passes
    // *window is set for all the steps below.
    ASSERT_TRUE(eventually(20s, [&] { return (window = find_window(x, title)).has_value(); }))
        << "no window titled " << title << "\n" << read_file(dir / "err.log");

    const std::string win = std::to_string(*window);
    auto screenshot = [&](const std::string& name) {
        return vantrel::test::screenshot_rgba(display_name, artifacts / (name + ".png"), dir.path(), env);
    };
    // The first frames: a slower build (the sanitizers' one) may take a while to draw them.
    std::optional<std::vector<std::uint8_t>> empty;
    // The result is not checked here: after a timeout, empty still holds the last attempt, and the
    // checks below report whether the screenshot or the colour was missing.
    eventually(20s, [&] {
        empty = screenshot("sticky-empty-board");
        return empty && pixels_of(*empty, 0xF5F7FA) > 100000u;
    });
    ASSERT_TRUE(empty);
    EXPECT_GT(pixels_of(*empty, 0xF5F7FA), 100000u) << "the board's panel colour";
    // No note yellow may be on the board yet, so the yellow counted later comes from the new note.
    EXPECT_EQ(pixels_of(*empty, 0xFEF39C), 0u);

    // "+ New note" sits at the toolbar's left edge; the new note then has the keyboard.
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", win, "45", "22", "click", "1"}, env), 0);
    // Gives the program time to draw the new note before the next click lands on it.
    std::this_thread::sleep_for(500ms);
    // The first note is placed at (24, 64) and is 240 x 200, so it reaches to (264, 264); this
    // click falls near its middle.
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", win, "140", "170", "click", "1"}, env), 0);
    ASSERT_EQ(run({"xdotool", "type", "--delay", "40", "Hello from the board"}, env), 0);

    const auto notes = config / vantrel::brand().product.id / "sticky-notes.json";
    // The program is still running, so this is autosave's work, not the save at exit. Twenty
    // characters at 40 ms take about as long as the 800 ms save delay, so a first save may hold
    // only part of the text; hence the wait for the whole of it.
    ASSERT_TRUE(eventually(10s, [&] { return read_file(notes).find("Hello from the board") != std::string::npos; }))
        << read_file(notes) << read_file(dir / "err.log");

    // This point is well outside the note, so the pointer does not rest on it in the screenshot.
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", win, "600", "500"}, env), 0);
    std::this_thread::sleep_for(500ms);
    auto board = screenshot("sticky-board");
    ASSERT_TRUE(board);
    // The whole note would be 48000 pixels; the lower bound leaves room for text and other parts
    // drawn in different colours.
    EXPECT_GT(pixels_of(*board, 0xFEF39C), 20000u) << "a yellow note of 240 x 200";

    vantrel::test::send_close(x, *window);
    const auto status = program.wait_for_exit(15s);
    // Closed before the checks, because a failing ASSERT returns from the test at once.
    XCloseDisplay(x);
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << read_file(dir / "err.log");

    // Read again after the exit: the final file must parse as a whole and hold exactly one note,
    // not merely contain the text.
    auto saved = vantrel::sticky::parse_notes_file(read_file(notes));
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->notes.size(), 1u);
    EXPECT_EQ(saved->notes[0].text, "Hello from the board");
    EXPECT_EQ(saved->notes[0].id, 1u);
    xvfb.stop();
}

// Two quick clicks on the home tile start the program twice: the second board would replace the
// first one's notes when it saves, so it ends at once and the first keeps the board.
TEST(Program, ASecondBoardOfTheSameNotesEndsAtOnce) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    TempDir dir;
    Xvfb xvfb(dir / "xvfb.log");
    ASSERT_TRUE(xvfb.running()) << read_file(dir / "xvfb.log");
    // Both programs get this same environment, which is what makes them share one notes folder.
    const auto env = vantrel::test::x_program_env(xvfb.display(), dir.path());
    Process first;
    ASSERT_TRUE(first.start({VANTREL_STICKY_BINARY}, env, Stdio{dir / "out1.log", dir / "err1.log"}));
    Display* x = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(x, nullptr);
    const std::string title = vantrel::brand().modules.sticky;
    std::optional<Window> window;
    // The second program starts only after the first one's window is up, so there is no race over
    // which of them has the board.
    ASSERT_TRUE(eventually(20s, [&] { return (window = find_window(x, title)).has_value(); }))
        << read_file(dir / "err1.log");

    Process second;
    ASSERT_TRUE(second.start({VANTREL_STICKY_BINARY}, env, Stdio{dir / "out2.log", dir / "err2.log"}));
    const auto status = second.wait_for_exit(20s);
    ASSERT_TRUE(status) << "a second board is running";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(read_file(dir / "err2.log").find("already open"), std::string::npos) << read_file(dir / "err2.log");
    // A wait of 0 ms only asks whether it has ended; no status means the first is still running.
    EXPECT_FALSE(first.wait_for_exit(0ms)) << "the first board ended too";

    vantrel::test::send_close(x, *window);
    EXPECT_TRUE(first.wait_for_exit(15s));
    XCloseDisplay(x);
    xvfb.stop();
}

} // namespace
