#include "parse/message.hpp"

namespace vantrel::mail {

ParsedMessage parse_message(std::string_view) { return {}; }
std::optional<std::string> attachment_bytes(std::string_view, std::uint64_t) { return std::nullopt; }
std::string make_snippet(std::string_view) { return {}; }
std::string safe_attachment_name(std::string_view, std::uint64_t number) { return "attachment-" + std::to_string(number); }

} // namespace vantrel::mail
