/*
 * Turns UTF-16 test text into UTF-8, UTF-16 or single-byte file content. ICU does the UTF-8
 * conversions, while the other two encodings are put together one unit at a time. The functions
 * share no state.
 */
#include "support/encode_helpers.hpp"

#include <stdexcept>

#include <unicode/unistr.h>

namespace vantrel::notes::testing {

std::string utf8_of(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

std::string utf16_of(std::u16string_view text, bool big_endian, bool with_mark) {
    std::u16string units = with_mark ? std::u16string(1, u'\uFEFF') : std::u16string();
    units += text;
    std::string out;
    for (char16_t u : units) {
        // Surrogate halves are handled like other units and keep their order. U+20AC becomes 20 AC
        // in big endian and AC 20 in little endian.
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

std::string ansi_of(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
        // Tested first, because U+20AC is above 0xFF and would otherwise end in the throw.
        if (u == u'\u20AC') {
            out += '\x80';
        } else if (u <= 0xFF) {
            out += static_cast<char>(u);
        } else {
            throw std::invalid_argument("not in the test's ANSI subset");
        }
    }
    return out;
}

std::string utf8_char(char32_t code_point) {
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(code_point)).toUTF8String(out);
    return out;
}

} // namespace vantrel::notes::testing
