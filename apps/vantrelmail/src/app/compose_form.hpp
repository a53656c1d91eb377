#pragma once
// The compose window's form logic, kept apart from the drawing: the sender choice, the address
// suggestions for the recipient being typed and the attachment chips.
#include "account/account.hpp"
#include "store/mail_store.hpp"
#include "ui_records/mail_windows.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::mail {

// How an account is named in the sender choice: "{name} <{email}>", or the address alone when
// the account has no name.
std::string sender_label(const Account& account);

// The sender choice's shown text: the label of the account whose id is `from`, empty when no
// account has that id (it was removed while the window was open).
std::string sender_menu_text(std::span<const Account> accounts, std::string_view from);

// The recipient being typed: the text after the last ',' or ';' of `to`, white space trimmed.
std::string_view last_recipient(std::string_view to);

// Only a fragment of two characters or more without an '@' is worth suggesting for: a single
// letter matches too much and a fragment with '@' is already being written out.
bool wants_suggestions(std::string_view fragment);

// A suggestion as it goes into To: the sender text itself, or with its name quoted when the name
// would not read as one recipient ("Byron, George <g@example.org>").
std::string suggestion_recipient(std::string_view suggestion);

// `to` with the recipient being typed replaced by the chosen suggestion and ", " after it, ready
// for the next address.
std::string apply_suggestion(std::string_view to, std::string_view suggestion);

inline constexpr std::int64_t suggestion_limit = 5;

using SuggestionMap = std::map<std::uint64_t, std::vector<std::string>>;

// The store's suggestion lists by fragment, kept while the store's messages stay as they were.
// The lists are the ones the store gives in every frame, without its scan of every stored message
// in every frame in which a window's To ends in a fragment (tens of milliseconds a frame over
// 100,000 messages, while a text cursor blinks). Any change to the database, by this window or a
// worker, drops them.
class SuggestionCache {
public:
    const std::vector<std::string>& suggestions(MailStore& store, std::string_view fragment);

private:
    // What tells that the database may hold other messages: SQLite's count of commits by other
    // connections, and this connection's own writes.
    using Version = std::pair<std::int64_t, std::int64_t>;
    std::optional<Version> version_;
    std::map<std::string, std::vector<std::string>, std::less<>> lists_;
    std::vector<std::string> uncached_;
};

// The suggestions of every compose window, by window id; computed before any window is drawn.
SuggestionMap compose_suggestions(std::span<const ComposeWindow> composes, MailStore& store, SuggestionCache& cache);
SuggestionMap compose_suggestions(std::span<const ComposeWindow> composes, MailStore& store);

// The path's last component: "b" for "a/b" and "a/b/", empty for "/" and "a/..".
std::string last_component(const std::filesystem::path& path);

// The chip of an attached file: "📎 {name}  ×" with the path's last component as text.
std::string attachment_chip_label(const std::filesystem::path& path);

// Drops the attachment at `index`; an index past the end changes nothing.
void remove_attachment(ComposeWindow& window, std::size_t index);

} // namespace vantrel::mail
