#pragma once
// SMTP submission with TLS required (implicit or STARTTLS) and a required sign-in.
#include "account/account.hpp"
#include "imap/byte_stream.hpp"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::mail {

struct SmtpSettings {
    Server server;
    std::string username;
    std::string password;
    std::chrono::seconds timeout{60};
    TlsOptions tls;
};

struct SmtpError {
    // Auth: the server refused the sign-in (reply 535 or the client's login-denied code).
    enum class Kind { Transport, Auth, Other } kind = Kind::Other;
    std::string text; // carries the server's reply line when there is one; never the password
};

std::expected<void, SmtpError> smtp_send(const SmtpSettings& settings, std::string_view sender,
                                         const std::vector<std::string>& recipients, std::string_view message);

// Connects, greets, signs in and sends NOOP. True when the server answered NOOP positively.
std::expected<bool, SmtpError> smtp_test_connection(const SmtpSettings& settings);

} // namespace vantrel::mail
