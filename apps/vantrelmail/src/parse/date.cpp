/*
 * Turns the date text of a mail into seconds since 1970-01-01 UTC, or nothing when a required
 * field is missing or out of range. parse_mail_date pulls the fields from left to right through
 * one Reader, whose position carries the progress, so the calls must follow the order of the text.
 * days_from_civil then supplies the day count, and the zone offset is taken off last.
 */
#include "parse/date.hpp"

#include <array>
#include <cctype>
#include <string>

namespace vantrel::mail {
namespace {

// Keeps only a view, so the text must outlive it. Token reads skip blanks and comments first, even
// when they then find nothing.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // White space and (nested) comments.
    void skip_cfws() {
        for (;;) {
            while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
            if (i_ >= s_.size() || s_[i_] != '(') return;
            int depth = 0;
            for (; i_ < s_.size(); ++i_) {
                // An escaped parenthesis does not change the depth. A trailing backslash leaves i_
                // beyond the end, which the bounds checks allow for.
                if (s_[i_] == '\\') { ++i_; continue; }
                if (s_[i_] == '(') ++depth;
                else if (s_[i_] == ')' && --depth == 0) { ++i_; break; }
            }
        }
    }
    // Digits past max_digits stay unread for the next call; digits is written only on success.
    std::optional<std::int64_t> number(std::size_t max_digits, std::size_t* digits = nullptr) {
        skip_cfws();
        std::size_t start = i_;
        std::int64_t v = 0;
        while (i_ < s_.size() && i_ - start < max_digits && std::isdigit(static_cast<unsigned char>(s_[i_])))
            v = v * 10 + (s_[i_++] - '0');
        if (i_ == start) return std::nullopt;
        if (digits) *digits = i_ - start;
        return v;
    }
    std::string word() {
        skip_cfws();
        std::string w;
        while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_])))
            w += static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_++])));
        return w;
    }
    bool take(char c) {
        skip_cfws();
        if (i_ < s_.size() && s_[i_] == c) { ++i_; return true; }
        return false;
    }
    char peek() {
        skip_cfws();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    std::size_t pos() const { return i_; }
    void seek(std::size_t p) { i_ = p; }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

std::optional<unsigned> month_of(const std::string& w) {
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    // Expects the lower case that word() yields; only three letters count, so "sept" gives 9.
    if (w.size() < 3) return std::nullopt;
    for (unsigned m = 0; m < 12; ++m)
        if (std::string_view(w).substr(0, 3) == months[m]) return m + 1;
    return std::nullopt;
}

// Zone offset in seconds east of UTC; unknown names count as UTC, as the obsolete syntax asks.
std::optional<std::int64_t> zone(Reader& r) {
    const char c = r.peek();
    if (c == '+' || c == '-') {
        r.take(c);
        std::size_t digits = 0;
        const auto v = r.number(4, &digits);
        // The count is needed because the value loses leading zeros: "+0530" reads as 530, then
        // splits into 5 hours and 30 minutes, 19800 seconds.
        if (!v || digits != 4) return std::nullopt;
        const std::int64_t hours = *v / 100, minutes = *v % 100;
        if (minutes > 59) return std::nullopt;
        const std::int64_t offset = hours * 3600 + minutes * 60;
        return c == '-' ? -offset : offset;
    }
    const std::string name = r.word();
    struct Named { std::string_view name; int hours; };
    static constexpr Named named[] = {{"ut", 0},   {"utc", 0},  {"gmt", 0},  {"z", 0},    {"est", -5}, {"edt", -4},
                                      {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
    for (const auto& n : named)
        if (n.name == name) return std::int64_t{n.hours} * 3600;
    return 0; // missing, military or unknown zone
}

} // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years start in March here, so a leap day comes last and needs no special case.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era is 4 and doe 135080, which add up to 719468 days and give 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> parse_mail_date(std::string_view text) {
    Reader r(text);
    // Optional day of week.
    const std::size_t start = r.pos();
    if (!r.word().empty()) {
        // Without a comma the word is not taken as a weekday, and the day is read from the start
        // again.
        if (!r.take(',')) r.seek(start);
    } else {
        r.seek(start);
    }
    const auto day = r.number(2);
    if (!day) return std::nullopt;
    r.take('-'); // "21-Dec-2026" is seen in the wild
    const auto month = month_of(r.word());
    if (!month) return std::nullopt;
    r.take('-');
    std::size_t year_digits = 0;
    auto year = r.number(4, &year_digits);
    if (!year) return std::nullopt;
    // The number of digits decides: "26" becomes 2026, "99" 1999 and "126" 2026, but "0026" stays
    // 26.
    if (year_digits == 2) *year += *year < 50 ? 2000 : 1900;
    else if (year_digits == 3) *year += 1900;
    const auto hour = r.number(2);
    if (!hour || !r.take(':')) return std::nullopt;
    const auto minute = r.number(2);
    if (!minute) return std::nullopt;
    std::int64_t second = 0;
    if (r.take(':')) {
        const auto s = r.number(2);
        if (!s) return std::nullopt;
        second = *s;
    }
    const auto offset = zone(r);
    if (!offset) return std::nullopt;
    static constexpr unsigned month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // The table allows 29 days in February, so the leap test must turn down 29 Feb 1900.
    if (*day < 1 || *day > month_days[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
    // Second 60 admits a leap second, which counts as the next minute's first second.
    if (*hour > 23 || *minute > 59 || second > 60) return std::nullopt;
    const std::int64_t days = days_from_civil(*year, *month, static_cast<unsigned>(*day));
    return days * 86400 + *hour * 3600 + *minute * 60 + second - *offset;
}

} // namespace vantrel::mail
