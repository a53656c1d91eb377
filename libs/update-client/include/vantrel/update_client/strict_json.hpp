#pragma once
// JSON reading for files and answers that come from outside: one value, only white space after it,
// no byte-order mark, no key given twice and no deep nesting.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::update {

inline constexpr int max_json_depth = 16;

// What a key given twice in one object means. The update service's answers refuse it (a signed
// text must have one reading); the settings file takes the last value, as other JSON readers do,
// so that a hand-edited file keeps the user's choice.
enum class RepeatedKeys { Refuse, LastWins };

// The parsed value, or the reader's message.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text,
                                                             RepeatedKeys repeated = RepeatedKeys::Refuse);

// The indented form shared by the writers of the preferences file: keys in byte order, two spaces
// a level, no line feed at the end.
std::string dump_indented(const nlohmann::json& value);

} // namespace vantrel::update
