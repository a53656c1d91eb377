/*
 * Computes the strings and small values the mail window shows, drawing nothing and keeping no
 * state between calls. Dates pass from seconds to local calendar fields and, for list rows, on to
 * day numbers, so labels follow local calendar days; a time that can't be converted ends as an
 * empty string. Views returned for body lines and links point into the caller's text, which must
 * outlive them. Only the HTML export touches the disk.
 */
#include "app/mail_texts.hpp"

#include "sync/folder_roles.hpp"

#include <vantrel/atomic_file.hpp>
#include <vantrel/folders.hpp>

#include <unicode/unistr.h>

#include <array>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

// The round trip through time_t rejects a value that a narrower time_t would cut off, and
// localtime_r gives null when the year doesn't fit its field, so callers get nothing instead of a
// wrong date.
std::optional<std::tm> local_tm(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return std::nullopt;
    std::tm out{};
    if (!localtime_r(&t, &out)) return std::nullopt;
    return out;
}

// strftime returns 0 and leaves the buffer unspecified when the result doesn't fit; taking exactly
// n characters turns that into an empty string.
std::string format_tm(const char* pattern, const std::tm& tm) {
    std::array<char, 128> buffer{};
    auto n = std::strftime(buffer.data(), buffer.size(), pattern, &tm);
    return std::string(buffer.data(), n);
}

// Days since 1970 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are moved down first: y = -1 gives -400 / 400
    // = era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: 1 April gives (153 * 1 + 2) / 5 = 31, and 1 January gives 1532 / 5 =
    // 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 1970 the year becomes 1969: era 4, yoe 369, doe 134685 + 92 - 3 + 306 =
    // 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// tm counts years from 1900 and months from 0, while the day formula takes the full year and
// months from 1.
std::int64_t day_number(const std::tm& tm) {
    return days_from_civil(std::int64_t(tm.tm_year) + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday));
}

// strftime has no "%-d" everywhere; the day is written by hand.
std::string day_month(const std::tm& tm) { return fmt::format("{} {}", tm.tm_mday, format_tm("%b", tm)); }

} // namespace

std::string list_date_label(std::int64_t seconds, std::int64_t now) {
    auto when = local_tm(seconds);
    auto today = local_tm(now);
    if (!when || !today) return {};
    // Calendar days, not spans of 24 hours: a message from 23:59 looked at two minutes later is
    // already one day old and shows its weekday.
    auto d = day_number(*today) - day_number(*when);
    // A date later than today gives a negative difference and shows its time as well.
    if (d <= 0) return format_tm("%H:%M", *when);
    // Six is the limit because a message seven days old would carry the same weekday name as
    // today.
    if (d <= 6) return format_tm("%a", *when);
    // The calendar year decides, not the age: 28 December seen on 10 January is 13 days old but
    // still gets the full date.
    if (format_tm("%Y", *when) == format_tm("%Y", *today)) return day_month(*when);
    return format_tm("%d/%m/%Y", *when);
}

std::string long_date(std::int64_t seconds) {
    auto when = local_tm(seconds);
    if (!when) return {};
    return fmt::format("{}, {} {} at {}", format_tm("%a", *when), day_month(*when), format_tm("%Y", *when),
                       format_tm("%H:%M", *when));
}

// `search_empty` speaks of the search text, not of its result: with a search typed in, an empty
// list means nothing matched. Missing accounts come first, whatever the search says.
std::string empty_list_text(bool accounts_empty, bool search_empty) {
    if (accounts_empty) return "Add an email account to see your mail here.";
    if (!search_empty) return "No messages match your search.";
    return "Nothing here.";
}

StatusBarText status_bar_text(const std::optional<StatusLine>& status, MonoClock::time_point now) {
    // The comparison is strict, so a status whose age equals the limit has already given way to
    // the note.
    if (status && now - status->at < status_shown_for) {
        return {status->text, status->is_error ? StatusBarText::Tone::Error : StatusBarText::Tone::Success};
    }
    return {"Your mail stays on this computer.", StatusBarText::Tone::Note};
}

std::string view_title(const MailApp& app) {
    switch (app.view.kind) {
    case MailView::Kind::AllInboxes: return "All inboxes";
    case MailView::Kind::Unread: return "Unread";
    case MailView::Kind::Flagged: return "Flagged";
    case MailView::Kind::Folder: break;
    }
    // Stays empty when the account's list has no folder of that name; the display name then rests
    // on the folder's own name.
    std::string role;
    for (const auto& folder : app.folders_of(app.view.account)) {
        if (folder.name == app.view.folder) {
            role = folder.role;
            break;
        }
    }
    // Null for an unknown account, which leaves the part after the dot empty.
    const Account* account = app.account_by_id(app.view.account);
    return fmt::format("{} · {}", folder_display_name(role, app.view.folder), account ? account->email : "");
}

std::vector<std::string_view> body_lines(std::string_view body) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        auto end = body.find('\n', start);
        auto line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Only a carriage return right before a line feed goes; one at the end of an unterminated
        // last line is kept. "a\r\n\nb" gives "a", "" and "b".
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::optional<std::string_view> link_target(std::string_view word) {
    if (!word.starts_with("https://") && !word.starts_with("http://")) return std::nullopt;
    while (!word.empty() && std::strchr(",.)>]", word.back()) != nullptr) word.remove_suffix(1);
    return word;
}

std::string sender_line(std::string_view name, std::string_view address) {
    if (name.empty()) return std::string(address);
    return fmt::format("{}  <{}>", name, address);
}

std::string avatar_initial(std::string_view name, std::string_view address) {
    std::string_view source = !name.empty() ? name : address;
    if (source.empty()) return "?";
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<std::int32_t>(source.size())));
    // Steps by one code point, so a character stored as two UTF-16 units is not cut in half.
    auto first = text.tempSubString(0, text.moveIndex32(0, 1));
    // Upper-casing may lengthen the text: "ß" becomes "SS".
    first.toUpper();
    std::string out;
    first.toUTF8String(out);
    return out;
}

std::string recipients_text(const MessageSummary& summary) {
    if (summary.cc_list.empty()) return summary.to_list;
    return fmt::format("{} · Cc: {}", summary.to_list, summary.cc_list);
}

std::string attachments_heading(std::size_t count) {
    return fmt::format("{} attachment{}", count, count == 1 ? "" : "s");
}

SetupWindow settings_form(const Account& account) {
    SetupWindow form;
    form.name = account.name;
    form.email = account.email;
    form.provider = static_cast<std::uint8_t>(account.provider);
    form.signin_name = account.username;
    form.imap = account.imap;
    form.smtp = account.smtp;
    return form;
}

std::optional<std::filesystem::path> write_html_for_browser(std::string_view html) {
    // The user's private temporary folder: a shared one would let others swap the file.
    auto dir = user_temp_dir();
    if (!dir) return std::nullopt;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // The time keeps the names of successive exports apart; two within the same millisecond get
    // the same path.
    auto path = *dir / fmt::format("vantrelmail-{}.html", ms);
    if (!write_atomic(path, html)) return std::nullopt;
    return path;
}

} // namespace vantrel::mail
