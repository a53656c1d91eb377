// Text helpers of the store: address lists and full-text query terms.
#include "store/mail_store.hpp"

#include "parse/text.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vantrel::mail {
namespace {

bool is_kept(UChar32 c) {
    if (c < 0) return false;
    if (c == '.' || c == '@') return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

} // namespace

std::string format_address_list(std::span<const Address> list) {
    std::string out;
    for (const auto& [name, addr] : list) {
        if (!out.empty()) out += ", ";
        out += name.empty() ? addr : fmt::format("{} <{}>", name, addr);
    }
    return out;
}

// Dropped characters become one space each run, so "O'Neil" stays the phrase "O Neil", which the
// tokenizer matches against the tokens of the stored "O'Neil". Quotes are among the dropped
// characters, so a word can never leave its phrase.
std::string sanitize_search_word(std::string_view word) {
    std::string out;
    bool gap = false;
    bool has_token = false;
    for_each_char(word, [&](UChar32 c, std::string_view bytes) {
        if (is_kept(c)) {
            has_token = has_token || (c != '.' && c != '@');
            if (gap && !out.empty()) out += ' ';
            gap = false;
            out += bytes;
        } else {
            gap = true;
        }
    });
    // Only dots and at signs would be a phrase without tokens.
    if (!has_token) out.clear();
    return out;
}


std::vector<std::string> search_terms(std::string_view query) {
    std::vector<std::string> terms;
    std::string word;
    auto flush = [&] {
        if (auto kept = sanitize_search_word(word); !kept.empty()) terms.push_back(fmt::format("\"{}\"*", kept));
        word.clear();
    };
    for_each_char(query, [&](UChar32 c, std::string_view bytes) {
        if (c >= 0 && u_isUWhiteSpace(c)) flush();
        else word += bytes;
    });
    flush();
    return terms;
}

} // namespace vantrel::mail
