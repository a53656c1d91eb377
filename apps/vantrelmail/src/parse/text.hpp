#pragma once
// Text helpers of message parsing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

namespace vantrel::mail {

// Calls f(code point, its bytes) for each character of UTF-8 text; an invalid sequence comes as
// one negative code point.
template <class F>
void for_each_char(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(p, i, n, c);
        f(c, s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
}

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// Valid UTF-8: every invalid byte sequence becomes U+FFFD.
std::string repair_utf8(std::string_view bytes);

// Plain text as a minimal HTML document: line feeds become <br/>, '<' becomes "&lt;".
std::string plain_to_html(std::string_view text);

// HTML laid out as plain text at `width` columns; none when the HTML cannot be read at all.
// Linear in the input; deep nesting costs no stack.
std::optional<std::string> html_to_text(std::string_view html, std::size_t width);

} // namespace vantrel::mail
