#include "vantrel/text_edit_model.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::gui::text {

float Metrics::advance(char32_t c) const {
    if (c == '\r') return 0.0f;  // kept in the text, never drawn
    if (!font) return c == '\t' ? 4.0f * fixed_advance : fixed_advance;
    return font->GetCharAdvance(static_cast<ImWchar>(c)) * (size / font->FontSize);
}

namespace {
// Characters after which a row may wrap.
bool is_break_space(char32_t c) { return c == ' ' || c == '\t'; }

// The last index in [0, n) whose key is <= value (0 when none is).
template <typename Key>
std::size_t last_at_or_before(std::size_t n, std::size_t value, Key key) {
    std::size_t lo = 0, hi = n;  // answer in [lo, hi)
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (key(mid) <= value) lo = mid; else hi = mid;
    }
    return lo;
}
}  // namespace

TextLayout::Paragraph TextLayout::lay_out(std::string_view text, std::size_t start, std::size_t len) const {
    Paragraph p;
    p.byte_len = static_cast<std::uint32_t>(len);
    const Metrics& m = params_.metrics;
    const bool wrap = std::isfinite(params_.wrap_width);
    const float wrap_w = params_.wrap_width;
    const float* ascii = ascii_advance_;

    float x = 0.0f, width = 0.0f;
    std::uint32_t chars = 0, row = 0, row_begin = 0, last_mark_chars = 0;
    bool have_break = false;
    std::uint32_t brk_byte = 0, brk_chars = 0;
    float brk_x = 0.0f;
    auto& marks = p.marks;
    std::size_t i = 0;
    while (i < len) {
        const std::size_t at = start + i;
        const auto b = static_cast<unsigned char>(text[at]);
        std::size_t n = 1;
        char32_t c = b;
        float adv;
        if (b < 0x80) {
            adv = ascii[b];
        } else {
            n = char_len_at(text, at);
            c = n == 1 ? 0xFFFD : decode_at(text, at);
            adv = m.advance(c);
        }
        const bool space = is_break_space(c);
        if (wrap && !space && x + adv > wrap_w && i > row_begin) {
            std::uint32_t nb = static_cast<std::uint32_t>(i), nchars = chars;
            float cut_x = x;
            if (have_break && brk_byte > row_begin) nb = brk_byte, nchars = brk_chars, cut_x = brk_x;
            width = std::max(width, cut_x);
            if (marks.empty()) marks.push_back({});
            // Marks already placed past the cut move to the new row.
            std::vector<Mark> moved;
            while (marks.size() > 1 && marks.back().byte >= nb) {
                moved.push_back(marks.back());
                marks.pop_back();
            }
            ++row;
            marks.push_back({nb, nchars, row, 0.0f});
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                if (it->byte == nb) continue;
                marks.push_back({it->byte, it->chars, row, it->x - cut_x});
            }
            row_begin = nb;
            x -= cut_x;
            have_break = false;
            last_mark_chars = std::max(last_mark_chars, nchars);
        }
        if (chars - last_mark_chars >= kMarkStride) {
            if (marks.empty()) marks.push_back({});
            marks.push_back({static_cast<std::uint32_t>(i), chars, row, x});
            last_mark_chars = chars;
        }
        x += adv;
        ++chars;
        i += n;
        if (space) have_break = true, brk_byte = static_cast<std::uint32_t>(i), brk_chars = chars, brk_x = x;
    }
    p.width = std::max(width, x);
    p.char_len = chars;
    p.rows = row + 1;
    return p;
}

std::vector<TextLayout::Paragraph> TextLayout::lay_out_region(std::string_view text, std::size_t start, std::size_t end,
                                                            std::size_t chars, std::size_t rows) const {
    std::vector<Paragraph> out;
    out.reserve(static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(start),
                                                    text.begin() + static_cast<std::ptrdiff_t>(end), '\n')) + 1);
    for (;;) {
        const void* nl = std::memchr(text.data() + start, '\n', end - start);
        const std::size_t stop = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : end;
        Paragraph p = lay_out(text, start, stop - start);
        p.byte_start = start, p.char_start = chars, p.row_start = rows;
        chars += p.char_len + 1;
        rows += p.rows;
        out.push_back(std::move(p));
        if (!nl) return out;
        start = stop + 1;
    }
}

void TextLayout::reset(std::string_view text, const LayoutParams& params) {
    params_ = params;
    // A table for ASCII keeps the common case to one load a character.
    for (char32_t c = 0; c < 128; ++c) ascii_advance_[c] = params_.metrics.advance(c);
    shift_from_ = 0;
    shift_bytes_ = shift_chars_ = shift_rows_ = 0;
    paras_ = lay_out_region(text, 0, text.size(), 0, 0);
    text_size_ = text.size();
    char_count_ = paras_.back().char_start + paras_.back().char_len;
    row_count_ = paras_.back().row_start + paras_.back().rows;
    max_width_stale_ = true;
}

