// Provider detection, presets, new accounts and sign-in help.
#include "account/providers.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace vantrel::mail;

namespace {

TEST(Providers, DomainOf) {
    struct Case { const char* address; const char* domain; };
    const Case cases[] = {
        {"  Ann@Example.COM  ", "example.com"}, {"a@b@Host.org", "host.org"}, {"  NoAt.Example ", "noat.example"},
        {"ann@", ""}, {"ann@ÉCOLE.fr", "École.fr"} /* non-ASCII letters are not folded */,
        {"\u00A0ann@Gmail.com\u2003", "gmail.com"} /* Unicode white space is trimmed */,
    };
    for (const auto& c : cases) EXPECT_EQ(domain_of(c.address), c.domain) << c.address;
}

// The yahoo rows pin down the prefix rule: the domain has to start with "yahoo.", dot included. So
// "yahoo.co.jp" and even "yahoo." match, while "yahoo" lacks the dot and "myyahoo.com" and
// "mail.yahoo.example" start differently. Unknown domains, an empty one and secureserver.net give
// Other.
TEST(Providers, Detection) {
    struct Case { const char* address; Provider provider; };
    const Case cases[] = {
        {"a@gmail.com", Provider::Gmail},     {"a@GoogleMail.com", Provider::Gmail},
        {"a@hotmail.com", Provider::Outlook}, {"a@outlook.in", Provider::Outlook},
        {"a@yahoo.com", Provider::Yahoo},     {"a@yahoo.co.jp", Provider::Yahoo} /* prefix rule */,
        {"a@yahoo.", Provider::Yahoo},        {"a@yahoo", Provider::Other},
        {"a@myyahoo.com", Provider::Other},   {"a@mail.yahoo.example", Provider::Other},
        {"a@zoho.in", Provider::Zoho},        {"a@icloud.com", Provider::ICloud},
        {"a@me.com", Provider::ICloud},       {"a@rediffmail.com", Provider::Rediff},
        {"a@aol.in", Provider::Aol},          {"a@gmx.de", Provider::Gmx},
        {"a@", Provider::Other},              {"a@b.io", Provider::Other},
        {"a@secureserver.net", Provider::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_provider(c.address), c.provider) << c.address;
}

// Reading uses port 993 with TLS for each provider here; sending differs. In this table port 465
// goes with TLS from the first byte and port 587 with StartTls, so port and security have to be
// changed together.
TEST(Providers, PresetPortsAndHosts) {
    struct Case { Provider p; std::uint16_t smtp_port; Security smtp_security; };
    const Case cases[] = {
        {Provider::Gmail, 465, Security::Tls},        {Provider::Outlook, 587, Security::StartTls},
        {Provider::Yahoo, 465, Security::Tls},        {Provider::Zoho, 465, Security::Tls},
        {Provider::ICloud, 587, Security::StartTls},  {Provider::Rediff, 587, Security::StartTls},
        {Provider::Aol, 465, Security::Tls},          {Provider::Gmx, 587, Security::StartTls},
        {Provider::GoDaddy, 465, Security::Tls},      {Provider::Hostinger, 465, Security::Tls},
        {Provider::Other, 465, Security::Tls},
    };
    // A set drops duplicates, so its size equals the number of cases only if no two providers
    // share a host. A new provider needs a row above and a higher count below.
    std::set<std::string> hosts;
    for (const auto& c : cases) {
        const auto [imap, smtp] = preset_servers(c.p, "example.com");
        EXPECT_EQ(imap.port, 993);
        EXPECT_EQ(imap.security, Security::Tls);
        EXPECT_EQ(smtp.port, c.smtp_port) << provider_name(c.p);
        EXPECT_EQ(smtp.security, c.smtp_security) << provider_name(c.p);
        EXPECT_FALSE(imap.host.empty());
        hosts.insert(imap.host);
    }
    EXPECT_EQ(hosts.size(), 11u); // every provider has its own IMAP host
    EXPECT_EQ(preset_servers(Provider::Other, "example.com").first.host, "imap.example.com");
    // An empty domain isn't an error: the prefix is still put in front, which gives "imap." and
    // "smtp.". A caller that needs a usable host has to check the domain first.
    EXPECT_EQ(preset_servers(Provider::Other, "").first.host, "imap.");
    EXPECT_EQ(preset_servers(Provider::Other, "").second.host, "smtp.");
    // Gmail's servers are fixed, so the domain passed in has no influence on them.
    EXPECT_EQ(preset_servers(Provider::Gmail, "other.org"), preset_servers(Provider::Gmail, ""));
    // Zoho's host depends on how the domain ends: "company.in" gets the same one as "zoho.in", and
    // "zoho.com" a different one. The ending is compared with case, so "zoho.IN" is treated like
    // "zoho.com"; callers should pass the lowercased result of domain_of.
    EXPECT_NE(preset_servers(Provider::Zoho, "zoho.in").first.host, preset_servers(Provider::Zoho, "zoho.com").first.host);
    EXPECT_EQ(preset_servers(Provider::Zoho, "company.in").first.host, preset_servers(Provider::Zoho, "zoho.in").first.host);
    EXPECT_EQ(preset_servers(Provider::Zoho, "zoho.IN").first.host, preset_servers(Provider::Zoho, "zoho.com").first.host);
}

TEST(Providers, NewAccount) {
    const auto a = new_account("  Ann  ", "  ann@Gmail.com ", Provider::Gmail, 9);
    EXPECT_TRUE(a.id.starts_with("acct-"));
    // The prefix "acct-" takes 5 characters, so at least 11 more have to follow it.
    EXPECT_GT(a.id.size(), 15u);
    EXPECT_EQ(a.name, "Ann");
    EXPECT_EQ(a.email, "ann@Gmail.com");
    EXPECT_EQ(a.username, "ann@Gmail.com");
    EXPECT_EQ(a.color, (std::array<std::uint8_t, 3>{0xE5, 0x48, 0x4D}));
    EXPECT_EQ(a.imap, preset_servers(Provider::Gmail, "gmail.com").first);
    EXPECT_EQ(a.auth, AuthMethod::Password);
    EXPECT_TRUE(a.signature.empty());
    EXPECT_EQ(new_account("", "x@y.org", Provider::Other, 0).username, "x@y.org");
    EXPECT_EQ(new_account("", "x@Y.org", Provider::Other, 8).imap.host, "imap.y.org");
    // The last argument picks the colour and may run past the end of the palette: 8 wraps round to
    // the colour of 0.
    EXPECT_EQ(new_account("", "x@y.org", Provider::Other, 8).color, palette_color(0));
}

// The order of the guesses is part of the result. The host names alternate between the imap/smtp
// pair and "mail" for both, first with port 465 and then with port 587, so both TLS guesses come
// before the StartTls ones. Only the sending side changes its port; IMAP stays at 993.
TEST(Providers, CandidateServers) {
    const auto c = candidate_servers("example.org");
    const std::array<std::tuple<const char*, const char*, std::uint16_t, Security>, 4> expected{{
        {"imap.example.org", "smtp.example.org", 465, Security::Tls},
        {"mail.example.org", "mail.example.org", 465, Security::Tls},
        {"imap.example.org", "smtp.example.org", 587, Security::StartTls},
        {"mail.example.org", "mail.example.org", 587, Security::StartTls},
    }};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i].first, (Server{std::get<0>(expected[i]), 993, Security::Tls})) << i;
        EXPECT_EQ(c[i].second, (Server{std::get<1>(expected[i]), std::get<2>(expected[i]), std::get<3>(expected[i])})) << i;
    }
}

