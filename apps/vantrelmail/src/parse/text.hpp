#pragma once
// Text helpers of message parsing.
#include "vantrel/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/umachine.h>


namespace vantrel::mail {

// Calls f(code point, its bytes) for each character of UTF-8 text; a byte that starts no
// well-formed sequence comes as a negative code point.
template <class F>
void for_each_char(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        const utf8::Decoded c = utf8::decode_at(s, i);
        f(c.ill_formed() ? UChar32{-1} : static_cast<UChar32>(c.code_point), s.substr(i, c.length));
        i += c.length;
    }
}

// The text without Unicode white space at either end.
using utf8::trim_white_space;

// Plain text as a minimal HTML document: line feeds become <br/>, '<' becomes "&lt;".
std::string plain_to_html(std::string_view text);

// HTML laid out as plain text at `width` columns; none when the HTML cannot be read at all.
// Linear in the input; deep nesting costs no stack.
std::optional<std::string> html_to_text(std::string_view html, std::size_t width);

} // namespace vantrel::mail
