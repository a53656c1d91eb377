#pragma once
// The HTTPS client of the update service: one request for the signed release description.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vantrel/update_client/envelope.hpp"

namespace vantrel::update {

// Time limits of the two agents.
struct AgentLimits {
    std::chrono::seconds connect;
    std::chrono::seconds total;      // zero: no limit on the whole exchange
    std::chrono::seconds read_stall; // zero: none
};
inline constexpr AgentLimits api_agent{std::chrono::seconds(8), std::chrono::seconds(20), std::chrono::seconds(0)};
inline constexpr AgentLimits download_agent{std::chrono::seconds(10), std::chrono::seconds(0), std::chrono::seconds(60)};

// Everything the client needs, built from the brand by the programs and by hand in tests.
struct UpdateConfig {
    std::string base_url;       // the service's base address
    std::string ca_pem;         // the only trusted root(s)
    std::string verifying_key;  // Base64 of the Ed25519 public key
    std::string product_id;     // releases must name it
    std::string website;        // the second origin installers may come from
    std::string platform_key;   // the manifest's `files` key for this computer
    std::string current_version;
    std::optional<std::string> channel;
    AgentLimits api_limits = api_agent;
    AgentLimits download_limits = download_agent;
};

// Largest answer body read from the service's API (the envelope or an error body).
inline constexpr std::size_t max_api_body = 1 << 20;

class UpdateClient {
public:
    explicit UpdateClient(UpdateConfig config);
    const UpdateConfig& config() const { return config_; }
    // The base address without trailing "/".
    const std::string& base_url() const { return base_url_; }

private:
    UpdateConfig config_;
    std::string base_url_;
};

struct NetworkError {
    std::string text;
    bool operator==(const NetworkError&) const = default;
};
struct ServerError {
    std::string code;
    std::string message;
    bool operator==(const ServerError&) const = default;
};
using ClientError = std::variant<NetworkError, ServerError>;

// The text shown for a client error.
std::string client_error_text(const ClientError& error);

// The outcome of one HTTPS exchange before the answer is read.
struct HttpAnswer {
    long status = 0;
    std::string body; // the body, or for the download the error body of a refused request
};
struct TransportError {
    enum class Kind { Failed, ForeignRedirect, TooLarge, Stopped } kind = Kind::Failed;
    std::string text;
    long status = 0; // the answer's status when the call failed while its body was read; 0 before any answer
};

// A refused answer (400 or more) becomes a ClientError, also when its body was cut off; a failed
// call a NetworkError.
std::expected<HttpAnswer, ClientError> map_http_error(const std::expected<HttpAnswer, TransportError>& outcome);

// The request path for a channel.
std::string update_path(const std::optional<std::string>& channel);

// Fetches and verifies the release description. Blocks for at most about 20 seconds.
std::expected<Manifest, ClientError> fetch_manifest(const UpdateClient& client);

} // namespace vantrel::update
