#pragma once
// The home window's update state: checks and downloads run on short-lived worker threads that
// report over a channel, drained once a frame on the UI thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vantrel/channel.hpp"
#include "vantrel/update/prefs.hpp"
#include "vantrel/update_client/download.hpp"
#include "vantrel/update_client/envelope.hpp"

namespace vantrel::update {

namespace state {
struct Idle {};
struct Checking {};
struct UpToDate {};
struct Available {
    Manifest manifest;
};
struct Downloading {
    Manifest manifest;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
struct Ready {
    Manifest manifest;
    std::filesystem::path installer;
};
struct Error {
    std::string text;
};
} // namespace state

using UpdateState = std::variant<state::Idle, state::Checking, state::UpToDate, state::Available, state::Downloading,
                                 state::Ready, state::Error>;

namespace msg {
struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
struct Checked {
    std::expected<Manifest, std::string> result;
    bool manual = false;
};
struct Downloaded {
    std::expected<std::filesystem::path, std::string> result;
};
} // namespace msg

using UpdateMsg = std::variant<msg::Progress, msg::Checked, msg::Downloaded>;

// What the state machine uses of the world; the programs take default_update_services, tests
// put fakes in.
struct UpdateServices {
    // Fetches and verifies the release description; runs on the worker.
    std::function<std::expected<Manifest, std::string>()> fetch;
    // Downloads and checks the installer; runs on the worker.
    std::function<std::expected<std::filesystem::path, std::string>(const UpdateFile&, const std::filesystem::path&,
                                                                    const ProgressFn&)>
        download;
    std::function<std::optional<std::filesystem::path>()> settings_folder;
    // Seconds since 1970; none while the clock is before 1970.
    std::function<std::optional<std::uint64_t>()> now;
    std::function<void(const Prefs&)> save_prefs;
    // Asks the window to draw again; safe from any thread.
    std::function<void()> repaint;
    // Starts a worker; false when no thread could be made.
    std::function<bool(std::function<void()>)> spawn;
    std::string current_version;
    std::string platform_key;
};

// The brand's service, the built-in trust, the settings folder and the system clock.
UpdateServices default_update_services(std::function<void()> repaint);

// The update part of the home window's state (`HomeApp::update`): it draws nothing despite its
// name, which says whose state it is; the banner and the settings section draw it.
class UpdateUi {
public:
    UpdateUi(UpdateServices services, Prefs prefs);

    // Drains the worker's channel without waiting and applies its messages.
    void poll();
    // Starts a check: automatic ones only when due; none while a worker's results are awaited.
    void start_check(bool manual);
    // Starts downloading the release's installer for this computer.
    void start_download(const Manifest& manifest);

    bool awaiting_worker() const { return receiver_.has_value(); }
    const UpdateServices& services() const { return services_; }

    std::vector<std::string> others;
    UpdateState state = state::Idle{};
    Prefs prefs;
    bool show_notes = false;

private:
    bool apply(UpdateMsg message, bool& final_applied);
    void worker_vanished();

    UpdateServices services_;
    std::optional<Receiver<UpdateMsg>> receiver_;
    bool manual_ = false;
};

// The worker bodies: each sends its one final message and asks for a repaint.
void check_worker(const Sender<UpdateMsg>& sender, const UpdateServices& services, bool manual);
void download_worker(const Sender<UpdateMsg>& sender, const UpdateServices& services, const UpdateFile& file,
                     const std::filesystem::path& folder);

} // namespace vantrel::update
