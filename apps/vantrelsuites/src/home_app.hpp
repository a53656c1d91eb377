#pragma once
// The home window's state apart from its drawing: the page shown, the footer's status line, the
// update feature, and opening documents and module programs.
#include "vantrel/brand.hpp"
#include "vantrel/update/update_state.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel::home {

// The home program's own version, also the one releases are compared with.
inline constexpr std::string_view home_version = "0.2.2";

enum class HomePage { Home, Updates };

struct HomeStatus {
    std::string text;
    bool is_error = false;
    bool operator==(const HomeStatus&) const = default;
};

// What the home window uses of the world; the program takes default_home_services, tests put
// fakes in.
struct HomeServices {
    // Where a module's program is, none when it is not installed.
    std::function<std::optional<std::filesystem::path>(Module)> find_module;
    // Starts a program with an argument vector and does not wait for it.
    std::function<std::expected<pid_t, std::string>(const std::filesystem::path&, const std::vector<std::string>&)> start;
    // The modal open dialog: the chosen file, none when cancelled, an error when no dialog can be shown.
    std::function<std::expected<std::optional<std::filesystem::path>, std::string>()> choose_file;
    // Display names of the suite programs running besides this one.
    std::function<std::vector<std::string>()> running_programs;
    // Hands a downloaded installer over; the program then closes.
    std::function<std::expected<void, std::string>(const update::Manifest&, const std::filesystem::path&, bool)> install;
    // Opens the desktop's settings for default applications; an error text when there is no way to.
    std::function<std::expected<void, std::string>()> open_default_apps;
};

HomeServices default_home_services();

struct HomeApp {
    HomeApp(update::UpdateUi update, HomeServices services) : update(std::move(update)), services(std::move(services)) {}

    update::UpdateUi update;
    std::optional<HomeStatus> status;
    HomePage page = HomePage::Home;
    HomeServices services;

    // Starts the module that opens the path, or says that none does.
    void open_document(const std::filesystem::path& path);
    // Starts a module's program, with a document or without.
    void launch_module(Module module, const std::optional<std::filesystem::path>& document = std::nullopt);
    // The open dialog; a chosen file is opened.
    void open_file_dialog();
    // The default-apps settings; the status says so only when they cannot be opened.
    void open_default_apps_settings();

    // Every frame: the update worker's messages, then an automatic check when one is due.
    void logic();
    // Opens every dropped file that has a path, in drop order.
    void open_dropped(const std::vector<std::filesystem::path>& files);

    // The footer's text and colour kind.
    HomeStatus footer_status() const;

    // "Restart and update": either the programs to close first are noted, or the installer is
    // handed over. True when the window should close now.
    bool restart_and_update();
};

// The names the user is asked to close before an update, this program's own name left out.
std::vector<std::string> programs_to_close(std::vector<std::string> running, const std::string& own_name);

// "{product} 0.2.2 · {company}".
std::string version_label();

} // namespace vantrel::home
