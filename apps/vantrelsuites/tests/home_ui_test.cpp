// The home window through the shell's headless harness.
#include "home_page.hpp"
#include "program.hpp"
#include "update_banner.hpp"
#include "support/fakes.hpp"

#include "vantrel/gui_harness.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

using namespace vantrel;
using namespace vantrel::home;
using namespace vantrel::home::testing;
using vantrel::gui::Harness;

namespace {

// Runs the real program in the headless harness over fake services. Automatic updates are off in
// the preferences, so no check starts by itself. A test prepares world and prefs, calls start,
// then looks up items by the labels drawn in the latest frame.
class HomeUiTest : public ::testing::Test {
protected:
    std::shared_ptr<World> world = std::make_shared<World>();
    update::Prefs prefs{false, 0};
    std::unique_ptr<Harness> harness;
    const ModuleNames& names = brand().modules;

    // Builds a new window, so a test may call it again for another size. world and prefs are read
    // during creation and must be set beforehand; world keeps its records from one window to the
    // next.
    void start(std::vector<std::filesystem::path> documents = {}, ImVec2 display = {1280, 800}) {
        harness = std::make_unique<Harness>(
            [this, documents](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
                return create_home_program(cc.ctx, documents, fake_update_services(world), prefs, fake_home_services(world));
            },
            display);
        // Items exist only once they are drawn, so a few frames run before the first lookup.
        harness->frames(3);
    }
    // Refers into the current program: take it again after another start.
    HomeApp& app() { return harness->program_as<HomeProgram>().state(); }
    bool shows(std::string_view label) const { return harness->find(label) != nullptr; }
    // For texts that may be drawn more than once, such as a label repeated on several tiles or in
    // a tooltip.
    std::size_t count(std::string_view label) const {
        std::size_t n = 0;
        for (const auto& item : harness->items()) n += item.label == label;
        return n;
    }
};

TEST(TileColumns, ByAvailableWidth) {
    struct Case {
        float width;
        int columns;
    };
    // A tile is 282 wide with a gap of 14, so two need 2 × 282 + 14 = 578 and seven need 7 × 282 +
    // 6 × 14 = 2058; one point less loses a column. Zero, negative and NaN widths still give one.
    for (const auto& c : std::vector<Case>{{578, 2}, {577, 1}, {2058, 7}, {2057, 6}, {10, 1}, {0, 1}, {-50, 1}, {NAN, 1}}) {
        EXPECT_EQ(tile_columns(c.width), c.columns) << c.width;
    }
}

TEST_F(HomeUiTest, HomePageShowsATilePerModuleAndSaysWhichAreMissing) {
    world->installed[Module::Notepad] = "/suite/vantrelnotes";
    start();
    for (Module m : all_modules) {
        EXPECT_TRUE(shows(tile_id(m))) << module_base_name(m);
        EXPECT_TRUE(shows(module_display_name(names, m)));
    }
    // Seven modules with one installed leave six marked as missing.
    EXPECT_EQ(count("Not in this build"), 6u);
    EXPECT_TRUE(shows("Start"));
    EXPECT_TRUE(shows("Open a file…"));
    EXPECT_TRUE(shows("Or drop a document anywhere on this window."));
    EXPECT_TRUE(shows("Your documents stay on this computer."));
    EXPECT_TRUE(shows(version_label()));
    EXPECT_TRUE(shows(brand().product.tagline));
    EXPECT_FALSE(shows("Download and install")); // no banner while idle
    EXPECT_EQ(harness->title(), "");
}

TEST_F(HomeUiTest, ClickingATileStartsItsModuleOrSaysItIsMissing) {
    world->installed[Module::Sticky] = "/suite/vantrelsticky";
    start();
    ASSERT_TRUE(harness->click(tile_id(Module::Sticky)));
    ASSERT_EQ(world->started.size(), 1u);
    EXPECT_EQ(world->started[0], (StartedProgram{"/suite/vantrelsticky", {}}));
    // The footer was drawn before the click; the frame it asks for shows the new text.
    EXPECT_EQ(harness->repaint_due_in(), std::chrono::milliseconds(0));
    harness->frame();
    EXPECT_TRUE(shows("Starting " + names.sticky));

    // This module is not installed: its tile can still be clicked, but the count of starts stays
    // at one and the footer explains why.
    ASSERT_TRUE(harness->click(tile_id(Module::Pdf)));
    harness->frame();
    EXPECT_EQ(world->started.size(), 1u);
    EXPECT_TRUE(shows(names.pdf + " isn't installed in this build."));
}

TEST_F(HomeUiTest, HoveringATileIsRememberedAndAsksForTheNextFrame) {
    start();
    const auto center = harness->center_of(tile_id(Module::Mail));
    ASSERT_TRUE(center);
    // Reads the hover flag straight from the storage of the window named "central", under the
    // tile's ID. Renaming that window or storing the flag elsewhere breaks this lookup, hence the
    // internal ImGui header.
    const auto remembered = [&] {
        ImGuiWindow* central = ImGui::FindWindowByName("central");
        return central->StateStorage.GetBool(central->GetID(tile_id(Module::Mail).c_str()), false);
    };
    // Nothing is hovered yet, so the change below comes from the pointer alone.
    EXPECT_FALSE(remembered());
    harness->move_mouse(*center); // runs the frame that sees the pointer
    EXPECT_TRUE(remembered());
    EXPECT_EQ(harness->repaint_due_in(), std::chrono::milliseconds(0));
    harness->frame();
    EXPECT_EQ(harness->repaint_due_in(), std::nullopt); // no change, no further frame
    // A point near the lower left corner, away from the tiles. Leaving is a change too, so it asks
    // for a frame just as entering did.
    harness->move_mouse({5, 790});
    EXPECT_FALSE(remembered());
    EXPECT_EQ(harness->repaint_due_in(), std::chrono::milliseconds(0));
}

TEST_F(HomeUiTest, NarrowWindowShowsOneTilePerRow) {
    // 560 less a margin of 20 on both sides leaves 520, short of the 578 that two tiles need.
    start({}, {560, 420});
    const auto* first = harness->find(tile_id(Module::Write));
    const auto* second = harness->find(tile_id(Module::Sheets));
    ASSERT_TRUE(first && second);
    EXPECT_GT(second->min_y, first->max_y);
    EXPECT_FLOAT_EQ(second->min_x, first->min_x);
    // The tile keeps its width of 282 and does not stretch to fill the column.
    EXPECT_FLOAT_EQ(first->max_x - first->min_x, 282.0f);
}

TEST_F(HomeUiTest, WideWindowShowsAllTilesInOneRow) {
    // 2200 less the margins leaves 2160, more than the 2058 that seven columns need.
    start({}, {2200, 800});
    const auto* first = harness->find(tile_id(Module::Write));
    const auto* last = harness->find(tile_id(Module::Mail));
    ASSERT_TRUE(first && last);
    EXPECT_FLOAT_EQ(last->min_y, first->min_y);
    // From the first tile to the seventh are six steps of 282 + 14 = 296.
    EXPECT_FLOAT_EQ(last->min_x - first->min_x, 6 * 296.0f);
}

TEST_F(HomeUiTest, DocumentsOfTheCommandLineOpenAtStartAndTheLastStatusStays) {
    world->installed[Module::Write] = "/suite/vantreldocs";
    world->installed[Module::Sheets] = "/suite/vantrelsheet";
    start({"/d/letter.odt", "/d/sums.csv"});
    // Both documents start, in the order given, and the footer shows the message of the second
    // because each one overwrites the status.
    ASSERT_EQ(world->started.size(), 2u);
    EXPECT_EQ(world->started[1].args, std::vector<std::string>{"/d/sums.csv"});
    EXPECT_TRUE(shows("Opening sums.csv in " + names.sheets));
}

TEST_F(HomeUiTest, DroppedFilesAreTakenBeforeTheToolkitSeesThem) {
    world->installed[Module::Notepad] = "/suite/vantrelnotes";
    start();
    // The archive in the middle has no module, so two of the three files start and the log file is
    // the second of them.
    harness->drop_files({"/d/a.txt", "/d/b.zip", "/d/c.log"});
    harness->frame();
    ASSERT_EQ(world->started.size(), 2u);
    EXPECT_EQ(world->started[1].args, std::vector<std::string>{"/d/c.log"});
    // The program has taken the paths out of the input, so nothing is left for the toolkit to
    // handle again.
    EXPECT_TRUE(harness->context().dropped_files().empty());
    EXPECT_TRUE(shows("Opening c.log in " + names.notepad));
}

TEST_F(HomeUiTest, FooterVersionStandsRightAndNeverOverAStatus) {
    start({}, {560, 420});
    const std::string version = version_label();
    struct Case {
        std::string status;
    };
    // One status that fits and one too long for the 560 points, so the version is checked both
    // with room to spare and when pressed for space.
    for (const auto& c : std::vector<Case>{{"Starting Notes"},
                                          {"Couldn't start Notes: /a/rather/long/folder/name/for/the/module/vantrelnotes: "
                                           "Permission denied"}}) {
        // Set directly, since only the layout matters here; no module has to fail for it.
        app().status = HomeStatus{c.status, true};
        harness->frames(2);
        const auto* text = harness->find(c.status);
        const auto* label = harness->find(version);
        ASSERT_TRUE(text && label) << c.status;
        // The version starts where the status ends or further right, and the next check keeps both
        // on one row to within a point.
        EXPECT_GE(label->min_x, text->max_x) << c.status;
        EXPECT_NEAR(label->min_y, text->min_y, 1.0f) << c.status;
        EXPECT_LE(label->max_x, 560 - 20 + 1) << c.status << ": the version stays inside the window";
    }
    // With room to spare the version stands at the right edge.
    app().status = HomeStatus{"Starting Notes", false};
    harness->frames(2);
    // 560 less the margin of 20 puts the right edge at 540, with 2 points of tolerance.
    EXPECT_NEAR(harness->find(version)->max_x, 560 - 20, 2.0f);
}

// A status longer than the room left of the version ends in "…"; pointing at it shows it whole.
TEST_F(HomeUiTest, LongFooterStatusEndsInAnEllipsisBesideTheVersion) {
    const std::string version = version_label();
    const std::string status =
        "Opening quarterly-planning-notes-for-the-regional-office-team-meeting-quarterly-planning-notes-for-the-"
        "regional-office-team-meeting.txt in " + names.notepad;
    // The status is too long for either width, so it is shortened in both windows.
    for (const float width : {560.0f, 900.0f}) {
        SCOPED_TRACE(width);
        start({}, {width, 420});
        app().status = HomeStatus{status, false};
        harness->frames(2);
        // The item is recorded under the whole text even when it is drawn shortened, so the full
        // status finds it.
        const auto* text = harness->find(status);
        const auto* label = harness->find(version);
        ASSERT_TRUE(text && label);
        EXPECT_LE(label->max_x, width - 20 + 1);
        EXPECT_GE(label->min_x, text->max_x + 8) << "a gap between the status and the version";
        // The margin of 20 less a point for rounding: the text is cut at its end and not pushed
        // out on the left.
        EXPECT_GE(text->min_x, 19.0f);
        EXPECT_EQ(count(status), 1u);
        // Aims 10 points inside the text at half its height; the frames after it give the tooltip
        // time to appear.
        harness->move_mouse(ImVec2(text->min_x + 10, (text->min_y + text->max_y) / 2));
        harness->frames(2);
        EXPECT_EQ(count(status), 2u) << "the whole text in a tooltip";
    }
    // A status that fits is shown as it is, without a tooltip.
    app().status = HomeStatus{"Starting " + names.notepad, false};
    harness->frames(2);
    const auto* text = harness->find("Starting " + names.notepad);
    ASSERT_TRUE(text);
    harness->move_mouse(ImVec2(text->min_x + 5, (text->min_y + text->max_y) / 2));
    harness->frames(2);
    // One copy only: pointing at a status that fits adds no tooltip.
    EXPECT_EQ(count("Starting " + names.notepad), 1u);
}

// The update error wraps inside the page's 520-point column, beside the button.
TEST_F(HomeUiTest, LongUpdateErrorWrapsInsideTheColumn) {
    const std::string long_error =
        "couldn't reach the update service: Could not resolve host: updates.vantrel.halvorn.in (the name server "
        "did not answer in time)";
    for (const ImVec2 display : {ImVec2(1280, 800), ImVec2(560, 420)}) {
        SCOPED_TRACE(display.x);
        start({}, display);
        // The result of a check is drawn on this page only, so the tab is switched before the
        // error is set.
        ASSERT_TRUE(harness->click("Updates"));
        app().update.state = update::state::Error{long_error};
        harness->frames(2);
        const auto* button = harness->find("Check for updates");
        const auto* error = harness->find(long_error);
        ASSERT_TRUE(button && error);
        // The column is at most 520 wide and starts at 20. Here both windows end it at 540, since
        // 560 - 40 is 520 as well.
        const float column_right = 20 + std::min(520.0f, display.x - 40);
        EXPECT_GE(error->min_x, button->max_x);
        EXPECT_LE(error->max_x, column_right + 1);
        // More than one and a half line heights can only come from at least two lines.
        EXPECT_GT(error->max_y - error->min_y, 1.5f * ImGui::GetTextLineHeight()) << "wrapped onto more lines";
        const auto* checkbox = harness->find("Download and install updates automatically");
        ASSERT_TRUE(checkbox);
        EXPECT_GE(checkbox->min_y, error->max_y) << "the row below starts under the whole error";
    }
}

TEST_F(HomeUiTest, TabsSwitchPages) {
    start();
    ASSERT_TRUE(harness->click("Updates"));
    // The click changes the page; one more frame makes sure that the items looked up belong to the
    // new one.
    harness->frame();
    EXPECT_EQ(app().page, HomePage::Updates);
    EXPECT_TRUE(shows("Check for updates"));
    EXPECT_TRUE(shows(brand().product.name + " 0.2.2"));
    EXPECT_FALSE(shows("Start"));
    ASSERT_TRUE(harness->click("Home"));
    harness->frame();
    EXPECT_EQ(app().page, HomePage::Home);
    EXPECT_TRUE(shows("Start"));
}

TEST_F(HomeUiTest, DefaultAppsLinkCallsTheSettings) {
    start();
    ASSERT_TRUE(harness->click(fmt::format("Open Word, Excel, PowerPoint and PDF files with {} by default…", brand().product.name)));
    EXPECT_EQ(world->default_apps_opened, 1);
    // Opening the settings leaves no message, so the footer keeps its default text.
    EXPECT_EQ(app().status, std::nullopt);
}

TEST_F(HomeUiTest, BannerOnBothPagesByState) {
    start();
    // The state is written directly, which shows each banner without a real check or download.
    app().update.state = update::state::Available{newer_release()};
    harness->frame();
    EXPECT_TRUE(shows(brand().product.name + " 0.3.0 is available."));
    EXPECT_TRUE(shows("Download and install"));
    EXPECT_TRUE(shows("What's new"));
    harness->click("Updates");
    harness->frame();
    EXPECT_TRUE(shows("Download and install"));

    // A total of 0 means that the size is unknown, and the bar then reads 0%.
    app().update.state = update::state::Downloading{newer_release(), 0, 0};
    harness->frame();
    EXPECT_TRUE(shows("0%##progress"));
    const auto* check = harness->find("Check for updates");
    ASSERT_NE(check, nullptr);
    // The button is drawn but disabled, so the click must have no effect; the count of checks
    // below is the proof.
    harness->click("Check for updates");
    EXPECT_EQ(world->checks_spawned, 0); // disabled during a download

    // Empty notes leave out the link, although the state carries a manifest.
    app().update.state = update::state::Ready{newer_release(""), "/u/i"};
    harness->frame();
    EXPECT_TRUE(shows(brand().product.name + " 0.3.0 is ready to install."));
    EXPECT_FALSE(shows("What's new")); // empty notes

    // The states without a banner, seen on the Updates page, where their results are drawn beside
    // the button.
    for (const update::UpdateState& s : std::vector<update::UpdateState>{update::state::Checking{}, update::state::UpToDate{},
                                                                         update::state::Error{"server returned HTTP 500"}}) {
        app().update.state = s;
        harness->frame();
        EXPECT_FALSE(shows("Restart and update"));
        EXPECT_FALSE(shows("Download and install"));
        // The check row turns a spinner while a check runs, and only then.
        EXPECT_EQ(shows("##spinner"), std::holds_alternative<update::state::Checking>(s));
    }
    // The error was the last state of the loop and is still on screen.
    EXPECT_TRUE(shows("server returned HTTP 500"));
    app().update.state = update::state::UpToDate{};
    harness->frame();
    EXPECT_TRUE(shows("You have the latest version."));
}

TEST_F(HomeUiTest, RestartAndUpdateAsksToCloseOthersThenHandsOverAndCloses) {
    start();
    app().update.state = update::state::Ready{newer_release(), "/u/installer"};
    world->running = {brand().product.name, names.mail};
    harness->frame();
    ASSERT_TRUE(harness->click("Restart and update"));
    // The banner acts on the click after it has drawn itself, so the notice appears one frame
    // later.
    harness->frame();
    EXPECT_TRUE(shows("Save your work and close " + names.mail + " first, then choose Restart and update again."));
    EXPECT_FALSE(harness->closed());
    // The blocked attempt left the state at Ready, so closing the other program and clicking again
    // is enough.
    world->running = {brand().product.name};
    ASSERT_TRUE(harness->click("Restart and update"));
    harness->frame();
    EXPECT_EQ(world->installs, std::vector<std::filesystem::path>{"/u/installer"});
    EXPECT_TRUE(harness->closed());
}

// The notice naming the programs to close wraps inside its banner, on both pages and in a
// narrow window, instead of running past the column's edge.
TEST_F(HomeUiTest, CloseProgramsNoticeWrapsInsideItsBanner) {
    // Five names make a notice too long for one line of the narrow window.
    const std::vector<std::string> others = {names.mail, names.notepad, names.sticky, names.write, names.sheets};
    const std::string notice = close_apps_text(others);
    for (const bool updates_page : {false, true}) {
        for (const ImVec2 display : {ImVec2(1280, 800), ImVec2(560, 420)}) {
            SCOPED_TRACE(fmt::format("{} page, {} wide", updates_page ? "updates" : "home", display.x));
            start({}, display);
            if (updates_page) {
                ASSERT_TRUE(harness->click("Updates"));
            }
            app().update.state = update::state::Ready{newer_release(), "/u/installer"};
            // Filled in directly, as a blocked restart would do, so the layout can be tested
            // without clicking.
            app().update.others = others;
            harness->frames(2);
            const auto* text = harness->find(notice);
            ASSERT_TRUE(text);
            // The home page uses the full width less the margins, the Updates page at most 520. At
            // 1280 that is 1240 and 520; at 560 both are 520.
            const float column = updates_page ? std::min(520.0f, display.x - 40) : display.x - 40;
            // For a column of 520 the text must end by 20 + 520 - 12 = 528, plus a point for
            // rounding. The 12 is the banner's side margin.
            EXPECT_LE(text->max_x, 20 + column - 12 + 1) << "inside the banner's margin";
            // Wrapping is demanded only in the narrow window; on the wide home page the notice may
            // fit on one line.
            if (display.x < 1000) {
                EXPECT_GT(text->max_y - text->min_y, 1.5f * ImGui::GetTextLineHeight()) << "wrapped onto more lines";
            }
        }
    }
}

TEST_F(HomeUiTest, NotesWindowFollowsTheStateAndKeepsItsRequest) {
    start();
    app().update.state = update::state::Available{newer_release()};
    harness->frame();
    ASSERT_TRUE(harness->click("What's new"));
    harness->frame();
    EXPECT_TRUE(app().update.show_notes);
    EXPECT_TRUE(shows("Released 2026-12-01"));
    EXPECT_TRUE(shows("Faster start."));
    // This state carries no manifest, so the window has nothing to show and disappears, while the
    // request stays set.
    app().update.state = update::state::Error{"x"};
    harness->frame();
    EXPECT_FALSE(shows("Faster start."));
    EXPECT_TRUE(app().update.show_notes);
    auto later = newer_release("Even faster.");
    // No second click: the kept request brings the window back at once, now with the notes of the
    // later release.
    app().update.state = update::state::Ready{later, "/u/i"};
    harness->frame();
    EXPECT_TRUE(shows("Even faster."));
}

TEST_F(HomeUiTest, AutomaticUpdatesCheckboxSavesOnlyOnChangeAndManualCheckStarts) {
    // Must come before start, which passes the preferences to the program.
    prefs.last_check = 1'800'000'000; // the automatic check is not due
    start();
    harness->click("Updates");
    harness->frames(3);
    // Drawing the checkbox for several frames saves nothing; only the click below does.
    EXPECT_EQ(world->saves, 0);
    ASSERT_TRUE(harness->click("Download and install updates automatically"));
    harness->frame();
    EXPECT_EQ(world->saves, 1);
    EXPECT_TRUE(world->saved.back().auto_update);
    // Switching automatic updates on does not start a check by itself while the last one is
    // recent.
    EXPECT_EQ(world->checks_spawned, 0);
    // A check asked for by hand ignores that stamp and starts in the frame of the click.
    harness->click("Check for updates");
    EXPECT_EQ(world->checks_spawned, 1);
}

TEST_F(HomeUiTest, IconsAreLoadedOnceAndKept) {
    start();
    auto& icons = harness->program_as<HomeProgram>().icons();
    EXPECT_EQ(icons.size(), 8u);
    // Loading the icons again in later frames would raise this number.
    const auto before = harness->live_textures();
    harness->frames(3);
    EXPECT_EQ(harness->live_textures(), before);
    // A request that yields no texture must not leave an entry behind, so the size is checked
    // again after it.
    EXPECT_FALSE(icons.texture(harness->context(), 7).has_value());
    EXPECT_EQ(icons.size(), 8u);
}

} // namespace
