#pragma once
// Counts and positions in a document's text (UTF-8, line feeds as line ends).
#include "vantrel/utf8.hpp"

#include <cstddef>
#include <string_view>

namespace vantrel::notes {

struct TextStats {
    std::size_t lines = 1;
    std::size_t words = 0;
    std::size_t characters = 0;

    friend bool operator==(const TextStats&, const TextStats&) = default;
};

// Lines (a final line feed starts no further line; at least 1), words (runs of characters that
// are not Unicode white space) and characters (Unicode scalar values).
TextStats text_stats(std::string_view text);

struct LineCol {
    std::size_t line = 1;
    std::size_t column = 1;

    friend bool operator==(const LineCol&, const LineCol&) = default;
};

// 1-based line and column (in characters) of a byte offset; an offset inside a character
// gives (1, 1) and one past the end is taken as the end.
LineCol cursor_line_col(std::string_view text, std::size_t offset);

// Byte offset where the 1-based line starts (lines 0 and 1 start at 0; a line past the end
// starts at the text's length).
std::size_t line_start_offset(std::string_view text, std::size_t line);

// The text without Unicode white space at either end.
using utf8::trim_white_space;

// Printed pages of 60 rows of 80 characters; at least 1.
std::size_t estimate_pages(std::string_view text);

} // namespace vantrel::notes
