#include "vantrel/utf8.hpp"

#include <algorithm>

#include "vantrel/utf8_scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::utf8 {
namespace {

// Below this size a walk is quicker than setting up the vector check.
constexpr std::size_t short_text = 64;

unsigned byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// How many bytes are continuation bytes (0x80 to 0xBF), 16 at a time where the CPU allows it.
std::size_t count_continuation_bytes(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t total = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i top_bit = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i second_top = _mm_set1_epi8(static_cast<char>(0xC0));
    while (i + 16 <= n) {
        // Byte counters overflow after 255 blocks: add them up before that.
        __m128i counts = _mm_setzero_si128();
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            // 10xxxxxx: the two top bits, masked, equal 0x80.
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_and_si128(v, second_top), top_bit));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < n; ++i) total += (s[i] & 0xC0) == 0x80;
    return total;
}

// The walk that defines the count; used for short and for ill-formed texts.
std::size_t count_by_walking(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t p = 0; p < text.size(); ++n) p += byte_at(text, p) < 0x80 ? 1 : length_at(text, p);
    return n;
}

} // namespace

void append(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = replacement;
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

std::string encode(char32_t code_point) {
    std::string out;
    append(out, code_point);
    return out;
}

bool is_valid(std::string_view text) {
    if (text.size() < short_text) {
        for (std::size_t p = 0; p < text.size();) {
            const std::size_t n = length_at(text, p);
            if (n == 1 && byte_at(text, p) >= 0x80) return false;
            p += n;
        }
        return true;
    }
    Scan scan(false);
    scan.scan_all(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return scan.valid_utf8();
}

std::size_t count_chars(std::string_view text) {
    // In well-formed text every byte but a continuation byte starts a character, so a vector
    // count gives the answer; text is nearly always well-formed.
    if (text.size() >= short_text && is_valid(text)) return text.size() - count_continuation_bytes(text);
    return count_by_walking(text);
}

// Only a lead byte starts a sequence of more than one byte, and a lead byte is never inside
// another character, so a boundary can be told from the three bytes before it.
bool is_boundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return true;
    for (std::size_t back = 1; back <= 3 && back <= offset; ++back) {
        if (length_at(text, offset - back) > back) return false;
    }
    return true;
}

std::size_t floor_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    while (!is_boundary(text, offset)) --offset;
    return offset;
}

std::size_t next_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    return offset + length_at(text, offset);
}

std::size_t prev_boundary(std::string_view text, std::size_t offset) {
    if (offset == 0) return 0;
    if (offset > text.size()) return text.size();
    for (std::size_t back = 4; back >= 2; --back) {
        if (back <= offset && length_at(text, offset - back) == back) return offset - back;
    }
    return offset - 1;
}

std::size_t char_to_byte(std::string_view text, std::size_t index) {
    std::size_t p = 0;
    for (; index > 0 && p < text.size(); --index) p += byte_at(text, p) < 0x80 ? 1 : length_at(text, p);
    return p;
}

std::size_t byte_to_char(std::string_view text, std::size_t offset) {
    std::size_t n = 0;
    for (std::size_t p = 0; p < offset && p < text.size(); ++n) {
        p += byte_at(text, p) < 0x80 ? 1 : length_at(text, p);
    }
    return n;
}

std::string_view cut_at_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    return text.substr(0, floor_boundary(text, max_bytes));
}

std::string repair(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t clean_from = 0; // start of the well-formed run not yet copied
    for (std::size_t p = 0; p < bytes.size();) {
        if (byte_at(bytes, p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t n = length_at(bytes, p);
        if (n == 1) {
            out.append(bytes.substr(clean_from, p - clean_from));
            append(out, replacement);
            clean_from = p + 1;
        }
        p += n;
    }
    out.append(bytes.substr(clean_from));
    return out;
}

std::optional<std::size_t> utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t p = 0; p < text.size();) {
        const Decoded c = decode_at(text, p);
        if (c.ill_formed()) return std::nullopt;
        units += c.code_point >= 0x10000 ? 2 : 1;
        p += c.length;
    }
    return units;
}

bool is_white_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded c = decode_at(text, at);
        if (c.ill_formed() || !is_white_space(c.code_point)) {
            begin = std::min(begin, at);
            end = at + c.length;
        }
        at += c.length;
    }
    return begin >= end ? std::string_view() : text.substr(begin, end - begin);
}

} // namespace vantrel::utf8
