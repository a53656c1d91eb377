#pragma once
// Small UTF-8 helpers shared by the document model and the text functions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::notes {

constexpr char32_t replacement_character = 0xFFFD;

inline bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// True when `offset` is 0, the text's length, or the first byte of a character.
inline bool is_char_boundary(std::string_view text, std::size_t offset) {
    return offset == 0 || offset >= text.size() ||
           !is_continuation_byte(static_cast<unsigned char>(text[offset]));
}

struct DecodedChar {
    char32_t code_point;
    std::size_t length; // bytes used, at least 1
};

// Decodes the character at `offset` (which must be inside the text). A byte that does not
// start a well-formed sequence decodes as U+FFFD of length 1, so every byte is consumed.
inline DecodedChar decode_utf8_at(std::string_view text, std::size_t offset) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + offset;
    const std::size_t left = text.size() - offset;
    const unsigned char b0 = s[0];
    if (b0 < 0x80) return {b0, 1};
    auto cont = [&](std::size_t i) { return i < left && is_continuation_byte(s[i]); };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (s[1] & 0x3F)), 2};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        const char32_t cp = ((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const char32_t cp =
            ((b0 & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
        if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
    }
    return {replacement_character, 1};
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (for names shown to the user).
std::string to_utf8_lossy(std::string_view bytes);

// Number of characters (bytes that do not continue a character).
std::size_t count_chars(std::string_view text);

// Number of line feeds.
std::size_t count_line_feeds(std::string_view text);

} // namespace vantrel::notes
