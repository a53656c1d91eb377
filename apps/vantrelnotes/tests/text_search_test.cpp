// Finding and replacing, with and without case, checked against tables and against a plain
// character-by-character reference.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "support/encode_helpers.hpp"
#include "text/text_search.hpp"

namespace vantrel::notes {

// gtest finds this through the namespace of Match, so it can't move into the unnamed namespace
// below.
void PrintTo(const Match& m, std::ostream* os) { *os << "(" << m.start << ", " << m.end << ")"; }

namespace {

using testing::utf8_char;

// Offsets count UTF-8 bytes, and the end is one past the match. The name becomes part of the
// test's name, so it has to be unique in its table and hold only letters, digits and underscores.
struct FindCase {
    const char* name;
    std::string text;
    std::string needle;
    bool match_case;
    std::vector<Match> matches;
};

// Test names are enough in gtest's messages.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindAll : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindAll, ListsTheMatches) {
    const FindCase& c = GetParam();
    EXPECT_EQ(find_all(c.text, c.needle, c.match_case), c.matches);
}

// The offsets in the tables depend on the UTF-8 lengths: U+1E9E and U+212A take three bytes, the
// other characters here two.
const std::string dotted_capital_i = utf8_char(0x130); // lower case: i + U+0307
const std::string combining_dot = utf8_char(0x307);
const std::string sharp_s = utf8_char(0xDF);
const std::string capital_sharp_s = utf8_char(0x1E9E); // lower case: U+00DF
const std::string kelvin = utf8_char(0x212A);          // lower case: k
const std::string e_acute = utf8_char(0xE9);
const std::string capital_e_acute = utf8_char(0xC9);

// With case ignored, a match is as long as the text it covers, not as the needle. In
// dotted_i_matches_pair the needle has three bytes but the match 1 to 3 has two; in
// kelvin_sign_is_k a needle of one byte matches three. An implementation that adds the needle's
// length to the start would fail these rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindAll,
    ::testing::Values(
        FindCase{"empty_needle", "abc", "", false, {}},
        FindCase{"empty_needle_case", "abc", "", true, {}}, FindCase{"empty_text", "", "a", false, {}},
        FindCase{"needle_longer_than_text", "ab", "abc", true, {}},
        FindCase{"case_off_finds_all_cases", "abc Abc aBC", "ABC", false, {{0, 3}, {4, 7}, {8, 11}}},
        FindCase{"case_on_exact_only", "abc Abc aBC ABC", "ABC", true, {{12, 15}}},
        FindCase{"no_overlap_aaaa", "aaaa", "aa", true, {{0, 2}, {2, 4}}},
        FindCase{"no_overlap_aaa", "aaa", "aa", true, {{0, 2}}},
        FindCase{"no_overlap_case_off", "AaA", "aa", false, {{0, 2}}},
        FindCase{"across_line_end", "ab\ncd", "b\nc", true, {{1, 4}}},
        FindCase{"across_line_end_case_off", "aB\nCd", "b\nc", false, {{1, 4}}},
        FindCase{
            "multibyte_case_off", e_acute + capital_e_acute, capital_e_acute, false, {{0, 2}, {2, 4}}},
        FindCase{"multibyte_case_on", e_acute + capital_e_acute, capital_e_acute, true, {{2, 4}}},
        // İ lower-cases to two characters: it matches their pair, not a plain i.
        FindCase{
            "dotted_i_matches_pair", "x" + dotted_capital_i + "y", "i" + combining_dot, false, {{1, 3}}},
        FindCase{"dotted_i_needle_folds",
                 "i" + combining_dot + "I" + combining_dot,
                 dotted_capital_i,
                 false,
                 {{0, 3}, {3, 6}}},
        FindCase{"plain_i_not_in_dotted_i", dotted_capital_i, "i", false, {}},
        FindCase{"dotted_i_case_on", dotted_capital_i, "i" + combining_dot, true, {}},
        // Lower-case mappings, not case folding: ß stays ß.
        FindCase{"strasse_matches_upper", "STRASSE", "strasse", false, {{0, 7}}},
        FindCase{"sharp_s_not_ss", "STRASSE", "stra" + sharp_s + "e", false, {}},
        FindCase{"ss_not_sharp_s", "stra" + sharp_s + "e", "STRASSE", false, {}},
        FindCase{
            "capital_sharp_s", "stra" + sharp_s + "e", "STRA" + capital_sharp_s + "E", false, {{0, 7}}},
        FindCase{"kelvin_sign_is_k", "1" + kelvin, "k", false, {{1, 4}}},
        FindCase{"k_needle_finds_kelvin", kelvin + "K" + "k", kelvin, false, {{0, 3}, {3, 4}, {4, 5}}},
        // Each character on its own: capital sigma is always σ, never the final ς.
        FindCase{"sigma_without_context", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x83", false, {{0, 4}}},
        FindCase{"final_sigma_differs", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", false, {}},
        FindCase{"emoji",
                 "a\xF0\x9F\x98\x80"
                 "b\xF0\x9F\x98\x80",
                 "\xF0\x9F\x98\x80",
                 false,
                 {{1, 5}, {6, 10}}},
        FindCase{"deseret_upper", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false, {{0, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reference: every start character, each text character's lower-case mapping from ICU
// directly, compared with the folded needle.
std::u32string code_points(std::string_view utf8) {
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::u32string out;
    // The index counts UTF-16 units, so it moves by two after a character above U+FFFF; a step of
    // one would read its second half as another character.
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

// Maps one character without its neighbours, so a capital sigma gives σ even at the end of a word.
// The result can be longer than the input: U+0130 gives i and U+0307.
std::u32string lower_of(char32_t c) {
    const icu::UnicodeString one(static_cast<UChar32>(c));
    UChar buffer[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(buffer, 8, one.getBuffer(), one.length(), "", &status);
    std::string utf8;
    icu::UnicodeString(buffer, n).toUTF8String(utf8);
    return code_points(utf8);
}

// With case ignored, the needle is folded once and each character of the text is tried as a start.
// From there the mappings of the text's characters use up the folded needle piece by piece. For x,
// U+0130, y and the needle i, U+0307, the start s = 1 takes k from 0 to 2 in one step, and the
// match is offsets[1] = 1 to offsets[2] = 3.
std::vector<Match> reference_find(std::string_view text, std::string_view needle, bool match_case) {
    std::vector<Match> out;
    // Both loops move on by the length of the match, so an empty needle would keep them at the
    // same place for ever.
    if (needle.empty()) return out;
    if (match_case) {
        // The search goes on behind the match, so aa in aaaa is found at 0 and 2 but not at 1.
        for (std::size_t at = text.find(needle); at != std::string_view::npos;
             at = text.find(needle, at + needle.size())) {
            out.push_back({at, at + needle.size()});
        }
        return out;
    }
    std::u32string folded;
    for (char32_t c : code_points(needle)) folded += lower_of(c);
    const std::u32string chars = code_points(text);
    std::vector<std::size_t> offsets;
    std::size_t offset = 0;
    for (char32_t c : chars) {
        offsets.push_back(offset);
        // Encoding the character again gives its length in the text, provided that the text is
        // valid UTF-8.
        offset += utf8_char(c).size();
    }
    // One more entry for the end of the text, needed by a match that includes the last character.
    // For a and U+00E9 the offsets are 0, 1 and 3.
    offsets.push_back(offset);
    for (std::size_t s = 0; s < chars.size();) {
        std::size_t k = 0;
        std::size_t i = s;
        bool ok = true;
        while (k < folded.size()) {
            if (i >= chars.size()) {
                ok = false;
                break;
            }
            const std::u32string m = lower_of(chars[i]);
            // A mapping has to fit into the rest of the needle as a whole. For the needle i and
            // the text U+0130, 0 + 2 is more than 1, so half a character never matches.
            if (k + m.size() > folded.size() || folded.compare(k, m.size(), m) != 0) {
                ok = false;
                break;
            }
            k += m.size();
            ++i;
        }
        if (ok) {
            out.push_back({offsets[s], offsets[i]});
            // At least one character was used up, so i is past s and the loop moves on. Starting
            // behind the match also keeps the matches from overlapping.
            s = i;
        } else {
            ++s;
        }
    }
    return out;
}

TEST(FindAll, AgreesWithReferenceOnRandomTexts) {
    // Few distinct characters give many partial and overlapping matches; lengths cross the
    // 16-byte blocks of the fast scans.
    const std::vector<std::string> alphabet = {
        "a", "A",           "b",    "\n", e_acute, capital_e_acute, dotted_capital_i,
        "i", combining_dot, kelvin, "k"};
    // A fixed seed and plain remainders give the same texts with each standard library, so a
    // failure can be repeated. The standard distributions would not promise that.
    std::mt19937 random(7);
    auto pick = [&](std::size_t count) {
        std::string s;
        for (std::size_t i = 0; i < count; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        // Texts have 0 to 89 characters and needles 1 to 4. As some characters take two or three
        // bytes, the byte lengths go well beyond that.
        const std::string text = pick(random() % 90);
        const std::string needle = pick(1 + random() % 4);
        for (bool match_case : {true, false}) {
            EXPECT_EQ(find_all(text, needle, match_case), reference_find(text, needle, match_case))
                << "text " << text << " needle " << needle << " case " << match_case;
        }
    }
}

TEST(FindAll, LongNeedlesAcrossBlocks) {
    std::string text(200, 'a');
    text[37] = 'b';
    text[150] = 'b';
    const std::string needle = std::string(20, 'a') + "b";
    // The needle is 20 a and a b, so a match starts 20 bytes before each b: 37 - 20 = 17 and 150 -
    // 20 = 130. The ends are 38 and 151.
    EXPECT_EQ(find_all(text, needle, true), (std::vector<Match>{{17, 38}, {130, 151}}));
    // One more a moves the starts to 16 and 129. Upper case in the needle sends the same text
    // through the search that ignores case.
    EXPECT_EQ(find_all(text, std::string(21, 'A') + "B", false).size(), 2u);
}

// The count is the number of replacements, and result is the whole text afterwards, since
// replace_all changes its argument in place.
struct ReplaceCase {
    const char* name;
    std::string text;
    std::string needle;
    std::string replacement;
    bool match_case;
    std::string result;
    std::size_t count;
};

// Test names are enough in gtest's messages.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAll : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, ReplacesEveryMatchOnce) {
    const ReplaceCase& c = GetParam();
    // The parameter is const and shared, so the call works on a copy.
    std::string text = c.text;
    EXPECT_EQ(replace_all(text, c.needle, c.replacement, c.match_case), c.count);
    EXPECT_EQ(text, c.result);
}

// The first row would never end if inserted text were searched again: aaa has to give six a and a
// count of 3. In longer_match_than_needle the match covers bytes 1 to 3 while the needle has three
// bytes, so the length to remove has to come from the match; three bytes would take the last x as
// well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAll,
    ::testing::Values(ReplaceCase{"inserted_text_not_searched", "aaa", "a", "aa", true, "aaaaaa", 3},
                      ReplaceCase{"empty_needle", "abc", "", "x", false, "abc", 0},
                      ReplaceCase{"no_match", "abc", "d", "x", true, "abc", 0},
                      ReplaceCase{"delete", "a-b-c", "-", "", true, "abc", 2},
                      ReplaceCase{"non_overlapping", "aaaa", "aa", "b", true, "bb", 2},
                      ReplaceCase{"case_off", "Cat cat CAT", "cat", "dog", false, "dog dog dog", 3},
                      ReplaceCase{"longer_match_than_needle", "x" + dotted_capital_i + "x",
                                  "i" + combining_dot, "i", false, "xix", 1},
                      ReplaceCase{"across_line_end", "a\nb\nc", "\nb\n", "-", true, "a-c", 1},
                      ReplaceCase{"multibyte", e_acute + "t" + capital_e_acute, e_acute, "e", false,
                                  "ete", 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel::notes
