/*
 * Reads, steps through and encodes UTF-8 held as bytes, including malformed text. char_len_at
 * validates the sequence at an offset, and decoding, boundary tests, stepping and counting take
 * their lengths from it, so they agree on where characters start. A byte that begins no valid
 * sequence counts as one character, so a forward walk advances until it reaches the end.
 */
#include "vantrel/text_edit_model.hpp"

namespace vantrel::gui::text {
namespace {
unsigned byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
}  // namespace

std::size_t char_len_at(std::string_view s, std::size_t p) {
    if (p >= s.size()) return 0;
    const unsigned c = byte_at(s, p);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which must take
    // one byte.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c == 0xE0) {
        // E0 A0 80 is U+0800; a lower second byte would spell a value that fits in two bytes.
        n = 3, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        n = 3;
    } else if (c == 0xED) {
        // ED A0 80 would be U+D800, the first surrogate, so the second byte stops at 0x9F.
        n = 3, hi = 0x9F;
    } else if (c == 0xF0) {
        n = 4, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        n = 4;
    } else if (c == 0xF4) {
        // F4 8F BF BF is U+10FFFF, the last code point.
        n = 4, hi = 0x8F;
    } else {
        return 1;
    }
    if (p + n > s.size()) return 1;
    const unsigned c1 = byte_at(s, p + 1);
    if (c1 < lo || c1 > hi) return 1;
    for (std::size_t i = 2; i < n; ++i) {
        const unsigned ci = byte_at(s, p + i);
        if (ci < 0x80 || ci > 0xBF) return 1;
    }
    return n;
}

char32_t decode_at(std::string_view s, std::size_t p) {
    const std::size_t n = char_len_at(s, p);
    if (n == 0) return 0;
    const unsigned c = byte_at(s, p);
    if (n == 1) return c < 0x80 ? c : 0xFFFD;
    // The shift leaves the lead byte's payload: 0x7F >> 3 is 0x0F, so E2 82 AC starts as 2 and
    // ends as 0x20AC.
    char32_t v = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) v = (v << 6) | (byte_at(s, p + i) & 0x3F);
    return v;
}

// Only a lead byte starts a sequence of more than one byte, and a lead byte is never inside
// another character, so a boundary can be told from the three bytes before it.
bool is_char_boundary(std::string_view s, std::size_t p) {
    if (p == 0 || p >= s.size()) return true;
    for (std::size_t back = 1; back <= 3 && back <= p; ++back) {
        if (char_len_at(s, p - back) > back) return false;
    }
    return true;
}

std::size_t floor_boundary(std::string_view s, std::size_t p) {
    if (p >= s.size()) return s.size();
    while (!is_char_boundary(s, p)) --p;
    return p;
}

std::size_t next_boundary(std::string_view s, std::size_t p) {
    if (p >= s.size()) return s.size();
    return p + char_len_at(s, p);
}

std::size_t prev_boundary(std::string_view s, std::size_t p) {
    if (p == 0) return 0;
    if (p > s.size()) return s.size();
    // The length must equal the distance, so that the character ends exactly at p; otherwise the
    // step is a single byte.
    for (std::size_t back = 4; back >= 2; --back) {
        if (back <= p && char_len_at(s, p - back) == back) return p - back;
    }
    return p - 1;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t p = 0; p < s.size(); ++n) p += byte_at(s, p) < 0x80 ? 1 : char_len_at(s, p);
    return n;
}

std::size_t char_to_byte(std::string_view s, std::size_t index) {
    std::size_t p = 0;
    for (; index > 0 && p < s.size(); --index) p += byte_at(s, p) < 0x80 ? 1 : char_len_at(s, p);
    return p;
}

std::size_t byte_to_char(std::string_view s, std::size_t offset) {
    std::size_t n = 0;
    // An offset inside a character counts that character: offset 1 in a two-byte one gives 1.
    for (std::size_t p = 0; p < offset && p < s.size(); ++n) {
        p += byte_at(s, p) < 0x80 ? 1 : char_len_at(s, p);
    }
    return n;
}

std::string encode_utf8(char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace vantrel::gui::text
