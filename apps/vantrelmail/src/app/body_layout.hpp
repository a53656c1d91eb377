#pragma once
// The reading pane's message body laid out once for a width and a font: rows of words, so that a
// frame draws only the rows in view. Laid out word by word in every frame, a 2.5 MB message cost
// about a tenth of a second per frame, also while nothing moved.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::mail {

// The words of a body line: the pieces between its spaces, empty ones included.
template <class F> void for_each_word(std::string_view line, F&& f) {
    std::size_t start = 0;
    for (;;) {
        const auto end = line.find(' ', start);
        f(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

// A line of only blanks draws a gap instead of words.
bool blank_body_line(std::string_view line);

// How the pane spaces the body: words of one row `word_gap` apart, rows `row_gap` apart, a row of
// plain words `line_height` high, a blank line `blank_height`.
struct BodySpacing {
    float width = 0; // the pane's inner width
    float word_gap = 4;
    float row_gap = 0;
    float line_height = 0;
    float blank_height = 6;
    bool operator==(const BodySpacing&) const = default;
};

struct BodyRow {
    std::size_t begin = 0, end = 0; // the row's words in the body, as bytes
    std::size_t first_word = 0;     // index of its first word among the body's words
    float top = 0, height = 0;      // relative to the body's top
    bool quote = false;             // of a line starting with '>'
    bool blank = false;             // a blank line's gap, no words
};

struct BodyLayout {
    std::vector<BodyRow> rows;
    float height = 0; // from the first row's top to the last row's bottom
};

// The width of every word of the body, in order (blank lines have none).
std::vector<float> measure_body_words(std::string_view body, const std::function<float(std::string_view)>& width_of);

// Rows as the pane flows words: a word goes beside the one before it while it fits, else it starts
// a row; a word wider than the pane wraps inside itself on a row of its own, `wrapped_height`
// high. `widths` from measure_body_words.
BodyLayout layout_body(std::string_view body, std::span<const float> widths, const BodySpacing& spacing,
                       const std::function<float(std::string_view)>& wrapped_height);

// The rows that meet the band [top, bottom] (relative to the body's top), as [first, last).
std::pair<std::size_t, std::size_t> rows_in_view(const BodyLayout& layout, float top, float bottom);

// The laid-out body kept between frames, made again only when the text, the font or the spacing
// changes. The text is kept as a copy and compared each frame (a memory compare: well under a
// millisecond for megabytes), so a message whose body arrives or changes is never drawn from an
// old layout.
struct BodyLayoutCache {
    std::string text;
    const void* font = nullptr;
    float font_size = 0;
    std::vector<float> widths;
    BodySpacing spacing;
    BodyLayout layout;
    bool valid = false;
    std::size_t layouts = 0; // how many times it was laid out (for tests)

    // The layout of `body` for that font and spacing; measures and lays out only what changed.
    const BodyLayout& get(std::string_view body, const void* font_id, float size, const BodySpacing& spacing,
                          const std::function<float(std::string_view)>& width_of,
                          const std::function<float(std::string_view)>& wrapped_height);
};

} // namespace vantrel::mail
