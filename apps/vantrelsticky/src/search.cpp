/*
 * Matches notes against a search without regard to case, by lower-casing both sides the same way
 * before a substring search.
 */
#include "search.hpp"

#include "vantrel/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vantrel::sticky {
std::string lower_text(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules, for one,
    // lower-case "I" differently.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

NoteFilter::NoteFilter(std::string_view search) {
    // " Milk " is stored as "milk", once, and finds "Buy MILK".
    const std::string_view q = trim_white_space(search);
    if (!q.empty()) query_ = lower_text(q);
}

bool NoteFilter::matches(std::string_view note_text) const {
    if (query_.empty()) return true;
    return lower_text(note_text).find(query_) != std::string::npos;
}

} // namespace vantrel::sticky
