#pragma once
// The update preferences in update.json of the settings folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::update {

inline constexpr std::string_view prefs_file_name = "update.json";

struct Prefs {
    bool auto_update = true;     // the file's "auto"
    std::uint64_t last_check = 0; // Unix seconds of the last check that counts; 0 = never
    bool operator==(const Prefs&) const = default;
};

// The preferences a file's bytes give; anything wrong gives the defaults as a whole.
Prefs parse_prefs(std::string_view bytes);

// The bytes written for `prefs`. Keys of `existing` (the file's current bytes) that the
// preferences do not own, such as "channel", are kept when that file reads as an object.
std::string prefs_bytes(const Prefs& prefs, const std::optional<std::string>& existing = std::nullopt);

// update.json read as JSON: the strict reader's rules, except that a repeated key reads as its
// last value (a hand-edited file keeps the user's choice).
std::expected<nlohmann::json, std::string> parse_settings_json(std::string_view bytes);

// Keeps a settings file that does not read aside (update.damaged-{now}.json) before our own
// rewrite replaces it; an empty or blank file is simply replaced. `bytes` none: the file is
// there but could not be read (see unreadable_file), and is kept aside whole.
void keep_aside_before_rewrite(const std::filesystem::path& path, const std::optional<std::string>& bytes,
                               std::uint64_t now);

// Reads a small file whole; none when it is missing, unreadable or larger than 1 MiB.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

// Whether a file is at `path` that read_small_file cannot read (larger than 1 MiB, no
// permission): it reads as absent, but it is not ours to replace unseen.
bool unreadable_file(const std::filesystem::path& path);

// In a given settings folder (none: defaults, and nothing is written).
Prefs load_prefs_in(const std::optional<std::filesystem::path>& folder);
void save_prefs_in(const std::optional<std::filesystem::path>& folder, const Prefs& prefs);

// In the suite's settings folder. Neither reports a failure.
Prefs load_prefs();
void save_prefs(const Prefs& prefs);

} // namespace vantrel::update
