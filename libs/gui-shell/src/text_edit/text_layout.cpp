/*
 * Splits a text into paragraphs at its line breaks and into rows at the wrap width, and converts
 * between byte offsets, character indices, rows and x positions. A reset lays out everything,
 * while a replace redoes the paragraphs an edit touches and records how far the later ones moved
 * as one pending shift, which the start lookups add when read. Long or wrapped paragraphs also
 * hold marks, saved states of the layout run from which lookups and partial runs resume. A query
 * finds the paragraph by binary search, then the nearest mark, and walks the few characters that
 * remain. The text itself is not stored, so queries must be given the very text of the last reset
 * or replace.
 */
#include "vantrel/text_edit_model.hpp"
#include "vantrel/utf8.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::gui::text {

float Metrics::advance(char32_t c) const {
    if (c == '\r') return 0.0f;  // kept in the text, never drawn
    // Without a font each character has one fixed width and a tab four of them, so layout can run
    // without a toolkit font.
    if (!font) return c == '\t' ? 4.0f * fixed_advance : fixed_advance;
    // The font's advances are for its own size and are scaled to the drawn one: 8 at size 16
    // becomes 12 at size 24.
    return font->GetCharAdvance(static_cast<ImWchar>(c)) * (size / font->FontSize);
}

namespace {
// Characters after which a row may wrap.
bool is_break_space(char32_t c) { return c == ' ' || c == '\t'; }

// Finds the row breaks of a region left to right: a line feed, or a carriage return that no
// line feed follows (a CR LF pair breaks once, at its line feed). Each byte is looked at about
// once however the breaks fall, also in a long text of carriage returns only.
class BreakScan {
public:
    BreakScan(std::string_view text, std::size_t end) : text_(text), end_(end) {}
    // The first break at or after `from`, or the region's end.
    std::size_t next(std::size_t from) {
        // Both hits are kept between calls and searched again once `from` has passed them, which
        // is what keeps the whole scan linear. Calls must therefore come with rising positions.
        if (lf_ == kUnknown || lf_ < from) lf_ = find(from, '\n');
        for (;;) {
            if (cr_ == kUnknown || cr_ < from) cr_ = find(from, '\r');
            // When neither break is left both equal the region's end, which is then returned.
            if (cr_ >= lf_) return lf_;
            // Looks in the whole text, not just the region, as the line feed of a pair may lie
            // right behind the region's last byte. In "a\r\nb\rc" the breaks found are 2, 4 and
            // the end, 6.
            if (cr_ + 1 < text_.size() && text_[cr_ + 1] == '\n') {
                from = cr_ + 1;  // the pair's CR is part of its row
                continue;
            }
            return cr_;
        }
    }

private:
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    std::size_t find(std::size_t from, char c) const {
        // Happens after a break in the region's last byte, when the next search starts at the end.
        if (from >= end_) return end_;
        const void* hit = std::memchr(text_.data() + from, c, end_ - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : end_;
    }
    std::string_view text_;
    std::size_t end_;
    std::size_t lf_ = kUnknown, cr_ = kUnknown;
};

// The last index in [0, n) whose key is <= value (0 when none is).
template <typename Key>
std::size_t last_at_or_before(std::size_t n, std::size_t value, Key key) {
    // The keys must not decrease. Among equal keys the last one wins: for keys 0, 5, 5, 9 and the
    // value 6 the answer is 2. The first key is never compared, which gives 0 when all are
    // greater.
    std::size_t lo = 0, hi = n;  // answer in [lo, hi)
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (key(mid) <= value) lo = mid; else hi = mid;
    }
    return lo;
}
}  // namespace

