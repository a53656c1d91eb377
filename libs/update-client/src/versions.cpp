/*
 * Compares dotted version numbers and settles which release channel to ask for. Both halves take
 * loose text and never report an error: an unreadable version part counts as 0, and an unusable
 * channel gives no channel.
 */
#include "vantrel/update_client/versions.hpp"

#include <charconv>

#include "vantrel/update_client/strict_json.hpp"

namespace vantrel::update {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_json_space(s.front()) || s.front() == '\f' || s.front() == '\v')) s.remove_prefix(1);
    while (!s.empty() && (is_json_space(s.back()) || s.back() == '\f' || s.back() == '\v')) s.remove_suffix(1);
    return s;
}

// Empty, non-numeric and overflowing parts all give 0; a part must be digits to its end, so "2x"
// is 0 and not 2.
std::uint64_t version_part(std::string_view part) {
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return 0;
    return value;
}

} // namespace

// "v1.10.3-rc1" gives {1, 10, 3}: what follows the first '-' or '+' is dropped, so a pre-release
// equals its release. Empty text gives {0}, so the result has at least one part.
std::vector<std::uint64_t> parse_version(std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    text = text.substr(0, text.find_first_of("-+"));
    std::vector<std::uint64_t> parts;
    for (;;) {
        const auto dot = text.find('.');
        parts.push_back(version_part(text.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

bool is_newer(std::string_view candidate, std::string_view current) {
    auto a = parse_version(candidate);
    auto b = parse_version(current);
    const auto n = std::max(a.size(), b.size());
    // Without the padding {0, 2, 2, 0} would compare as greater than {0, 2, 2}, and an equal
    // version would pass as newer.
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

bool is_valid_channel(std::string_view name) {
    if (name.empty() || name.size() > 20 || name == "stable") return false;
    for (char c : name)
        if (c < 'a' || c > 'z') return false;
    return true;
}

std::optional<std::string> pick_channel(const std::optional<std::string>& env_value,
                                        const std::optional<std::string>& prefs_file_bytes) {
    // A value that is set but invalid ends the search; the preferences file is read only when
    // there is no such value.
    if (env_value) {
        if (is_valid_channel(*env_value)) return *env_value;
        return std::nullopt;
    }
    if (!prefs_file_bytes) return std::nullopt;
    auto parsed = parse_strict_json(*prefs_file_bytes, RepeatedKeys::LastWins);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto it = parsed->find("channel");
    if (it == parsed->end() || !it->is_string()) return std::nullopt;
    auto candidate = it->get<std::string>();
    if (!is_valid_channel(candidate)) return std::nullopt;
    return candidate;
}

} // namespace vantrel::update
