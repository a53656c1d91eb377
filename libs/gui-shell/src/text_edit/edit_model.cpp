/*
 * Keeps the cursor, selection, undo history and row layout of an editable text in step with a
 * string that the caller owns. The caller passes its string to sync first, which compares it with
 * the private copy seen_ and turns an outside difference into an undo step. Edits then pick a byte
 * range, call record while the old bytes are still there, and call apply, which changes the copy,
 * the string and the layout together. Those three must have equal sizes after every change.
 * Offsets are bytes, and clean puts them on character boundaries. GapText stores the copy with a
 * movable gap, so that repeated edits at one place move few bytes.
 */
#include "vantrel/text_edit_model.hpp"
#include "vantrel/utf8.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace vantrel::gui::text {
namespace {
// Typed characters, backspaces or deletes closer together than this form one undo step.
constexpr double kGroupSeconds = 1.0;
constexpr std::size_t kMaxUndoSteps = 10000;
// Small texts still get 8 MiB of history; trim_undo raises the limit to the text's size when that
// is larger.
constexpr std::size_t kMinUndoBytes = 8u << 20;

// The C copy and compare functions take no null pointer, not even for zero bytes; an empty
// view or a buffer never assigned may have one.
void copy_bytes(char* to, const char* from, std::size_t n) {
    if (n > 0) std::memcpy(to, from, n);
}
void move_bytes(char* to, const char* from, std::size_t n) {
    if (n > 0) std::memmove(to, from, n);
}
bool same_bytes(const char* a, const char* b, std::size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    // Beyond ASCII a character belongs to a word unless it is excluded here, so accented letters
    // and other scripts are not split.
    if (c == 0xFFFD || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x3000) return false;
    if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation and spaces
    if (c >= 0x3001 && c <= 0x3003) return false;
    return true;
}
}  // namespace

void GapText::assign(std::string_view s) {
    // The gap starts at the end with at least 4096 bytes: a text of 64000 bytes gets 4096, one of
    // 320000 gets 10000.
    const std::size_t slack = std::max<std::size_t>(4096, s.size() / 32);
    std::vector<char> fresh;
    // Reserving text and gap together keeps the resize below from allocating and copying a second
    // time.
    fresh.reserve(s.size() + slack);
    fresh.assign(s.begin(), s.end());
    fresh.resize(s.size() + slack);
    buf_ = std::move(fresh);
    gap_ = s.size();
    gap_end_ = buf_.size();
    IM_ASSERT(consistent() && size() == s.size());
}

bool GapText::equals(std::string_view s) const {
    if (s.size() != size()) return false;
    // The text is [0, gap_) followed by [gap_end_, end of buffer), so each half is compared with
    // its own part of s.
    return same_bytes(buf_.data(), s.data(), gap_) &&
           same_bytes(buf_.data() + gap_end_, s.data() + gap_, s.size() - gap_);
}

// Counts equal leading bytes, not characters, so the result can fall inside a UTF-8 sequence.
std::size_t GapText::common_prefix(std::string_view s) const {
    const std::size_t n = std::min(size(), s.size());
    const std::size_t first = std::min(n, gap_);
    const auto a = std::mismatch(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(first), s.begin());
    const auto k = static_cast<std::size_t>(a.first - buf_.begin());
    // The part behind the gap matters only if everything before it matched and the shorter text
    // reaches that far.
    if (k < first || first == n) return k;
    const auto from = buf_.begin() + static_cast<std::ptrdiff_t>(gap_end_);
    const auto b = std::mismatch(from, from + static_cast<std::ptrdiff_t>(n - first), s.begin() + static_cast<std::ptrdiff_t>(first));
    return first + static_cast<std::size_t>(b.first - from);
}

// The limit must not exceed either size, or the index would wrap below zero.
std::size_t GapText::common_suffix(std::string_view s, std::size_t limit) const {
    const std::size_t n = size();
    std::size_t k = 0;
    while (k < limit && at(n - 1 - k) == s[s.size() - 1 - k]) ++k;
    return k;
}

std::string GapText::substr(std::size_t pos, std::size_t n) const {
    std::string out;
    out.reserve(n);
    for (std::size_t i = pos; i < pos + n; ++i) out += at(i);
    return out;
}

