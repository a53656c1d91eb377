#pragma once
// The board's search: which notes a search text lets through.
#include "vantrel/utf8.hpp"

#include <string>
#include <string_view>

namespace vantrel::sticky {

// The text without Unicode white space at either end.
using utf8::trim_white_space;

// The text lower-cased by the full Unicode mapping (so "ÄRGER" becomes "ärger"); ill-formed UTF-8
// becomes U+FFFD.
std::string lower_text(std::string_view text);

// A search as typed: white space around it is ignored, an empty search lets every note through,
// otherwise a note shows when its lower-cased text contains the lower-cased search.
class NoteFilter {
public:
    explicit NoteFilter(std::string_view search);
    bool active() const { return !query_.empty(); }
    bool matches(std::string_view note_text) const;

private:
    std::string query_;
};

} // namespace vantrel::sticky
