#pragma once
// The text editor's model, free of drawing: the row layout of UTF-8 text (invalid bytes count as
// one character each and are kept as they are) and the edit state of one editor (cursor,
// selection, undo/redo).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace vantrel::gui::text {

// Characters follow the suite's one UTF-8 rule (vantrel/utf8.hpp): a well-formed sequence, or
// else one single byte, shown as U+FFFD and kept as it is.

// ---- layout ----
struct Metrics {
    const ImFont* font = nullptr;  // null: every character is `fixed_advance` wide (tests)
    float size = 13.0f;            // pixel size of the font
    float fixed_advance = 1.0f;
    float advance(char32_t c) const;
    float line_height() const { return font ? size : 1.0f; }
};

struct LayoutParams {
    Metrics metrics;
    // Rows wrap at this width; infinity lays every paragraph out as one row.
    float wrap_width = std::numeric_limits<float>::infinity();
    bool operator==(const LayoutParams& o) const {
        return metrics.font == o.metrics.font && metrics.size == o.metrics.size &&
               metrics.fixed_advance == o.metrics.fixed_advance && wrap_width == o.wrap_width;
    }
};

struct Row {
    std::size_t begin = 0;       // byte offset of the row's first character
    std::size_t end = 0;         // byte offset after its last (the break ending a paragraph is not part of a row)
    std::size_t char_begin = 0;  // character index of `begin`
    bool last_of_paragraph = true;
};

// Paragraphs end at a line feed or at a carriage return that no line feed follows, so text with
// CR, LF or CR LF line ends shows one row per line (the CR of a CR LF pair is a zero-width part
// of its row); each is laid out into rows once and again only when an edit touches it. Lookups are binary searches plus a walk of at most `kMarkStride` characters.
class TextLayout {
public:
    static constexpr std::uint32_t kMarkStride = 256;

    void reset(std::string_view text, const LayoutParams& params);
    // The bytes [start, start + old_len) of the previous text became [start, start + new_len)
    // of `text`; only the paragraphs touched are laid out again.
    void replace(std::string_view text, std::size_t start, std::size_t old_len, std::size_t new_len);

    const LayoutParams& params() const { return params_; }
    std::size_t text_size() const { return text_size_; }
    std::size_t char_count() const { return char_count_; }
    std::size_t row_count() const { return row_count_; }
    std::size_t paragraph_count() const { return paras_.size(); }
    float max_width() const;

    Row row(std::size_t r) const;
    std::size_t row_of(std::size_t offset) const;
    std::size_t char_index_of(std::string_view text, std::size_t offset) const;
    std::size_t offset_of_char(std::string_view text, std::size_t index) const;
    // x of a boundary within its row.
    float x_of(std::string_view text, std::size_t offset) const;
    // The boundary in row `r` nearest to `x`; a wrapped row's own end belongs to the next row.
    std::size_t offset_at_x(std::string_view text, std::size_t r, float x) const;
    // A boundary of row `r` at or before `x` and its x, to start drawing from.
    std::pair<std::size_t, float> draw_start(std::string_view text, std::size_t r, float x) const;
    std::size_t memory_bytes() const;
    // Every paragraph, with its pending shift, starts where the one before it ends (bytes,
    // characters and rows), the last ends at the text's end, and the shift is owed only by
    // paragraphs that exist. Walks all paragraphs: for tests; the edits check their own
    // neighbourhood with IM_ASSERT.
    bool consistent() const;

private:
    struct Mark {  // relative to the paragraph's start
        std::uint32_t byte = 0, chars = 0, row = 0;
        float x = 0.0f;
    };
    struct Paragraph {
        std::size_t byte_start = 0, char_start = 0, row_start = 0;  // before the pending shift
        std::uint32_t byte_len = 0, char_len = 0, rows = 1;
        float width = 0.0f;
        std::vector<Mark> marks;  // empty: one row, shorter than kMarkStride characters
    };

    struct Spot {  // a byte offset's paragraph and the nearest mark before it
        std::size_t para = 0, base = 0, target = 0;
        Mark mark;
    };
    Spot locate(std::size_t offset) const;
    struct RunState {  // where laying out a paragraph has got to
        std::uint32_t i = 0, chars = 0, row = 0, row_begin = 0, last_mark_chars = 0;
        float x = 0.0f;
        bool have_break = false;  // a space seen in this row: the row may wrap after it
        std::uint32_t brk_byte = 0, brk_chars = 0;
        float brk_x = 0.0f;
    };
    template <typename Synced>
    bool run(std::string_view text, std::size_t base, std::uint32_t end, RunState& c, std::vector<Mark>& marks,
             Synced synced) const;
    void finish(Paragraph& p, const RunState& c) const;
    bool relay_part(std::string_view text, Paragraph& p, std::size_t base, std::uint32_t e0, std::uint32_t old_len,
                    std::uint32_t new_len) const;
    Paragraph lay_out(std::string_view text, std::size_t start, std::size_t len) const;
    // The paragraphs of [start, end), numbered on from `chars` and `rows`.
    std::vector<Paragraph> lay_out_region(std::string_view text, std::size_t start, std::size_t end,
                                          std::size_t chars, std::size_t rows) const;
    std::size_t byte_start(std::size_t i) const;
    std::size_t char_start(std::size_t i) const;
    std::size_t row_start(std::size_t i) const;
    std::size_t para_of_offset(std::size_t offset) const;
    std::size_t para_of_char(std::size_t index) const;
    std::size_t para_of_row(std::size_t r) const;
    Mark mark_before_byte(const Paragraph& p, std::uint32_t rel) const;
    Mark mark_before_char(const Paragraph& p, std::uint32_t rel) const;
    Mark mark_before_x(const Paragraph& p, std::uint32_t row, float x) const;
    std::uint32_t row_end_rel(const Paragraph& p, std::uint32_t row) const;
    void flush_shift();
    void replace_paragraphs(std::string_view text, std::size_t start, std::size_t old_len, std::size_t new_len);
    // Paragraph `i` ends where the next one starts (the text's end for the last).
    bool joins(std::size_t i) const;

