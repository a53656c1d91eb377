/*
 * Chooses between the silent check, the console updater and the window, and turns the outcome into
 * the program's exit code. The two update roads reach the network, the disk, the clock and the
 * window only through the functions in ConsoleServices, so they can run with others in their
 * place. home_main fills in the real ones, and only for those two roads.
 */
#include "command_line.hpp"

#include "program.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/settings.hpp"
#include "vantrel/update/config.hpp"
#include "vantrel/update/install.hpp"
#include "vantrel/update/update_state.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace vantrel::home {

Road choose_road(std::span<const std::string> argv) {
    const auto has = [&](std::string_view flag) {
        // The first argument is the program's own path and is skipped; an empty list is handled
        // apart because begin() + 1 would lie past its end.
        return std::any_of(argv.begin() + (argv.empty() ? 0 : 1), argv.end(), [&](const std::string& a) { return a == flag; });
    };
    if (has("--check-updates")) return Road::SilentCheck;
    if (has("--update")) return Road::ConsoleUpdate;
    return Road::Window;
}

ConsoleServices default_console_services(std::span<const std::string> argv) {
    auto window = update::default_update_services({});
    ConsoleServices s;
    s.fetch = window.fetch;
    // Holds its own copy of the download function, since window is gone when this function
    // returns. The console shows no progress, so the callback does nothing.
    s.download = [download = window.download](const update::UpdateFile& file, const std::filesystem::path& folder) {
        return download(file, folder, [](std::uint64_t, std::uint64_t) {});
    };
    s.running_programs = [] { return update::running_suite_programs(); };
    s.settings_folder = [] { return config_dir(); };
    s.install = [](const update::Manifest& m, const std::filesystem::path& p, bool relaunch) {
        return update::install_update(m, p, relaunch);
    };
    s.load_prefs = [] { return update::load_prefs(); };
    s.save_prefs = [](const update::Prefs& p) { update::save_prefs(p); };
    s.now = [] {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // A clock set before 1970 would turn into a huge unsigned number, so it gives 0.
        return since.count() < 0 ? std::uint64_t{0}
                                 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    };
    // The window opened by a found update opens no documents: other arguments are ignored here.
    std::vector<std::string> own_path(argv.begin(), argv.begin() + (argv.empty() ? 0 : 1));
    s.run_window = [own_path] { return run_home_program(own_path); };
    s.current_version = std::string(update::program_version);
    s.platform_key = std::string(update::platform_key);
    return s;
}

ConsoleOutput standard_output() {
    return {[](const std::string& line) {
                fmt::print(stdout, "{}\n", line);
                // Output to a pipe or file is buffered, so without this a line could stay unseen
                // until the download is over.
                std::fflush(stdout);
            },
            [](const std::string& line) {
                fmt::print(stderr, "{}\n", line);
                std::fflush(stderr);
            }};
}

int console_update(const ConsoleServices& services, const ConsoleOutput& output) {
    const std::string& name = brand().product.name;
    auto manifest = services.fetch();
    if (!manifest) {
        output.err(fmt::format("Couldn't check for updates: {}", manifest.error()));
        return 1;
    }
    auto file = update::offered_file(*manifest, services.current_version, services.platform_key);
    if (!file) {
        output.out(fmt::format("{} {} is up to date.", name, services.current_version));
        return 0;
    }
    // Asked before the download, so a user who has to close programs first hasn't waited for it in
    // vain.
    const auto running = services.running_programs();
    if (!running.empty()) {
        std::string names;
        for (const auto& n : running) names += (names.empty() ? "" : ", ") + n;
        output.err(fmt::format("Close {} first, then run this again.", names));
        return 2;
    }
    const auto folder = services.settings_folder();
    if (!folder) {
        output.err("No folder to download the update into.");
        return 1;
    }
    // Whole-number division rounds down: 5.5 MB is shown as 5, and less than one as 0.
    output.out(fmt::format("Downloading {} {} ({} MB)…", name, manifest->version, file->size / 1048576));
    auto installer = services.download(*file, *folder / "updates");
    if (!installer) {
        output.err(fmt::format("The update didn't install: {}", installer.error()));
        return 1;
    }
    // The last argument is relaunch: the console road doesn't ask for the program to be opened
    // afterwards. Success means the installer has been handed over, not that it has finished.
    if (auto handed = services.install(*manifest, *installer, false); !handed) {
        output.err(fmt::format("The update didn't install: {}", handed.error()));
        return 1;
    }
    output.out(fmt::format("Installing {} {} in the background.", name, manifest->version));
    return 0;
}

int silent_check(const ConsoleServices& services) {
    auto prefs = services.load_prefs();
    // Saved before the fetch, so a check that fails still counts as made.
    prefs.last_check = services.now();
    services.save_prefs(prefs);
    auto manifest = services.fetch();
    if (!manifest) return 0;
    if (!update::offers_update(*manifest, services.current_version, services.platform_key)) return 0;
    // The window's own automatic check is then due at once.
    prefs.last_check = 0;
    // Has to be on disk before run_window, which is given no preferences and so can't learn of the
    // reset from here.
    services.save_prefs(prefs);
    return services.run_window() ? 0 : 1;
}

int home_main(std::span<const std::string> argv) {
    switch (choose_road(argv)) {
    case Road::SilentCheck: return silent_check(default_console_services(argv));
    case Road::ConsoleUpdate: return console_update(default_console_services(argv), standard_output());
    case Road::Window: break;
    }
    if (auto ran = run_home_program(argv); !ran) {
        standard_output().err(ran.error());
        return 1;
    }
    return 0;
}

} // namespace vantrel::home
