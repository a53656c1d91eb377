#pragma once
// The mail account record and its stored JSON text. The password is not part of the record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::mail {

// Stored by name; the numeric order indexes the provider tables.
enum class Provider : std::uint8_t { Gmail, Outlook, Yahoo, Zoho, ICloud, Rediff, Aol, Gmx, GoDaddy, Hostinger, Other };
inline constexpr std::size_t provider_count = 11;

// Tls: TLS from the first byte; StartTls: plain connection upgraded with STARTTLS.
enum class Security : std::uint8_t { Tls, StartTls };

enum class AuthMethod : std::uint8_t { Password, Browser };

struct Server {
    std::string host;
    std::uint16_t port = 0;
    Security security = Security::Tls;
    bool operator==(const Server&) const = default;
};

struct Account {
    std::string id;
    std::string name;
    std::string email;
    Provider provider = Provider::Other;
    Server imap;
    Server smtp;
    std::string username;
    std::array<std::uint8_t, 3> color{};
    std::string signature;
    AuthMethod auth = AuthMethod::Password;
    bool operator==(const Account&) const = default;
};

std::string_view provider_name(Provider provider);
std::optional<Provider> provider_from_name(std::string_view name);
std::string_view security_name(Security security);

// Compact JSON object, keys in field order. Never fails: invalid UTF-8 in a text is replaced.
std::string account_to_json(const Account& account);

// None when the text is not a readable account (syntax, a repeated key, a missing required key,
// a value out of range, trailing text).
std::optional<Account> account_from_json(std::string_view text);

} // namespace vantrel::mail
