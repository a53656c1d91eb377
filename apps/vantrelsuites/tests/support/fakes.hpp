#pragma once
// Fake update and home services: nothing leaves the test.
#include "home_app.hpp"

#include <map>
#include <memory>

namespace vantrel::home::testing {

struct StartedProgram {
    std::filesystem::path program;
    std::vector<std::string> args;
    bool operator==(const StartedProgram&) const = default;
};

// What the fakes saw, shared with the services handed to the app.
struct World {
    std::map<Module, std::filesystem::path> installed;
    std::vector<StartedProgram> started;
    std::optional<std::string> start_error;
    std::expected<std::optional<std::filesystem::path>, std::string> dialog = std::optional<std::filesystem::path>{};
    std::vector<std::string> running;
    std::vector<std::filesystem::path> installs;
    std::optional<std::string> install_error;
    int default_apps_opened = 0;
    int saves = 0;
    int checks_spawned = 0;
    std::vector<update::Prefs> saved;
};

HomeServices fake_home_services(const std::shared_ptr<World>& world);
// Workers are never started (spawn fails), so states stay as the test sets them.
update::UpdateServices fake_update_services(const std::shared_ptr<World>& world);

// A release that offers an update to this build.
update::Manifest newer_release(std::string notes = "Faster start.");

} // namespace vantrel::home::testing
