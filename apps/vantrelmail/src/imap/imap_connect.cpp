/*
 * Makes the connection in order, stream, greeting, then any upgrade, and returns the first failure
 * as text, so a caller gets a client only after each step has passed.
 */
#include "imap/imap_connect.hpp"

namespace vantrel::mail {

ImapConnection connect_imap(const Server& server, const ConnectOptions& options) {
    bool implicit = server.security == Security::Tls;
    auto stream = connect_stream(server.host, server.port, implicit, options);
    if (!stream) return std::unexpected(stream.error());
    auto client = std::make_unique<ImapClient>(std::move(*stream));
    if (auto g = client->read_greeting(); !g) return std::unexpected(imap_error_text(g.error()));
    // Every setting other than Tls must complete STARTTLS here.
    if (!implicit) {
        if (auto t = client->starttls(); !t) return std::unexpected(imap_error_text(t.error()));
    }
    return client;
}

ImapConnector default_imap_connector(ConnectOptions options) {
    return [options](const Server& server) { return connect_imap(server, options); };
}

} // namespace vantrel::mail
