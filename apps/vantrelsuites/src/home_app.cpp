/*
 * Carries out what the home window's controls ask for: opening documents, starting module
 * programs, showing the file dialog and handing over an update. The dialog and dropped files both
 * end in open_document, which picks the module and leaves the start to launch_module. Outside
 * effects go through the functions in HomeServices, and their outcome lands in the status that the
 * footer shows; restart_and_update reports through the update state instead.
 */
#include "home_app.hpp"
#include "vantrel/utf8.hpp"

#include "file_dialog.hpp"
#include "modules.hpp"

#include "vantrel/process.hpp"
#include "vantrel/update/install.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::home {

HomeServices default_home_services() {
    HomeServices s;
    s.find_module = [](Module m) { return find_module_exe(m); };
    s.start = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
        auto started = start_detached(program, args);
        // The status line names the module already; of the failure it shows the system's text.
        const std::string prefix = program.string() + ": ";
        // Cuts only an exact match of the path and ": ", so "/opt/a: Permission denied" becomes
        // "Permission denied" and other texts pass unchanged.
        if (!started && started.error().starts_with(prefix)) {
            return std::expected<pid_t, std::string>(std::unexpect, started.error().substr(prefix.size()));
        }
        return started;
    };
    s.choose_file = [] { return choose_file_with_zenity(); };
    s.running_programs = [] { return update::running_suite_programs(); };
    s.install = [](const update::Manifest& manifest, const std::filesystem::path& installer, bool relaunch) {
        return update::install_update(manifest, installer, relaunch);
    };
    s.open_default_apps = []() -> std::expected<void, std::string> {
        // Desktops keep the choice of default programs in their own settings; there is no common
        // page to open, so the user is told where to look.
        return std::unexpected(fmt::format(
            "To open office documents with {} by default, choose it in your desktop's default applications settings.",
            brand().product.name));
    };
    return s;
}

void HomeApp::open_document(const std::filesystem::path& path) {
    if (const auto module = module_for_path(path)) {
        launch_module(*module, path);
    } else {
        status = HomeStatus{fmt::format("{} can't open this kind of file.", brand().product.name), true};
    }
}

void HomeApp::launch_module(Module module, const std::optional<std::filesystem::path>& document) {
    const std::string& name = module_display_name(brand().modules, module);
    const auto exe = services.find_module(module);
    if (!exe) {
        status = HomeStatus{fmt::format("{} isn't installed in this build.", name), true};
        return;
    }
    std::vector<std::string> args;
    if (document) args.push_back(document->string());
    if (auto started = services.start(*exe, args); !started) {
        status = HomeStatus{fmt::format("Couldn't start {}: {}", name, started.error()), true};
        return;
    }
    if (document) {
        // This method takes paths that never went through module_for_path and its UTF-8 check, so
        // the name is repaired before it is shown as text.
        status = HomeStatus{fmt::format("Opening {} in {}", utf8::repair(document->filename().native()), name), false};
    } else {
        status = HomeStatus{fmt::format("Starting {}", name), false};
    }
}

void HomeApp::open_file_dialog() {
    auto chosen = services.choose_file();
    if (!chosen) {
        status = HomeStatus{fmt::format("Couldn't open a file: {}", chosen.error()), true};
        return;
    }
    // The outer value tells failure from success, the inner one a choice from a cancel. A cancel
    // leaves the earlier status standing.
    if (*chosen) open_document(**chosen);
}

void HomeApp::open_default_apps_settings() {
    // The text is guidance rather than a failure, so it is not marked as an error.
    if (auto opened = services.open_default_apps(); !opened) status = HomeStatus{opened.error(), false};
}

void HomeApp::logic() {
    // The worker's messages come first, so the check below starts from the current state. It is
    // called on every frame while the preference is on, which leaves it to start_check to decide
    // whether a check is due.
    update.poll();
    if (update.prefs.auto_update) update.start_check(false);
}

void HomeApp::open_dropped(const std::vector<std::filesystem::path>& files) {
    // Each file sets the status anew, so after several the footer tells of the last one.
    for (const auto& file : files) {
        if (!file.empty()) open_document(file);
    }
}

HomeStatus HomeApp::footer_status() const {
    return status.value_or(HomeStatus{"Your documents stay on this computer.", false});
}

bool HomeApp::restart_and_update() {
    const auto* ready = std::get_if<update::state::Ready>(&update.state);
    if (!ready) return false;
    // Asked afresh at each attempt, so programs closed since the last click drop off the list. The
    // installer is handed over only once the list is empty.
    update.others = programs_to_close(services.running_programs(), brand().product.name);
    if (!update.others.empty()) return false;
    if (auto handed = services.install(ready->manifest, ready->installer, true); !handed) {
        update.state = update::state::Error{handed.error()};
        return false;
    }
    return true;
}

std::vector<std::string> programs_to_close(std::vector<std::string> running, const std::string& own_name) {
    std::erase(running, own_name);
    return running;
}

std::string version_label() {
    return fmt::format("{} {} · {}", brand().product.name, home_version, brand().product.company);
}

} // namespace vantrel::home
