#pragma once
// The mail program's start-up trigger of the silent update check, at most once every six hours.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::update {

inline constexpr std::uint64_t check_interval = 21600;

// True when a check is due: more than 21,599 seconds since `last` (none when `last` lies ahead).
bool check_due(std::uint64_t now, std::uint64_t last);

// Seconds since 1970 by the system clock; 0 before 1970.
std::uint64_t unix_now();

struct TriggerEnv {
    std::optional<std::filesystem::path> settings_folder;
    std::uint64_t now = 0;
    std::function<std::optional<std::filesystem::path>()> find_home;
    std::function<void(const std::filesystem::path&)> start_home;
};

enum class TriggerOutcome { NoFolder, Off, NotDue, NoHomeProgram, Started };

// Stamps update.json (keeping every other key) and starts the home program when a check is due.
TriggerOutcome run_update_trigger(const TriggerEnv& env);

// Starts the home program with "--check-updates", output to the null device, not waited for.
void start_silent_check(const std::filesystem::path& home);

// The trigger with the settings folder, the system clock and the home program's locator.
void update_trigger();

} // namespace vantrel::update