// Lays the bytes [c.i, end) of the paragraph at `base` out, resuming from the state `c`. After
// each row break `synced(break_byte, chars_before_it, row)` may end the run early (true).
template <typename Synced>
bool TextLayout::run(std::string_view text, std::size_t base, std::uint32_t end, RunState& c,
                     std::vector<Mark>& marks, Synced synced) const {
    const Metrics& m = params_.metrics;
    const bool wrap = std::isfinite(params_.wrap_width);
    const float wrap_w = params_.wrap_width;
    const float* ascii = ascii_advance_;
    while (c.i < end) {
        const std::size_t at = base + c.i;
        const auto b = static_cast<unsigned char>(text[at]);
        std::uint32_t n = 1;
        char32_t ch = b;
        float adv;
        if (b < 0x80) {
            adv = ascii[b];
        } else {
            n = static_cast<std::uint32_t>(utf8::length_at(text, at));
            // A length of 1 for a byte above ASCII means that it is malformed; it counts as one
            // character with the width of the replacement character.
            ch = n == 1 ? 0xFFFD : utf8::code_point_at(text, at);
            adv = m.advance(ch);
        }
        const bool space = is_break_space(ch);
        // Spaces may hang over the wrap width and do not start a row. The last condition puts at
        // least one character on a row, so the loop moves on even if a single glyph is wider than
        // the wrap width.
        if (wrap && !space && c.x + adv > wrap_w && c.i > c.row_begin) {
            std::uint32_t nb = c.i, nchars = c.chars;
            float cut_x = c.x;
            // Cuts behind the row's last space, or right before this character if the row has
            // none. With a width of 50 and advances of 10, "hello world" is cut at byte 6, where x
            // is 60, and "world" starts row 1 at x 0.
            if (c.have_break && c.brk_byte > c.row_begin) nb = c.brk_byte, nchars = c.brk_chars, cut_x = c.brk_x;
            // The first mark stands for the paragraph's start. Lookups rely on it whenever there
            // are marks, and an empty list means that the start is the one place to begin from.
            if (marks.empty()) marks.push_back({});
            // Marks already placed past the cut move to the new row.
            std::vector<Mark> moved;
            while (marks.size() > 1 && marks.back().byte >= nb) {
                moved.push_back(marks.back());
                marks.pop_back();
            }
            ++c.row;
            // Asked before the new row's mark is stored, because a caller that stops here appends
            // its own old marks beginning with that row.
            if (synced(nb, nchars, c.row)) return true;
            marks.push_back({nb, nchars, c.row, 0.0f});
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                // The mark at the cut itself was just written as the start of the new row.
                if (it->byte == nb) continue;
                marks.push_back({it->byte, it->chars, c.row, it->x - cut_x});
            }
            c.row_begin = nb;
            // What was already measured behind the cut keeps its width on the new row: an x of 90
            // with a cut at 60 leaves 30.
            c.x -= cut_x;
            c.have_break = false;
            c.last_mark_chars = std::max(c.last_mark_chars, nchars);
        }
        // Limits how far a lookup has to walk from a mark, also in a long paragraph of one row.
        if (c.chars - c.last_mark_chars >= kMarkStride) {
            if (marks.empty()) marks.push_back({});
            marks.push_back({c.i, c.chars, c.row, c.x});
            c.last_mark_chars = c.chars;
        }
        c.x += adv;
        ++c.chars;
        c.i += n;
        // The break lies behind the space, so the space stays on the old row and brk_x includes
        // its width. In a run of spaces the last one counts.
        if (space) c.have_break = true, c.brk_byte = c.i, c.brk_chars = c.chars, c.brk_x = c.x;
    }
    return false;
}

// A wrapped paragraph of several rows counts as wide as the wrap width.
void TextLayout::finish(Paragraph& p, const RunState& c) const {
    p.char_len = c.chars;
    p.rows = c.row + 1;
    p.width = p.rows > 1 ? params_.wrap_width : c.x;
}

