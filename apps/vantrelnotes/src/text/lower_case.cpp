/*
 * Answers two questions about lower case: what a character becomes, and which characters become
 * something starting with a given one. ICU is asked once for each changing character while a
 * shared table is built; later lookups only read that table. The reverse lists are completed per
 * thread, adding the character itself where it is its own lower case.
 */
#include "text/lower_case.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace vantrel::notes {
namespace {

// Asks ICU for one character's mapping, passing it as one or two UTF-16 units. On failure the
// character maps to itself.
LowerMapping compute_mapping(char32_t c) {
    UChar source[2];
    int32_t length = 0;
    UBool error = false;
    U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
    UChar result[8];
    UErrorCode status = U_ZERO_ERROR;
    // The root locale ("") keeps language rules out; a lone character has no context.
    const int32_t out = u_strToLower(result, 8, source, length, "", &status);
    LowerMapping mapping;
    if (U_FAILURE(status) || error) {
        mapping.chars[0] = c;
        mapping.size = 1;
        return mapping;
    }
    // U16_NEXT advances i, by two units for a surrogate pair. The size test stops the loop before
    // it writes past the three-character array.
    for (int32_t i = 0; i < out && mapping.size < mapping.chars.size();) {
        UChar32 cp;
        U16_NEXT(result, i, out, cp);
        mapping.chars[mapping.size++] = static_cast<char32_t>(cp);
    }
    return mapping;
}

// Built once: the few characters that change when lower-cased, and the reverse direction.
class LowerTable {
public:
    // If the set cannot be built the table stays empty, and characters beyond ASCII then map to
    // themselves.
    LowerTable() : bmp_index_(0x10000, 0) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeSet changing(icu::UnicodeString(u"[:Changes_When_Lowercased:]"), status);
        if (U_SUCCESS(status)) {
            for (int32_t r = 0; r < changing.getRangeCount(); ++r) {
                for (UChar32 cp = changing.getRangeStart(r); cp <= changing.getRangeEnd(r); ++cp) {
                    add(static_cast<char32_t>(cp), compute_mapping(static_cast<char32_t>(cp)));
                }
            }
        }
        // find() does a binary search here, which needs the entries ordered by character.
        std::sort(supplementary_.begin(), supplementary_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    const LowerMapping* find(char32_t c) const {
        if (c < 0x10000) {
            // The index is stored plus one, so that 0 can mean "no mapping"; supplementary_ stores
            // the plain index instead.
            const std::uint16_t index = bmp_index_[c];
            return index == 0 ? nullptr : &mappings_[index - 1];
        }
        auto it = std::lower_bound(supplementary_.begin(), supplementary_.end(), c,
                                   [](const auto& entry, char32_t key) { return entry.first < key; });
        return (it != supplementary_.end() && it->first == c) ? &mappings_[it->second] : nullptr;
    }

    std::span<const char32_t> changed_sources(char32_t first) const {
        auto it = sources_.find(first);
        if (it == sources_.end()) return {};
        return it->second;
    }

private:
    void add(char32_t c, const LowerMapping& mapping) {
        if (mapping.size == 1 && mapping.chars[0] == c) return;
        mappings_.push_back(mapping);
        if (c < 0x10000) {
            bmp_index_[c] = static_cast<std::uint16_t>(mappings_.size());
        } else {
            supplementary_.emplace_back(c, mappings_.size() - 1);
        }
        // Files the character under the first character of its mapping only. U+0130 becomes "i"
        // followed by U+0307, so it is listed under "i".
        if (mapping.size > 0) sources_[mapping.chars[0]].push_back(c);
    }

    std::vector<LowerMapping> mappings_;
    std::vector<std::uint16_t> bmp_index_;
    std::vector<std::pair<char32_t, std::size_t>> supplementary_;
    std::unordered_map<char32_t, std::vector<char32_t>> sources_;
};

const LowerTable& table() {
    // Built on first use; the language guarantees that threads arriving at the same time wait for
    // one construction.
    static const LowerTable instance;
    return instance;
}

// lower_sources() hands out spans, so the lists it builds are kept.
class SourceCache {
public:
    std::span<const char32_t> get(char32_t first) {
        // A list is filled only when its key is new and never changed afterwards. Map elements
        // stay in place when the map grows, so spans handed out earlier remain valid.
        auto [it, inserted] = lists_.try_emplace(first);
        if (inserted) {
            const LowerTable& t = table();
            // A character with a mapping is not its own source. "i" gives "i", "I" and U+0130,
            // while "I" gives an empty list.
            if (t.find(first) == nullptr) it->second.push_back(first);
            for (char32_t c : t.changed_sources(first)) it->second.push_back(c);
        }
        return it->second;
    }

private:
    std::unordered_map<char32_t, std::vector<char32_t>> lists_;
};

} // namespace

LowerMapping lower_mapping(char32_t c) {
    // ASCII is answered without touching the table, so it works even if ICU's data is unavailable.
    if (c < 0x80) {
        LowerMapping mapping;
        mapping.chars[0] = ascii_lower(c);
        mapping.size = 1;
        return mapping;
    }
    if (const LowerMapping* found = table().find(c)) return *found;
    LowerMapping same;
    same.chars[0] = c;
    same.size = 1;
    return same;
}

std::span<const char32_t> lower_sources(char32_t first) {
    // One cache per thread needs no lock, but a returned span must not be used after the calling
    // thread ends.
    thread_local SourceCache cache;
    return cache.get(first);
}

} // namespace vantrel::notes
