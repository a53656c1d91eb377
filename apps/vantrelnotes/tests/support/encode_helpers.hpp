#pragma once
// Builds file bytes for the tests independently of the code under test.
#include <string>
#include <string_view>

namespace vantrel::notes::testing {

std::string utf8_of(std::u16string_view text);
std::string utf16_of(std::u16string_view text, bool big_endian, bool with_mark);
// Characters up to U+00FF and the euro sign only.
std::string ansi_of(std::u16string_view text);
// The UTF-8 form of one code point.
std::string utf8_char(char32_t code_point);

} // namespace vantrel::notes::testing
