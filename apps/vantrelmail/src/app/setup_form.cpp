/*
 * Turns the state of the set-up form into an account to check, without drawing anything. The form
 * records a provider choice and two optional server rows; a choice outside the provider range
 * means that the address decides. Editing the address or choosing a provider clears both rows, and
 * fill_server_rows puts presets back into the empty ones. plan_sign_in reads the form without
 * changing it, and a row that is still empty leaves the new account's server untouched.
 */
#include "app/setup_form.hpp"

#include "account/providers.hpp"
#include "parse/text.hpp"

#include <array>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

// Indexed by the numeric value of Provider, so the order here must match the enum; the last entry
// also serves values outside the array.
constexpr std::array<std::string_view, provider_count> choice_names = {
    "Gmail or Google Workspace",
    "Outlook or Microsoft 365",
    "Yahoo Mail",
    "Zoho Mail",
    "iCloud Mail",
    "Rediffmail",
    "AOL Mail",
    "GMX",
    "GoDaddy (Titan / Workspace Email)",
    "Hostinger",
    "Other (enter the server details)",
};

// Folds ASCII letters alone, so the result doesn't depend on the locale; bytes of UTF-8 text must
// match exactly.
bool same_address(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<std::string> host_problem(const std::optional<Server>& server, std::string_view which) {
    if (!server || valid_host_name(server->host)) return std::nullopt;
    if (server->host.empty()) return fmt::format("Enter the host name of the {} server.", which);
    return fmt::format("The host name of the {} server can't contain spaces or line breaks.", which);
}

} // namespace

std::string_view provider_choice_name(Provider provider) {
    const auto index = static_cast<std::size_t>(provider);
    return index < choice_names.size() ? choice_names[index] : choice_names.back();
}

Provider effective_provider(const SetupWindow& form) {
    if (form.provider < provider_count) return static_cast<Provider>(form.provider);
    return detect_provider(form.email);
}

void email_edited(SetupWindow& form) {
    form.provider = detect_provider_choice;
    form.imap.reset();
    form.smtp.reset();
}

void choose_provider(SetupWindow& form, Provider provider) {
    form.provider = static_cast<std::uint8_t>(provider);
    form.imap.reset();
    form.smtp.reset();
}

void fill_server_rows(SetupWindow& form) {
    if (form.imap && form.smtp) return;
    auto [imap, smtp] = preset_servers(effective_provider(form), domain_of(form.email));
    if (!form.imap) form.imap = std::move(imap);
    if (!form.smtp) form.smtp = std::move(smtp);
}

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so the number can't overflow however long the text is: "65536"
        // reaches 6553, then 65536, and is refused, while "+993" gives 993.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string_view security_label(Security security) {
    return security == Security::StartTls ? "STARTTLS" : "SSL/TLS";
}

bool valid_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and the
        // test below would refuse them as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::expected<SignInPlan, std::string> plan_sign_in(const SetupWindow& form, std::span<const Account> accounts) {
    const std::string address(trim_white_space(form.email));
    if (address.find('@') == std::string::npos || form.password.empty())
        return std::unexpected(std::string("Enter your email address and its password."));
    // A typed host goes into the clients' connection and protocol lines: it must be a bare name.
    if (auto problem = host_problem(form.imap, "incoming (IMAP)")) return std::unexpected(std::move(*problem));
    if (auto problem = host_problem(form.smtp, "outgoing (SMTP)")) return std::unexpected(std::move(*problem));

    // Detection uses the trimmed address here, whereas effective_provider passes the form's text
    // as it is.
    const Provider provider =
        form.provider < provider_count ? static_cast<Provider>(form.provider) : detect_provider(address);
    SignInPlan plan{new_account(form.name, address, provider, static_cast<unsigned>(accounts.size())), false};
    Account& account = plan.account;
    if (form.imap) account.imap = *form.imap;
    if (form.smtp) account.smtp = *form.smtp;
    if (auto name = trim_white_space(form.signin_name); !name.empty()) account.username = std::string(name);
    // Signing in again with a known address edits that account instead of adding another.
    for (const auto& existing : accounts) {
        if (!same_address(existing.email, address)) continue;
        // Just the id, colour and signature are taken over, so the name, servers and sign-in name
        // stay as the form gives them.
        account.id = existing.id;
        account.color = existing.color;
        account.signature = existing.signature;
        break;
    }
    // A row counts by being present, even when it holds unchanged presets from fill_server_rows.
    plan.servers_edited = form.imap.has_value() || form.smtp.has_value();
    return plan;
}

} // namespace vantrel::mail
