#include "search.hpp"

#include "vantrel/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vantrel::sticky {
namespace {

bool is_space_at(std::string_view text, std::size_t at, std::size_t& next) {
    const utf8::Decoded c = utf8::decode_at(text, at);
    next = at + c.length;
    return u_isUWhiteSpace(static_cast<UChar32>(c.code_point));
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    std::size_t next = 0;
    while (start < text.size() && is_space_at(text, start, next)) start = next;
    // The end: the last character that is no white space, found by walking forward.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size(); at = next) {
        if (!is_space_at(text, at, next)) end = next;
    }
    return text.substr(start, end - start);
}

std::string lower_text(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

NoteFilter::NoteFilter(std::string_view search) {
    const std::string_view q = trim_white_space(search);
    if (!q.empty()) query_ = lower_text(q);
}

bool NoteFilter::matches(std::string_view note_text) const {
    if (query_.empty()) return true;
    return lower_text(note_text).find(query_) != std::string::npos;
}

} // namespace vantrel::sticky
