/*
 * Checks, repairs and counts UTF-8 text, using the decoder for repairs and byte scans for the
 * rest.
 */
#include "text/utf8.hpp"

#include "text/byte_scan.hpp"
#include "text/utf8_scan.hpp"

namespace vantrel::notes {

bool is_valid_utf8(std::string_view bytes) {
    Utf8Scan scan(false);
    scan.scan_all(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return scan.valid_utf8();
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const DecodedChar c = decode_utf8_at(bytes, i);
        // The length tells a bad byte from a genuine U+FFFD, which takes three bytes and is copied
        // as it is. "a", 0xFF, "b" grows from 3 bytes to 5.
        if (c.code_point == replacement_character && c.length == 1) {
            append_utf8(out, replacement_character);
        } else {
            out.append(bytes.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

std::size_t count_chars(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    // Bytes 0x80 to 0xBF continue a character, so two-byte U+00E9 counts as 2 - 1 = 1.
    return text.size() - count_bytes_in_range(s, text.size(), 0x80, 0xBF);
}

std::size_t count_line_feeds(std::string_view text) {
    return count_byte(reinterpret_cast<const unsigned char*>(text.data()), text.size(), '\n');
}

} // namespace vantrel::notes