TEST(Providers, HelpAndSignInErrors) {
    // Gmx, GoDaddy, Hostinger and Other have no text of their own and share this one.
    const std::string generic = "Use your email password, or the app password your provider gives you.";
    // The texts are compared in full, so any change of wording in provider_help has to be repeated
    // here.
    const std::pair<Provider, std::string> cases[] = {
        {Provider::Gmail,
         "Gmail needs an app password, not your normal password: Google Account \u203a Security \u203a 2-Step "
         "Verification (turn it on) \u203a App passwords \u203a create one for VantrelMail, and paste the 16 letters "
         "here. Also check Gmail Settings \u203a Forwarding and POP/IMAP \u203a IMAP is enabled."},
        {Provider::Outlook,
         "Microsoft has turned off password sign-in for email apps on Outlook, Hotmail and most Microsoft 365 "
         "mailboxes, so these may not connect. If your organisation still allows it, use an app password."},
        {Provider::Yahoo, "Yahoo needs an app password: Yahoo Account Info \u203a Account security \u203a Generate app "
                          "password."},
        {Provider::Zoho, "Use your Zoho password, or an app-specific password if two-factor sign-in is on (Zoho "
                         "Accounts \u203a Security \u203a App Passwords). IMAP must be enabled in Zoho Mail settings."},
        {Provider::ICloud, "iCloud needs an app-specific password: Apple account website \u203a Sign-In and Security "
                           "\u203a App-Specific Passwords."},
        {Provider::Rediff, "Use your Rediffmail password. IMAP must be enabled in Rediffmail settings."},
        {Provider::Aol, "AOL needs an app password: Account Security \u203a Generate app password."},
        {Provider::Gmx, generic},
        {Provider::GoDaddy, generic},
        {Provider::Hostinger, generic},
        {Provider::Other, generic},
    };
    for (const auto& [p, text] : cases) EXPECT_EQ(provider_help(p), text) << provider_name(p);
    Account a;
    a.email = "ann@example.com";
    a.provider = Provider::Other;
    // The message is built from the address, the server's answer in brackets, a blank line and the
    // help text of the account's provider.
    EXPECT_EQ(sign_in_error_text(a, "NO bad password"),
              "ann@example.com refused the sign-in (NO bad password).\n\nUse your email password, or the app password "
              "your provider gives you.");
    // The server's answer outranks the provider: the account is set to Yahoo, yet the phrase
    // "Basic authentication is disabled" anywhere in the answer gives the Microsoft text, without
    // the answer or any Yahoo help.
    a.provider = Provider::Yahoo;
    EXPECT_EQ(sign_in_error_text(a, "x Basic authentication is disabled y"),
              "Microsoft doesn't accept passwords from email apps for ann@example.com, so VantrelMail can't connect to it.");
    // The phrase is matched with case, so the lowercase form ends up in the ordinary message.
    EXPECT_NE(sign_in_error_text(a, "basic authentication is disabled"), sign_in_error_text(a, "Basic authentication is disabled"));
}

} // namespace
