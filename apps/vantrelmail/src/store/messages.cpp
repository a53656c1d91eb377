// Messages of the mail store: writes keep a message's three rows (messages, raw, search) together.
#include "store/mail_store.hpp"
#include "store/statements.hpp"

#include "parse/text.hpp"

#include <fmt/format.h>
#include <limits>

namespace vantrel::mail {
namespace {

using detail::collect;
using detail::first_row;
using detail::run;

using detail::as_uid;
using detail::read_summary;
using detail::summary_columns;

// The limit is exclusive: bodies_to_fetch lists a message of size 7999999 but not one of 8000000.
constexpr std::int64_t body_size_bound = 8000000;

// Joins all correspondents into the one people column of the index. The spaces keep the end of one
// part and the start of the next from becoming a single word.
std::string people_text(std::string_view from_name, std::string_view from_addr, std::string_view to_list,
                        std::string_view cc_list) {
    return fmt::format("{} {} {} {}", from_name, from_addr, to_list, cc_list);
}

std::int64_t flag(bool b) { return b ? 1 : 0; }

} // namespace

namespace detail {

// SQLite integers are signed 64-bit values, so a plain cast could wrap: 4294967296 would become
// UID 0. Here 4294967295 is the largest value accepted, and both -1 and 4294967296 give nothing.
std::optional<std::uint32_t> as_uid(std::int64_t v) {
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Columns are read by position, so the numbers 0 to 17 must follow the order of summary_columns; a
// column added or moved there has to be changed here too. A row whose UID does not fit 32 bits
// gives no summary at all.
std::optional<MessageSummary> read_summary(const Stmt& s) {
    const auto uid = as_uid(s.int64(3));
    if (!uid) return std::nullopt;
    MessageSummary m;
    m.id = s.int64(0);
    m.account = s.text(1);
    m.folder = s.text(2);
    m.uid = *uid;
    m.subject = s.text(4);
    m.from_name = s.text(5);
    m.from_addr = s.text(6);
    m.to_list = s.text(7);
    m.cc_list = s.text(8);
    m.date = s.int64(9);
    m.seen = s.int64(10) != 0;
    m.flagged = s.int64(11) != 0;
    m.answered = s.int64(12) != 0;
    // The column holds the number of attachments written by store_body, so 3 reads as true and the
    // default 0 as false.
    m.attachments = s.int64(13) > 0;
    m.snippet = s.text(14);
    m.has_body = s.int64(15) != 0;
    m.message_id = s.text(16);
    m.refs = s.text(17);
    return m;
}

} // namespace detail

// For a message already stored, only the three flags change in its messages row; subject,
// addresses, date and size keep their first values. The index row is written anew in both cases.
// If the caller already has a transaction open, this one joins it, and the returned id lasts only
// if the outer one commits.
std::expected<std::int64_t, std::string> MailStore::upsert_message(std::string_view account, std::string_view folder,
                                                                   std::uint32_t uid, const ParsedMessage& p,
                                                                   bool seen, bool flagged, bool answered,
                                                                   std::uint32_t size) {
    auto tx = begin();
    if (!tx) return std::unexpected(tx.error());
    const std::string to_list = format_address_list(p.to);
    const std::string cc_list = format_address_list(p.cc);
    // One statement stores the row and gives its id and its body (the stored body of a message
    // already complete, NULL for a new or header-only one), which the index row takes.
    // A new message costs one statement here: its id is the row just inserted and it has no
    // body yet. Only a message already stored (the flags-only update) is looked up for its id and
    // the body its index row keeps. (RETURNING would say both at once, but a statement with it
    // opens a statement journal, and the full-text table then writes out its pending terms at
    // every message.)
    db_.clear_last_insert_rowid();
    // The conflict target is the table's UNIQUE key, so the same UID in another folder or account
    // is a separate message with its own id.
    auto inserted = run(db_,
                        "INSERT INTO messages (account, folder, uid, message_id, subject, from_name, from_addr, "
                        "to_list, cc_list, date, seen, flagged, answered, size, refs) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
                        "ON CONFLICT (account, folder, uid) DO UPDATE SET seen = excluded.seen, "
                        "flagged = excluded.flagged, answered = excluded.answered",
                        [&](Stmt& s) {
                            s.bind(1, account).bind(2, folder).bind(3, std::int64_t{uid}).bind(4, p.message_id);
                            s.bind(5, p.subject).bind(6, p.from_name).bind(7, p.from_addr).bind(8, to_list);
                            s.bind(9, cc_list).bind(10, p.date).bind(11, flag(seen)).bind(12, flag(flagged));
                            s.bind(13, flag(answered)).bind(14, std::int64_t{size}).bind(15, p.refs);
                        });
    if (!inserted) return std::unexpected(inserted.error());
    // 0 means the upsert updated an existing row, which holds only because the value was cleared
    // just before; otherwise the id of an earlier insert would be taken for this message. It must
    // also be read before the search insert below, which is an insert too.
    std::int64_t id = db_.last_insert_rowid();
    std::string body;
    if (id == 0) {
        using Row = std::pair<std::int64_t, std::string>;
        // COALESCE turns the NULL body of a header-only message into empty text, so it is indexed
        // without body words until store_body fills them in.
        auto found = first_row<Row>(
            db_, "SELECT id, COALESCE(body, '') FROM messages WHERE account = ?1 AND folder = ?2 AND uid = ?3",
            [&](Stmt& s) { s.bind(1, account).bind(2, folder).bind(3, std::int64_t{uid}); },
            [](const Stmt& s) { return Row{s.int64(0), s.text(1)}; });
        if (!found) return std::unexpected(found.error());
        if (!*found) return std::unexpected(std::string("the stored message could not be found again"));
        id = (*found)->first;
        body = std::move((*found)->second);
    }
    const std::string people = people_text(p.from_name, p.from_addr, to_list, cc_list);
    // The rowid is the message id, the only link between the index and messages. REPLACE drops the
    // old index row whole, so every column has to be supplied: if message 42 already has its body
    // and only its flags change, leaving the body out here would make that text unsearchable.
    auto indexed = run(db_, "INSERT OR REPLACE INTO search (rowid, subject, people, body) VALUES (?1, ?2, ?3, ?4)",
                       [&](Stmt& s) { s.bind(1, id).bind(2, p.subject).bind(3, people).bind(4, body); });
    if (!indexed) return std::unexpected(indexed.error());
    if (auto c = tx->commit(); !c) return std::unexpected(c.error());
    return id;
}

// Completes a message that upsert_message stored earlier. A body that is not NULL is what marks it
// complete: body() then returns it and bodies_to_fetch no longer lists it.
Status MailStore::store_body(std::int64_t id, const ParsedMessage& p, std::string_view raw) {
    auto tx = begin();
    if (!tx) return std::unexpected(tx.error());
    auto updated = run(db_, "UPDATE messages SET body = ?2, html = ?3, attachments = ?4, snippet = ?5 WHERE id = ?1",
                       [&](Stmt& s) {
                           // An absent HTML part is stored as NULL, so body() can tell it from one
                           // that is present but empty.
                           s.bind(1, id).bind(2, p.text).bind_optional(3, p.html);
                           s.bind(4, static_cast<std::int64_t>(p.attachments.size())).bind(5, p.snippet);
                       });
    // The change count checked next belongs to this UPDATE, so no other write may come between
    // them. SQLite counts matched rows even when their values stay the same, so 0 really means
    // there is no such id. The early return drops a transaction that has changed nothing, which
    // leaves an outer one usable.
    if (!updated) return updated;
    // The message may have been deleted meanwhile: then there is nothing to complete, and a raw
    // row without its message must not appear.
    if (db_.changes() == 0) return {};
    // REPLACE lets a body be stored a second time, with the new bytes taking the place of the old.
    if (auto r = run(db_, "INSERT OR REPLACE INTO raw (id, bytes) VALUES (?1, ?2)",
                     [&](Stmt& s) { s.bind(1, id).bind_blob(2, raw); });
        !r)
        return r;
    // Only the body column changes; the subject and people indexed by upsert_message stay as they
    // are.
    if (auto r = run(db_, "UPDATE search SET body = ?2 WHERE rowid = ?1", [&](Stmt& s) { s.bind(1, id).bind(2, p.text); });
        !r)
        return r;
    return tx->commit();
}

// A single statement is atomic by itself, so no transaction is opened, and the index needs no
// update because it holds no flags. A UID that is not stored changes nothing and still counts as
// success.
Status MailStore::set_flags_by_uid(std::string_view account, std::string_view folder, std::uint32_t uid, bool seen,
                                   bool flagged, bool answered) {
    return run(db_, "UPDATE messages SET seen = ?4, flagged = ?5, answered = ?6 WHERE account = ?1 AND folder = ?2 AND uid = ?3",
               [&](Stmt& s) {
                   s.bind(1, account).bind(2, folder).bind(3, std::int64_t{uid});
                   s.bind(4, flag(seen)).bind(5, flag(flagged)).bind(6, flag(answered));
               });
}

Status MailStore::set_flags(std::int64_t id, bool seen, bool flagged, bool answered) {
    return run(db_, "UPDATE messages SET seen = ?2, flagged = ?3, answered = ?4 WHERE id = ?1", [&](Stmt& s) {
        s.bind(1, id).bind(2, flag(seen)).bind(3, flag(flagged)).bind(4, flag(answered));
    });
}

// Opens no transaction of its own, so the caller must hold one: a failure at the second or third
// statement leaves the message half deleted until the caller's rollback. All three statements use
// the id directly, so none depends on rows another removes.
Status MailStore::delete_message_rows(std::int64_t id) {
    for (const char* sql : {"DELETE FROM search WHERE rowid = ?1", "DELETE FROM raw WHERE id = ?1",
                            "DELETE FROM messages WHERE id = ?1"})
        if (auto r = run(db_, sql, [&](Stmt& s) { s.bind(1, id); }); !r) return r;
    return {};
}

Status MailStore::delete_message(std::int64_t id) {
    auto tx = begin();
    if (!tx) return std::unexpected(tx.error());
    if (auto r = delete_message_rows(id); !r) return r;
    return tx->commit();
}

// All the deletions share one transaction, so either every listed message goes or, on an error,
// none does. An empty span commits without deleting anything.
Status MailStore::delete_uids(std::string_view account, std::string_view folder, std::span<const std::uint32_t> uids) {
    auto tx = begin();
    if (!tx) return std::unexpected(tx.error());
    for (const std::uint32_t uid : uids) {
        auto id = first_row<std::int64_t>(
            db_, "SELECT id FROM messages WHERE account = ?1 AND folder = ?2 AND uid = ?3",
            [&](Stmt& s) { s.bind(1, account).bind(2, folder).bind(3, std::int64_t{uid}); },
            [](const Stmt& s) { return s.int64(0); });
        if (!id) return std::unexpected(id.error());
        // A UID that is not stored is no error. This also covers repeats: for 5, 5, 9 the second 5
        // finds no row and the loop goes on to 9.
        if (!*id) continue;
        if (auto r = delete_message_rows(**id); !r) return r;
    }
    return tx->commit();
}

// The caller must hold the transaction, as save_folders, set_uidvalidity and clear_folder do.
// Messages go last because the first two statements look up their ids there. The row in folders is
// not touched, so the folder and its uidvalidity remain.
Status MailStore::clear_folder_rows(std::string_view account, std::string_view folder) {
    for (const char* sql :
         {"DELETE FROM search WHERE rowid IN (SELECT id FROM messages WHERE account = ?1 AND folder = ?2)",
          "DELETE FROM raw WHERE id IN (SELECT id FROM messages WHERE account = ?1 AND folder = ?2)",
          "DELETE FROM messages WHERE account = ?1 AND folder = ?2"})
        if (auto r = run(db_, sql, [&](Stmt& s) { s.bind(1, account).bind(2, folder); }); !r) return r;
    return {};
}

Status MailStore::clear_folder(std::string_view account, std::string_view folder) {
    auto tx = begin();
    if (!tx) return std::unexpected(tx.error());
    if (auto r = clear_folder_rows(account, folder); !r) return r;
    return tx->commit();
}

// The query sets no order, so callers must not count on ascending UIDs.
std::vector<std::uint32_t> MailStore::uids(std::string_view account, std::string_view folder) {
    return collect<std::uint32_t>(
        db_, "SELECT uid FROM messages WHERE account = ?1 AND folder = ?2",
        [&](Stmt& s) { s.bind(1, account).bind(2, folder); }, [](const Stmt& s) { return as_uid(s.int64(0)); });
}

// MAX over no rows is NULL, which COALESCE makes 0. So 0 stands for an empty folder, a failed read
// or a stored value outside the UID range alike.
std::uint32_t MailStore::max_uid(std::string_view account, std::string_view folder) {
    auto v = first_row<std::uint32_t>(
        db_, "SELECT COALESCE(MAX(uid), 0) FROM messages WHERE account = ?1 AND folder = ?2",
        [&](Stmt& s) { s.bind(1, account).bind(2, folder); },
        [](const Stmt& s) { return as_uid(s.int64(0)).value_or(0); });
    return v && *v ? **v : 0;
}

// The result has two layers, the outer for a database error and the inner for a missing row, and
// both end up as nothing here.
std::optional<std::string> MailStore::raw_message(std::int64_t id) {
    auto v = first_row<std::string>(
        db_, "SELECT bytes FROM raw WHERE id = ?1", [&](Stmt& s) { s.bind(1, id); },
        [](const Stmt& s) { return s.blob(0); });
    return v ? *v : std::nullopt;
}

// A message stored with headers only gives nothing, while one whose body is stored but empty gives
// a pair with empty text. Callers can therefore tell "not fetched yet" from "no text".
std::optional<std::pair<std::string, std::optional<std::string>>> MailStore::body(std::int64_t id) {
    using Body = std::pair<std::string, std::optional<std::string>>;
    auto v = first_row<Body>(
        db_, "SELECT body, html FROM messages WHERE id = ?1 AND body IS NOT NULL", [&](Stmt& s) { s.bind(1, id); },
        [](const Stmt& s) {
            return Body{s.text(0), s.is_null(1) ? std::nullopt : std::optional<std::string>(s.text(1))};
        });
    return v ? *v : std::nullopt;
}

std::optional<MessageSummary> MailStore::message(std::int64_t id) {
    // There are three layers here: a database error, no such row, and a row that read_summary
    // refused. The return checks the first two and passes the third on as it is.
    auto v = first_row<std::optional<MessageSummary>>(
        db_, fmt::format("SELECT {} FROM messages WHERE id = ?1", summary_columns), [&](Stmt& s) { s.bind(1, id); },
        [](const Stmt& s) { return read_summary(s); });
    return v && *v ? **v : std::nullopt;
}

// Newest messages come first, so a small limit completes recent mail before older mail. Messages
// at or above the size bound never appear and stay without a body unless store_body is called for
// them some other way.
std::vector<std::pair<std::int64_t, std::uint32_t>> MailStore::bodies_to_fetch(std::string_view account,
                                                                               std::string_view folder,
                                                                               std::int64_t limit) {
    using Item = std::pair<std::int64_t, std::uint32_t>;
    return collect<Item>(
        db_,
        fmt::format("SELECT id, uid FROM messages WHERE account = ?1 AND folder = ?2 AND body IS NULL AND size < {} "
                    "ORDER BY date DESC LIMIT ?3",
                    body_size_bound),
        [&](Stmt& s) { s.bind(1, account).bind(2, folder).bind(3, limit); },
        [](const Stmt& s) -> std::optional<Item> {
            const auto uid = as_uid(s.int64(1));
            if (!uid) return std::nullopt;
            return Item{s.int64(0), *uid};
        });
}

// A query of white space alone counts as no query and gives the plain list, newest first.
std::vector<MessageSummary> MailStore::list_messages(const MailView& view, std::string_view query, std::int64_t limit) {
    std::string match;
    const bool searching = !trim_white_space(query).empty();
    if (searching) {
        const auto terms = search_terms(query);
        // The user did type something, so a query without usable terms finds nothing instead of
        // falling back to the whole view.
        if (terms.empty()) return {};
        for (const auto& t : terms) {
            // In full-text syntax, phrases separated by a space must all match, so each further
            // word narrows the result.
            if (!match.empty()) match += ' ';
            match += t;
        }
    }
    const char* view_clause = "";
    switch (view.kind) {
    case MailView::Kind::AllInboxes:
        // The subquery is tied to the message's own account, so a folder name that is an inbox in
        // one account does not let in a folder of the same name in another.
        view_clause = "folder IN (SELECT name FROM folders WHERE folders.account = messages.account AND role = 'inbox')";
        break;
    case MailView::Kind::Unread:
        // Folders without a special role count, as do inbox and archive. A message whose folder is
        // not in the folders table is left out, since its name is not in the subquery's result.
        view_clause = "seen = 0 AND folder IN (SELECT name FROM folders WHERE folders.account = messages.account AND "
                      "role NOT IN ('trash', 'junk', 'sent', 'drafts'))";
        break;
    // Flagged messages are shown from every folder, trash and junk included.
    case MailView::Kind::Flagged: view_clause = "flagged = 1"; break;
    case MailView::Kind::Folder: view_clause = "account = ?3 AND folder = ?4"; break;
    }
    // A search receives the view itself, so the clause chosen above serves only the plain listing
    // below.
    if (searching) return detail::search_listing(db_, view, match, limit);
    const std::string sql = fmt::format("SELECT {} FROM messages WHERE {} ORDER BY date DESC LIMIT ?1",
                                        summary_columns, view_clause);
    return collect<MessageSummary>(
        db_, sql,
        [&](Stmt& s) {
            s.bind(1, limit);
            // The Folder clause uses ?3 and ?4, which makes SQLite count four parameters, with ?2
            // present but unused. The other views have only ?1, and binding a higher number there
            // would be an error that step() reports.
            if (view.kind == MailView::Kind::Folder) s.bind(2, std::string_view()).bind(3, view.account).bind(4, view.folder);
        },
        [](const Stmt& s) { return read_summary(s); });
}

// Unread and Flagged give 0 without asking the database, so that 0 does not mean such a view is
// empty. A failed read gives 0 as well.
std::int64_t MailStore::unread_count(const MailView& view) {
    const char* clause = nullptr;
    switch (view.kind) {
    case MailView::Kind::Unread:
    case MailView::Kind::Flagged: return 0;
    case MailView::Kind::AllInboxes:
        // The comparisons of ?1 and ?2 with themselves filter nothing for text values; they give
        // this clause the same two parameters as the Folder one, so a single binder serves both.
        // NULL would not do, since NULL = NULL is not true in SQL.
        clause = "folder IN (SELECT name FROM folders WHERE folders.account = messages.account AND role = 'inbox') "
                 "AND ?1 = ?1 AND ?2 = ?2";
        break;
    case MailView::Kind::Folder: clause = "account = ?1 AND folder = ?2"; break;
    }
    const bool folder = view.kind == MailView::Kind::Folder;
    auto v = first_row<std::int64_t>(
        db_, fmt::format("SELECT COUNT(*) FROM messages WHERE seen = 0 AND {}", clause),
        [&](Stmt& s) {
            s.bind(1, folder ? std::string_view(view.account) : std::string_view());
            s.bind(2, folder ? std::string_view(view.folder) : std::string_view());
        },
        [](const Stmt& s) { return s.int64(0); });
    return v && *v ? **v : 0;
}

// Finds senders whose address or name contains the text, with ASCII case ignored by LIKE. Those
// with the most stored messages come first: 12 messages rank above 3.
std::vector<std::string> MailStore::suggest_contacts(std::string_view text, std::int64_t limit) {
    std::string pattern = "%";
    // A typed percent sign is dropped so that it cannot act as a wildcard: "a%b" becomes the
    // pattern "%ab%". Empty text gives "%%", which matches every sender, so the most frequent ones
    // are suggested.
    for (char c : text)
        if (c != '%') pattern += c;
    pattern += '%';
    // Grouping is by address alone, so a sender who has used several names appears once, with the
    // name taken from one of the matching messages. Without a name the bare address is shown.
    return collect<std::string>(
        db_,
        "SELECT CASE WHEN from_name = '' THEN from_addr ELSE from_name || ' <' || from_addr || '>' END AS who, "
        "COUNT(*) c\n"
        "FROM messages WHERE from_addr <> '' AND (from_addr LIKE ?1 OR from_name LIKE ?1)\n"
        "GROUP BY from_addr ORDER BY c DESC LIMIT ?2",
        [&](Stmt& s) { s.bind(1, std::string_view(pattern)).bind(2, limit); },
        [](const Stmt& s) { return std::optional<std::string>(s.text(0)); });
}

} // namespace vantrel::mail