    LayoutParams params_;
    float ascii_advance_[128] = {};
    std::vector<Paragraph> paras_;
    std::size_t text_size_ = 0, char_count_ = 0, row_count_ = 0;
    // Paragraphs from `shift_from_` on still owe these deltas: typing in one place then moves
    // no other paragraph.
    std::size_t shift_from_ = 0;
    std::int64_t shift_bytes_ = 0, shift_chars_ = 0, shift_rows_ = 0;
    mutable float max_width_ = 0.0f;
    mutable bool max_width_stale_ = false;
};

// ---- edit state ----
enum class Move { Left, Right, WordLeft, WordRight, Up, Down, PageUp, PageDown, RowHome, RowEnd, TextHome, TextEnd };

struct UndoStep {
    std::size_t at = 0;
    std::string removed, inserted;
    std::size_t cursor_before = 0, anchor_before = 0;
};

// A copy of a text with a gap at the last edit, so that typing in one place moves no bytes.
class GapText {
public:
    void assign(std::string_view s);
    std::size_t size() const { return buf_.size() - (gap_end_ - gap_); }
    bool equals(std::string_view s) const;
    std::size_t common_prefix(std::string_view s) const;
    // Bytes equal at the ends of both, at most `limit`.
    std::size_t common_suffix(std::string_view s, std::size_t limit) const;
    std::string substr(std::size_t pos, std::size_t n) const;
    void replace(std::size_t pos, std::size_t len, std::string_view s);
    std::size_t memory_bytes() const { return buf_.capacity(); }
    // The gap lies inside the buffer: 0 <= gap start <= gap end <= buffer size.
    bool consistent() const { return gap_ <= gap_end_ && gap_end_ <= buf_.size(); }

private:
    char at(std::size_t i) const { return i < gap_ ? buf_[i] : buf_[i + (gap_end_ - gap_)]; }
    std::vector<char> buf_;
    std::size_t gap_ = 0, gap_end_ = 0;  // the gap is buf_[gap_, gap_end_)
};

// The editor of one widget id. The caller's string is the text; the model keeps a copy of what
// it last saw to notice changes made from outside between frames. Between `sync` and the end of
// the frame the model reads the caller's string, which must stay where it is meanwhile.
class EditModel {
public:
    // Brings the layout up to `text` and `params`: a first call lays out everything, an outside
    // change of the text lays out the changed paragraphs again and keeps a valid cursor.
    // Returns true when the text had changed from outside. With a `version` that the caller
    // bumps on every change it makes itself, a text of the same size and version is taken as
    // unchanged without comparing it; without one the whole text is compared.
    bool sync(const std::string& text, const LayoutParams& params,
              std::optional<std::uint64_t> version = std::nullopt);

    const TextLayout& layout() const { return layout_; }
    // True when `text` is what the model saw last (no outside change since).
    bool unchanged(const std::string& text) const { return initialised_ && seen_.equals(text); }
    std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
    std::size_t cursor() const { return cursor_; }
    std::size_t anchor() const { return anchor_; }
    bool has_selection() const { return cursor_ != anchor_; }
    std::pair<std::size_t, std::size_t> selection() const;
    bool cursor_placed() const { return placed_; }
    std::size_t cursor_char() const { return layout_.char_index_of(text(), cursor_); }

    void set_cursor_offset(std::size_t offset, bool extend);
    void set_selection_chars(std::size_t start_char, std::size_t end_char);
    void move(Move m, bool extend, std::size_t page_rows = 1);
    void select_all();
    void select_word_at(std::size_t offset);

    // Edits of the text; each returns true when the text changed.
    bool insert_text(std::string& text, std::string_view s, double now, bool typed);
    bool backspace(std::string& text, bool word, double now);
    bool delete_forward(std::string& text, bool word, double now);
    bool delete_selection(std::string& text);
    bool undo(std::string& text);
    bool redo(std::string& text);
    std::string selected_text() const;
    // Starts a new undo step with the next edit.
    void break_undo_group() { group_ = Group::None; }

    std::size_t undo_depth() const { return undo_.size(); }
    std::size_t redo_depth() const { return redo_.size(); }
    std::size_t memory_bytes() const;

private:
    enum class Group { None, Typing, Backspace, Delete };
    // Replaces [start, end) of the text; the selection collapses after the new bytes.
    void apply(std::string& text, std::size_t start, std::size_t end, std::string_view s);
    void record(std::size_t start, std::size_t end, std::string_view s, Group g, double now);
    std::size_t clean(std::size_t offset) const;
    std::size_t word_left(std::size_t p) const;
    std::size_t word_right(std::size_t p) const;
    void trim_undo();

    GapText seen_;
    std::optional<std::uint64_t> version_;  // the caller's version `seen_` belongs to
    const std::string* text_ = nullptr;
    TextLayout layout_;
    bool initialised_ = false;
    std::size_t cursor_ = 0, anchor_ = 0;
    bool placed_ = false;
    float preferred_x_ = -1.0f;
    std::deque<UndoStep> undo_, redo_;
    std::size_t undo_bytes_ = 0;
    Group group_ = Group::None;
    double group_time_ = 0.0;
};

}  // namespace vantrel::gui::text
