#pragma once
// Finding and replacing a search text in a document's text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::notes {

// One occurrence: byte offsets into the text, end exclusive.
struct Match {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const Match&, const Match&) = default;
};

// Every occurrence of `needle`, left to right and never overlapping. Without `match_case`
// characters compare by their full lower-case mappings, so a match may differ in byte length
// from the needle. An empty needle matches nothing.
std::vector<Match> find_all(std::string_view text, std::string_view needle, bool match_case);

// Replaces every occurrence found by find_all in one pass (the inserted text is not searched
// again) and returns how many there were.
std::size_t replace_all(std::string& text, std::string_view needle, std::string_view replacement,
                        bool match_case);

} // namespace vantrel::notes
