#pragma once
// Statement helpers shared by the store's operations.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"
#include "store/mail_store.hpp"

namespace vantrel::mail::detail {

// The columns of a MessageSummary, in its order.
inline constexpr const char* summary_columns =
    "id, account, folder, uid, subject, from_name, from_addr, to_list, cc_list, date, seen, flagged, answered, "
    "attachments, snippet, body IS NOT NULL, message_id, refs";

std::optional<std::uint32_t> as_uid(std::int64_t v);
// A row of summary_columns; none when a value cannot be read (a uid out of range).
std::optional<MessageSummary> read_summary(const Stmt& s);

// The newest `limit` messages of the view that the full-text match text finds (see
// search_listing.cpp); a negative limit: all of them.
std::vector<MessageSummary> search_listing(Db& db, const MailView& view, const std::string& match,
                                           std::int64_t limit);

// Runs a prepared statement to the end; the error text of prepare or step otherwise.
template <class Bind>
std::expected<void, std::string> run(Db& db, std::string_view sql, Bind&& bind) {
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    bind(*stmt);
    return stmt->run();
}

// Collects rows with `read` (which may skip a row by returning none); the empty list on any error.
template <class T, class Bind, class Read>
std::vector<T> collect(Db& db, std::string_view sql, Bind&& bind, Read&& read) {
    std::vector<T> out;
    auto stmt = db.prepare(sql);
    if (!stmt) return {};
    bind(*stmt);
    for (;;) {
        auto row = stmt->step();
        if (!row) return {};
        if (!*row) return out;
        if (std::optional<T> v = read(*stmt)) out.push_back(std::move(*v));
    }
}

// The first row's value; none when there is no row, an error when the read failed.
template <class T, class Bind, class Read>
std::expected<std::optional<T>, std::string> first_row(Db& db, std::string_view sql, Bind&& bind, Read&& read) {
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    bind(*stmt);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<T>();
    return std::optional<T>(read(*stmt));
}

} // namespace vantrel::mail::detail
