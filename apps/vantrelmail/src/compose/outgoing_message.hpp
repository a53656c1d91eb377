#pragma once
// Turns a compose window and the sending account into a MIME message with its SMTP envelope.
#include "account/account.hpp"
#include "ui_records/mail_windows.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::mail {

struct Mailbox {
    std::string name; // display name, may be empty
    std::string address;
    bool operator==(const Mailbox&) const = default;
};

struct OutgoingMessage {
    Mailbox from;
    std::vector<Mailbox> to, cc, bcc;
    std::string subject;
    std::string bytes; // RFC 5322 with CR LF line ends, no Bcc header
    std::string envelope_sender;
    std::vector<std::string> envelope_recipients; // To, Cc, then Bcc
    const std::string& formatted() const { return bytes; }
};

std::expected<OutgoingMessage, std::string> build_outgoing_message(const Account& account,
                                                                   const ComposeWindow& compose);
std::expected<std::vector<Mailbox>, std::string> split_recipients(std::string_view text);
// Exactly one mailbox: a bare address, or a display name and an address in angle brackets.
std::expected<Mailbox, std::string> parse_recipient(std::string_view text);
std::string attachment_mime_type(std::string_view file_name);

std::string attach_read_error(std::string_view path, std::string_view error);
std::string attach_error(std::string_view path);
std::string build_error_text(std::string_view error);

} // namespace vantrel::mail
