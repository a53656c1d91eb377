#pragma once
// A small owner of an SQLite connection and its statements. Errors come back as the database's
// own message text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel::mail {

class Db;

class Stmt {
public:
    Stmt() = default;
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    // Parameters are numbered from 1. A failed bind is remembered and reported by step().
    Stmt& bind(int index, std::int64_t value);
    Stmt& bind(int index, std::string_view text);
    Stmt& bind_blob(int index, std::string_view bytes);
    Stmt& bind_null(int index);
    Stmt& bind_optional(int index, const std::optional<std::string>& text); // NULL when absent

    // True when a row is ready, false when the statement is done.
    std::expected<bool, std::string> step();
    // Runs to the end, ignoring rows.
    std::expected<void, std::string> run();

    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    friend class Db;
    Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int bind_error_ = 0;
    std::string bind_error_text_;
};

class Db {
public:
    Db() = default;
    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    // Read-write, create, URI names, no per-connection mutex, extended result codes.
    static std::expected<Db, std::string> open(const std::filesystem::path& path, int busy_timeout_ms);

    std::expected<void, std::string> exec(const char* sql);
    std::expected<Stmt, std::string> prepare(std::string_view sql);
    bool in_transaction() const;
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::string error_text() const;
    sqlite3* handle() const { return db_; }

private:
    explicit Db(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// A write transaction (BEGIN IMMEDIATE at the outer level, so a writer waits for the lock up front
// instead of failing half way) or a savepoint inside an open one. Rolled back unless committed.
class Transaction {
public:
    static std::expected<Transaction, std::string> begin(Db& db);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();
    std::expected<void, std::string> commit();

private:
    Transaction(Db* db, bool nested) : db_(db), nested_(nested) {}
    void rollback();
    Db* db_ = nullptr;
    bool nested_ = false;
};

} // namespace vantrel::mail
