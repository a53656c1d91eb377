/*
 * Tests which road an argument list takes, and what the console update and the silent check do,
 * with each service replaced by a lambda. The fixture's fields are both the inputs and the
 * records: the lambdas read them when called, so a test changes a field and the next run sees it.
 * Records pile up over the runs of one test unless it clears them.
 */
#include "command_line.hpp"
#include "support/fakes.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/update/config.hpp"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::home;
using namespace vantrel::home::testing;

namespace {

// The cases pin three rules: the silent check wins over the update in either order, a flag must
// match exactly in case and without a value, and the first element is skipped.
TEST(CommandLine, ChoosesTheRoad) {
    struct Case {
        std::vector<std::string> argv;
        Road road;
    };
    const std::vector<Case> cases{
        {{"vs"}, Road::Window},
        {{"vs", "report.docx"}, Road::Window},
        {{"vs", "--update"}, Road::ConsoleUpdate},
        {{"vs", "a.txt", "--update", "b"}, Road::ConsoleUpdate},
        {{"vs", "--check-updates"}, Road::SilentCheck},
        {{"vs", "--update", "--check-updates"}, Road::SilentCheck},
        {{"vs", "--check-updates", "--update"}, Road::SilentCheck},
        {{"vs", "--Update"}, Road::Window},
        {{"vs", "--update=1"}, Road::Window},
        {{"--update"}, Road::Window}, // the program's own path is no argument
    };
    for (const auto& c : cases) EXPECT_EQ(choose_road(c.argv), c.road) << c.argv.back();
}

struct ConsoleRun {
    // A value no test expects, so a code that was not filled in cannot pass.
    int code = -1;
    std::vector<std::string> out, err;
};

class ConsoleTest : public ::testing::Test {
protected:
    update::Manifest release = newer_release();
    // Copied from release, which must therefore be declared first. A later change to release does
    // not reach it; tests assign it again.
    std::expected<update::Manifest, std::string> fetched = release;
    std::vector<std::string> running;
    std::optional<std::filesystem::path> folder = std::filesystem::path("/cfg");
    std::optional<std::string> download_error, install_error;
    std::vector<std::filesystem::path> downloads_into, installed;
    std::vector<bool> relaunches;
    // The stamp 77 differs from the fixed clock below, so a new stamp is easy to tell from the old
    // one.
    update::Prefs stored{true, 77};
    std::vector<update::Prefs> saves;
    int windows = 0;
    bool window_fails = false;

