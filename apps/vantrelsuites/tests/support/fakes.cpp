/*
 * Builds service tables whose functions answer from, and record into, one World shared with the
 * test. Each function that needs the World holds its own shared_ptr, so the World outlives the
 * test's handle if the app still keeps the services, and a change the test makes later is seen at
 * the next call.
 */
#include "support/fakes.hpp"

#include "vantrel/update/config.hpp"

namespace vantrel::home::testing {

HomeServices fake_home_services(const std::shared_ptr<World>& world) {
    HomeServices s;
    s.find_module = [world](Module m) -> std::optional<std::filesystem::path> {
        // Uses find because operator[] would add an empty entry for the module asked about.
        if (auto it = world->installed.find(m); it != world->installed.end()) return it->second;
        return std::nullopt;
    };
    s.start = [world](const std::filesystem::path& p, const std::vector<std::string>& args) -> std::expected<pid_t, std::string> {
        // The error is checked first, so a failed start leaves nothing in started.
        if (world->start_error) return std::unexpected(*world->start_error);
        world->started.push_back({p, args});
        // No process stands behind this number, so it must not be signalled or waited for.
        return 4242;
    };
    s.choose_file = [world] { return world->dialog; };
    s.running_programs = [world] { return world->running; };
    s.install = [world](const update::Manifest&, const std::filesystem::path& p, bool) -> std::expected<void, std::string> {
        if (world->install_error) return std::unexpected(*world->install_error);
        world->installs.push_back(p);
        return {};
    };
    s.open_default_apps = [world]() -> std::expected<void, std::string> {
        ++world->default_apps_opened;
        return {};
    };
    return s;
}

update::UpdateServices fake_update_services(const std::shared_ptr<World>& world) {
    update::UpdateServices s;
    s.fetch = [] { return std::expected<update::Manifest, std::string>(std::unexpected(std::string("offline"))); };
    s.download = [](const update::UpdateFile&, const std::filesystem::path&, const update::ProgressFn&) {
        return std::expected<std::filesystem::path, std::string>(std::unexpected(std::string("offline")));
    };
    s.settings_folder = [] { return std::optional<std::filesystem::path>(); };
    // A fixed clock keeps anything that depends on the time the same in each run.
    s.now = [] { return std::optional<std::uint64_t>(1'800'000'000); };
    s.save_prefs = [world](const update::Prefs& p) {
        ++world->saves;
        world->saved.push_back(p);
    };
    s.repaint = [] {};
    // The work is dropped and only counted; false reports that no worker started.
    s.spawn = [world](std::function<void()>) {
        ++world->checks_spawned;
        return false;
    };
    s.current_version = std::string(update::program_version);
    s.platform_key = std::string(update::platform_key);
    return s;
}

update::Manifest newer_release(std::string notes) {
    update::Manifest m;
    m.product = "vantrelsuites";
    m.version = "0.3.0";
    m.published = "2026-12-01";
    m.notes = std::move(notes);
    // Filed under this build's own platform key, so the release has a file for whichever platform
    // runs the tests.
    m.files[std::string(update::platform_key)] = update::UpdateFile{"https://example.invalid/i", std::string(64, 'a'), 123'456'789};
    return m;
}

} // namespace vantrel::home::testing
