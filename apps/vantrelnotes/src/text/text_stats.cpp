#include "text/text_stats.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <unicode/uchar.h>

#include "text/byte_scan.hpp"
#include "text/utf8.hpp"

namespace vantrel::notes {
namespace {

constexpr std::array<bool, 128> ascii_white_space = [] {
    std::array<bool, 128> table{};
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) table[c] = true;
    return table;
}();

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::size_t line_count(std::string_view text) {
    const std::size_t feeds = count_line_feeds(text);
    if (!text.empty() && text.back() == '\n') return std::max<std::size_t>(feeds, 1);
    return feeds + 1;
}

} // namespace

TextStats text_stats(std::string_view text) {
    TextStats stats;
    stats.lines = line_count(text);
    const unsigned char* s = bytes_of(text);
    const std::size_t n = text.size();
    std::size_t words = 0;
    std::size_t chars = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < n;) {
        bool space;
        if (s[i] < 0x80) {
            space = ascii_white_space[s[i]];
            ++i;
        } else {
            const DecodedChar c = decode_utf8_at(text, i);
            space = u_isUWhiteSpace(static_cast<UChar32>(c.code_point));
            i += c.length;
        }
        ++chars;
        words += !space && !in_word;
        in_word = !space;
    }
    stats.words = words;
    stats.characters = chars;
    return stats;
}

LineCol cursor_line_col(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (!is_char_boundary(text, offset)) return {1, 1};
    const std::string_view before = text.substr(0, offset);
    const std::size_t last_feed = before.rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    return {1 + count_line_feeds(before), 1 + count_chars(before.substr(line_start))};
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
        std::string_view line = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t chars = count_chars(line);
        rows += std::max<std::size_t>(1, (chars + columns - 1) / columns);
        if (feed == std::string_view::npos || feed + 1 == text.size()) break;
        pos = feed + 1;
    }
    return std::max<std::size_t>(1, (rows + rows_per_page - 1) / rows_per_page);
}

} // namespace vantrel::notes
