/*
 * Decides whether a silent update check is due and, if so, starts the home program to do it.
 * run_update_trigger reads the settings file, stops at an off switch or a recent stamp, writes the
 * new stamp and only then looks for the program. Folder, clock and process start come in through
 * TriggerEnv, which update_trigger fills with the real ones.
 */
#include "vantrel/update/trigger.hpp"

#include <chrono>

#include "vantrel/atomic_file.hpp"
#include "vantrel/folders.hpp"
#include "vantrel/process.hpp"
#include "vantrel/settings.hpp"
#include "vantrel/update/prefs.hpp"
#include "vantrel/update_client/strict_json.hpp"

namespace vantrel::update {

bool check_due(std::uint64_t now, std::uint64_t last) {
    // A stamp from the future counts as no time elapsed: with now 100 and last 160, the unsigned
    // subtraction would wrap to a huge number and make the check due.
    const std::uint64_t elapsed = last > now ? 0 : now - last;
    return elapsed > check_interval - 1;
}

std::uint64_t unix_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

TriggerOutcome run_update_trigger(const TriggerEnv& env) {
    if (!env.settings_folder) return TriggerOutcome::NoFolder;
    const auto path = *env.settings_folder / prefs_file_name;
    // Stays empty when the file is missing or isn't an object, which then reads as switched on and
    // not yet checked.
    nlohmann::json object = nlohmann::json::object();
    const auto bytes = read_small_file(path);
    bool carried_over = true; // the rewrite below keeps everything the file held
    if (bytes) {
        auto parsed = parse_settings_json(*bytes);
        if (parsed && parsed->is_object()) {
            object = std::move(*parsed);
        } else {
            carried_over = false;
            // The home program also reads the short array form; its "off" is the user's too.
            if (parsed && parsed->is_array() && !parse_prefs(*bytes).auto_update) return TriggerOutcome::Off;
        }
    } else if (unreadable_file(path)) {
        carried_over = false;
    }
    // Only a boolean false switches the check off; a missing or mistyped value lets it go on.
    if (auto it = object.find("auto"); it != object.end() && it->is_boolean() && !it->get<bool>())
        return TriggerOutcome::Off;
    std::uint64_t last = 0;
    if (auto it = object.find("last_check"); it != object.end() && it->is_number_unsigned())
        last = it->get<std::uint64_t>();
    if (!check_due(env.now, last)) return TriggerOutcome::NotDue;

    // Stamped before the home program is looked for, so a missing one waits six hours too.
    object["last_check"] = env.now;
    (void)create_private_dirs(*env.settings_folder);
    if (!carried_over) keep_aside_before_rewrite(path, bytes, env.now);
    (void)write_atomic(path, dump_indented(object));

    auto home = env.find_home ? env.find_home() : std::nullopt;
    if (!home) return TriggerOutcome::NoHomeProgram;
    if (env.start_home) env.start_home(*home);
    return TriggerOutcome::Started;
}

void start_silent_check(const std::filesystem::path& home) { (void)start_detached(home, {"--check-updates"}); }

void update_trigger() {
    run_update_trigger({config_dir(), unix_now(), [] { return home_exe(); }, start_silent_check});
}

} // namespace vantrel::update
