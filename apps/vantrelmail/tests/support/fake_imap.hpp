#pragma once
// A small in-memory IMAP server behind the scripted stream, for what a real server won't do:
// missing UIDVALIDITY, a failing CAPABILITY, malformed FETCH answers, huge UIDs, no UIDPLUS.
#include "imap/imap_connect.hpp"
#include "support/scripted_imap.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::mail::testing {

struct FakeMessage {
    std::uint32_t uid = 0;
    std::vector<std::string> flags;
    std::string bytes;
};

struct FakeMailbox {
    std::string attributes; // e.g. "\\HasNoChildren \\Sent"
    std::optional<std::uint32_t> uidvalidity = 1;
    std::uint32_t next_uid = 1;
    std::vector<FakeMessage> messages;
};

struct FakeImap {
    std::map<std::string, FakeMailbox> mailboxes;
    std::vector<std::string> list_order; // LIST order; mailboxes missing here are not listed
    std::string capabilities = "IMAP4rev1 MOVE UIDPLUS";
    bool fail_capability = false;
    bool refuse_login = false;
    std::optional<std::string> malformed_flags; // when set, sent as the answer of flag refreshes
    bool omit_exists = false;    // SELECT answers without a message count
    std::string before_headers;  // untagged lines that open every header fetch answer
    std::string selected;
    int connections = 0;
    std::size_t read_size = 0;              // a slow link (see ScriptedServer)
    std::chrono::milliseconds read_pause{0};
    // Called with every command before it is answered (may change state or queue commands).
    std::function<void(const std::string&)> on_command;
    // Given each command and its answer, returns the answer to send (to cut one short, say).
    std::function<std::string(const std::string& command, std::string answer)> rewrite;
    std::vector<std::shared_ptr<ScriptedServer>> sessions;

    void add(const std::string& mailbox, const std::string& bytes, std::vector<std::string> flags = {});
    // Every command received on every connection, in order.
    std::vector<std::string> commands() const;
    std::vector<std::string> commands_starting(const std::string& prefix) const;
    ImapConnector connector();
    std::string answer(const std::string& command);
};

std::string fake_message(const std::string& subject);

} // namespace vantrel::mail::testing
