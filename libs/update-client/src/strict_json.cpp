/*
 * Parses JSON more strictly than the library does by default, by watching its parse events, and
 * writes JSON back with indentation. The callback throws Refused from inside the parser, and
 * parse_strict_json turns that and the library's own errors into an error text, so neither
 * exception reaches the caller.
 */
#include "vantrel/update_client/strict_json.hpp"

#include <set>
#include <stdexcept>
#include <vector>

namespace vantrel::update {
namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text, RepeatedKeys repeated) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("the text begins with a byte-order mark");
    // One set of keys per open object; arrays push an empty marker so that depth stays in step.
    std::vector<std::set<std::string>> open;
    auto check = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
        case E::object_start:
        case E::array_start:
            // depth counts the enclosing containers, 0 for the outermost, so a limit of 16 lets
            // the sixteenth bracket through at depth 15 and refuses the seventeenth.
            if (depth >= max_json_depth) throw Refused("the value nests too deeply");
            open.emplace_back();
            break;
        case E::object_end:
        case E::array_end:
            if (!open.empty()) open.pop_back();
            break;
        case E::key:
            if (repeated == RepeatedKeys::Refuse && !open.empty() && !open.back().insert(parsed.get<std::string>()).second)
                throw Refused("the key \"" + parsed.get<std::string>() + "\" is given twice");
            break;
        case E::value:
            break;
        }
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), check);
    } catch (const Refused& e) {
        return std::unexpected(e.what());
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(e.what());
    }
}

std::string dump_indented(const nlohmann::json& value) {
    // Invalid UTF-8 is written as the replacement character, where the default handler would
    // throw.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vantrel::update
