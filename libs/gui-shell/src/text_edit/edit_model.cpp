#include "vantrel/text_edit_model.hpp"

#include <algorithm>
#include <cstring>

namespace vantrel::gui::text {
namespace {
// Typed characters, backspaces or deletes closer together than this form one undo step.
constexpr double kGroupSeconds = 1.0;
constexpr std::size_t kMaxUndoSteps = 10000;
constexpr std::size_t kMinUndoBytes = 8u << 20;

bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (c == 0xFFFD || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x3000) return false;
    if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation and spaces
    if (c >= 0x3001 && c <= 0x3003) return false;
    return true;
}
}  // namespace

bool EditModel::sync(const std::string& text, const LayoutParams& params) {
    if (!initialised_) {
        seen_ = text;
        layout_.reset(seen_, params);
        initialised_ = true;
        cursor_ = clean(cursor_);
        anchor_ = clean(anchor_);
        return false;
    }
    bool changed = false;
    if (text.size() != seen_.size() || std::memcmp(text.data(), seen_.data(), text.size()) != 0) {
        const std::size_t common = std::min(text.size(), seen_.size());
        std::size_t prefix = 0;
        while (prefix < common && text[prefix] == seen_[prefix]) ++prefix;
        std::size_t suffix = 0;
        while (suffix < common - prefix && text[text.size() - 1 - suffix] == seen_[seen_.size() - 1 - suffix]) ++suffix;
        const std::size_t old_end = seen_.size() - suffix, new_end = text.size() - suffix;
        // The outside change is one undo step of its own.
        UndoStep step{prefix, seen_.substr(prefix, old_end - prefix), text.substr(prefix, new_end - prefix), cursor_, anchor_};
        auto map = [&](std::size_t p) { return p <= prefix ? p : p >= old_end ? p - old_end + new_end : new_end; };
        cursor_ = map(cursor_);
        anchor_ = map(anchor_);
        seen_.replace(prefix, old_end - prefix, text, prefix, new_end - prefix);
        if (params == layout_.params()) layout_.replace(seen_, prefix, old_end - prefix, new_end - prefix);
        undo_bytes_ += step.removed.size() + step.inserted.size();
        undo_.push_back(std::move(step));
        redo_.clear();
        group_ = Group::None;
        trim_undo();
        changed = true;
    }
    if (!(params == layout_.params())) layout_.reset(seen_, params);
    cursor_ = clean(cursor_);
    anchor_ = clean(anchor_);
    return changed;
}

std::pair<std::size_t, std::size_t> EditModel::selection() const {
    return {std::min(cursor_, anchor_), std::max(cursor_, anchor_)};
}

// A boundary that is not between the carriage return and line feed of a CR LF pair.
std::size_t EditModel::clean(std::size_t offset) const {
    std::size_t p = floor_boundary(seen_, std::min(offset, seen_.size()));
    if (p > 0 && p < seen_.size() && seen_[p - 1] == '\r' && seen_[p] == '\n') --p;
    return p;
}

void EditModel::set_cursor_offset(std::size_t offset, bool extend) {
    cursor_ = clean(offset);
    if (!extend) anchor_ = cursor_;
    placed_ = true;
    preferred_x_ = -1.0f;
    group_ = Group::None;
}

void EditModel::set_selection_chars(std::size_t start_char, std::size_t end_char) {
    anchor_ = clean(layout_.offset_of_char(seen_, start_char));
    cursor_ = clean(layout_.offset_of_char(seen_, end_char));
    placed_ = true;
    preferred_x_ = -1.0f;
    group_ = Group::None;
}

namespace {
std::size_t step_right(std::string_view s, std::size_t p) {
    if (p + 1 < s.size() && s[p] == '\r' && s[p + 1] == '\n') return p + 2;
    return next_boundary(s, p);
}
std::size_t step_left(std::string_view s, std::size_t p) {
    if (p >= 2 && s[p - 1] == '\n' && s[p - 2] == '\r') return p - 2;
    return prev_boundary(s, p);
}
}  // namespace

std::size_t EditModel::word_left(std::size_t p) const {
    while (p > 0 && !is_word_char(decode_at(seen_, prev_boundary(seen_, p)))) p = prev_boundary(seen_, p);
    while (p > 0 && is_word_char(decode_at(seen_, prev_boundary(seen_, p)))) p = prev_boundary(seen_, p);
    return p;
}

std::size_t EditModel::word_right(std::size_t p) const {
    while (p < seen_.size() && !is_word_char(decode_at(seen_, p))) p = next_boundary(seen_, p);
    while (p < seen_.size() && is_word_char(decode_at(seen_, p))) p = next_boundary(seen_, p);
    return p;
}

void EditModel::move(Move m, bool extend, std::size_t page_rows) {
    const bool vertical = m == Move::Up || m == Move::Down || m == Move::PageUp || m == Move::PageDown;
    std::size_t p = cursor_;
    if (!extend && has_selection() && (m == Move::Left || m == Move::Right)) {
        p = m == Move::Left ? selection().first : selection().second;
    } else {
        switch (m) {
        case Move::Left: p = step_left(seen_, p); break;
        case Move::Right: p = step_right(seen_, p); break;
        case Move::WordLeft: p = word_left(p); break;
        case Move::WordRight: p = word_right(p); break;
        case Move::Up:
        case Move::Down:
        case Move::PageUp:
        case Move::PageDown: {
            const std::size_t r = layout_.row_of(p);
            if (preferred_x_ < 0.0f) preferred_x_ = layout_.x_of(seen_, p);
            const std::size_t step = (m == Move::Up || m == Move::Down) ? 1 : std::max<std::size_t>(page_rows, 1);
            if (m == Move::Up || m == Move::PageUp) {
                p = r >= step ? layout_.offset_at_x(seen_, r - step, preferred_x_) : 0;
            } else {
                p = r + step < layout_.row_count() ? layout_.offset_at_x(seen_, r + step, preferred_x_) : seen_.size();
            }
            break;
        }
        case Move::RowHome: p = layout_.row(layout_.row_of(p)).begin; break;
        case Move::RowEnd: {
            const Row rw = layout_.row(layout_.row_of(p));
            p = rw.last_of_paragraph ? rw.end : prev_boundary(seen_, rw.end);
            break;
        }
        case Move::TextHome: p = 0; break;
        case Move::TextEnd: p = seen_.size(); break;
        }
    }
    const float keep_x = preferred_x_;
    set_cursor_offset(p, extend);
    if (vertical) preferred_x_ = keep_x;
}

