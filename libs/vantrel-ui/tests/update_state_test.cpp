/*
 * Drives the update state machine step by step, with every outside service replaced by World.
 * start_check and start_download hand a worker to spawn, which queues it; run_workers runs the
 * queue, and poll moves what the workers reported into ui.state. Since a queued worker runs only
 * when told to, a test can look at the state between steps or drop the worker to imitate one that
 * dies. One test uses a real thread instead, to see progress arrive while the download is still
 * going.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "vantrel/update/update_state.hpp"

namespace fs = std::filesystem;
using namespace vantrel::update;

namespace {

constexpr std::uint64_t now = 1'800'000'000;
constexpr std::uint64_t mib = 1048576;

// By default newer than the 0.2.2 that World reports as installed, with one installer for the
// platform World reports. An older version or another key gives a release with nothing to install
// here. The size is 2.5 MiB: 1048576 * 5 / 2 = 2621440, multiplied first so that integer division
// loses nothing.
Manifest release(const std::string& version = "0.3.0", const std::string& key = "linux-x64") {
    Manifest m{"vantrelsuites", version, "2026-12-01", "Fixes.", {}};
    m.files[key] = UpdateFile{"https://updates.example/setup.bin", std::string(64, 'a'), mib * 5 / 2};
    return m;
}

// The world of the state machine: workers wait in `tasks` until the test runs (or drops) them.
struct World {
    // Clearing this destroys the workers without running them, which is how the recovery tests
    // lose one.
    std::vector<std::function<void()>> tasks;
    // When false, spawn refuses the work, as if no thread could be started.
    bool threads_available = true;
    bool real_threads = false;
    // None stands for a clock set before 1970, which has no unsigned count of seconds.
    std::optional<std::uint64_t> clock = now;
    std::optional<fs::path> folder = fs::path("/home/u/.config/vantrelsuites");
    std::vector<Prefs> saved;
    std::expected<Manifest, std::string> fetched = release();
    // Reports after each chunk. std::min cuts the last step short, so the final report is exactly
    // the total.
    std::function<std::expected<fs::path, std::string>(const ProgressFn&)> download = [](const ProgressFn& progress) {
        for (std::uint64_t done = 0; done < mib * 5 / 2;) {
            done = std::min(mib * 5 / 2, done + download_chunk);
            progress(done, mib * 5 / 2);
        }
        return fs::path("/home/u/.config/vantrelsuites/updates/setup.bin");
    };
    std::vector<fs::path> download_folders;
    std::vector<UpdateFile> download_files;
    // Counted up by the workers, which may run on another thread; hence atomic.
    std::atomic<int> repaints = 0;

    // The lambdas hold `this` and read the fields when called, so a test can still change the
    // folder or the threads after the UpdateUi is built. In return, the World must stay in place
    // for as long as a service may be called.
    UpdateServices services() {
        UpdateServices s;
        s.fetch = [this] { return fetched; };
        s.download = [this](const UpdateFile& file, const fs::path& f, const ProgressFn& p) {
            download_folders.push_back(f);
            download_files.push_back(file);
            return download(p);
        };
        s.settings_folder = [this] { return folder; };
        s.now = [this] { return clock; };
        s.save_prefs = [this](const Prefs& p) { saved.push_back(p); };
        s.repaint = [this] { ++repaints; };
        s.spawn = [this](std::function<void()> work) {
            if (!threads_available) return false;
            if (real_threads) std::thread(std::move(work)).detach();
            else tasks.push_back(std::move(work));
            return true;
        };
        s.current_version = "0.2.2";
        s.platform_key = "linux-x64";
        return s;
    }
    // Takes the queue out before running it, so a worker that spawns another adds to `tasks` for
    // the next call and doesn't disturb this loop. A moved-from vector has no promised content,
    // hence the clear.
    void run_workers() {
        auto pending = std::move(tasks);
        tasks.clear();
        for (auto& t : pending) t();
    }
};

template <class S>
bool is(const UpdateUi& ui) { return std::holds_alternative<S>(ui.state); }

std::string error_text(const UpdateUi& ui) {
    auto* e = std::get_if<state::Error>(&ui.state);
    return e ? e->text : "(not an error)";
}

TEST(UpdateSchedule, AutomaticChecksWaitSixHoursAndStampFirst) {
    struct Case { const char* name; std::optional<std::uint64_t> clock; std::uint64_t last; bool auto_on; bool starts; };
    // Six hours are 21,600 seconds, and the limit itself is due. A stamp ahead of the clock is not
    // due: in unsigned numbers now - (now + 5) would wrap to a huge age. Checks resume once the
    // clock is 21,600 past that stamp.
    const Case cases[] = {
        {"21,599 seconds after", now, now - 21599, true, false},
        {"21,600 seconds after", now, now - 21600, true, true},
        {"clock before the stamp", now, now + 5, true, false},
        {"clock passed the stamp by 21,600", now + 5 + 21600, now + 5, true, true},
        {"clock before 1970", std::nullopt, 0, true, false},
        {"automatic updates off", now, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.clock = c.clock;
        UpdateUi ui(w.services(), Prefs{c.auto_on, c.last});
        ui.start_check(false);
        EXPECT_EQ(w.tasks.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(is<state::Checking>(ui), c.starts);
        if (c.starts) {
            // The worker is still queued at this point, so the stamp is saved before any result is
            // known.
            ASSERT_EQ(w.saved.size(), 1u);
            EXPECT_EQ(w.saved[0].last_check, *c.clock);
            EXPECT_EQ(ui.prefs.last_check, *c.clock);
        } else {
            EXPECT_TRUE(w.saved.empty());
        }
    }
}

TEST(UpdateSchedule, ManualCheckStampsAndNoSecondWorkerStarts) {
    World w;
    w.clock = std::nullopt;
    UpdateUi ui(w.services(), Prefs{false, 99});
    ui.start_check(true);
    EXPECT_TRUE(is<state::Checking>(ui));
    ASSERT_EQ(w.saved.size(), 1u);
    // Without a usable clock a manual check still runs and stamps 0 over the old 99. The automatic
    // setting stays off.
    EXPECT_EQ(w.saved[0], (Prefs{false, 0}));
    // A request made while the first worker is pending is dropped, not queued behind it.
    ui.start_check(true);
    EXPECT_EQ(w.tasks.size(), 1u);
}

TEST(UpdateChecks, ResultsMoveTheState) {
    struct Case {
        const char* name;
        std::expected<Manifest, std::string> fetched;
        bool manual;
        bool auto_on;
        std::string expected; // the state afterwards
    };
    // A manual check shows its failure, and it downloads what it finds even with automatic updates
    // off. The same failure of an automatic check returns to Idle. A newer release without a
    // linux-x64 entry counts as up to date.
    const Case cases[] = {
        {"automatic failure shows nothing", std::unexpected(std::string("offline")), false, true, "Idle"},
        {"manual failure shows its text", std::unexpected(std::string("offline")), true, true, "Error: offline"},
        {"older release", release("0.2.1"), true, true, "UpToDate"},
        {"equal release", release("0.2.2"), false, true, "UpToDate"},
        {"no installer for this computer", release("0.3.0", "windows-x64"), true, true, "UpToDate"},
        {"automatic check finds an update", release(), false, true, "Downloading"},
        {"manual check with automatic updates off", release(), true, false, "Downloading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.fetched = c.fetched;
        // Automatic updates on and a stamp of 0 let both kinds of check start. The case's own
        // setting goes in afterwards, before the worker runs, so it can affect only what is done
        // with the result.
        UpdateUi ui(w.services(), Prefs{true, 0});
        ui.start_check(c.manual);
        ui.prefs.auto_update = c.auto_on;
        w.run_workers();
        // The worker asks for the repaint itself, before poll has looked at the result.
        EXPECT_EQ(w.repaints, 1);
        ui.poll();
        const std::string got = std::visit(
            [](const auto& s) -> std::string {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, state::Idle>) return "Idle";
                else if constexpr (std::is_same_v<S, state::UpToDate>) return "UpToDate";
                else if constexpr (std::is_same_v<S, state::Downloading>) return "Downloading";
                else if constexpr (std::is_same_v<S, state::Error>) return "Error: " + s.text;
                else return "other";
            },
            ui.state);
        EXPECT_EQ(got, c.expected);
        // When an update is found, poll starts the download in the same call, so a new worker is
        // already awaited.
        EXPECT_EQ(ui.awaiting_worker(), c.expected == "Downloading");
    }
}

TEST(UpdateChecks, AutomaticUpdatesTurnedOffDuringTheCheckLeaveItAvailable) {
    World w;
    UpdateUi ui(w.services(), Prefs{true, 0});
    ui.start_check(false);
    // Switched off while the check is under way: the release found is then offered, not fetched,
    // until start_download is called.
    ui.prefs.auto_update = false;
    w.run_workers();
    ui.poll();
    ASSERT_TRUE(is<state::Available>(ui));
    EXPECT_FALSE(ui.awaiting_worker());
    ui.start_download(std::get<state::Available>(ui.state).manifest);
    EXPECT_TRUE(is<state::Downloading>(ui));
}

TEST(UpdateDownloads, ProgressAndResultInOneFrame) {
    World w;
    UpdateUi ui(w.services(), Prefs{true, 0});
    ui.start_check(true);
    w.run_workers();
    ui.poll();
    ASSERT_TRUE(is<state::Downloading>(ui));
    EXPECT_EQ(std::get<state::Downloading>(ui.state).total, mib * 5 / 2);
    // The poll above queued the download worker, so this second run is the download.
    w.run_workers();
    EXPECT_EQ(w.repaints, 1 + 3 + 1); // the check, three progress reports, the result
    ASSERT_EQ(w.download_folders.size(), 1u);
    EXPECT_EQ(w.download_folders[0], fs::path("/home/u/.config/vantrelsuites/updates"));
    // One poll takes in all three progress reports and the result, and ends in Ready instead of
    // stopping at the first message.
    ui.poll();
    ASSERT_TRUE(is<state::Ready>(ui));
    EXPECT_EQ(std::get<state::Ready>(ui.state).installer, "/home/u/.config/vantrelsuites/updates/setup.bin");
    EXPECT_EQ(std::get<state::Ready>(ui.state).manifest, release());
    EXPECT_FALSE(ui.awaiting_worker());
}

TEST(UpdateDownloads, ProgressReachesTheWindowWhileTheWorkerRuns) {
    World w;
    w.real_threads = true;
    std::promise<void> release_worker;
    auto released = release_worker.get_future().share();
    // The shared future is copied into the lambda, so the detached worker has its own hold on it.
    // The ten-second limit lets the worker end even if it is never released.
    w.download = [released](const ProgressFn& progress) -> std::expected<fs::path, std::string> {
        progress(mib, mib * 5 / 2);
        released.wait_for(std::chrono::seconds(10));
        return std::unexpected(std::string("the download stopped (connection reset)"));
    };
    auto services = w.services();
    services.repaint = [] {}; // the worker may still call it after this test's world is gone
    UpdateUi ui(services, Prefs{true, 0});
    ui.start_download(release());
    // Polls up to 1000 times with 5 ms between, about five seconds, which is less than the
    // worker's own wait. The last done() looks at the state left by the final poll.
    auto poll_until = [&](auto done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            ui.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // The worker is still held back here, so seeing 1 MiB done shows that progress doesn't wait
    // for the result.
    EXPECT_TRUE(poll_until([&] {
        auto* d = std::get_if<state::Downloading>(&ui.state);
        return d && d->done == mib;
    }));
    release_worker.set_value();
    EXPECT_TRUE(poll_until([&] { return is<state::Error>(ui); }));
    EXPECT_EQ(error_text(ui), "the download stopped (connection reset)");
    EXPECT_FALSE(ui.awaiting_worker());
}

// The banner starts a download with the manifest its Available state holds; the new state
// replaces that one, so the installer entry must be taken before the state changes.
TEST(UpdateDownloads, StartedWithTheManifestOfTheCurrentState) {
    World w;
    Manifest shown = release();
    // The address, digest and size all differ from what release() gives, so an entry taken from
    // anywhere but the shown manifest would be noticed.
    shown.files["linux-x64"] = UpdateFile{"https://updates.example/vantrelsuites-0.3.0-setup.bin",
                                          std::string(64, 'c'), 123456789};
    UpdateUi ui(w.services(), Prefs{false, 0});
    ui.state = state::Available{shown};
    ui.start_download(std::get<state::Available>(ui.state).manifest);
    ASSERT_TRUE(is<state::Downloading>(ui));
    EXPECT_EQ(std::get<state::Downloading>(ui.state).manifest, shown);
    EXPECT_EQ(std::get<state::Downloading>(ui.state).total, 123456789u);
    w.run_workers();
    ASSERT_EQ(w.download_files.size(), 1u);
    EXPECT_EQ(w.download_files[0].url, "https://updates.example/vantrelsuites-0.3.0-setup.bin");
    EXPECT_EQ(w.download_files[0].sha256, std::string(64, 'c'));
    EXPECT_EQ(w.download_files[0].size, 123456789u);
}

TEST(UpdateDownloads, StartGuards) {
    World w;
    UpdateUi ui(w.services(), Prefs{});
    ui.start_download(release("0.3.0", "windows-x64"));
    EXPECT_EQ(error_text(ui), "This release has no installer for this computer yet.");
    // Changed after the UpdateUi was built: the folder is asked for when a download starts. Both
    // refusals come before any worker is spawned, as the empty queue shows.
    w.folder = std::nullopt;
    ui.start_download(release());
    EXPECT_EQ(error_text(ui), "No folder to download the update into.");
    EXPECT_TRUE(w.tasks.empty());
}

// A worker that never reports, or one that cannot be started, must not block later checks.
TEST(UpdateRecovery, LostOrUnstartedWorkersNeverBlockLaterChecks) {
    struct Case { const char* name; bool manual; bool downloading; bool threads; std::string expected; };
    // Only the automatic check fails silently. Each other case names what went wrong, with one
    // text for a worker that vanished and another for one that never started.
    const Case cases[] = {
        {"lost automatic check", false, false, true, "Idle"},
        {"lost manual check", true, false, true, "Error: the update check stopped without a result"},
        {"lost download", true, true, true, "Error: the download stopped without a result"},
        {"no thread for an automatic check", false, false, false, "Idle"},
        {"no thread for a manual check", true, false, false, "Error: couldn't start the update check"},
        {"no thread for a download", true, true, false, "Error: couldn't start the download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.threads_available = c.threads;
        UpdateUi ui(w.services(), Prefs{true, 0});
        if (c.downloading) ui.start_download(release());
        else ui.start_check(c.manual);
        w.tasks.clear(); // the worker ends without a word
        ui.poll();
        const std::string got = is<state::Idle>(ui) ? "Idle" : "Error: " + error_text(ui);
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(ui.awaiting_worker());
        // Threads come back so that only the recovery is tested. The check is manual because the
        // first one may have stamped the current time, and an automatic check would then not be
        // due.
        w.threads_available = true;
        ui.start_check(true);
        EXPECT_TRUE(is<state::Checking>(ui));
        EXPECT_EQ(w.tasks.size(), 1u);
    }
}

// The counterpart of the lost workers: no message yet, but the worker still exists in `tasks`.
// poll has to tell this from a worker that is gone, or it would report an error for a slow check.
TEST(UpdateRecovery, NothingWaitingKeepsTheWorkerAwaited) {
    World w;
    UpdateUi ui(w.services(), Prefs{true, 0});
    ui.start_check(true);
    ui.poll(); // the worker has not run yet: still checking
    EXPECT_TRUE(is<state::Checking>(ui));
    EXPECT_TRUE(ui.awaiting_worker());
    w.run_workers();
    ui.poll();
    EXPECT_FALSE(is<state::Checking>(ui));
}

} // namespace
