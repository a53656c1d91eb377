/*
 * Loads and stores the update preferences as a small JSON file, which may hold an object or a
 * short array and is written back as an object. Loading gives the defaults when there is no
 * folder, no readable file or no valid content, so a caller sees no error. Saving reads the old
 * file first to carry over keys it doesn't know.
 */
#include "vantrel/update/prefs.hpp"
#include "vantrel/read_file.hpp"


#include "vantrel/atomic_file.hpp"
#include "vantrel/folders.hpp"
#include "vantrel/keep_aside.hpp"
#include "vantrel/settings.hpp"
#include "vantrel/update/trigger.hpp"
#include "vantrel/update_client/strict_json.hpp"

namespace vantrel::update {
namespace {

constexpr std::uintmax_t max_prefs_file = 1 << 20;

// Gives nothing when the text doesn't parse or a known field has the wrong type, which lets
// save_prefs_in tell a damaged file from one that only lacks fields. A missing field keeps its
// default.
std::optional<Prefs> read_prefs(std::string_view bytes) {
    auto value = parse_settings_json(bytes);
    if (!value) return std::nullopt;
    Prefs prefs;
    auto take_auto = [&](const nlohmann::json& v) {
        if (!v.is_boolean()) return false;
        prefs.auto_update = v.get<bool>();
        return true;
    };
    auto take_last = [&](const nlohmann::json& v) {
        // A negative number or a fraction, such as -1 or 1.5, isn't unsigned and makes the whole
        // read fail.
        if (!v.is_number_unsigned()) return false;
        prefs.last_check = v.get<std::uint64_t>();
        return true;
    };
    if (value->is_object()) {
        if (auto it = value->find("auto"); it != value->end() && !take_auto(*it)) return std::nullopt;
        if (auto it = value->find("last_check"); it != value->end() && !take_last(*it)) return std::nullopt;
        return prefs;
    }
    // Fields go by position: [false, 500] is auto off with last_check 500, and [false] leaves
    // last_check at its default. Three or more elements are refused.
    if (value->is_array() && value->size() <= 2) {
        if (value->size() >= 1 && !take_auto((*value)[0])) return std::nullopt;
        if (value->size() == 2 && !take_last((*value)[1])) return std::nullopt;
        return prefs;
    }
    return std::nullopt;
}

} // namespace

Prefs parse_prefs(std::string_view bytes) { return read_prefs(bytes).value_or(Prefs{}); }

std::expected<nlohmann::json, std::string> parse_settings_json(std::string_view bytes) {
    return parse_strict_json(bytes, RepeatedKeys::LastWins);
}

// Missing bytes mean the file couldn't be read, so it is kept too; only text known to be blank is
// skipped.
void keep_aside_before_rewrite(const std::filesystem::path& path, const std::optional<std::string>& bytes,
                               std::uint64_t now) {
    // An empty file holds nothing to lose.
    if (bytes && bytes->find_first_not_of(" \t\r\n") == std::string::npos) return;
    (void)keep_damaged_file(path, now);
}

std::string prefs_bytes(const Prefs& prefs, const std::optional<std::string>& existing) {
    nlohmann::json object = nlohmann::json::object();
    if (existing) {
        if (auto parsed = parse_settings_json(*existing); parsed && parsed->is_object()) object = std::move(*parsed);
    }
    object["auto"] = prefs.auto_update;
    object["last_check"] = prefs.last_check;
    return dump_indented(object);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path, max_prefs_file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Tells a file that is there but can't be read from one that doesn't exist, which gives false.
bool unreadable_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && !read_small_file(path);
}

Prefs load_prefs_in(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return {};
    auto bytes = read_small_file(*folder / prefs_file_name);
    return bytes ? parse_prefs(*bytes) : Prefs{};
}

void save_prefs_in(const std::optional<std::filesystem::path>& folder, const Prefs& prefs) {
    if (!folder) return;
    (void)create_private_dirs(*folder);
    const auto path = *folder / prefs_file_name;
    auto existing = read_small_file(path);
    // What the user wrote in a file that does not read is not ours to throw away.
    if (existing ? !read_prefs(*existing) : unreadable_file(path)) {
        keep_aside_before_rewrite(path, existing, unix_now());
        // Without this, the other keys of an object with one mistyped field would be merged into
        // the new file.
        existing.reset();
    }
    (void)write_atomic(path, prefs_bytes(prefs, existing));
}

Prefs load_prefs() { return load_prefs_in(config_dir()); }
void save_prefs(const Prefs& prefs) { save_prefs_in(config_dir(), prefs); }

} // namespace vantrel::update
