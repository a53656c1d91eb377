/*
 * Finds a needle in a text as byte ranges and rebuilds the text with those ranges replaced. Exact
 * search compares raw bytes; the other path lower-cases the needle once, jumps to bytes that could
 * begin a match and compares mapped characters from there. Both continue at the end of a match, so
 * results are ordered and never overlap. Replacement runs on the finished match list.
 */
#include "text/text_search.hpp"

#include <array>

#include "text/byte_scan.hpp"
#include "text/lower_case.hpp"
#include "vantrel/utf8.hpp"

namespace vantrel::notes {
namespace {

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::vector<Match> find_exact(std::string_view text, std::string_view needle) {
    std::vector<Match> matches;
    const unsigned char* s = bytes_of(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (true) {
        const std::size_t at = find_bytes(s, i, n, bytes_of(needle), needle.size());
        if (at >= n) break;
        matches.push_back({at, at + needle.size()});
        // Continuing after the match prevents overlaps: "aa" in "aaa" is found once, at 0 to 2.
        // The needle must not be empty, or this would not advance; find_all() sees to that.
        i = at + needle.size();
    }
    return matches;
}

// One character may add several entries, so the folded needle is compared by mapped characters,
// not by position in the needle.
std::vector<char32_t> fold(std::string_view needle) {
    std::vector<char32_t> folded;
    for (std::size_t i = 0; i < needle.size();) {
        const utf8::Decoded c = utf8::decode_at(needle, i);
        const LowerMapping mapping = lower_mapping(c.code_point);
        for (char32_t m : mapping.view()) folded.push_back(m);
        i += c.length;
    }
    return folded;
}

// The end of the match that starts at `start`, or 0 when there is none there.
std::size_t match_folded_at(std::string_view text, std::size_t start,
                            const std::vector<char32_t>& folded) {
    const unsigned char* s = bytes_of(text);
    std::size_t pos = start;
    std::size_t k = 0;
    while (k < folded.size()) {
        if (pos >= text.size()) return 0;
        // ASCII maps to exactly one character, so it needs neither decoding nor a mapping lookup.
        if (s[pos] < 0x80) {
            if (ascii_lower(s[pos]) != folded[k]) return 0;
            ++k;
            ++pos;
            continue;
        }
        const utf8::Decoded c = utf8::decode_at(text, pos);
        const LowerMapping mapping = lower_mapping(c.code_point);
        // A character's mapping must fit in the needle as a whole. Needle "i" does not match
        // U+0130, whose mapping has two characters.
        if (k + mapping.size > folded.size()) return 0;
        for (std::uint8_t j = 0; j < mapping.size; ++j) {
            if (mapping.chars[j] != folded[k + j]) return 0;
        }
        k += mapping.size;
        pos += c.length;
    }
    // The needle is not empty here, so a match ends after its start and 0 is free to mean "none".
    return pos;
}

std::vector<Match> find_folded(std::string_view text, std::string_view needle) {
    std::vector<Match> matches;
    const std::vector<char32_t> folded = fold(needle);
    if (folded.empty()) return matches;

    // A match can only start at a character whose mapping begins with the folded needle's first
    // character; look for the first bytes of those characters.
    std::array<unsigned char, 8> leads{};
    // Counts distinct first bytes even beyond the eight that fit in `leads`; a count above eight
    // makes the loop below use lead_table instead. For "k" the bytes are "k", "K" and 0xE2, the
    // last from the Kelvin sign U+212A.
    std::size_t lead_count = 0;
    std::array<bool, 256> lead_table{};
    for (char32_t source : lower_sources(folded[0])) {
        std::string encoded;
        utf8::append(encoded, source);
        const auto lead = static_cast<unsigned char>(encoded[0]);
        if (lead_table[lead]) continue;
        lead_table[lead] = true;
        if (lead_count < leads.size()) leads[lead_count] = lead;
        ++lead_count;
    }
    if (lead_count == 0) return matches;

    const unsigned char* s = bytes_of(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (lead_count <= leads.size()) {
            i = find_any_byte(s, i, n, leads.data(), lead_count);
        } else {
            while (i < n && !lead_table[s[i]]) ++i;
        }
        if (i >= n) break;
        const std::size_t end = match_folded_at(text, i, folded);
        if (end != 0) {
            matches.push_back({i, end});
            i = end;
        } else {
            // One byte is enough: the byte scan passes over continuation bytes, since none of them
            // can be a first byte.
            ++i;
        }
    }
    return matches;
}

} // namespace

std::vector<Match> find_all(std::string_view text, std::string_view needle, bool match_case) {
    if (needle.empty()) return {};
    return match_case ? find_exact(text, needle) : find_folded(text, needle);
}

std::size_t replace_all(std::string& text, std::string_view needle, std::string_view replacement,
                        bool match_case) {
    // The offsets refer to the unchanged text, so it is left alone until the result is complete.
    // This also lets needle or replacement point into it.
    const std::vector<Match> matches = find_all(text, needle, match_case);
    if (matches.empty()) return 0;
    std::size_t removed = 0;
    for (const Match& m : matches) removed += m.end - m.start;
    std::string result;
    // Matches can differ in length, so their sizes are summed. Replacing both "X" in "aXbX" by
    // "yy" reserves 4 - 2 + 2 * 2 = 6 bytes.
    result.reserve(text.size() - removed + matches.size() * replacement.size());
    std::size_t copied = 0;
    for (const Match& m : matches) {
        result.append(text, copied, m.start - copied);
        result.append(replacement);
        copied = m.end;
    }
    // Keeps the text after the last match.
    result.append(text, copied, std::string::npos);
    text = std::move(result);
    return matches.size();
}

} // namespace vantrel::notes
