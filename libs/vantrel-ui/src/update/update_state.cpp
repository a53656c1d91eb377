/*
 * Runs update checks and downloads on workers and turns their messages into the state that the
 * window shows. start_check and start_download each open a channel, keep the receiving end and
 * give the sending end to a worker; poll drains the messages and moves the state on. A held
 * receiver means that work is under way. Workers touch neither the state nor the preferences: they
 * get copies, report through the channel and then ask for a repaint.
 */
#include "vantrel/update/update_state.hpp"

#include <thread>

#include "vantrel/update/config.hpp"
#include "vantrel/update/trigger.hpp"
#include "vantrel/update_client/versions.hpp"
#include "vantrel/settings.hpp"

namespace vantrel::update {
namespace {

// Joins several lambdas into one callable with an overload for each, so that std::visit picks the
// one that fits the message type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without class template argument deduction for aggregates (clang 16).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr const char* no_installer_text = "This release has no installer for this computer yet.";
constexpr const char* no_folder_text = "No folder to download the update into.";

} // namespace

// Sends one Checked message whether fetch gives a manifest, gives an error or throws a
// std::exception, since poll counts a check as finished only after that message.
void check_worker(const Sender<UpdateMsg>& sender, const UpdateServices& services, bool manual) {
    std::expected<Manifest, std::string> result = std::unexpected(std::string("the update check failed"));
    try {
        result = services.fetch();
    } catch (const std::exception& e) {
        result = std::unexpected(std::string("the update check failed (") + e.what() + ")");
    }
    sender.send(msg::Checked{std::move(result), manual});
    if (services.repaint) services.repaint();
}

void download_worker(const Sender<UpdateMsg>& sender, const UpdateServices& services, const UpdateFile& file,
                     const std::filesystem::path& folder) {
    // Lives across the callbacks of one download, so that progress_due can hold back reports, and
    // the repaints with them.
    std::uint64_t last_sent = 0;
    auto progress = [&](std::uint64_t done, std::uint64_t total) {
        if (!progress_due(done, total, last_sent)) return;
        sender.send(msg::Progress{done, total});
        if (services.repaint) services.repaint();
    };
    std::expected<std::filesystem::path, std::string> result = std::unexpected(std::string("the download failed"));
    try {
        result = services.download(file, folder, progress);
    } catch (const std::exception& e) {
        result = std::unexpected(std::string("the download failed (") + e.what() + ")");
    }
    sender.send(msg::Downloaded{std::move(result)});
    if (services.repaint) services.repaint();
}

UpdateUi::UpdateUi(UpdateServices services, Prefs prefs_in) : prefs(prefs_in), services_(std::move(services)) {}

// Refuses while a receiver is held, so a check can't overlap another check or a download. An
// automatic check also needs auto_update on, a readable clock and an elapsed interval; a manual
// one skips all three.
void UpdateUi::start_check(bool manual) {
    if (receiver_) return;
    if (!manual && !prefs.auto_update) return;
    const auto now = services_.now();
    if (!manual) {
        if (!now) return;
        if (!check_due(*now, prefs.last_check)) return;
    }
    // Stamped and saved before the worker starts, so a check that fails counts towards the
    // interval too. A manual check without a clock stores 0.
    prefs.last_check = now.value_or(0);
    if (services_.save_prefs) services_.save_prefs(prefs);
    state = state::Checking{};
    auto [sender, receiver] = channel<UpdateMsg>();
    receiver_ = std::move(receiver);
    manual_ = manual;
    // Capturing this reference by value copies the whole object, so the worker doesn't depend on
    // this UpdateUi staying alive.
    const UpdateServices& services = services_;
    // With no worker nothing would ever arrive, so the receiver is dropped and a new check can
    // start. Only a check asked for by hand shows the error.
    if (!services_.spawn([sender, services, manual] { check_worker(sender, services, manual); })) {
        receiver_.reset();
        state = manual ? UpdateState(state::Error{"couldn't start the update check"}) : UpdateState(state::Idle{});
    }
}

void UpdateUi::start_download(const Manifest& manifest) {
    auto entry = manifest.files.find(services_.platform_key);
    if (entry == manifest.files.end()) {
        state = state::Error{no_installer_text};
        return;
    }
    auto folder = services_.settings_folder();
    if (!folder) {
        state = state::Error{no_folder_text};
        return;
    }
    // The manifest may live in the state replaced below (the banner hands back the Available
    // state's own copy): take everything needed from it before the state changes.
    const UpdateFile file = entry->second;
    const auto target = *folder / "updates";
    // The manifest is copied before the assignment destroys the old state. The total is the
    // manifest's size until the first Progress message brings its own.
    state = state::Downloading{Manifest(manifest), 0, file.size};
    auto [sender, receiver] = channel<UpdateMsg>();
    receiver_ = std::move(receiver);
    const UpdateServices& services = services_;
    if (!services_.spawn([sender, services, file, target] { download_worker(sender, services, file, target); })) {
        receiver_.reset();
        state = state::Error{"couldn't start the download"};
    }
}

// A worker that ended without its final message (it cannot normally happen) must not leave
// the window waiting for ever: the state leaves Checking or Downloading and checks may start again.
void UpdateUi::worker_vanished() {
    receiver_.reset();
    if (std::holds_alternative<state::Checking>(state))
        state = manual_ ? UpdateState(state::Error{"the update check stopped without a result"})
                        : UpdateState(state::Idle{});
    else if (std::holds_alternative<state::Downloading>(state))
        state = state::Error{"the download stopped without a result"};
}

// Applies one message; false when draining must stop at once (a download was started).
bool UpdateUi::apply(UpdateMsg message, bool& final_applied) {
    return std::visit(
        Overloaded{
            [&](msg::Progress& p) {
                if (auto* d = std::get_if<state::Downloading>(&state)) {
                    d->done = p.done;
                    d->total = p.total;
                }
                return true;
            },
            [&](msg::Checked& c) {
                final_applied = true;
                if (!c.result) {
                    // A failed automatic check goes back to Idle without a word; only a manual one
                    // shows its error.
                    state = c.manual ? UpdateState(state::Error{c.result.error()}) : UpdateState(state::Idle{});
                    return true;
                }
                if (!offers_update(*c.result, services_.current_version, services_.platform_key)) {
                    state = state::UpToDate{};
                    return true;
                }
                state = state::Available{*c.result};
                // A manual check goes on to the download even with auto_update off. If it was
                // switched off while an automatic check ran, the state stays at Available.
                if (prefs.auto_update || c.manual) {
                    // The check's receiver goes first because start_download puts its own in
                    // place. Returning false then keeps poll from draining on: final_applied is
                    // already set, so an empty queue would make it drop the new receiver and lose
                    // the download.
                    receiver_.reset();
                    start_download(*c.result);
                    return false;
                }
                return true;
            },
            [&](msg::Downloaded& d) {
                final_applied = true;
                auto* downloading = std::get_if<state::Downloading>(&state);
                if (!downloading) return true; // a late result changes nothing
                // The Ready value takes the manifest out of the old state before the assignment
                // replaces that state.
                if (d.result) state = state::Ready{std::move(downloading->manifest), *d.result};
                else state = state::Error{d.result.error()};
                return true;
            },
        },
        message);
}

// Drains all that has arrived, so several Progress messages collapse into the newest counts within
// one call.
void UpdateUi::poll() {
    if (!receiver_) return;
    bool final_applied = false;
    for (;;) {
        RecvStatus status = RecvStatus::Empty;
        auto message = receiver_->try_recv(&status);
        if (!message) {
            // Tested before Closed, because a worker that has finished normally closes the channel
            // as well.
            if (final_applied) receiver_.reset();
            else if (status == RecvStatus::Closed) worker_vanished();
            return;
        }
        if (!apply(std::move(*message), final_applied)) return;
    }
}

UpdateServices default_update_services(std::function<void()> repaint) {
    UpdateServices s;
    s.fetch = []() -> std::expected<Manifest, std::string> {
        UpdateClient client(update_config());
        auto manifest = fetch_manifest(client);
        if (!manifest) return std::unexpected(client_error_text(manifest.error()));
        return std::move(*manifest);
    };
    s.download = [](const UpdateFile& file, const std::filesystem::path& folder, const ProgressFn& progress) {
        UpdateClient client(update_config());
        return download_update(client, file, folder, progress);
    };
    s.settings_folder = [] { return config_dir(); };
    // Gives nothing for a clock set before 1970, where unix_now gives 0; start_check then leaves
    // out the automatic check.
    s.now = []() -> std::optional<std::uint64_t> {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        if (since.count() < 0) return std::nullopt;
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    };
    s.save_prefs = [](const Prefs& prefs) { update::save_prefs(prefs); };
    s.repaint = std::move(repaint);
    s.spawn = [](std::function<void()> work) {
        // std::thread throws std::system_error when no thread can be started, and the false result
        // leads the callers to their error states.
        try {
            std::thread(std::move(work)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    s.current_version = std::string(program_version);
    s.platform_key = std::string(platform_key);
    return s;
}

} // namespace vantrel::update