// Moves the gap to pos, widens it over the removed bytes, then writes s at its front. The bytes
// between the old and new gap positions are the only text moved, unless the buffer must grow.
void GapText::replace(std::size_t pos, std::size_t len, std::string_view s) {
    IM_ASSERT(pos <= size() && len <= size() - pos && "replaced bytes lie inside the text");
    IM_ASSERT(consistent());
    if (pos < gap_) {
        const std::size_t n = gap_ - pos;
        // With the gap at 4 and pos 2, the two bytes before the gap move to just before gap_end_.
        // Source and target overlap when the gap is narrower than n, which is why this is a
        // memmove.
        move_bytes(buf_.data() + gap_end_ - n, buf_.data() + pos, n);
        gap_ = pos;
        gap_end_ -= n;
    } else if (pos > gap_) {
        const std::size_t n = pos - gap_;
        move_bytes(buf_.data() + gap_, buf_.data() + gap_end_, n);
        gap_ += n;
        gap_end_ += n;
    }
    // Removal copies nothing: the bytes after the gap simply become part of it.
    gap_end_ += len;
    if (s.size() > gap_end_ - gap_) {
        const std::size_t tail = buf_.size() - gap_end_;
        // Growth adds spare room of at least 4096 bytes or 1/32 of the remaining text, so a run of
        // insertions does not reallocate each time.
        const std::size_t want = gap_ + s.size() + tail + std::max<std::size_t>(4096, (gap_ + tail) / 32);
        std::vector<char> grown(want);
        copy_bytes(grown.data(), buf_.data(), gap_);
        // The tail goes to the very end of the new buffer, which leaves all the new room inside
        // the gap.
        copy_bytes(grown.data() + want - tail, buf_.data() + gap_end_, tail);
        buf_ = std::move(grown);
        gap_end_ = want - tail;
    }
    copy_bytes(buf_.data() + gap_, s.data(), s.size());
    gap_ += s.size();
    IM_ASSERT(consistent() && "the gap stays inside the buffer");
}

// Returns true only for an outside change, not for the first call. The string is kept by pointer,
// so it must stay alive while other methods read it. Without a version the whole text is compared
// on each call.
bool EditModel::sync(const std::string& text, const LayoutParams& params, std::optional<std::uint64_t> version) {
    text_ = &text;
    // The caller's own changes bump its version; ours keep `seen_` in step with the text.
    const bool same_version = version && version_ == version && text.size() == seen_.size();
    version_ = version;
    if (!initialised_) {
        seen_.assign(text);
        layout_.reset(text, params);
        initialised_ = true;
        // A cursor set before the first text arrived may lie beyond it or inside a character.
        cursor_ = clean(cursor_);
        anchor_ = clean(anchor_);
        return false;
    }
    bool changed = false;
    if (!same_version && !seen_.equals(text)) {
        const std::size_t prefix = seen_.common_prefix(text);
        // The suffix may use only what the prefix left. From "aa" to "aaa" the prefix is 2 and the
        // limit 0, giving an insertion at 2; without the limit the two would overlap and old_end
        // would fall before the prefix.
        const std::size_t suffix = seen_.common_suffix(text, std::min(text.size(), seen_.size()) - prefix);
        const std::size_t old_end = seen_.size() - suffix, new_end = text.size() - suffix;
        // The outside change is one undo step of its own.
        UndoStep step{prefix, seen_.substr(prefix, old_end - prefix), text.substr(prefix, new_end - prefix), cursor_, anchor_};
        // Positions before the change stay, those after it shift, those inside go to its end. When
        // "abcd" becomes "abXYcd", prefix and old_end are 2 and new_end is 4, so 2 stays and 3
        // becomes 5.
        auto map = [&](std::size_t p) { return p <= prefix ? p : p >= old_end ? p - old_end + new_end : new_end; };
        cursor_ = map(cursor_);
        anchor_ = map(anchor_);
        seen_.replace(prefix, old_end - prefix, step.inserted);
        // With changed parameters this update would be wasted, as the reset below lays out the
        // whole text again.
        if (params == layout_.params()) layout_.replace(text, prefix, old_end - prefix, new_end - prefix);
        undo_bytes_ += step.removed.size() + step.inserted.size();
        undo_.push_back(std::move(step));
        redo_.clear();
        group_ = Group::None;
        trim_undo();
        changed = true;
    }
    if (!(params == layout_.params())) layout_.reset(text, params);
    cursor_ = clean(cursor_);
    anchor_ = clean(anchor_);
    IM_ASSERT(seen_.size() == text.size() && layout_.text_size() == text.size() && "the mirror and layout follow the text");
    return changed;
}

