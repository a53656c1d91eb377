#pragma once
// Knowledge of well-known mail providers: presets, detection from an address, new accounts,
// servers to try for other domains and the sign-in help sentences. All pure.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "account/account.hpp"

namespace vantrel::mail {

using ServerPair = std::pair<Server, Server>; // IMAP, SMTP

// The text after the last '@', trimmed, ASCII letters lower-cased.
std::string domain_of(std::string_view address);
Provider detect_provider(std::string_view address);
ServerPair preset_servers(Provider provider, std::string_view domain);
Account new_account(std::string_view name, std::string_view address, Provider provider, unsigned color_index);
std::array<ServerPair, 4> candidate_servers(std::string_view domain);
// The help sentence shown when the provider refuses a sign-in.
const std::string& provider_help(Provider provider);
std::string sign_in_error_text(const Account& account, std::string_view error);

// The account colour palette (RGB), picked by index modulo 8.
std::array<std::uint8_t, 3> palette_color(unsigned index);

} // namespace vantrel::mail