std::size_t TextLayout::byte_start(std::size_t i) const {
    return paras_[i].byte_start + (i >= shift_from_ ? static_cast<std::size_t>(shift_bytes_) : 0);
}
std::size_t TextLayout::char_start(std::size_t i) const {
    return paras_[i].char_start + (i >= shift_from_ ? static_cast<std::size_t>(shift_chars_) : 0);
}
std::size_t TextLayout::row_start(std::size_t i) const {
    return paras_[i].row_start + (i >= shift_from_ ? static_cast<std::size_t>(shift_rows_) : 0);
}

std::size_t TextLayout::para_of_offset(std::size_t offset) const {
    return last_at_or_before(paras_.size(), offset, [this](std::size_t i) { return byte_start(i); });
}
std::size_t TextLayout::para_of_char(std::size_t index) const {
    return last_at_or_before(paras_.size(), index, [this](std::size_t i) { return char_start(i); });
}
std::size_t TextLayout::para_of_row(std::size_t r) const {
    return last_at_or_before(paras_.size(), r, [this](std::size_t i) { return row_start(i); });
}

void TextLayout::flush_shift() {
    if (shift_bytes_ != 0 || shift_chars_ != 0 || shift_rows_ != 0) {
        for (std::size_t i = shift_from_; i < paras_.size(); ++i) {
            paras_[i].byte_start += static_cast<std::size_t>(shift_bytes_);
            paras_[i].char_start += static_cast<std::size_t>(shift_chars_);
            paras_[i].row_start += static_cast<std::size_t>(shift_rows_);
        }
    }
    shift_from_ = paras_.size();
    shift_bytes_ = shift_chars_ = shift_rows_ = 0;
}

void TextLayout::replace(std::string_view text, std::size_t start, std::size_t old_len, std::size_t new_len) {
    const std::size_t a = para_of_offset(start);
    const std::size_t b = para_of_offset(start + old_len);
    const bool pending = shift_bytes_ != 0 || shift_chars_ != 0 || shift_rows_ != 0;
    if (pending && shift_from_ != b + 1) flush_shift();

    const std::size_t region = byte_start(a);
    const std::size_t chars0 = char_start(a), rows0 = row_start(a);
    const std::size_t old_end = byte_start(b) + paras_[b].byte_len;
    const std::size_t new_end = old_end + new_len - old_len;
    std::size_t old_chars = b - a, old_rows = 0;
    bool lost_widest = false;
    for (std::size_t i = a; i <= b; ++i) {
        old_chars += paras_[i].char_len;
        old_rows += paras_[i].rows;
        lost_widest = lost_widest || paras_[i].width >= max_width_;
    }

    std::vector<Paragraph> fresh = lay_out_region(text, region, new_end, chars0, rows0);
    float fresh_widest = 0.0f;
    for (const auto& p : fresh) fresh_widest = std::max(fresh_widest, p.width);
    const std::size_t new_chars = fresh.back().char_start + fresh.back().char_len - chars0;
    const std::size_t new_rows = fresh.back().row_start + fresh.back().rows - rows0;

    const std::size_t old_n = b - a + 1, new_n = fresh.size(), common = std::min(old_n, new_n);
    for (std::size_t k = 0; k < common; ++k) paras_[a + k] = std::move(fresh[k]);
    if (new_n > old_n) {
        paras_.insert(paras_.begin() + static_cast<std::ptrdiff_t>(a + old_n),
                      std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                      std::make_move_iterator(fresh.end()));
    } else if (old_n > new_n) {
        paras_.erase(paras_.begin() + static_cast<std::ptrdiff_t>(a + new_n),
                     paras_.begin() + static_cast<std::ptrdiff_t>(a + old_n));
    }
    shift_from_ = a + new_n;
    shift_bytes_ += static_cast<std::int64_t>(new_len) - static_cast<std::int64_t>(old_len);
    shift_chars_ += static_cast<std::int64_t>(new_chars) - static_cast<std::int64_t>(old_chars);
    shift_rows_ += static_cast<std::int64_t>(new_rows) - static_cast<std::int64_t>(old_rows);
    text_size_ = text_size_ + new_len - old_len;
    char_count_ = char_count_ + new_chars - old_chars;
    row_count_ = row_count_ + new_rows - old_rows;
    if (fresh_widest >= max_width_) {
        max_width_ = fresh_widest;
    } else if (lost_widest) {
        max_width_stale_ = true;
    }
}

float TextLayout::max_width() const {
    if (max_width_stale_) {
        max_width_ = 0.0f;
        for (const auto& p : paras_) max_width_ = std::max(max_width_, p.width);
        max_width_stale_ = false;
    }
    return max_width_;
}

TextLayout::Mark TextLayout::mark_before_byte(const Paragraph& p, std::uint32_t rel) const {
    if (p.marks.empty()) return {};
    const auto& m = p.marks;
    return m[last_at_or_before(m.size(), rel, [&m](std::size_t i) { return m[i].byte; })];
}