std::pair<std::size_t, std::size_t> EditModel::selection() const {
    return {std::min(cursor_, anchor_), std::max(cursor_, anchor_)};
}

// A boundary that is not between the carriage return and line feed of a CR LF pair.
std::size_t EditModel::clean(std::size_t offset) const {
    const std::string_view t = text();
    // The offset is capped first, so callers may pass one past the end. In "a\r\nb" offset 2
    // becomes 1.
    std::size_t p = utf8::floor_boundary(t, std::min(offset, t.size()));
    if (p > 0 && p < t.size() && t[p - 1] == '\r' && t[p] == '\n') --p;
    return p;
}

void EditModel::set_cursor_offset(std::size_t offset, bool extend) {
    cursor_ = clean(offset);
    if (!extend) anchor_ = cursor_;
    placed_ = true;
    // A negative value means no column is remembered; the next vertical move measures it afresh.
    preferred_x_ = -1.0f;
    // Moving the cursor ends the running undo group, so typing afterwards starts a new step.
    group_ = Group::None;
}

void EditModel::set_selection_chars(std::size_t start_char, std::size_t end_char) {
    anchor_ = clean(layout_.offset_of_char(text(), start_char));
    cursor_ = clean(layout_.offset_of_char(text(), end_char));
    placed_ = true;
    preferred_x_ = -1.0f;
    group_ = Group::None;
}

namespace {
// A CR LF pair counts as one step, since clean would push a cursor between the two back to where
// it was.
std::size_t step_right(std::string_view s, std::size_t p) {
    if (p + 1 < s.size() && s[p] == '\r' && s[p + 1] == '\n') return p + 2;
    return utf8::next_boundary(s, p);
}
std::size_t step_left(std::string_view s, std::size_t p) {
    if (p >= 2 && s[p - 1] == '\n' && s[p - 2] == '\r') return p - 2;
    return utf8::prev_boundary(s, p);
}
}  // namespace

// Skips non-word characters, then the word before them: in "foo, bar" it goes from 8 to 5, then
// from 5 to 0.
std::size_t EditModel::word_left(std::size_t p) const {
    while (p > 0 && !is_word_char(utf8::code_point_at(text(), utf8::prev_boundary(text(), p)))) p = utf8::prev_boundary(text(), p);
    while (p > 0 && is_word_char(utf8::code_point_at(text(), utf8::prev_boundary(text(), p)))) p = utf8::prev_boundary(text(), p);
    return p;
}

// Mirrors word_left and stops at the end of a word: in "foo, bar" it goes from 0 to 3, then from 3
// to 8.
std::size_t EditModel::word_right(std::size_t p) const {
    while (p < text().size() && !is_word_char(utf8::code_point_at(text(), p))) p = utf8::next_boundary(text(), p);
    while (p < text().size() && is_word_char(utf8::code_point_at(text(), p))) p = utf8::next_boundary(text(), p);
    return p;
}