TextLayout::Paragraph TextLayout::lay_out(std::string_view text, std::size_t start, std::size_t len) const {
    Paragraph p;
    p.byte_len = static_cast<std::uint32_t>(len);
    // Most paragraphs are short ASCII lines that fit: one pass summing advances.
    if (len < kMarkStride) {
        // Collects the high bits of all bytes, so a single test afterwards finds non-ASCII text.
        // The mask keeps the table index in range for such bytes; their sum is then not used.
        unsigned seen = 0;
        float sum = 0.0f;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + start);
        for (std::size_t i = 0; i < len; ++i) {
            seen |= bytes[i];
            sum += ascii_advance_[bytes[i] & 0x7F];
        }
        // A sum above the width only sends the paragraph to the full run, which may still find a
        // single row, as trailing spaces can hang over.
        if (seen < 0x80 && (!std::isfinite(params_.wrap_width) || sum <= params_.wrap_width)) {
            p.width = sum;
            p.char_len = static_cast<std::uint32_t>(len);
            return p;
        }
    }
    RunState c;
    run(text, start, p.byte_len, c, p.marks, [](std::uint32_t, std::uint32_t, std::uint32_t) { return false; });
    finish(p, c);
    return p;
}

// An edit inside one long paragraph: lay out again only from a little before the edit until the
// rows (or, unwrapped, the marks) after it line up with the old layout again.
bool TextLayout::relay_part(std::string_view text, Paragraph& p, std::size_t base, std::uint32_t e0,
                            std::uint32_t old_len, std::uint32_t new_len) const {
    // With few marks there is little to save. This is the one way to return false, and p is
    // unchanged then, so the caller can lay the paragraph out in the ordinary way.
    if (p.marks.size() < 4) return false;
    const bool wrap = std::isfinite(params_.wrap_width);
    const std::int64_t delta = static_cast<std::int64_t>(new_len) - static_cast<std::int64_t>(old_len);
    const auto& old = p.marks;
    // Resume at a mark far enough before the edit that joining bytes cannot reach it; wrapped,
    // at the start of the row before the edit's row (its end may move).
    std::size_t k = last_at_or_before(old.size(), e0 >= 4 ? e0 - 4 : 0, [&old](std::size_t i) { return old[i].byte; });
    if (e0 < 4) k = 0;
    if (wrap) {
        // Shortening a word at the start of a row can pull it up to the row before, so the run
        // starts one row higher. It has to start at that row's first mark, where no earlier space
        // on the row needs to be known.
        std::uint32_t row = old[k].row;
        row = row > 0 ? row - 1 : 0;
        k = static_cast<std::size_t>(std::lower_bound(old.begin(), old.end(), row, [](const Mark& mk, std::uint32_t r) { return mk.row < r; }) - old.begin());
    }
    const std::uint32_t safe_old = e0 + old_len + 4;  // old marks from here on are unaffected
    // Marks up to and including the one resumed at stay valid, as they lie before the edit.
    std::vector<Mark> marks(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(k + 1));
    RunState c;
    c.i = old[k].byte;
    c.chars = c.last_mark_chars = old[k].chars;
    c.row = old[k].row;
    c.x = old[k].x;
    // A wrapped run resumes at a row's start; an unwrapped paragraph is one row that begins at its
    // byte 0.
    c.row_begin = wrap ? old[k].byte : 0;
    const std::uint32_t new_size = static_cast<std::uint32_t>(static_cast<std::int64_t>(p.byte_len) + delta);
    // Takes over the old marks from `from` on, moved by the differences in bytes, characters and
    // rows found where the new run met the old layout. x moves too when unwrapped; wrapped, it is
    // measured from row starts that have not changed relative to their text.
    auto splice = [&](std::size_t from, std::uint32_t chars_at, std::uint32_t row_at, float x_at) {
        const std::int64_t dc = static_cast<std::int64_t>(chars_at) - old[from].chars;
        const std::int64_t dr = static_cast<std::int64_t>(row_at) - old[from].row;
        const float dx = wrap ? 0.0f : x_at - old[from].x;
        for (std::size_t q = from; q < old.size(); ++q) {
            Mark mk = old[q];
            mk.byte = static_cast<std::uint32_t>(mk.byte + delta);
            mk.chars = static_cast<std::uint32_t>(mk.chars + dc);
            mk.row = static_cast<std::uint32_t>(mk.row + dr);
            mk.x += dx;
            marks.push_back(mk);
        }
        p.char_len = static_cast<std::uint32_t>(p.char_len + dc);
        p.rows = static_cast<std::uint32_t>(p.rows + dr);
        // Unwrapped, the whole tail moves sideways, so the paragraph's width changes by that same
        // amount.
        if (!wrap) p.width += dx;
        else p.width = p.rows > 1 ? params_.wrap_width : p.width;
    };
    if (wrap) {
        std::size_t from = 0;
        std::uint32_t sync_chars = 0, sync_row = 0;
        const std::uint32_t safe_new = e0 + new_len + 4;
        const bool synced = run(text, base, new_size, c, marks, [&](std::uint32_t nb, std::uint32_t nchars, std::uint32_t row) {
            // Rows that begin this close to the edit may match by chance while the text after them
            // still differs.
            if (nb < safe_new) return false;
            const auto nb_old = static_cast<std::uint32_t>(nb - delta);
            auto it = std::lower_bound(old.begin(), old.end(), nb_old, [](const Mark& mk, std::uint32_t b) { return mk.byte < b; });
            // The runs have met when a new row begins at the byte where an old one began. The old
            // mark must be the first of its row, as marks are also set in mid-row. With three
            // bytes inserted, a new row at 203 is looked up at 200.
            if (it == old.end() || it->byte != nb_old || (it != old.begin() && (it - 1)->row == it->row)) return false;
            from = static_cast<std::size_t>(it - old.begin());
            sync_chars = nchars;
            sync_row = row;
            return true;
        });
        if (synced) {
            p.byte_len = new_size;
            splice(from, sync_chars, sync_row, 0.0f);
            // `old` refers to p.marks, so the new list may move in only after splice has read the
            // old one.
            p.marks = std::move(marks);
            return true;
        }
    } else {
        const std::size_t j = static_cast<std::size_t>(std::lower_bound(old.begin(), old.end(), safe_old, [](const Mark& mk, std::uint32_t b) { return mk.byte < b; }) - old.begin());
        if (j < old.size()) {
            // Runs up to the new place of the first old mark behind the edit. The state there,
            // compared with that mark, gives the shifts: three inserted characters of width 8 make
            // 3 characters and 24 pixels.
            run(text, base, static_cast<std::uint32_t>(old[j].byte + delta), c, marks,
                [](std::uint32_t, std::uint32_t, std::uint32_t) { return false; });
            p.byte_len = new_size;
            splice(j, c.chars, 0, c.x);
            p.marks = std::move(marks);
            return true;
        }
    }
    // Reached when nothing lined up. A wrapped run has already got to the end, so this call does
    // nothing for it; an unwrapped one lays out the rest here.
    run(text, base, new_size, c, marks, [](std::uint32_t, std::uint32_t, std::uint32_t) { return false; });
    p.byte_len = new_size;
    p.marks = std::move(marks);
    finish(p, c);
    return true;
}