    // Builds a fresh set over the same fields. The lambdas hold this, so the set must not outlive
    // the fixture.
    ConsoleServices services() {
        ConsoleServices s;
        s.fetch = [this] { return fetched; };
        s.download = [this](const update::UpdateFile&, const std::filesystem::path& f) -> std::expected<std::filesystem::path, std::string> {
            // Recorded before the error is considered, so a failed download still counts as an
            // attempt. The installer below is recorded only when it succeeds.
            downloads_into.push_back(f);
            if (download_error) return std::unexpected(*download_error);
            return f / "installer-0.3.0";
        };
        s.running_programs = [this] { return running; };
        s.settings_folder = [this] { return folder; };
        s.install = [this](const update::Manifest&, const std::filesystem::path& p, bool relaunch) -> std::expected<void, std::string> {
            if (install_error) return std::unexpected(*install_error);
            installed.push_back(p);
            relaunches.push_back(relaunch);
            return {};
        };
        s.load_prefs = [this] { return stored; };
        s.save_prefs = [this](const update::Prefs& p) {
            saves.push_back(p);
            stored = p;
        };
        s.now = [] { return std::uint64_t{1'700'000'000}; };
        s.run_window = [this]() -> std::expected<void, std::string> {
            ++windows;
            if (window_fails) return std::unexpected(std::string("no display"));
            return {};
        };
        s.current_version = std::string(update::program_version);
        s.platform_key = std::string(update::platform_key);
        return s;
    }
    ConsoleRun update_run() {
        ConsoleRun r;
        // The lines land in r through references, which hold because the output is used only
        // before r is returned.
        ConsoleOutput output{[&](const std::string& l) { r.out.push_back(l); }, [&](const std::string& l) { r.err.push_back(l); }};
        r.code = console_update(services(), output);
        return r;
    }
    const std::string& name = brand().product.name;
};

using Lines = std::vector<std::string>;

TEST_F(ConsoleTest, HandsOverANewRelease) {
    const auto r = update_run();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, (Lines{"Downloading " + name + " 0.3.0 (117 MB)…", "Installing " + name + " 0.3.0 in the background."}));
    EXPECT_TRUE(r.err.empty());
    // The download goes to "updates" under the settings folder, and the path it returns is the one
    // handed to the installer, here without a relaunch.
    EXPECT_EQ(downloads_into, std::vector<std::filesystem::path>{"/cfg/updates"});
    EXPECT_EQ(installed, std::vector<std::filesystem::path>{"/cfg/updates/installer-0.3.0"});
    EXPECT_EQ(relaunches, std::vector<bool>{false});
    EXPECT_TRUE(saves.empty()); // the preferences are not touched
}

TEST_F(ConsoleTest, UpToDateShowsTheProgramsOwnVersion) {
    // The same version and an older one both count as up to date, and the message names the
    // running version, not the fetched one: "0.1.0" still prints 0.2.2.
    for (const std::string version : {"0.2.2", "0.1.0"}) {
        release.version = version;
        fetched = release;
        const auto r = update_run();
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, Lines{name + " 0.2.2 is up to date."});
    }
    release = newer_release();
    release.files.clear(); // nothing for this computer
    fetched = release;
    EXPECT_EQ(update_run().out, Lines{name + " 0.2.2 is up to date."});
    EXPECT_TRUE(downloads_into.empty());
}

// One obstacle at a time: each is removed before the next is set, so a run meets a single failure.
// Open programs give code 2, the other failures 1.
TEST_F(ConsoleTest, Failures) {
    fetched = std::unexpected(std::string("couldn't reach the update service: refused"));
    auto r = update_run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, Lines{"Couldn't check for updates: couldn't reach the update service: refused"});
    fetched = release;

    running = {brand().modules.sticky};
    r = update_run();
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, Lines{"Close " + brand().modules.sticky + " first, then run this again."});
    // Open programs are found before anything is downloaded.
    EXPECT_TRUE(downloads_into.empty());
    running = {name, brand().modules.mail}; // the console updater keeps every name
    EXPECT_EQ(update_run().err, Lines{"Close " + name + ", " + brand().modules.mail + " first, then run this again."});
    running.clear();

    folder.reset();
    r = update_run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, Lines{"No folder to download the update into."});
    folder = "/cfg";

    download_error = "the download stopped (timeout)";
    r = update_run();
    EXPECT_EQ(r.code, 1);
    // One line means that the download was announced but the installation was not.
    EXPECT_EQ(r.out.size(), 1u);
    EXPECT_EQ(r.err, Lines{"The update didn't install: the download stopped (timeout)"});
    download_error.reset();

    install_error = "couldn't start the installer (denied)";
    r = update_run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, Lines{"The update didn't install: couldn't start the installer (denied)"});
}

TEST_F(ConsoleTest, SilentCheckStampsTheAttemptAndOpensTheWindowOnAnUpdate) {
    fetched = std::unexpected(std::string("offline"));
    EXPECT_EQ(silent_check(services()), 0);
    // A failed fetch still stamps the time of the attempt and exits with 0, leaving auto_update as
    // it was.
    EXPECT_EQ(stored, (update::Prefs{true, 1'700'000'000}));
    EXPECT_EQ(windows, 0);

    release.version = "0.2.2";
    fetched = release;
    EXPECT_EQ(silent_check(services()), 0);
    EXPECT_EQ(windows, 0);

    stored.auto_update = false; // not consulted
    fetched = newer_release();
    saves.clear();
    EXPECT_EQ(silent_check(services()), 0);
    EXPECT_EQ(windows, 1);
    // An update saves twice: first the time of the check, then a last_check of 0. The switched-off
    // auto_update survives both and does not keep the window from opening.
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0], (update::Prefs{false, 1'700'000'000}));
    EXPECT_EQ(saves[1], (update::Prefs{false, 0}));

    // A window that cannot open is the one case here where the silent check exits with 1; being
    // offline or up to date gives 0.
    window_fails = true;
    EXPECT_EQ(silent_check(services()), 1);
}

} // namespace
