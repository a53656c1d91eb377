#pragma once
// An IMAP4rev1 client over a ByteStream: tagged commands, response parsing with literals, and the
// operations the mail worker needs. Values that go into quoted strings are checked before anything
// is sent; every size the server announces is capped.
#include "imap/byte_stream.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::mail {

struct ImapError {
    enum class Kind { Io, Protocol, No, Bad, Bye, Invalid };
    Kind kind = Kind::Io;
    std::string text;
};

// The text shown to the user for an IMAP failure.
std::string imap_error_text(const ImapError& error);

template <class T>
using ImapResult = std::expected<T, ImapError>;

// `value` as an IMAP quoted string; CR, LF and NUL cannot be carried and are refused.
ImapResult<std::string> quote_string(std::string_view value);

// UIDs joined by "," in the given order, at most `per_chunk` to a text.
std::vector<std::string> uid_set_chunks(std::span<const std::uint32_t> uids, std::size_t per_chunk = 500);

struct ListEntry {
    std::vector<std::string> attributes; // as received, backslash included
    std::optional<std::string> delimiter;
    std::string name;
};

struct MailboxStatus {
    std::uint32_t exists = 0;
    std::optional<std::uint32_t> uidvalidity;
    std::optional<std::uint32_t> uidnext;
};

struct FetchItem {
    std::uint32_t seq = 0;
    std::optional<std::uint32_t> uid;
    std::optional<std::vector<std::string>> flags;
    std::optional<std::string> internaldate;
    std::optional<std::uint32_t> size;
    std::optional<std::string> header; // BODY[HEADER] or RFC822.HEADER
    std::optional<std::string> body;   // BODY[] or RFC822
};

// Takes each FETCH answer as soon as it is read, while the rest of the response is still on its way.
using FetchHandler = std::function<void(FetchItem&&)>;

struct CopyUid {
    std::uint32_t uidvalidity = 0;
    std::string source;
    std::string destination;
};

struct AppendUid {
    std::uint32_t uidvalidity = 0;
    std::uint32_t uid = 0;
};

struct ImapLimits {
    std::size_t max_literal = 100 * 1024 * 1024; // one literal (a whole message)
    std::size_t max_token = 1024 * 1024;         // one atom, quoted string or status text
    std::size_t max_items = 1'000'000;           // entries of one parenthesised list
    int max_depth = 16;                          // nesting of parenthesised lists
};

class ImapClient {
public:
    explicit ImapClient(std::unique_ptr<ByteStream> stream, ImapLimits limits = {});
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    ImapResult<void> read_greeting();
    // STARTTLS and the TLS upgrade; any failure leaves the client unusable (no plain-text fallback).
    ImapResult<void> starttls();
    ImapResult<void> login(std::string_view user, std::string_view password);
    ImapResult<std::vector<std::string>> capability();
    ImapResult<MailboxStatus> select(std::string_view mailbox);
    ImapResult<std::vector<ListEntry>> list(std::string_view reference, std::string_view pattern);
    ImapResult<std::vector<FetchItem>> fetch(std::string_view set, std::string_view items);
    ImapResult<std::vector<FetchItem>> uid_fetch(std::string_view set, std::string_view items);
    // The same, handing each answer to `on_item` as it arrives instead of collecting them.
    ImapResult<void> fetch(std::string_view set, std::string_view items, const FetchHandler& on_item);
    ImapResult<void> uid_fetch(std::string_view set, std::string_view items, const FetchHandler& on_item);
    // One UID FETCH per set, all sent before the first answer is read (one round trip). The
    // answers go to `on_item` until a command fails; its error is returned once every answer has
    // been read, and the answers after it are dropped.
    ImapResult<void> uid_fetch_pipelined(std::span<const std::string> sets, std::string_view items,
                                         const FetchHandler& on_item);
    ImapResult<void> uid_store(std::string_view set, std::string_view change);
    ImapResult<std::optional<CopyUid>> uid_copy(std::string_view set, std::string_view mailbox);
    ImapResult<void> uid_move(std::string_view set, std::string_view mailbox);
    ImapResult<void> expunge();
    ImapResult<void> uid_expunge(std::string_view set);
    ImapResult<std::optional<AppendUid>> append(std::string_view mailbox, std::string_view flags,
                                                std::string_view message);
    ImapResult<void> noop();
    ImapResult<void> logout();

    // Runs `hook` each time the client is about to read more bytes from the server (empty: none),
    // so that work collected from the bytes already read can be handed on first.
    void set_read_hook(std::function<void()> hook);

    // Capabilities from the last CAPABILITY answer or response code.
    bool has_capability(std::string_view name) const;
    std::uint64_t bytes_read() const;
    bool broken() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::mail
