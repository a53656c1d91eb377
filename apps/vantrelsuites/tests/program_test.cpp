// The real program in a real window: an X server of its own (Xvfb), a throwaway settings folder
// with automatic updates off (so nothing leaves the machine), a fake module program that records
// its arguments, and a screenshot of the home page kept in the build's artifacts folder.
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
using vantrel::home::testing::read_file;
using vantrel::home::testing::TempDir;
using vantrel::home::testing::write_file;
using vantrel::test::eventually;
using vantrel::test::find_window;
using vantrel::test::on_path;
using vantrel::test::pixels_of;
using vantrel::test::Stdio;
using vantrel::test::Xvfb;
// A child process, killed by its id when the test leaves early.
using Child = vantrel::test::Process;

namespace {

TEST(Program, ShowsTheHomePageOpensADocumentInItsModuleAndClosesCleanly) {
    for (const char* tool : {"Xvfb", "xwd", "convert"}) {
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    TempDir dir;
    const auto artifacts = std::filesystem::path(VANTREL_ARTIFACTS_DIR);
    std::filesystem::create_directories(artifacts);

    Xvfb xvfb(dir / "xvfb.log");
    ASSERT_TRUE(xvfb.running()) << read_file(dir / "xvfb.log");
    const std::string display_name = xvfb.display();

    // Automatic updates off: the window makes no request to the update service.
    const auto config = dir / "config";
    write_file(config / vantrel::brand().product.id / "update.json", "{\"auto\": false, \"last_check\": 0}");
    const auto modules = dir / "modules";
    const auto record = dir / "notes-args.txt";
    write_file(modules / "vantrelnotes", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n", true);
    const auto document = dir / "to do.txt";
    write_file(document, "milk\n");

    auto env = vantrel::test::x_program_env(display_name, dir.path());
    env.push_back("VANTREL_MODULE_DIR=" + modules.string());
    Child program;
    ASSERT_TRUE(program.start({VANTREL_HOME_BINARY, document.string(), "--not-a-document"}, env,
                              Stdio{dir / "program.log", dir / "program.log", true}));

    Display* x = XOpenDisplay(display_name.c_str());
    ASSERT_NE(x, nullptr);
    const std::string title = vantrel::brand().product.name;
    std::optional<Window> window;
    ASSERT_TRUE(eventually(20s, [&] { return (window = find_window(x, title)).has_value(); }))
        << "no window titled " << title << "\n" << read_file(dir / "program.log");

    // The document of the command line went to the notes module, as its only argument.
    ASSERT_TRUE(eventually(10s, [&] { return read_file(record) == document.string() + "\n"; }))
        << read_file(record) << read_file(dir / "program.log");

    auto screenshot = [&](const std::string& name) {
        return vantrel::test::screenshot_rgba(display_name, artifacts / (name + ".png"), dir.path(), env, dir / "shot.log");
    };
    // The first frames: a slower build (the sanitizers' one) may take a while to draw them.
    std::optional<std::vector<std::uint8_t>> home;
    eventually(20s, [&] {
        home = screenshot("home-page");
        return home && pixels_of(*home, 0xF5F7FA) > 100000u;
    });
    ASSERT_TRUE(home) << read_file(dir / "shot.log");
    EXPECT_GT(pixels_of(*home, 0xF5F7FA), 100000u) << "the central panel's fill";
    EXPECT_GT(pixels_of(*home, 0xFFFFFF), 7u * 250 * 80) << "the header, the footer and the white tiles";

    // The "Updates" tab in the header: the tiles give way to the update settings.
    if (on_path("xdotool")) {
        Child click;
        ASSERT_TRUE(click.start({"xdotool", "mousemove", "--window", std::to_string(*window), "285", "29", "click", "1"}, env,
                                Stdio{dir / "shot.log", dir / "shot.log", true}));
        EXPECT_EQ(click.wait_for_exit(30s), 0);
        std::optional<std::vector<std::uint8_t>> updates;
        eventually(20s, [&] {
            updates = screenshot("home-updates");
            return updates && pixels_of(*updates, 0xFFFFFF) < pixels_of(*home, 0xFFFFFF) / 2;
        });
        ASSERT_TRUE(updates);
        EXPECT_LT(pixels_of(*updates, 0xFFFFFF), pixels_of(*home, 0xFFFFFF) / 2) << "no tiles on the Updates page";
    }

    vantrel::test::send_close(x, *window);
    const auto status = program.wait_for_exit(15s);
    XCloseDisplay(x);
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << read_file(dir / "program.log");
    EXPECT_EQ(read_file(config / vantrel::brand().product.id / "update.json"), "{\"auto\": false, \"last_check\": 0}")
        << "no check ran";
    xvfb.stop();
}

} // namespace
