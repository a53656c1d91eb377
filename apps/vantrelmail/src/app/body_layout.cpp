/*
 * Breaks a message body into rows that fit the pane and finds which of them are in view. Words are
 * measured into one flat list, and the layout walks the same lines and words in the same order,
 * taking widths by a running index. Rows carry byte offsets into the body instead of text.
 * BodyLayoutCache repeats only the steps whose inputs changed.
 */
#include "app/body_layout.hpp"

#include "app/mail_texts.hpp"

#include <algorithm>

namespace vantrel::mail {

bool blank_body_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::vector<float> measure_body_words(std::string_view body, const std::function<float(std::string_view)>& width_of) {
    std::vector<float> widths;
    for (auto line : body_lines(body)) {
        // layout_body skips blank lines by the same test; if the two differed, its word index
        // would drift away from the widths.
        if (blank_body_line(line)) continue;
        for_each_word(line, [&](std::string_view word) { widths.push_back(width_of(word)); });
    }
    return widths;
}

BodyLayout layout_body(std::string_view body, std::span<const float> widths, const BodySpacing& s,
                       const std::function<float(std::string_view)>& wrapped_height) {
    BodyLayout out;
    float top = 0;
    std::size_t word = 0;
    auto close_row = [&](BodyRow& row) {
        top += row.height + s.row_gap;
        out.rows.push_back(row);
    };
    for (auto line : body_lines(body)) {
        // The offset is a pointer difference, so body_lines has to return views into body itself.
        const auto line_at = static_cast<std::size_t>(line.data() - body.data());
        if (blank_body_line(line)) {
            BodyRow gap{.begin = line_at, .end = line_at, .first_word = word, .top = top, .height = s.blank_height,
                        .quote = false, .blank = true};
            close_row(gap);
            continue;
        }
        const bool quote = line.front() == '>';
        BodyRow row;
        bool open = false; // a row holds words
        bool full = false; // its word is wider than the pane: nothing goes beside it
        float right = 0;   // the right edge of its last word
        for_each_word(line, [&](std::string_view piece) {
            const auto at = static_cast<std::size_t>(piece.data() - body.data());
            const float w = word < widths.size() ? widths[word] : 0.0f;
            const bool wide = w > s.width;
            // With a pane width of 100 and a word gap of 5, words of 40 and 50 share a row,
            // reaching 95; a third of 30 would reach 130 and starts the next row.
            if (open && (full || wide || right + s.word_gap + w > s.width)) {
                close_row(row);
                open = false;
            }
            if (!open) {
                row = BodyRow{.begin = at, .end = at, .first_word = word, .top = top, .height = s.line_height,
                              .quote = quote, .blank = false};
                open = true;
                full = wide;
                right = 0;
                // A word wider than the pane has a row to itself, as high as its wrapped text and
                // never lower than a normal line.
                if (wide) row.height = std::max(s.line_height, wrapped_height(piece));
                right = wide ? s.width : w;
            } else {
                right += s.word_gap + w;
            }
            row.end = at + piece.size();
            ++word;
        });
        if (open) close_row(row);
    }
    // Taken from the last row, so the gap added after it is not counted.
    if (!out.rows.empty()) out.height = out.rows.back().top + out.rows.back().height;
    return out;
}

std::pair<std::size_t, std::size_t> rows_in_view(const BodyLayout& layout, float top, float bottom) {
    const auto& rows = layout.rows;
    // Both searches need rows ordered from top to bottom, as layout_body builds them. With rows 10
    // high at 0, 12, 24 and 36, a view from 15 to 25 gives {1, 3}: rows 1 and 2, with the end
    // excluded.
    const auto first = std::partition_point(rows.begin(), rows.end(),
                                            [&](const BodyRow& r) { return r.top + r.height < top; });
    const auto last = std::partition_point(first, rows.end(), [&](const BodyRow& r) { return r.top <= bottom; });
    return {static_cast<std::size_t>(first - rows.begin()), static_cast<std::size_t>(last - rows.begin())};
}

const BodyLayout& BodyLayoutCache::get(std::string_view body, const void* font_id, float size,
                                       const BodySpacing& new_spacing,
                                       const std::function<float(std::string_view)>& width_of,
                                       const std::function<float(std::string_view)>& wrapped_height) {
    // The callbacks are not compared, so a change in what they return goes unnoticed unless the
    // body, font, size or spacing changes as well.
    const bool same_words = valid && font == font_id && font_size == size && std::string_view(text) == body;
    if (!same_words) {
        text.assign(body);
        font = font_id;
        font_size = size;
        widths = measure_body_words(text, width_of);
    }
    // A change of spacing alone, such as a new pane width, lays the rows out again with the widths
    // already measured.
    if (!same_words || !(spacing == new_spacing)) {
        spacing = new_spacing;
        layout = layout_body(text, widths, spacing, wrapped_height);
        valid = true;
        ++layouts;
    }
    return layout;
}

} // namespace vantrel::mail
