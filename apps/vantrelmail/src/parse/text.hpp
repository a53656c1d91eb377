#pragma once
// Text helpers of message parsing.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::mail {

// Valid UTF-8: every invalid byte sequence becomes U+FFFD.
std::string repair_utf8(std::string_view bytes);

// Plain text as a minimal HTML document: line feeds become <br/>, '<' becomes "&lt;".
std::string plain_to_html(std::string_view text);

// HTML laid out as plain text at `width` columns; none when the HTML cannot be read at all.
// Linear in the input; deep nesting costs no stack.
std::optional<std::string> html_to_text(std::string_view html, std::size_t width);

} // namespace vantrel::mail
