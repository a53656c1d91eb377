/*
 * Fetches the release description over HTTPS and turns a failure at any step into a ClientError.
 * fetch_manifest makes the request, gathers the body in a sink, passes the outcome through
 * map_http_error, then parses the envelope and checks its signature before handing out a Manifest.
 * Failures of the exchange or of reading become a NetworkError; refusals with a readable error
 * body and releases that fail verification become a ServerError.
 */
#include "vantrel/update_client/client.hpp"

#include <fmt/format.h>

#include "https.hpp"

namespace vantrel::update {

// Reads config_.base_url, not the parameter, which has been moved from by then; this relies on
// config_ being declared before base_url_.
UpdateClient::UpdateClient(UpdateConfig config) : config_(std::move(config)), base_url_(config_.base_url) {
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

std::string client_error_text(const ClientError& error) {
    if (const auto* network = std::get_if<NetworkError>(&error))
        return fmt::format("couldn't reach the update service: {}", network->text);
    return std::get<ServerError>(error).message;
}

std::expected<HttpAnswer, ClientError> map_http_error(const std::expected<HttpAnswer, TransportError>& outcome) {
    if (!outcome) {
        // A refused answer whose body did not arrive whole reads like one whose body is not an error body.
        if (outcome.error().status >= 400 && outcome.error().kind == TransportError::Kind::Failed)
            return std::unexpected(NetworkError{fmt::format("server returned HTTP {}", outcome.error().status)});
        return std::unexpected(NetworkError{outcome.error().text});
    }
    if (outcome->status >= 400) {
        auto body = parse_error_body(outcome->body);
        if (body) return std::unexpected(ServerError{body->error, body->message});
        return std::unexpected(NetworkError{fmt::format("server returned HTTP {}", outcome->status)});
    }
    return *outcome;
}

std::string update_path(const std::optional<std::string>& channel) {
    if (!channel) return "/v1/update";
    return "/v1/update?channel=" + *channel;
}

std::expected<Manifest, ClientError> fetch_manifest(const UpdateClient& client) {
    const auto& config = client.config();
    std::vector<Origin> allowed;
    if (auto origin = https_origin(client.base_url())) allowed.push_back(*origin);

    HttpAnswer answer;
    bool too_large = false;
    // The size is tested before appending, so the body never grows past 1048576 bytes; a body of
    // just that size passes. Error bodies come through here too, for map_http_error to parse.
    auto sink = [&](long, std::string_view chunk) {
        if (answer.body.size() + chunk.size() > max_api_body) {
            too_large = true;
            return false;
        }
        answer.body.append(chunk);
        return true;
    };
    auto status = detail::https_get(client, config.api_limits, client.base_url() + update_path(config.channel), allowed, sink);
    std::expected<HttpAnswer, TransportError> outcome;
    if (status) {
        answer.status = *status;
        outcome = std::move(answer);
    } else if (too_large) {
        // The status stays 0 and the kind is TooLarge, so map_http_error keeps this text even when
        // the answer was a refusal.
        outcome = std::unexpected(TransportError{TransportError::Kind::TooLarge, detail::answer_too_large_text()});
    } else {
        outcome = std::unexpected(status.error());
    }
    auto mapped = map_http_error(outcome);
    if (!mapped) return std::unexpected(mapped.error());

    auto envelope = parse_envelope(mapped->body);
    if (!envelope) return std::unexpected(NetworkError{fmt::format("Failed to read JSON: {}", envelope.error())});
    auto key = decode_verifying_key(config.verifying_key);
    if (!key) return std::unexpected(NetworkError{fmt::format("the built-in update key is invalid ({})", key.error())});
    auto manifest = verify_envelope(*envelope, *key, config.product_id);
    // A ServerError, because client_error_text would put "couldn't reach the update service" in
    // front of a NetworkError's text.
    if (!manifest) return std::unexpected(ServerError{"bad_update", manifest.error()});
    return std::move(*manifest);
}

} // namespace vantrel::update
