#pragma once
// Statement helpers shared by the store's operations.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace vantrel::mail::detail {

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