// Gives the paragraphs of [start, end) absolute starts, counting on from `chars` and `rows`. The
// result has at least one paragraph, also for an empty region.
std::vector<TextLayout::Paragraph> TextLayout::lay_out_region(std::string_view text, std::size_t start, std::size_t end,
                                                            std::size_t chars, std::size_t rows) const {
    std::vector<Paragraph> out;
    // Counts line feeds as a cheap guess; carriage returns that break a row alone are not in it,
    // and the list grows for them.
    out.reserve(static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(start),
                                                    text.begin() + static_cast<std::ptrdiff_t>(end), '\n')) + 1);
    BreakScan breaks(text, end);
    for (;;) {
        const std::size_t stop = breaks.next(start);
        Paragraph p = lay_out(text, start, stop - start);
        p.byte_start = start, p.char_start = chars, p.row_start = rows;
        // The break is one character that belongs to no paragraph's length. In "a\r\nb" the first
        // paragraph holds the a and the carriage return, and the second starts at character 3.
        chars += p.char_len + 1;
        rows += p.rows;
        out.push_back(std::move(p));
        // Compared with the region's end, not with a break, so a text that ends in a line feed
        // gets an empty last paragraph for the cursor to stand on.
        if (stop == end) return out;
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
    // The widest row is looked for when max_width is next asked.
    max_width_stale_ = true;
    IM_ASSERT(joins(paras_.size() - 1) && "the last paragraph ends at the text's end");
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

// The byte of a line break belongs to the paragraph it ends: in "a\nb" offset 1 is in paragraph 0
// and offset 2 in paragraph 1.
std::size_t TextLayout::para_of_offset(std::size_t offset) const {
    return last_at_or_before(paras_.size(), offset, [this](std::size_t i) { return byte_start(i); });
}
std::size_t TextLayout::para_of_char(std::size_t index) const {
    return last_at_or_before(paras_.size(), index, [this](std::size_t i) { return char_start(i); });
}
std::size_t TextLayout::para_of_row(std::size_t r) const {
    return last_at_or_before(paras_.size(), r, [this](std::size_t i) { return row_start(i); });
}

// Writes the owed shift into the stored starts, at a cost that grows with the number of paragraphs
// behind the edit. Afterwards shift_from_ is the list's size, so nothing is owed.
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

// Checks that paragraph i ends where the next begins, or at the totals if it is the last. The line
// break adds one to bytes and characters but none to rows.
bool TextLayout::joins(std::size_t i) const {
    if (i + 1 >= paras_.size()) {
        return byte_start(i) + paras_[i].byte_len == text_size_ && char_start(i) + paras_[i].char_len == char_count_ &&
               row_start(i) + paras_[i].rows == row_count_;
    }
    return byte_start(i) + paras_[i].byte_len + 1 == byte_start(i + 1) &&
           char_start(i) + paras_[i].char_len + 1 == char_start(i + 1) && row_start(i) + paras_[i].rows == row_start(i + 1);
}

// The full check walks every paragraph, whereas replace asserts just the joins around the edit and
// at the end.
bool TextLayout::consistent() const {
    if (paras_.empty() || shift_from_ > paras_.size()) return false;
    if (byte_start(0) != 0 || char_start(0) != 0 || row_start(0) != 0) return false;
    for (std::size_t i = 0; i < paras_.size(); ++i) {
        if (!joins(i)) return false;
    }
    return true;
}

// `text` is the string after the edit, while start and old_len describe the laid-out one before
// it. Typing over two bytes with five passes 2 and 5, and the text must have grown by 3.
void TextLayout::replace(std::string_view text, std::size_t start, std::size_t old_len, std::size_t new_len) {
    IM_ASSERT(start <= text_size_ && old_len <= text_size_ - start && "the edit lies inside the laid-out text");
    IM_ASSERT(text.size() == text_size_ - old_len + new_len && "the text is the laid-out one after the edit");
    replace_paragraphs(text, start, old_len, new_len);
    // The pending shift is owed by paragraphs that exist, and the edited paragraphs meet their
    // neighbours and the text's end where the shift says.
    IM_ASSERT(shift_from_ <= paras_.size());
    IM_ASSERT(joins(shift_from_ > 0 ? shift_from_ - 1 : 0) && joins(paras_.size() - 1));
}

void TextLayout::replace_paragraphs(std::string_view text, std::size_t start, std::size_t old_len, std::size_t new_len) {
    std::size_t a = para_of_offset(start);
    // Both lookups work on the old layout, so a removed line break puts b past a.
    const std::size_t b = para_of_offset(start + old_len);
    // A carriage return just before the edit may join a line feed typed after it, or lose the
    // one it had: whether it breaks the row changes, so the paragraph it ends is laid out too.
    const bool cr_before = start > 0 && text[start - 1] == '\r';
    // Here the carriage return was a break of its own and the edit begins the next paragraph, so
    // the one before has to be included.
    if (cr_before && a > 0 && byte_start(a) == start) --a;
    const bool pending = shift_bytes_ != 0 || shift_chars_ != 0 || shift_rows_ != 0;
    // Typing on in one place keeps shift_from_ right behind the edited paragraph, and the new
    // difference is simply added to the pending one. An edit elsewhere must first write the shift
    // out, since one value cannot describe two places.
    if (pending && shift_from_ != b + 1) flush_shift();

    const std::size_t region = byte_start(a);
    const std::string_view inserted = text.substr(start, new_len);
    // With a single paragraph touched and no break character inserted, the paragraph count cannot
    // change, which is what the partial run needs.
    if (a == b && !cr_before && inserted.find_first_of("\r\n") == std::string_view::npos) {
        Paragraph& p = paras_[a];
        // Saved first because relay_part changes the paragraph in place.
        const std::uint32_t old_chars = p.char_len, old_rows = p.rows;
        const float old_width = p.width;
        if (relay_part(text, p, region, static_cast<std::uint32_t>(start - region), static_cast<std::uint32_t>(old_len),
                       static_cast<std::uint32_t>(new_len))) {
            shift_from_ = a + 1;
            shift_bytes_ += static_cast<std::int64_t>(new_len) - static_cast<std::int64_t>(old_len);
            shift_chars_ += static_cast<std::int64_t>(p.char_len) - old_chars;
            shift_rows_ += static_cast<std::int64_t>(p.rows) - old_rows;
            text_size_ = text_size_ + new_len - old_len;
            char_count_ = char_count_ + p.char_len - old_chars;
            row_count_ = row_count_ + p.rows - old_rows;
            // A paragraph as wide as the maximum sets it. If the widest one shrank, another may be
            // the widest now, and a rescan is left for later; in other cases the maximum stands.
            if (p.width >= max_width_) max_width_ = p.width;
            else if (old_width >= max_width_) max_width_stale_ = true;
            return;
        }
    }
    // These starts and lengths must be read before the paragraph list is changed below.
    const std::size_t chars0 = char_start(a), rows0 = row_start(a);
    const std::size_t old_end = byte_start(b) + paras_[b].byte_len;
    const std::size_t new_end = old_end + new_len - old_len;
    // Starts with the breaks between the touched paragraphs, one character each; their own lengths
    // are added in the loop.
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
    // Overwrites what it can and moves the list's tail just for the surplus. A line break put into
    // one paragraph gives two: one is replaced and one inserted.
    for (std::size_t k = 0; k < common; ++k) paras_[a + k] = std::move(fresh[k]);
    if (new_n > old_n) {
        paras_.insert(paras_.begin() + static_cast<std::ptrdiff_t>(a + old_n),
                      std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                      std::make_move_iterator(fresh.end()));
    } else if (old_n > new_n) {
        paras_.erase(paras_.begin() + static_cast<std::ptrdiff_t>(a + new_n),
                     paras_.begin() + static_cast<std::ptrdiff_t>(a + old_n));
    }
    // The paragraph after the edited ones had index b + 1 and now has a + new_n. Any shift still
    // pending began exactly there, so the sums below stay right for the whole tail.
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

// Changes the cached value even though it is const. The scan over all paragraphs runs just when
// the widest may have been lost, not on each edit.
float TextLayout::max_width() const {
    if (max_width_stale_) {
        max_width_ = 0.0f;
        for (const auto& p : paras_) max_width_ = std::max(max_width_, p.width);
        max_width_stale_ = false;
    }
    return max_width_;
}

// Without marks the zero mark stands for the paragraph's start. An offset at which a row wraps
// finds the mark of the row that begins there, not the one that ends.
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

// Searches the marks of one row, in which x does not decrease, for the last at or left of x. A
// position left of the row gives its first mark, which exists for each row once a paragraph has
// marks.
TextLayout::Mark TextLayout::mark_before_x(const Paragraph& p, std::uint32_t row, float x) const {
    if (p.marks.empty()) return {};
    const auto& m = p.marks;
    auto first = std::lower_bound(m.begin(), m.end(), row, [](const Mark& k, std::uint32_t r) { return k.row < r; });
    auto last = std::upper_bound(first, m.end(), row, [](std::uint32_t r, const Mark& k) { return r < k.row; });
    auto it = std::upper_bound(first, last, x, [](float v, const Mark& k) { return v < k.x; });
    return it == first ? *first : *(it - 1);
}

std::uint32_t TextLayout::row_end_rel(const Paragraph& p, std::uint32_t row) const {
    // Wrapped rows end where the next one's first mark lies; the last has no such mark and ends
    // with the paragraph.
    if (row + 1 >= p.rows) return p.byte_len;
    auto it = std::lower_bound(p.marks.begin(), p.marks.end(), row + 1,
                               [](const Mark& k, std::uint32_t r) { return k.row < r; });
    return it->byte;
}

// Row numbers beyond the text give the last row. The end leaves out the line break but includes a
// wrapped row's trailing spaces: in "ab\ncd" row 1 covers bytes 3 to 5.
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

// Common first step of the offset queries: it limits the offset to the text and gives the nearest
// mark at or before it, from which the caller walks to the target.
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
    // Steps by whole characters, so an offset inside one counts it as passed. In "é\nb" offset 3
    // is character 2.
    for (std::size_t q = s.base + s.mark.byte; q < s.target; ++n) q += utf8::length_at(text, q);
    if (std::min(offset, text_size_) > s.target) ++n;  // the line feed
    return n;
}

std::size_t TextLayout::offset_of_char(std::string_view text, std::size_t index) const {
    if (index >= char_count_) return text_size_;
    const std::size_t i = para_of_char(index);
    const Paragraph& p = paras_[i];
    // The index of a line break equals the paragraph's length and so gives the offset of the break
    // itself.
    const auto rel = static_cast<std::uint32_t>(std::min<std::size_t>(index - char_start(i), p.char_len));
    const Mark m = mark_before_char(p, rel);
    std::size_t q = byte_start(i) + m.byte;
    for (std::uint32_t n = m.chars; n < rel; ++n) q += utf8::length_at(text, q);
    return q;
}

// The distance from the start of the offset's row to the left edge of the character there, summed
// from the nearest mark.
float TextLayout::x_of(std::string_view text, std::size_t offset) const {
    const Spot s = locate(offset);
    float x = s.mark.x;
    for (std::size_t q = s.base + s.mark.byte; q < s.target;) {
        x += params_.metrics.advance(utf8::code_point_at(text, q));
        q += utf8::length_at(text, q);
    }
    return x;
}

// Gives a character start and its x from the marks alone, which is why the text is not used. The
// point can lie well left of x, and callers advance from there.
std::pair<std::size_t, float> TextLayout::draw_start(std::string_view, std::size_t r, float x) const {
    r = std::min(r, row_count_ - 1);
    const std::size_t i = para_of_row(r);
    const Mark m = mark_before_x(paras_[i], static_cast<std::uint32_t>(r - row_start(i)), x);
    return {byte_start(i) + m.byte, m.x};
}

std::size_t TextLayout::offset_at_x(std::string_view text, std::size_t r, float x) const {
    const Row rw = row(r);
    auto [q, cx] = draw_start(text, r, x);
    // The end offset of a wrapped row already belongs to the next row, so a click far to the right
    // stops before the last character and the cursor stays on the clicked row.
    const std::size_t limit = rw.last_of_paragraph ? rw.end : utf8::prev_boundary(text, rw.end);
    while (q < limit) {
        const float adv = params_.metrics.advance(utf8::code_point_at(text, q));
        // Picks the nearer gap between characters. With advances of 10, an x of 14 falls in the
        // left half of the second character and gives the offset before it, while 16 gives the one
        // after.
        if (cx + adv * 0.5f > x) return q;
        cx += adv;
        q += utf8::length_at(text, q);
    }
    return std::max(limit, rw.begin);
}

std::size_t TextLayout::memory_bytes() const {
    // Capacities are counted, not sizes, because reserved room takes up memory as well.
    std::size_t n = sizeof(*this) + paras_.capacity() * sizeof(Paragraph);
    for (const auto& p : paras_) n += p.marks.capacity() * sizeof(Mark);
    return n;
}

}  // namespace vantrel::gui::text
