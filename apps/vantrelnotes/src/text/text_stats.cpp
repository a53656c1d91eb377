#include "text/text_stats.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/byte_scan.hpp"
#include "vantrel/utf8.hpp"

namespace vantrel::notes {
namespace {

constexpr std::array<bool, 128> ascii_white_space = [] {
    std::array<bool, 128> table{};
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) table[c] = true;
    return table;
}();

std::size_t line_count(std::string_view text) {
    const std::size_t feeds = count_line_feeds(text);
    if (!text.empty() && text.back() == '\n') return std::max<std::size_t>(feeds, 1);
    return feeds + 1;
}

} // namespace

namespace {

// Word and character counts of one stretch of text, carried from stretch to stretch.
struct WordCounter {
    std::size_t words = 0;
    std::size_t chars = 0;
    bool after_space = true; // the text starts as if after white space

    void add(bool space) {
        ++chars;
        words += !space && after_space;
        after_space = space;
    }

    // Counts the characters that start in [i, until) and returns the offset after the last
    // one (at least `until`), by the suite's one UTF-8 rule, so that counts and columns agree.
    std::size_t add_chars(std::string_view text, std::size_t i, std::size_t until) {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        // The rest of a character begun before `i` was counted with it.
        while (i < text.size() && !utf8::is_boundary(text, i)) ++i;
        while (i < until && i < text.size()) {
            if (s[i] < 0x80) {
                add(ascii_white_space[s[i]]);
                ++i;
            } else {
                const utf8::Decoded c = utf8::decode_at(text, i);
                add(u_isUWhiteSpace(static_cast<UChar32>(c.code_point)));
                i += c.length;
            }
        }
        return i;
    }
};

#if defined(__SSE2__)
// 16 bytes at a time where none of them can start a white-space character beyond ASCII:
// then every byte of 0x80 and above belongs to a character that is not white space.
std::size_t count_blocks(std::string_view text, WordCounter& counter) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // The first bytes of U+0085, U+00A0, U+1680, U+2000-U+205F and U+3000.
    const __m128i lead_c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m128i lead_e1 = _mm_set1_epi8(static_cast<char>(0xE1));
    const __m128i lead_e2 = _mm_set1_epi8(static_cast<char>(0xE2));
    const __m128i lead_e3 = _mm_set1_epi8(static_cast<char>(0xE3));
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i controls = _mm_set1_epi8(4); // tab to carriage return
    const __m128i continuation_top = _mm_set1_epi8(static_cast<char>(0xC0));
    std::size_t i = 0;
    while (i + 16 <= n) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lead_c2), _mm_cmpeq_epi8(block, lead_e1)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, lead_e2), _mm_cmpeq_epi8(block, lead_e3)));
        if (_mm_movemask_epi8(special) != 0) {
            i = counter.add_chars(text, i, i + 16);
            continue;
        }
        const __m128i shifted = _mm_sub_epi8(block, tab);
        const __m128i is_control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, controls), shifted);
        const auto spaces = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(is_control, _mm_cmpeq_epi8(block, space))));
        const auto continuations = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmplt_epi8(block, continuation_top)) &
            ~_mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(static_cast<char>(0x80)))));
        const unsigned starts = ~spaces & ((spaces << 1) | (counter.after_space ? 1u : 0u)) & 0xFFFFu;
        counter.words += static_cast<std::size_t>(__builtin_popcount(starts));
        counter.chars += 16 - static_cast<std::size_t>(__builtin_popcount(continuations));
        counter.after_space = (spaces >> 15) & 1u;
        i += 16;
    }
    return i;
}
#endif

} // namespace

TextStats text_stats(std::string_view text) {
    TextStats stats;
    stats.lines = line_count(text);
    WordCounter counter;
    std::size_t i = 0;
#if defined(__SSE2__)
    // The blocks count the bytes that start a character, which is the rule only in well-formed
    // text; the rare text with stray bytes is walked instead.
    if (utf8::is_valid(text)) i = count_blocks(text, counter);
#endif
    counter.add_chars(text, i, text.size());
    stats.words = counter.words;
    stats.characters = counter.chars;
    return stats;
}

LineCol cursor_line_col(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (!utf8::is_boundary(text, offset)) return {1, 1};
    const std::string_view before = text.substr(0, offset);
    const std::size_t last_feed = before.rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    return {1 + count_line_feeds(before), 1 + utf8::count_chars(before.substr(line_start))};
}

std::size_t line_start_offset(std::string_view text, std::size_t line) {
    if (line <= 1) return 0;
    std::size_t pos = 0;
    for (std::size_t seen = 0; seen < line - 1; ++seen) {
        const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
        if (hit == nullptr) return text.size();
        pos = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) + 1;
    }
    return pos;
}

std::size_t estimate_pages(std::string_view text) {
    constexpr std::size_t columns = 80;
    constexpr std::size_t rows_per_page = 60;
    std::size_t rows = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t feed = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t chars = utf8::count_chars(line);
        rows += std::max<std::size_t>(1, (chars + columns - 1) / columns);
        if (feed == std::string_view::npos || feed + 1 == text.size()) break;
        pos = feed + 1;
    }
    return std::max<std::size_t>(1, (rows + rows_per_page - 1) / rows_per_page);
}

} // namespace vantrel::notes
