#pragma once
// One HTTPS GET through libcurl that trusts only the client's built-in roots and follows
// redirects only to the origins it is given.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/update_client/client.hpp"
#include "vantrel/update_client/download.hpp"

namespace vantrel::update::detail {

inline constexpr int max_redirects = 5;

// Called with the answer's status and each piece of its body; false stops the transfer.
using BodySink = std::function<bool(long status, std::string_view chunk)>;

// Why an answer body was not read whole.
std::string answer_too_large_text();

// True when the text holds NUL or another control character (or DEL).
bool has_control_chars(std::string_view text);

// The final answer's status, or why there is none.
std::expected<long, TransportError> https_get(const UpdateClient& client, const AgentLimits& limits, std::string url,
                                              const std::vector<Origin>& allowed, const BodySink& sink);

} // namespace vantrel::update::detail
