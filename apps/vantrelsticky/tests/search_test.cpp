/*
 * Runs the note search and its trimming helper over tables of input and expected result. The
 * search is trimmed and lower-cased before it is looked for in the text, so a blank one shows
 * every note.
 */
#include "search.hpp"

#include <gtest/gtest.h>

using namespace vantrel::sticky;

namespace {

struct SearchCase {
    const char* search;
    const char* text;
    bool shown;
};

TEST(NoteFilter, TrimmedCaseInsensitiveSubstring) {
    const std::vector<SearchCase> cases{
        {"", "anything", true},
        {"   \t", "anything", true},
        {"\u3000", "", true}, // ideographic space is white space too
        {"ÄRGER", "So ein ärgerlicher Tag", true},
        {"  milk ", "Buy MILK and bread", true},
        {"ΣΟΦΊΑ", "σοφία", true},
        {"straße", "STRASSE", false}, // lower-casing, not folding: ß stays ß
        {"\u01C4", "\u01C6ungla", true}, // one letter DŽ, lower-cased to ǆ
        {"milk", "Buy bread", false},
        {"mi lk", "milk", false},
        {"😀", "party 😀!", true},
        {"Й", "йогурт", true},
        {"x", "", false},
    };
    for (const SearchCase& c : cases) {
        EXPECT_EQ(NoteFilter(c.search).matches(c.text), c.shown) << c.search << " in " << c.text;
    }
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
    // The no-break space and the em space go as well as tab and line feed, but the space between a
    // and b stays.
    EXPECT_EQ(trim_white_space(" \t\n a b \u00a0\u2003"), "a b");
    EXPECT_EQ(trim_white_space("\u2003"), "");
    EXPECT_EQ(trim_white_space("x"), "x");
}

} // namespace