void EditModel::select_all() {
    anchor_ = 0;
    cursor_ = seen_.size();
    placed_ = true;
    group_ = Group::None;
}

void EditModel::select_word_at(std::size_t offset) {
    std::size_t p = clean(offset);
    const bool on_word = p < seen_.size() && is_word_char(decode_at(seen_, p));
    if (!on_word && p > 0 && is_word_char(decode_at(seen_, prev_boundary(seen_, p)))) p = prev_boundary(seen_, p);
    std::size_t a = p, b = p;
    if (p < seen_.size() && is_word_char(decode_at(seen_, p))) {
        while (a > 0 && is_word_char(decode_at(seen_, prev_boundary(seen_, a)))) a = prev_boundary(seen_, a);
        while (b < seen_.size() && is_word_char(decode_at(seen_, b))) b = next_boundary(seen_, b);
    } else {
        b = step_right(seen_, p);
    }
    anchor_ = a;
    cursor_ = b;
    placed_ = true;
    preferred_x_ = -1.0f;
    group_ = Group::None;
}

void EditModel::record(std::size_t start, std::size_t end, std::string_view s, Group g, double now) {
    const bool near = g != Group::None && g == group_ && !undo_.empty() && now - group_time_ < kGroupSeconds;
    UndoStep* last = undo_.empty() ? nullptr : &undo_.back();
    const std::string_view cut(seen_.data() + start, end - start);
    if (near && g == Group::Typing && start == end && last->at + last->inserted.size() == start) {
        last->inserted += s;
    } else if (near && g == Group::Backspace && s.empty() && last->inserted.empty() && last->at == end) {
        last->removed.insert(0, cut);
        last->at = start;
    } else if (near && g == Group::Delete && s.empty() && last->inserted.empty() && last->at == start) {
        last->removed += cut;
    } else {
        undo_.push_back({start, std::string(cut), std::string(s), cursor_, anchor_});
    }
    undo_bytes_ += cut.size() + s.size();
    redo_.clear();
    group_ = g;
    group_time_ = now;
    trim_undo();
}

void EditModel::trim_undo() {
    const std::size_t cap = std::max(kMinUndoBytes, seen_.size());
    while (undo_.size() > 1 && (undo_bytes_ > cap || undo_.size() > kMaxUndoSteps)) {
        undo_bytes_ -= undo_.front().removed.size() + undo_.front().inserted.size();
        undo_.pop_front();
    }
}

void EditModel::apply(std::string& text, std::size_t start, std::size_t end, std::string_view s) {
    text.replace(start, end - start, s);
    seen_.replace(start, end - start, s);
    layout_.replace(seen_, start, end - start, s.size());
    cursor_ = anchor_ = clean(start + s.size());
    placed_ = true;
    preferred_x_ = -1.0f;
}

bool EditModel::insert_text(std::string& text, std::string_view s, double now, bool typed) {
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
    record(a, b, {}, Group::None, 0.0);
    apply(text, a, b, {});
    return true;
}

bool EditModel::backspace(std::string& text, bool word, double now) {
    if (has_selection()) return delete_selection(text);
    if (cursor_ == 0) return false;
    const std::size_t end = cursor_, start = word ? word_left(cursor_) : step_left(seen_, cursor_);
    record(start, end, {}, word ? Group::None : Group::Backspace, now);
    apply(text, start, end, {});
    return true;
}

bool EditModel::delete_forward(std::string& text, bool word, double now) {
    if (has_selection()) return delete_selection(text);
    if (cursor_ >= seen_.size()) return false;
    const std::size_t start = cursor_, end = word ? word_right(cursor_) : step_right(seen_, cursor_);
    record(start, end, {}, word ? Group::None : Group::Delete, now);
    apply(text, start, end, {});
    return true;
}

bool EditModel::undo(std::string& text) {
    if (undo_.empty()) return false;
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    undo_bytes_ -= step.removed.size() + step.inserted.size();
    apply(text, step.at, step.at + step.inserted.size(), step.removed);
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
    undo_bytes_ += step.removed.size() + step.inserted.size();
    undo_.push_back(std::move(step));
    group_ = Group::None;
    return true;
}

std::string EditModel::selected_text() const {
    const auto [a, b] = selection();
    return seen_.substr(a, b - a);
}

std::size_t EditModel::memory_bytes() const {
    std::size_t n = sizeof(*this) + seen_.capacity() + layout_.memory_bytes();
    for (const auto& s : undo_) n += sizeof(s) + s.removed.capacity() + s.inserted.capacity();
    for (const auto& s : redo_) n += sizeof(s) + s.removed.capacity() + s.inserted.capacity();
    return n;
}

}  // namespace vantrel::gui::text
