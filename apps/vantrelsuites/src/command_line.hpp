#pragma once
// The home program's command line: the silent update check, the console updater, or the window.
#include "vantrel/update/prefs.hpp"
#include "vantrel/update_client/envelope.hpp"

#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::home {

enum class Road { SilentCheck, ConsoleUpdate, Window };

// "--check-updates" anywhere wins over "--update" anywhere; whole arguments, case-sensitive.
Road choose_road(std::span<const std::string> argv);

// What the two update roads use of the world; the program takes default_console_services.
struct ConsoleServices {
    std::function<std::expected<update::Manifest, std::string>()> fetch;
    std::function<std::expected<std::filesystem::path, std::string>(const update::UpdateFile&, const std::filesystem::path&)>
        download;
    std::function<std::vector<std::string>()> running_programs;
    std::function<std::optional<std::filesystem::path>()> settings_folder;
    std::function<std::expected<void, std::string>(const update::Manifest&, const std::filesystem::path&, bool)> install;
    std::function<update::Prefs()> load_prefs;
    std::function<void(const update::Prefs&)> save_prefs;
    std::function<std::uint64_t()> now; // seconds since 1970, 0 before
    // Opens the home window and waits until it closes; an error when it cannot open.
    std::function<std::expected<void, std::string>()> run_window;
    std::string current_version;
    std::string platform_key;
};

ConsoleServices default_console_services(std::span<const std::string> argv);

// Where the console updater writes; lines end in a line feed.
struct ConsoleOutput {
    std::function<void(const std::string&)> out;
    std::function<void(const std::string&)> err;
};
ConsoleOutput standard_output();

// "--update": 0 up to date or handed over, 1 failed, 2 suite programs still running.
int console_update(const ConsoleServices& services, const ConsoleOutput& output);
// "--check-updates": 0, or 1 when a found update could not open the window. Prints nothing.
int silent_check(const ConsoleServices& services);

// The program's main.
int home_main(std::span<const std::string> argv);

} // namespace vantrel::home
