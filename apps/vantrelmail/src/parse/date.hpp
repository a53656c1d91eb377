#pragma once
// RFC 5322 dates (with the obsolete forms still seen in mail) as Unix seconds, negative before 1970.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::mail {

std::optional<std::int64_t> parse_mail_date(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

} // namespace vantrel::mail
