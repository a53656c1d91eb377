#pragma once
// Texts the mail window shows, computed without a window.
#include "app/mail_app.hpp"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::mail {

// Short date of a list row against the local date `today_now` (seconds): time, weekday, day and
// month, or the full date; empty outside the representable range.
std::string list_date_label(std::int64_t seconds, std::int64_t now);
// "Tue, 7 Mar 2023 at 14:05" in local time; empty outside the representable range.
std::string long_date(std::int64_t seconds);

std::string empty_list_text(bool accounts_empty, bool search_empty);

// The status line: the latest status while it is younger than six seconds, else the privacy note.
struct StatusBarText {
    std::string text;
    enum class Tone { Error, Success, Note } tone = Tone::Note;
    bool operator==(const StatusBarText&) const = default;
};
StatusBarText status_bar_text(const std::optional<StatusLine>& status, MonoClock::time_point now);

// Title of the message list for a view.
std::string view_title(const MailApp& app);

// Body lines: split at line feeds, a carriage return before one dropped, no empty last line.
std::vector<std::string_view> body_lines(std::string_view body);
// A word opening with "https://" or "http://" is a link; its target drops trailing ,.)>] marks.
std::optional<std::string_view> link_target(std::string_view word);

// "{}  <{}>" with a name, else the address.
std::string sender_line(std::string_view name, std::string_view address);
// Upper-cased first character of the name, else of the address, else "?".
std::string avatar_initial(std::string_view name, std::string_view address);

std::string recipients_text(const MessageSummary& summary);

// "1 attachment", "3 attachments".
std::string attachments_heading(std::size_t count);

// The set-up form filled from an account, with an empty password.
SetupWindow settings_form(const Account& account);

// Writes the HTML to "vantrelmail-{ms}.html" in the private temporary folder; none when that fails.
std::optional<std::filesystem::path> write_html_for_browser(std::string_view html);

} // namespace vantrel::mail
