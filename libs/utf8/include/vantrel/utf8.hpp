#pragma once
// UTF-8 for the whole suite: decoding, encoding, counting, cutting and repairing text.
//
// One rule everywhere: a character is a well-formed UTF-8 sequence (no overlong form, no
// surrogate, nothing past U+10FFFF) or, failing that, a single byte, which reads as U+FFFD. So
// "a\x80b" is three characters wherever it is counted, cut, shown or repaired, and the editor's
// cursor index, the status bar's column and the repaired text all agree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0; // bytes used; 1 for a byte that starts no well-formed sequence

    // True for a byte that starts no well-formed sequence (U+FFFD written as EF BF BD is fine).
    bool ill_formed() const { return code_point == replacement && length == 1; }
};

// Bytes of the character at `offset`: 0 at or past the end, 1 for a byte that starts no
// well-formed sequence.
inline std::size_t length_at(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + offset;
    const std::size_t left = text.size() - offset;
    const unsigned c = s[0];
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c == 0xE0) {
        n = 3, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        n = 3;
    } else if (c == 0xED) {
        n = 3, hi = 0x9F;
    } else if (c == 0xF0) {
        n = 4, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        n = 4;
    } else if (c == 0xF4) {
        n = 4, hi = 0x8F;
    } else {
        return 1;
    }
    if (n > left || s[1] < lo || s[1] > hi) return 1;
    for (std::size_t i = 2; i < n; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF) return 1;
    }
    return n;
}

// The character at `offset`, which must be inside the text.
inline Decoded decode_at(std::string_view text, std::size_t offset) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + offset;
    if (s[0] < 0x80) return {s[0], 1};
    const std::size_t n = length_at(text, offset);
    if (n == 1) return {replacement, 1};
    char32_t cp = s[0] & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (s[i] & 0x3F);
    return {cp, n};
}

// The code point at `offset` (U+FFFD for a byte that starts no well-formed sequence).
inline char32_t code_point_at(std::string_view text, std::size_t offset) { return decode_at(text, offset).code_point; }

// Appends the bytes of a code point; a surrogate or a value past U+10FFFF appends U+FFFD.
void append(std::string& out, char32_t code_point);
std::string encode(char32_t code_point);

// True when every byte belongs to a well-formed sequence.
bool is_valid(std::string_view text);

// Number of characters.
std::size_t count_chars(std::string_view text);

// True when `offset` is 0, the size, or the first byte of a character.
bool is_boundary(std::string_view text, std::size_t offset);
// The boundary at or before `offset` (clamped to the size).
std::size_t floor_boundary(std::string_view text, std::size_t offset);
std::size_t next_boundary(std::string_view text, std::size_t offset);
std::size_t prev_boundary(std::string_view text, std::size_t offset);
// Walks from the start: the byte offset of character `index` (the size past the end).
std::size_t char_to_byte(std::string_view text, std::size_t index);
// Walks from the start: characters before `offset` (an offset inside a character counts it).
std::size_t byte_to_char(std::string_view text, std::size_t offset);

// The longest start of the text of at most `max_bytes` bytes that does not split a character.
std::string_view cut_at_bytes(std::string_view text, std::size_t max_bytes);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string repair(std::string_view bytes);

// Unicode's White_Space characters (ASCII spaces and controls, no-break, ideographic and the
// other typographic spaces, line and paragraph separators).
bool is_white_space(char32_t code_point);
// The text without white space at its ends; bytes that are not UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text);

// Number of UTF-16 code units of the text; none when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);

} // namespace vantrel::utf8
