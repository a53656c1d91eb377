#pragma once
// The home program's update constants and the client configuration built from the brand.
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/update_client/client.hpp"

namespace vantrel::update {

inline constexpr std::string_view program_version = "0.2.2";

// The key of a release's `files` map that names the installer for this computer.
#if defined(__x86_64__)
inline constexpr std::string_view platform_key = "linux-x64";
#elif defined(__aarch64__)
inline constexpr std::string_view platform_key = "linux-arm64";
#else
inline constexpr std::string_view platform_key = "linux-unknown";
#endif

// The root certificate of the update service and the key its releases are signed with.
std::string_view builtin_ca_pem();
std::string_view builtin_verifying_key();

// The channel: VANTREL_UPDATE_CHANNEL when set (and valid UTF-8), else "channel" of update.json.
std::optional<std::string> update_channel();

// The client configuration from the brand, the built-in trust and the channel of this moment.
UpdateConfig update_config();

} // namespace vantrel::update