void EditModel::move(Move m, bool extend, std::size_t page_rows) {
    const bool vertical = m == Move::Up || m == Move::Down || m == Move::PageUp || m == Move::PageDown;
    std::size_t p = cursor_;
    if (!extend && has_selection() && (m == Move::Left || m == Move::Right)) {
        // Left or Right without extending collapses a selection to its edge on that side instead
        // of stepping one character further.
        p = m == Move::Left ? selection().first : selection().second;
    } else {
        switch (m) {
        case Move::Left: p = step_left(text(), p); break;
        case Move::Right: p = step_right(text(), p); break;
        case Move::WordLeft: p = word_left(p); break;
        case Move::WordRight: p = word_right(p); break;
        case Move::Up:
        case Move::Down:
        case Move::PageUp:
        case Move::PageDown: {
            const std::size_t r = layout_.row_of(p);
            // The column is measured only at the first vertical move of a run, so passing through
            // a short row does not lose it.
            if (preferred_x_ < 0.0f) preferred_x_ = layout_.x_of(text(), p);
            const std::size_t step = (m == Move::Up || m == Move::Down) ? 1 : std::max<std::size_t>(page_rows, 1);
            if (m == Move::Up || m == Move::PageUp) {
                // A move beyond the first row goes to the start of the text, and one beyond the
                // last row to its end.
                p = r >= step ? layout_.offset_at_x(text(), r - step, preferred_x_) : 0;
            } else {
                p = r + step < layout_.row_count() ? layout_.offset_at_x(text(), r + step, preferred_x_) : text().size();
            }
            break;
        }
        case Move::RowHome: p = layout_.row(layout_.row_of(p)).begin; break;
        case Move::RowEnd: {
            const Row rw = layout_.row(layout_.row_of(p));
            // On a row that does not finish its paragraph the cursor stops one character before
            // the row's end offset.
            p = rw.last_of_paragraph ? rw.end : utf8::prev_boundary(text(), rw.end);
            break;
        }
        case Move::TextHome: p = 0; break;
        case Move::TextEnd: p = text().size(); break;
        }
    }
    // set_cursor_offset forgets the column, so a vertical move saves it here and puts it back
    // afterwards.
    const float keep_x = preferred_x_;
    set_cursor_offset(p, extend);
    if (vertical) preferred_x_ = keep_x;
}

void EditModel::select_all() {
    anchor_ = 0;
    cursor_ = text().size();
    placed_ = true;
    group_ = Group::None;
}

void EditModel::select_word_at(std::size_t offset) {
    std::size_t p = clean(offset);
    const bool on_word = p < text().size() && is_word_char(utf8::code_point_at(text(), p));
    // A position just behind a word, such as 3 in "foo bar", selects that word.
    if (!on_word && p > 0 && is_word_char(utf8::code_point_at(text(), utf8::prev_boundary(text(), p)))) p = utf8::prev_boundary(text(), p);
    std::size_t a = p, b = p;
    if (p < text().size() && is_word_char(utf8::code_point_at(text(), p))) {
        while (a > 0 && is_word_char(utf8::code_point_at(text(), utf8::prev_boundary(text(), a)))) a = utf8::prev_boundary(text(), a);
        while (b < text().size() && is_word_char(utf8::code_point_at(text(), b))) b = utf8::next_boundary(text(), b);
    } else {
        // Away from any word a single character is selected, or a whole CR LF pair.
        b = step_right(text(), p);
    }
    anchor_ = a;
    cursor_ = b;
    placed_ = true;
    preferred_x_ = -1.0f;
    group_ = Group::None;
}

// Adds the edit to the last undo step or starts a new one. Must run before apply, because it reads
// the removed bytes from the text and the cursor and anchor as they were. A merged step keeps the
// positions from its first edit, and undo returns there.
void EditModel::record(std::size_t start, std::size_t end, std::string_view s, Group g, double now) {
    const bool near = g != Group::None && g == group_ && !undo_.empty() && now - group_time_ < kGroupSeconds;
    UndoStep* last = undo_.empty() ? nullptr : &undo_.back();
    const std::string_view cut = text().substr(start, end - start);
    // Typing "a" at 5 and then "b" at 6 merges, since 5 plus one inserted byte is 6; typing
    // elsewhere does not.
    if (near && g == Group::Typing && start == end && last->at + last->inserted.size() == start) {
        last->inserted += s;
    } else if (near && g == Group::Backspace && s.empty() && last->inserted.empty() && last->at == end) {
        // Backspace works leftwards, so each cut goes in front: removing "c" at 2 and then "b" at
        // 1 leaves "bc" at 1.
        last->removed.insert(0, cut);
        last->at = start;
    } else if (near && g == Group::Delete && s.empty() && last->inserted.empty() && last->at == start) {
        // Forward deletes all happen at the same offset, so their bytes are appended.
        last->removed += cut;
    } else {
        undo_.push_back({start, std::string(cut), std::string(s), cursor_, anchor_});
    }
    undo_bytes_ += cut.size() + s.size();
    // A new edit makes the undone steps invalid, because their offsets refer to a text that no
    // longer follows.
    redo_.clear();
    group_ = g;
    // The time is renewed at each edit, so the limit applies to the pause between two edits, not
    // to the whole group.
    group_time_ = now;
    trim_undo();
}

