#pragma once
// What a reply or a forward of a stored message starts with: recipients, subject, quoted text and
// threading headers. Pure, so every rule is tested without a window or a store.
#include "parse/message.hpp"
#include "store/mail_store.hpp"
#include "ui_records/mail_windows.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::mail {

// "\"Name\" <addr>" when the pair has a name, else the bare address.
std::string recipient_text(const Address& pair);

// True when the pair's address, ASCII-lower-cased, differs from `own_lower`.
bool is_not_own_address(const Address& pair, std::string_view own_lower);

std::string ascii_lower(std::string_view text);

// "Re: {}" unless the subject already starts with "re:" in any letter case.
std::string reply_subject(std::string_view subject);
// "Fwd: {}" unless the subject already starts with "fwd:" in any letter case.
std::string forward_subject(std::string_view subject);

// Every line of the source as "> {}\n"; CR before LF belongs to no line, a final LF adds none.
std::string quote_lines(std::string_view source);

struct ThreadHeaders {
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
    bool operator==(const ThreadHeaders&) const = default;
};
// In-Reply-To and References of a reply to a message with this Message-ID and References.
ThreadHeaders thread_headers(std::string_view message_id, std::string_view refs);

// What the reply is made from besides the summary. `parsed` is the stored raw message parsed,
// or the empty record when no raw bytes are stored; `body` is the downloaded text, if any.
struct ReplySource {
    const MessageSummary& summary;
    const ParsedMessage& parsed;
    const std::optional<std::string>& body;
    std::string own_address; // the account's address; compared without regard to ASCII case
    std::string date_text;   // the message's date as the header shows it
};

// The new compose window's fields (id, open and sending are left to the caller).
ComposeWindow reply_compose(const ReplySource& source, bool reply_all);
ComposeWindow forward_compose(const MessageSummary& summary, const std::optional<std::string>& body,
                              std::string_view date_text, std::vector<std::filesystem::path> attachments);

} // namespace vantrel::mail
