#pragma once
// Release versions and update channels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::update {

// The parts of a version text: trimmed, leading lower-case "v"s removed, cut at the first "-" or
// "+", split at "."; a part that is not a decimal number fitting 64 bits counts as 0.
std::vector<std::uint64_t> parse_version(std::string_view text);

// True when `candidate` is strictly higher than `current` (shorter lists padded with zeros).
bool is_newer(std::string_view candidate, std::string_view current);

// A channel name: 1 to 20 lower-case ASCII letters, and not "stable".
bool is_valid_channel(std::string_view name);

// The update channel: an environment value, when given, decides alone; otherwise the string
// "channel" of the preferences file's top-level object. Invalid names give none.
std::optional<std::string> pick_channel(const std::optional<std::string>& env_value,
                                        const std::optional<std::string>& prefs_file_bytes);

} // namespace vantrel::update
