// Folder lists and accounts of the mail store.
#include "store/mail_store.hpp"
#include "store/statements.hpp"

#include <algorithm>

namespace vantrel::mail {
namespace {

using detail::run;
using NameRole = std::pair<std::string, std::string>;

// Each role gets a rank, and a role not named here, the empty one included, gets 6. Folders of
// equal rank go by name without regard to ASCII case. So "Work" and "bills" without a role and
// "INBOX" with role inbox come out as INBOX, bills, Work.
constexpr const char* folders_sql =
    "SELECT name, role FROM folders WHERE account = ?1 ORDER BY\n"
    "CASE role WHEN 'inbox' THEN 0 WHEN 'drafts' THEN 1 WHEN 'sent' THEN 2 WHEN 'archive' THEN 3\n"
    "WHEN 'junk' THEN 4 WHEN 'trash' THEN 5 ELSE 6 END, name COLLATE NOCASE";

} // namespace

// An error after some rows gives up the names already read, so a caller gets the whole list or an
// error and never a part of it. An account without folders gives an empty list.
std::expected<std::vector<NameRole>, std::string> MailStore::folders(std::string_view account) {
    auto stmt = db_.prepare(folders_sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, account);
    std::vector<NameRole> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        out.emplace_back(stmt->text(0), stmt->text(1));
    }
}

// Makes the stored list match the given one by exact name. A folder missing from it goes together
// with its mail, so an empty span empties the account, and a renamed folder is a removal plus a
// new folder. Each early return drops the transaction uncommitted, which undoes the removals made
// so far.
Status MailStore::save_folders(std::string_view account, std::span<const Folder> given) {
    auto tx = begin();
    if (!tx) return std::unexpected(tx.error());
    // A stored list that cannot be read must not look empty: nothing would be removed.
    auto stored = folders(account);
    if (!stored) return std::unexpected(stored.error());
    for (const auto& [name, role] : *stored) {
        const bool kept = std::any_of(given.begin(), given.end(), [&](const Folder& f) { return f.name == name; });
        if (kept) continue;
        // Messages refer to their folder by name alone, with no foreign key to cascade, so they
        // have to be removed here explicitly.
        if (auto r = clear_folder_rows(account, name); !r) return r;
        if (auto r = run(db_, "DELETE FROM folders WHERE account = ?1 AND name = ?2",
                         [&](Stmt& s) { s.bind(1, account).bind(2, name); });
            !r)
            return r;
    }
    // The upsert leaves uidvalidity alone for a known folder, where a REPLACE would reset it to 0
    // and make the next set_uidvalidity clear the mail. A name given twice ends with the role and
    // delim of its last entry.
    for (const Folder& f : given)
        if (auto r = run(db_,
                         "INSERT INTO folders (account, name, role, delim) VALUES (?1, ?2, ?3, ?4)\n"
                         "ON CONFLICT (account, name) DO UPDATE SET role = excluded.role, delim = excluded.delim",
                         [&](Stmt& s) { s.bind(1, account).bind(2, f.name).bind(3, f.role).bind(4, f.delim); });
            !r)
            return r;
    return tx->commit();
}

// Stored UIDs mean something only under the uidvalidity they were fetched with. With 7 stored, a
// given 7 keeps the messages, while 9 clears them and then stores 9, both in one transaction, so
// old UIDs never stand beside the new value.
Status MailStore::set_uidvalidity(std::string_view account, std::string_view name, std::uint32_t uidvalidity) {
    auto tx = begin();
    if (!tx) return std::unexpected(tx.error());
    auto stmt = db_.prepare("SELECT uidvalidity FROM folders WHERE account = ?1 AND name = ?2");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, account).bind(2, name);
    auto row = stmt->step();
    // A failed read is an error, never a changed value: clearing on it would throw mail away.
    if (!row) return std::unexpected(row.error());
    // A missing folder row counts as 0, the column's default. The given value is widened because
    // the stored one is read as 64 bits.
    const bool stale = *row ? stmt->int64(0) != std::int64_t{uidvalidity} : uidvalidity != 0;
    // Lets go of the SELECT, which still stands on its row, before the writes begin.
    stmt = Stmt();
    if (stale)
        if (auto r = clear_folder_rows(account, name); !r) return r;
    if (auto r = run(db_, "UPDATE folders SET uidvalidity = ?3 WHERE account = ?1 AND name = ?2",
                     [&](Stmt& s) { s.bind(1, account).bind(2, name).bind(3, std::int64_t{uidvalidity}); });
        !r)
        return r;
    return tx->commit();
}

// Gives nothing both for a role no folder has and for a failed read. If several folders share the
// role, the query sets no order among them.
std::optional<std::string> MailStore::folder_for_role(std::string_view account, std::string_view role) {
    auto stmt = db_.prepare("SELECT name FROM folders WHERE account = ?1 AND role = ?2");
    if (!stmt) return std::nullopt;
    stmt->bind(1, account).bind(2, role);
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    return stmt->text(0);
}

// A new account goes last: with three stored, its position is 3. Saving a known id replaces only
// the JSON, so its place in the list stays.
Status MailStore::save_account(const Account& account) {
    const std::string json = account_to_json(account);
    return run(db_,
               "INSERT INTO accounts (id, json, position) VALUES (?1, ?2, (SELECT COUNT(*) FROM accounts))\n"
               "ON CONFLICT (id) DO UPDATE SET json = excluded.json",
               [&](Stmt& s) { s.bind(1, account.id).bind(2, std::string_view(json)); });
}

// Positions can repeat: after deleting the first of 0, 1, 2, the count is 2 and the next account
// gets 2 again, so rowid breaks the tie. A database error gives an empty list, even when some
// accounts were already read.
std::vector<Account> MailStore::load_accounts() {
    auto stmt = db_.prepare("SELECT json FROM accounts ORDER BY position, rowid");
    if (!stmt) return {};
    std::vector<Account> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return {};
        if (!*row) return out;
        // An entry that does not parse is left out, and the others still load.
        if (auto a = account_from_json(stmt->text(0))) out.push_back(std::move(*a));
    }
}

// The search and raw tables carry no account column and find their rows through messages, so they
// must be emptied before it. In the other order their subqueries would match nothing and leave
// orphans behind.
Status MailStore::delete_account(std::string_view id) {
    auto tx = begin();
    if (!tx) return std::unexpected(tx.error());
    for (const char* sql : {"DELETE FROM search WHERE rowid IN (SELECT id FROM messages WHERE account = ?1)",
                            "DELETE FROM raw WHERE id IN (SELECT id FROM messages WHERE account = ?1)",
                            "DELETE FROM messages WHERE account = ?1", "DELETE FROM folders WHERE account = ?1",
                            "DELETE FROM accounts WHERE id = ?1"})
        if (auto r = run(db_, sql, [&](Stmt& s) { s.bind(1, id); }); !r) return r;
    return tx->commit();
}

} // namespace vantrel::mail
