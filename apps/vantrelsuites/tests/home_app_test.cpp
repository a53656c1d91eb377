/*
 * Tests the home window's logic and the banner's texts without drawing anything. The test and the
 * fake services share one World: a test sets installed modules, running programs, errors or the
 * dialog's answer there, calls HomeApp, then reads back what was started or installed and which
 * status line resulted. One test keeps the real start service to get a genuine system error. The
 * last ones check plain functions by their values.
 */
#include "home_app.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"
#include "update_banner.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

using namespace vantrel;
using namespace vantrel::home;
using namespace vantrel::home::testing;

namespace {

class HomeAppTest : public ::testing::Test {
protected:
    // Declared before app, whose initializer hands it to both sets of fake services.
    std::shared_ptr<World> world = std::make_shared<World>();
    HomeApp app{update::UpdateUi(fake_update_services(world), update::Prefs{}), fake_home_services(world)};
    const ModuleNames& names = brand().modules;

    // Enters a path in the fake's table; no file is created.
    void install(Module m) { world->installed[m] = fmt::format("/suite/{}", module_base_name(m)); }
};

// The extension picks the module in upper or lower case, and the path is passed on as given, even
// a relative one. An unknown extension or none at all gives an error status and starts nothing,
// although every module is installed.
TEST_F(HomeAppTest, OpeningDocumentsStartsTheirModuleWithThePath) {
    for (Module m : all_modules) install(m);
    struct Case {
        std::string path;
        std::optional<StartedProgram> started;
        HomeStatus status;
    };
    const std::vector<Case> cases{
        {"/docs/Report.DOCX", StartedProgram{"/suite/vantreldocs", {"/docs/Report.DOCX"}},
         {"Opening Report.DOCX in " + names.write, false}},
        {"data.TSV", StartedProgram{"/suite/vantrelsheet", {"data.TSV"}}, {"Opening data.TSV in " + names.sheets, false}},
        {"/m/saved.eml", StartedProgram{"/suite/vantrelmail", {"/m/saved.eml"}}, {"Opening saved.eml in " + names.mail, false}},
        {"/x/archive.zip", std::nullopt, {brand().product.name + " can't open this kind of file.", true}},
        {"Makefile", std::nullopt, {brand().product.name + " can't open this kind of file.", true}},
    };
    for (const auto& c : cases) {
        // The same app serves all cases, so earlier starts are cleared; the status is simply
        // overwritten by each call.
        world->started.clear();
        app.open_document(c.path);
        EXPECT_EQ(app.status, c.status) << c.path;
        if (c.started) {
            ASSERT_EQ(world->started.size(), 1u) << c.path;
            EXPECT_EQ(world->started[0], *c.started);
        } else {
            EXPECT_TRUE(world->started.empty()) << c.path;
        }
    }
}

TEST_F(HomeAppTest, ModuleFailuresEndInTheStatusLine) {
    // Nothing is installed yet, so the launch ends before a start is tried. The next two launches
    // reach the start, once refused and once accepted.
    app.launch_module(Module::Slides);
    EXPECT_EQ(app.status, (HomeStatus{names.slides + " isn't installed in this build.", true}));
    install(Module::Slides);
    world->start_error = "Permission denied";
    app.launch_module(Module::Slides);
    EXPECT_EQ(app.status, (HomeStatus{"Couldn't start " + names.slides + ": Permission denied", true}));
    world->start_error.reset();
    app.launch_module(Module::Slides);
    EXPECT_EQ(app.status, (HomeStatus{"Starting " + names.slides, false}));
    // One entry after three launches: neither failure left a start behind.
    ASSERT_EQ(world->started.size(), 1u);
    EXPECT_TRUE(world->started[0].args.empty());
}

TEST_F(HomeAppTest, DocumentNamesThatAreNotTextAreShownWithReplacementCharacters) {
    install(Module::Notepad);
    // Valid UTF-8 goes into the status unchanged.
    app.open_document("/d/caf\xc3\xa9.txt");
    EXPECT_EQ(app.status->text, "Opening caf\xc3\xa9.txt in " + names.notepad);
    // A Latin-1 name: the program gets the bytes unchanged, the status shows U+FFFD for them.
    world->started.clear();
    // Neither byte is valid UTF-8 where it stands: e9 is followed by a space, and ff is valid
    // nowhere. Each becomes one U+FFFD, the space between them stays.
    app.launch_module(Module::Notepad, std::filesystem::path("/d/caf\xe9 \xff.txt"));
    EXPECT_EQ(app.status, (HomeStatus{"Opening caf\xef\xbf\xbd \xef\xbf\xbd.txt in " + names.notepad, false}));
    ASSERT_EQ(world->started.size(), 1u);
    EXPECT_EQ(world->started[0].args, std::vector<std::string>{"/d/caf\xe9 \xff.txt"});
}

TEST_F(HomeAppTest, DroppedFilesOpenInOrderAndAnUnknownOneDoesNotStopTheOthers) {
    install(Module::Write);
    install(Module::Pdf);
    // The archive sets an error and the empty path is passed over, yet the PDF still opens. Its
    // message replaces the earlier ones, so the status tells of the last file.
    app.open_dropped({"/a/one.docx", "/a/two.zip", "", "/a/three.pdf"});
    ASSERT_EQ(world->started.size(), 2u);
    EXPECT_EQ(world->started[0].args, std::vector<std::string>{"/a/one.docx"});
    EXPECT_EQ(world->started[1].args, std::vector<std::string>{"/a/three.pdf"});
    EXPECT_EQ(app.status, (HomeStatus{"Opening three.pdf in " + names.pdf, false}));
}

TEST_F(HomeAppTest, OpenDialog) {
    install(Module::Notepad);
    app.open_file_dialog(); // cancelled
    // Cancelling is no error: the status stays unset.
    EXPECT_EQ(app.status, std::nullopt);
    EXPECT_TRUE(world->started.empty());
    // The dialog has three outcomes: a path, an empty optional for cancelling, and an error text.
    // The path goes the same way as any opened document.
    world->dialog = std::optional<std::filesystem::path>("/n/todo.txt");
    app.open_file_dialog();
    ASSERT_EQ(world->started.size(), 1u);
    EXPECT_EQ(app.status->text, "Opening todo.txt in " + names.notepad);
    world->dialog = std::unexpected(std::string("no file dialog is available (zenity isn't installed)"));
    app.open_file_dialog();
    EXPECT_EQ(app.status, (HomeStatus{"Couldn't open a file: no file dialog is available (zenity isn't installed)", true}));
}

TEST_F(HomeAppTest, FooterTextDefaultsUntilTheFirstOperation) {
    // The default text stands in while no status is set.
    EXPECT_EQ(app.footer_status(), (HomeStatus{"Your documents stay on this computer.", false}));
    // The module is not installed, so this is the quickest way to an error status.
    app.launch_module(Module::Sticky);
    EXPECT_TRUE(app.footer_status().is_error);
    EXPECT_EQ(version_label(), fmt::format("{} 0.2.2 · {}", brand().product.name, brand().product.company));
}

TEST_F(HomeAppTest, AutomaticChecksStartOnlyWhenAutoIsOn) {
    // Both halves differ in this one preference, so it alone decides whether logic starts a check.
    app.update.prefs.auto_update = false;
    app.logic();
    EXPECT_EQ(world->checks_spawned, 0);
    app.update.prefs.auto_update = true;
    app.logic();
    EXPECT_EQ(world->checks_spawned, 1);
}

// Walks through the outcomes in order: blocked by another program, failed installer, hand-over,
// and a state other than Ready. True comes back only for the hand-over.
TEST_F(HomeAppTest, RestartAndUpdate) {
    const auto release = newer_release();
    app.update.state = update::state::Ready{release, "/u/installer"};
    world->running = {brand().product.name, names.mail};
    EXPECT_FALSE(app.restart_and_update());
    // This program is itself among the running ones, so its own name must not block the update.
    EXPECT_EQ(app.update.others, std::vector<std::string>{names.mail});
    EXPECT_TRUE(world->installs.empty());

    world->running = {brand().product.name};
    world->install_error = "couldn't start the installer (No such file or directory)";
    EXPECT_FALSE(app.restart_and_update());
    // The new attempt replaced the list, so the earlier name is gone even though the installation
    // failed.
    EXPECT_TRUE(app.update.others.empty());
    ASSERT_TRUE(std::holds_alternative<update::state::Error>(app.update.state));
    EXPECT_EQ(std::get<update::state::Error>(app.update.state).text, *world->install_error);

    // The failure moved the state to Error, so Ready has to be set again before another attempt.
    app.update.state = update::state::Ready{release, "/u/installer"};
    world->install_error.reset();
    EXPECT_TRUE(app.restart_and_update());
    EXPECT_EQ(world->installs, std::vector<std::filesystem::path>{"/u/installer"});

    app.update.state = update::state::Idle{};
    EXPECT_FALSE(app.restart_and_update()); // only from Ready
}

// The real start: a module file that cannot run gives "Couldn't start {}: {}" with the system's
// text only, not a second copy of the program's path.
TEST(DefaultHomeServices, AFailedStartShowsTheSystemsText) {
    home::testing::TempDir dir;
    // The file has no execute permission, so starting it fails with EACCES, whose system text is
    // expected below.
    home::testing::write_file(dir / "vantrelnotes", "#!/bin/sh\n", false);
    auto services = default_home_services();
    // Replaces only the lookup; the start itself stays real. The lambda refers to dir, which is
    // declared earlier and outlives the app.
    services.find_module = [&](Module) { return std::optional<std::filesystem::path>(dir / "vantrelnotes"); };
    HomeApp app(update::UpdateUi(fake_update_services(std::make_shared<World>()), update::Prefs{}), services);
    app.launch_module(Module::Notepad);
    EXPECT_EQ(app.status, (HomeStatus{fmt::format("Couldn't start {}: {}", brand().modules.notepad, std::strerror(EACCES)),
                                      true}));
}

TEST(BannerTexts, ByState) {
    const auto& name = brand().product.name;
    const auto release = newer_release();
    EXPECT_EQ(banner_title(update::state::Available{release}), name + " 0.3.0 is available.");
    EXPECT_EQ(banner_title(update::state::Downloading{release, 1, 2}), "Downloading " + name + " 0.3.0…");
    EXPECT_EQ(banner_title(update::state::Ready{release, "/i"}), name + " 0.3.0 is ready to install.");
    // The four states without a banner carry no manifest either, so title and notes window agree
    // on when there is nothing to show.
    for (const update::UpdateState& s : std::vector<update::UpdateState>{update::state::Idle{}, update::state::Checking{},
                                                                         update::state::UpToDate{}, update::state::Error{"x"}}) {
        EXPECT_EQ(banner_title(s), std::nullopt);
        EXPECT_EQ(shown_manifest(s), nullptr);
    }
    EXPECT_EQ(close_apps_text({"A", "B"}), "Save your work and close A, B first, then choose Restart and update again.");
}

TEST(BannerTexts, DownloadFraction) {
    struct Case {
        std::uint64_t done, total;
        float fraction;
    };
    // The case 5 of 0 has bytes arriving while the total is unknown: the bar stays empty instead
    // of jumping to full.
    for (const auto& c : std::vector<Case>{{0, 0, 0.f}, {5, 0, 0.f}, {1, 4, 0.25f}, {9, 4, 1.f}, {4, 4, 1.f}}) {
        EXPECT_FLOAT_EQ(download_fraction(c.done, c.total), c.fraction) << c.done << "/" << c.total;
    }
}

TEST(ProgramsToClose, LeavesOutOnlyThisProgram) {
    // Every entry equal to the own name goes, even a repeated one, and the others keep their
    // order.
    EXPECT_EQ(programs_to_close({"Home", "Mail", "Home", "Sticky"}, "Home"), (std::vector<std::string>{"Mail", "Sticky"}));
    EXPECT_TRUE(programs_to_close({}, "Home").empty());
}

} // namespace
