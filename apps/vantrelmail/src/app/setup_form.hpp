#pragma once
// The account set-up form's logic, kept apart from the drawing: the provider choice and its
// detection, the server rows of the advanced section and the account a sign-in checks.
#include "account/account.hpp"
#include "ui_records/mail_windows.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::mail {

// The name the provider choice shows for a provider.
std::string_view provider_choice_name(Provider provider);

// The provider the form stands for: the chosen one, or the one detected from the address while
// the form leaves it to detection.
Provider effective_provider(const SetupWindow& form);

// The address was edited: the provider goes back to detection and the server rows are dropped,
// so they follow the new address.
void email_edited(SetupWindow& form);

// A provider was chosen from the list; its own servers replace any in the rows.
void choose_provider(SetupWindow& form, Provider provider);

// While the advanced section is open: each server row that is empty takes the presets of the
// form's provider for the address's domain.
void fill_server_rows(SetupWindow& form);

// The port a port field's text stands for: decimal digits, optionally after one '+', at most
// 65535; none for anything else.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

std::string_view security_label(Security security);

// A host name as the mail clients take it: not empty, no spaces, line breaks, NUL or other
// control characters (they would end up inside the protocol's lines).
bool valid_host_name(std::string_view host);

struct SignInPlan {
    Account account;
    bool servers_edited = false;
};

// The account that "Sign in" checks: made from the form's name, address and provider, with the
// server rows and the sign-in name when given, taking over the id, colour and signature of a
// configured account with the same address. The error is the text the form shows.
std::expected<SignInPlan, std::string> plan_sign_in(const SetupWindow& form, std::span<const Account> accounts);

} // namespace vantrel::mail