TextLayout::Mark TextLayout::mark_before_char(const Paragraph& p, std::uint32_t rel) const {
    if (p.marks.empty()) return {};
    const auto& m = p.marks;
    return m[last_at_or_before(m.size(), rel, [&m](std::size_t i) { return m[i].chars; })];
}

TextLayout::Mark TextLayout::mark_before_x(const Paragraph& p, std::uint32_t row, float x) const {
    if (p.marks.empty()) return {};
    const auto& m = p.marks;
    auto first = std::lower_bound(m.begin(), m.end(), row, [](const Mark& k, std::uint32_t r) { return k.row < r; });
    auto last = std::upper_bound(first, m.end(), row, [](std::uint32_t r, const Mark& k) { return r < k.row; });
    auto it = std::upper_bound(first, last, x, [](float v, const Mark& k) { return v < k.x; });
    return it == first ? *first : *(it - 1);
}

std::uint32_t TextLayout::row_end_rel(const Paragraph& p, std::uint32_t row) const {
    if (row + 1 >= p.rows) return p.byte_len;
    auto it = std::lower_bound(p.marks.begin(), p.marks.end(), row + 1,
                               [](const Mark& k, std::uint32_t r) { return k.row < r; });
    return it->byte;
}

Row TextLayout::row(std::size_t r) const {
    r = std::min(r, row_count_ - 1);
    const std::size_t i = para_of_row(r);
    const Paragraph& p = paras_[i];
    const auto k = static_cast<std::uint32_t>(r - row_start(i));
    Mark first{};
    if (!p.marks.empty()) {
        first = *std::lower_bound(p.marks.begin(), p.marks.end(), k,
                                  [](const Mark& m, std::uint32_t rr) { return m.row < rr; });
    }
    const std::size_t base = byte_start(i);
    return {base + first.byte, base + row_end_rel(p, k), char_start(i) + first.chars, k + 1 == p.rows};
}

std::size_t TextLayout::row_of(std::size_t offset) const {
    const Spot s = locate(offset);
    return row_start(s.para) + s.mark.row;
}

TextLayout::Spot TextLayout::locate(std::size_t offset) const {
    offset = std::min(offset, text_size_);
    Spot s;
    s.para = para_of_offset(offset);
    const Paragraph& p = paras_[s.para];
    s.base = byte_start(s.para);
    s.target = s.base + std::min<std::size_t>(offset - s.base, p.byte_len);
    s.mark = mark_before_byte(p, static_cast<std::uint32_t>(s.target - s.base));
    return s;
}

std::size_t TextLayout::char_index_of(std::string_view text, std::size_t offset) const {
    const Spot s = locate(offset);
    std::size_t n = char_start(s.para) + s.mark.chars;
    for (std::size_t q = s.base + s.mark.byte; q < s.target; ++n) q += char_len_at(text, q);
    if (std::min(offset, text_size_) > s.target) ++n;  // the line feed
    return n;
}

std::size_t TextLayout::offset_of_char(std::string_view text, std::size_t index) const {
    if (index >= char_count_) return text_size_;
    const std::size_t i = para_of_char(index);
    const Paragraph& p = paras_[i];
    const auto rel = static_cast<std::uint32_t>(std::min<std::size_t>(index - char_start(i), p.char_len));
    const Mark m = mark_before_char(p, rel);
    std::size_t q = byte_start(i) + m.byte;
    for (std::uint32_t n = m.chars; n < rel; ++n) q += char_len_at(text, q);
    return q;
}

float TextLayout::x_of(std::string_view text, std::size_t offset) const {
    const Spot s = locate(offset);
    float x = s.mark.x;
    for (std::size_t q = s.base + s.mark.byte; q < s.target;) {
        x += params_.metrics.advance(decode_at(text, q));
        q += char_len_at(text, q);
    }
    return x;
}

std::pair<std::size_t, float> TextLayout::draw_start(std::string_view, std::size_t r, float x) const {
    r = std::min(r, row_count_ - 1);
    const std::size_t i = para_of_row(r);
    const Mark m = mark_before_x(paras_[i], static_cast<std::uint32_t>(r - row_start(i)), x);
    return {byte_start(i) + m.byte, m.x};
}

std::size_t TextLayout::offset_at_x(std::string_view text, std::size_t r, float x) const {
    const Row rw = row(r);
    auto [q, cx] = draw_start(text, r, x);
    const std::size_t limit = rw.last_of_paragraph ? rw.end : prev_boundary(text, rw.end);
    while (q < limit) {
        const float adv = params_.metrics.advance(decode_at(text, q));
        if (cx + adv * 0.5f > x) return q;
        cx += adv;
        q += char_len_at(text, q);
    }
    return std::max(limit, rw.begin);
}

std::size_t TextLayout::memory_bytes() const {
    std::size_t n = sizeof(*this) + paras_.capacity() * sizeof(Paragraph);
    for (const auto& p : paras_) n += p.marks.capacity() * sizeof(Mark);
    return n;
}

}  // namespace vantrel::gui::text
