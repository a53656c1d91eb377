/*
 * Derives server settings, colours, help texts and new account records from an address and a
 * provider. An address is cut down to its lower-case domain, which is looked up to find the
 * provider, and the provider then picks a row of presets. For Other, and in candidate_servers,
 * host names are built from the domain itself. The presets and help sentences are indexed by the
 * numeric value of Provider, so they must be kept in step with the enum. new_account combines
 * these steps, but takes the provider from its caller and reads the system clock for the id.
 */
#include "account/providers.hpp"

#include <chrono>
#include <fmt/format.h>
#include <limits>

#include "brand_names.hpp"
#include "parse/text.hpp"

namespace vantrel::mail {
namespace {

// One exact domain and the provider it belongs to. GoDaddy and Hostinger have no entry, so
// detection never yields them.
struct DomainEntry {
    std::string_view domain;
    Provider provider;
};

// Each provider's own consumer mail domains.
constexpr DomainEntry detection_domains[] = {
    {"gmail.com", Provider::Gmail},        {"googlemail.com", Provider::Gmail},
    {"outlook.com", Provider::Outlook},    {"hotmail.com", Provider::Outlook},
    {"live.com", Provider::Outlook},       {"msn.com", Provider::Outlook},
    {"hotmail.co.uk", Provider::Outlook},  {"live.co.uk", Provider::Outlook},
    {"outlook.in", Provider::Outlook},     {"yahoo.com", Provider::Yahoo},
    {"ymail.com", Provider::Yahoo},        {"zoho.com", Provider::Zoho},
    {"zohomail.com", Provider::Zoho},      {"zoho.in", Provider::Zoho},
    {"zohomail.in", Provider::Zoho},       {"icloud.com", Provider::ICloud},
    {"me.com", Provider::ICloud},          {"mac.com", Provider::ICloud},
    {"rediffmail.com", Provider::Rediff},  {"rediff.com", Provider::Rediff},
    {"aol.com", Provider::Aol},            {"aol.in", Provider::Aol},
    {"gmx.com", Provider::Gmx},            {"gmx.net", Provider::Gmx},
    {"gmx.de", Provider::Gmx},
};
// Adding or removing a domain means changing this count too.
static_assert(std::size(detection_domains) == 25);

// Holds no IMAP port or security, because preset_servers uses 993 with Tls for every provider.
struct Preset {
    std::string_view imap_host;
    std::string_view smtp_host;
    std::uint16_t smtp_port;
    Security smtp_security;
};

// The providers' published settings, in Provider order (Other is built from the domain).
constexpr Preset presets[] = {
    {"imap.gmail.com", "smtp.gmail.com", 465, Security::Tls},
    {"imap-mail.outlook.com", "smtp-mail.outlook.com", 587, Security::StartTls},
    {"imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465, Security::Tls},
    {"imap.zoho.com", "smtp.zoho.com", 465, Security::Tls},
    {"imap.mail.me.com", "smtp.mail.me.com", 587, Security::StartTls},
    {"imap.rediffmail.com", "smtp.rediffmail.com", 587, Security::StartTls},
    {"imap.aol.com", "smtp.aol.com", 465, Security::Tls},
    {"imap.gmx.com", "mail.gmx.com", 587, Security::StartTls},
    {"imap.secureserver.net", "smtpout.secureserver.net", 465, Security::Tls},
    {"imap.hostinger.com", "smtp.hostinger.com", 465, Security::Tls},
};
constexpr Preset zoho_in = {"imap.zoho.in", "smtp.zoho.in", 465, Security::Tls};

constexpr std::array<std::array<std::uint8_t, 3>, 8> palette = {{
    {0x1F, 0x6F, 0xEB}, {0xE5, 0x48, 0x4D}, {0x12, 0x9E, 0x6B}, {0xD9, 0x7A, 0x06},
    {0x7C, 0x3A, 0xED}, {0x0E, 0x9F, 0xBF}, {0xDB, 0x27, 0x77}, {0x57, 0x63, 0x73},
}};

std::string_view trim(std::string_view s) { return trim_white_space(s); }

Server server(std::string host, std::uint16_t port, Security security) { return {std::move(host), port, security}; }

} // namespace

std::string domain_of(std::string_view address) {
    // Without an '@' the whole text counts as the domain; with nothing after the '@' the result is
    // empty, which detect_provider maps to Other.
    const auto at = address.rfind('@');
    std::string domain(trim(at == std::string_view::npos ? address : address.substr(at + 1)));
    for (char& c : domain)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return domain;
}

Provider detect_provider(std::string_view address) {
    const std::string domain = domain_of(address);
    if (domain.empty()) return Provider::Other;
    // Only whole domains match: mail.gmail.com is not gmail.com and ends up as Other.
    for (const auto& entry : detection_domains)
        if (entry.domain == domain) return entry.provider;
    // Catches regional domains that the table does not list, such as yahoo.co.uk.
    if (domain.size() >= 6 && domain.starts_with("yahoo.")) return Provider::Yahoo;
    return Provider::Other;
}

ServerPair preset_servers(Provider provider, std::string_view domain) {
    // The presets end just before Other, and the size test keeps a value outside the table from
    // indexing past it. For Other and example.org this gives imap.example.org on 993 and
    // smtp.example.org on 465.
    if (provider == Provider::Other || static_cast<std::size_t>(provider) >= std::size(presets))
        return {server(fmt::format("imap.{}", domain), 993, Security::Tls),
                server(fmt::format("smtp.{}", domain), 465, Security::Tls)};
    // The test looks at the ending alone, so with Zoho chosen a custom domain such as example.in
    // also gets the zoho.in hosts.
    const Preset& p = provider == Provider::Zoho && domain.ends_with(".in")
                          ? zoho_in
                          : presets[static_cast<std::size_t>(provider)];
    return {server(std::string(p.imap_host), 993, Security::Tls),
            server(std::string(p.smtp_host), p.smtp_port, p.smtp_security)};
}

// The modulo lets a growing count be passed in: index 9 wraps to 1, the second colour.
std::array<std::uint8_t, 3> palette_color(unsigned index) { return palette[index % palette.size()]; }

Account new_account(std::string_view name, std::string_view address, Provider provider, unsigned color_index) {
    // The trimmed address keeps its letter case for email and username; only the domain used to
    // build the servers is lower-cased.
    const std::string email(trim(address));
    auto [imap, smtp] = preset_servers(provider, domain_of(email));
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Going through long double means the conversion to nanoseconds can't overflow an integer.
    const auto nanos = std::chrono::duration_cast<std::chrono::duration<long double, std::nano>>(since_epoch).count();
    // Only a value that fits the signed range is cast; a clock before the epoch or too far ahead
    // gives 0, and so the id acct-0. The comparison is strictly less-than because the limit may
    // round up to 2^63 in long double, which would not fit.
    const std::int64_t stamp =
        nanos >= 0 && nanos < static_cast<long double>(std::numeric_limits<std::int64_t>::max())
            ? static_cast<std::int64_t>(nanos)
            : 0;
    Account a;
    a.id = fmt::format("acct-{}", stamp);
    a.name = std::string(trim(name));
    a.email = email;
    a.provider = provider;
    a.imap = std::move(imap);
    a.smtp = std::move(smtp);
    a.username = email;
    a.color = palette_color(color_index);
    a.auth = AuthMethod::Password;
    return a;
}

std::array<ServerPair, 4> candidate_servers(std::string_view domain) {
    const std::string imap = fmt::format("imap.{}", domain);
    const std::string smtp = fmt::format("smtp.{}", domain);
    const std::string mail = fmt::format("mail.{}", domain);
    // Pairs that send on 465 with Tls come before those on 587 with StartTls, and within each half
    // the separate imap and smtp hosts come before the shared mail host. The first pair equals
    // what preset_servers gives for Other.
    return {{
        {server(imap, 993, Security::Tls), server(smtp, 465, Security::Tls)},
        {server(mail, 993, Security::Tls), server(mail, 465, Security::Tls)},
        {server(imap, 993, Security::Tls), server(smtp, 587, Security::StartTls)},
        {server(mail, 993, Security::Tls), server(mail, 587, Security::StartTls)},
    }};
}

const std::string& provider_help(Provider provider) {
    // Built on the first call and kept from then on, so the returned reference stays valid and the
    // module name is the one read at that moment. The first seven sentences follow Provider from
    // Gmail to Aol; the eighth is the general one.
    static const std::array<std::string, 8> sentences = [] {
        const std::string app = mail_module_name();
        return std::array<std::string, 8>{
            fmt::format("Gmail needs an app password, not your normal password: Google Account \u203a Security \u203a "
                        "2-Step Verification (turn it on) \u203a App passwords \u203a create one for {}, and paste "
                        "the 16 letters here. Also check Gmail Settings \u203a Forwarding and POP/IMAP \u203a IMAP "
                        "is enabled.",
                        app),
            "Microsoft has turned off password sign-in for email apps on Outlook, Hotmail and most Microsoft 365 "
            "mailboxes, so these may not connect. If your organisation still allows it, use an app password.",
            "Yahoo needs an app password: Yahoo Account Info \u203a Account security \u203a Generate app password.",
            "Use your Zoho password, or an app-specific password if two-factor sign-in is on (Zoho Accounts \u203a "
            "Security \u203a App Passwords). IMAP must be enabled in Zoho Mail settings.",
            "iCloud needs an app-specific password: Apple account website \u203a Sign-In and Security \u203a "
            "App-Specific Passwords.",
            "Use your Rediffmail password. IMAP must be enabled in Rediffmail settings.",
            "AOL needs an app password: Account Security \u203a Generate app password.",
            "Use your email password, or the app password your provider gives you.",
        };
    }();
    const auto i = static_cast<std::size_t>(provider);
    // Gmx, GoDaddy, Hostinger and Other have the values 7 to 10 and share the last sentence.
    return sentences[i < 7 ? i : 7];
}

std::string sign_in_error_text(const Account& account, std::string_view error) {
    // Decided by the error text and not by account.provider, so an account on its own domain
    // stored as Other gets this message too. The match is case-sensitive.
    if (error.find("Basic authentication is disabled") != std::string_view::npos)
        return fmt::format("Microsoft doesn't accept passwords from email apps for {}, so {} can't connect to it.",
                           account.email, mail_module_name());
    return fmt::format("{} refused the sign-in ({}).\n\n{}", account.email, error, provider_help(account.provider));
}

} // namespace vantrel::mail
