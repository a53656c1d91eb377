#pragma once
// Opens an IMAP connection ready for LOGIN: TLS from the first byte, or a plain greeting followed
// by STARTTLS that must succeed.
#include "account/account.hpp"
#include "imap/imap_client.hpp"

#include <functional>
#include <memory>

namespace vantrel::mail {

using ImapConnection = std::expected<std::unique_ptr<ImapClient>, std::string>;

ImapConnection connect_imap(const Server& server, const ConnectOptions& options);

// How workers and the sign-in check reach an IMAP server; tests replace it.
using ImapConnector = std::function<ImapConnection(const Server&)>;
ImapConnector default_imap_connector(ConnectOptions options = {});

} // namespace vantrel::mail
