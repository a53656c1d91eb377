#pragma once
// Parameters of MIME header fields (Content-Type, Content-Disposition) as RFC 2231 writes them:
// split into numbered sections, each possibly percent-encoded, with the charset on the first.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::mail {

// The parameter `name` of a field value ("attachment; filename*1=b; filename*0*=utf-8''a"),
// decoded to UTF-8: sections joined in their numeric order, whatever order they come in. None
// when the parameter is absent.
std::optional<std::string> mime_parameter(std::string_view field_value, std::string_view name);

// Whether the field value splits parameter `name` into numbered sections ("name*0=…").
bool has_parameter_sections(std::string_view field_value, std::string_view name);

// Bytes in `charset` as UTF-8; an unknown charset or invalid bytes give repaired UTF-8.
std::string charset_to_utf8(std::string_view bytes, std::string_view charset);

} // namespace vantrel::mail
