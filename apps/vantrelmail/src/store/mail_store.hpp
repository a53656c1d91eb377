#pragma once
// The local mail database: accounts, folder lists, messages with bodies and raw bytes, and a
// full-text index. One handle per thread, never shared; every handle opens its own connection.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/account.hpp"
#include "parse/message.hpp"
#include "store/db.hpp"

namespace vantrel::mail {

struct MessageSummary {
    std::int64_t id = 0;
    std::string account;
    std::string folder;
    std::uint32_t uid = 0;
    std::string subject;
    std::string from_name;
    std::string from_addr;
    std::string to_list;
    std::string cc_list;
    std::int64_t date = 0;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    bool attachments = false;
    std::string snippet;
    bool has_body = false;
    std::string message_id;
    std::string refs;
    bool operator==(const MessageSummary&) const = default;
};

// Which messages a list shows.
struct MailView {
    enum class Kind : std::uint8_t { AllInboxes, Unread, Flagged, Folder };
    Kind kind = Kind::AllInboxes;
    std::string account; // Folder only
    std::string folder;  // Folder only
    static MailView all_inboxes() { return {}; }
    static MailView unread() { return {Kind::Unread, {}, {}}; }
    static MailView flagged() { return {Kind::Flagged, {}, {}}; }
    static MailView folder_view(std::string account, std::string folder) {
        return {Kind::Folder, std::move(account), std::move(folder)};
    }
    bool operator==(const MailView&) const = default;
};

// One mailbox of an account as the server lists it.
struct Folder {
    std::string name;
    std::string role;
    std::string delim = "/";
    bool operator==(const Folder&) const = default;
};

using Status = std::expected<void, std::string>;

class MailStore {
public:
    // Creates missing parent folders (0700), opens or creates the file and ensures the schema.
    static std::expected<MailStore, std::string> open(const std::filesystem::path& path);

    // For the account workers' connections: commits no longer wait for the disk (WAL with
    // synchronous=NORMAL). Everything a worker writes comes from the server, which keeps the
    // mail: a power cut can lose only the last commits, never corrupt the store, and the next
    // check fetches them again. The window's connection keeps full durability, since its
    // accounts and local changes exist only here.
    Status relax_durability();

    // A transaction around many writes (each write is atomic on its own as well); committed by
    // Transaction::commit, rolled back when dropped uncommitted.
    std::expected<Transaction, std::string> begin();

    // Messages. Each write is one transaction: on failure the store is as before.
    std::expected<std::int64_t, std::string> upsert_message(std::string_view account, std::string_view folder,
                                                            std::uint32_t uid, const ParsedMessage& parsed,
                                                            bool seen, bool flagged, bool answered,
                                                            std::uint32_t size);
    Status store_body(std::int64_t id, const ParsedMessage& parsed, std::string_view raw);
    Status set_flags_by_uid(std::string_view account, std::string_view folder, std::uint32_t uid, bool seen,
                            bool flagged, bool answered);
    Status set_flags(std::int64_t id, bool seen, bool flagged, bool answered);
    Status delete_uids(std::string_view account, std::string_view folder, std::span<const std::uint32_t> uids);
    Status delete_message(std::int64_t id);
    Status clear_folder(std::string_view account, std::string_view folder);

    // Reads: each gives its empty result on a database error.
    std::vector<std::uint32_t> uids(std::string_view account, std::string_view folder);
    std::uint32_t max_uid(std::string_view account, std::string_view folder);
    std::optional<std::string> raw_message(std::int64_t id);
    std::optional<std::pair<std::string, std::optional<std::string>>> body(std::int64_t id);
    std::optional<MessageSummary> message(std::int64_t id);
    std::vector<std::pair<std::int64_t, std::uint32_t>> bodies_to_fetch(std::string_view account,
                                                                        std::string_view folder,
                                                                        std::int64_t limit);
    std::vector<MessageSummary> list_messages(const MailView& view, std::string_view query, std::int64_t limit);
    std::int64_t unread_count(const MailView& view);
    std::vector<std::string> suggest_contacts(std::string_view text, std::int64_t limit);

    // Folders.
    Status save_folders(std::string_view account, std::span<const Folder> folders);
    Status set_uidvalidity(std::string_view account, std::string_view name, std::uint32_t uidvalidity);
    std::optional<std::string> folder_for_role(std::string_view account, std::string_view role);
    // (name, role) in display order; a read error is an error, never an empty list.
    std::expected<std::vector<std::pair<std::string, std::string>>, std::string> folders(std::string_view account);

    // Accounts.
    Status save_account(const Account& account);
    std::vector<Account> load_accounts();
    Status delete_account(std::string_view id);

    Db& db() { return db_; }

private:
    explicit MailStore(Db db) : db_(std::move(db)) {}
    Status delete_message_rows(std::int64_t id);
    Status clear_folder_rows(std::string_view account, std::string_view folder);
    Db db_;
};

// "Name <addr>" or the bare address, joined with ", ".
std::string format_address_list(std::span<const Address> list);
// The user's query as full-text prefix phrases; never carries query syntax.
std::vector<std::string> search_terms(std::string_view query);
// Keeps letters, digits, '.' and '@' of one word; every run of other characters becomes one space.
std::string sanitize_search_word(std::string_view word);


} // namespace vantrel::mail