void EditModel::trim_undo() {
    const std::size_t cap = std::max(kMinUndoBytes, text().size());
    // The newest step is kept even if it alone exceeds the limit, so the last edit can be undone.
    while (undo_.size() > 1 && (undo_bytes_ > cap || undo_.size() > kMaxUndoSteps)) {
        undo_bytes_ -= undo_.front().removed.size() + undo_.front().inserted.size();
        undo_.pop_front();
    }
}

// Carries out a change for edits, undo and redo alike without recording it. The layout is updated
// after the string because it is handed the new text.
void EditModel::apply(std::string& text, std::size_t start, std::size_t end, std::string_view s) {
    text_ = &text;
    seen_.replace(start, end - start, s);
    text.replace(start, end - start, s);
    layout_.replace(text, start, end - start, s.size());
    IM_ASSERT(seen_.size() == text.size() && layout_.text_size() == text.size() && "the mirror and layout follow the text");
    cursor_ = anchor_ = clean(start + s.size());
    placed_ = true;
    preferred_x_ = -1.0f;
}

bool EditModel::insert_text(std::string& text, std::string_view s, double now, bool typed) {
    // Empty text still counts as an edit when there is a selection, which it deletes.
    if (s.empty() && !has_selection()) return false;
    const auto [a, b] = selection();
    record(a, b, s, typed && a == b ? Group::Typing : Group::None, now);
    if (typed && a != b) group_ = Group::Typing;  // what is typed next joins the replacement
    apply(text, a, b, s);
    if (!typed) group_ = Group::None;
    return true;
}

bool EditModel::delete_selection(std::string& text) {
    if (!has_selection()) return false;
    const auto [a, b] = selection();
    // The time is not used here: group None never merges, neither with the step before nor with
    // the one after.
    record(a, b, {}, Group::None, 0.0);
    apply(text, a, b, {});
    return true;
}

bool EditModel::backspace(std::string& text, bool word, double now) {
    if (has_selection()) return delete_selection(text);
    if (cursor_ == 0) return false;
    // Without the word flag this removes one code point, or both bytes of a CR LF pair.
    const std::size_t end = cursor_, start = word ? word_left(cursor_) : step_left(text, cursor_);
    record(start, end, {}, word ? Group::None : Group::Backspace, now);
    apply(text, start, end, {});
    return true;
}

bool EditModel::delete_forward(std::string& text, bool word, double now) {
    if (has_selection()) return delete_selection(text);
    if (cursor_ >= text.size()) return false;
    const std::size_t start = cursor_, end = word ? word_right(cursor_) : step_right(text, cursor_);
    record(start, end, {}, word ? Group::None : Group::Delete, now);
    apply(text, start, end, {});
    return true;
}

bool EditModel::undo(std::string& text) {
    if (undo_.empty()) return false;
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    undo_bytes_ -= step.removed.size() + step.inserted.size();
    // Swaps the inserted bytes back for the removed ones. A step with at 4, "xy" inserted and
    // "abc" removed replaces [4, 6) with "abc".
    apply(text, step.at, step.at + step.inserted.size(), step.removed);
    // These come after apply, which has put the cursor behind the restored text and dropped the
    // selection.
    cursor_ = clean(step.cursor_before);
    anchor_ = clean(step.anchor_before);
    redo_.push_back(std::move(step));
    group_ = Group::None;
    return true;
}

bool EditModel::redo(std::string& text) {
    if (redo_.empty()) return false;
    UndoStep step = std::move(redo_.back());
    redo_.pop_back();
    apply(text, step.at, step.at + step.removed.size(), step.inserted);
    // The byte count covers the undo list only: undo takes a step's bytes off, and redo adds them
    // back.
    undo_bytes_ += step.removed.size() + step.inserted.size();
    undo_.push_back(std::move(step));
    group_ = Group::None;
    return true;
}

std::string EditModel::selected_text() const {
    const auto [a, b] = selection();
    return std::string(text().substr(a, b - a));
}

std::size_t EditModel::memory_bytes() const {
    std::size_t n = sizeof(*this) + seen_.memory_bytes() + layout_.memory_bytes();
    // Capacity rather than size is counted, since merged steps may hold spare room.
    for (const auto& s : undo_) n += sizeof(s) + s.removed.capacity() + s.inserted.capacity();
    for (const auto& s : redo_) n += sizeof(s) + s.removed.capacity() + s.inserted.capacity();
    return n;
}

}  // namespace vantrel::gui::text
