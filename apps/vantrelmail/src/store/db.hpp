#pragma once
// A small owner of an SQLite connection and its statements. Errors come back as the database's
// own message text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
    // Back to the start, bindings kept, ready to be bound and run again.
    void reset();

    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    friend class Db;
    Stmt(Db* owner, Db* origin, sqlite3* db, sqlite3_stmt* stmt) : owner_(owner), origin_(origin), db_(db), stmt_(stmt) {}
    void release();
    Db* owner_ = nullptr;  // takes the statement back for reuse
    Db* origin_ = nullptr; // counts the statement's writes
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

    // Runs one or more statements without parameters.
    std::expected<void, std::string> exec(const char* sql);
    // A compiled statement; compiled once per text and connection, then reused after a reset,
    // since compiling costs more than running the small statements of the store.
    std::expected<Stmt, std::string> prepare(std::string_view sql);
    // Runs one statement through prepare.
    std::expected<void, std::string> run(std::string_view sql);
    bool in_transaction() const;
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // The row id of the last row inserted (0 after clear_last_insert_rowid and no insert since;
    // an upsert that updated an existing row inserts none).
    std::int64_t last_insert_rowid() const;
    void clear_last_insert_rowid();
    // Statements of ours that changed rows, since opening.
    std::int64_t write_count() const;
    std::string error_text() const;
    sqlite3* handle() const { return db_; }

private:
    friend class Stmt;
    friend class Transaction;
    friend class Savepoint;
    explicit Db(sqlite3* db) : db_(db) {}
    void take_back(std::string_view sql, sqlite3_stmt* stmt);
    void finalize_all();
    sqlite3* db_ = nullptr;
    bool part_failed_ = false; // a joined part of the open transaction was dropped uncommitted
    std::int64_t writes_ = 0;
    std::unordered_map<std::string, sqlite3_stmt*> idle_; // compiled statements not in use
};

// A write transaction: BEGIN IMMEDIATE, so that a writer waits for the lock up front instead of
// failing half way, rolled back unless committed. Begun while one is open, it joins that one: a
// joined part dropped uncommitted after it changed rows makes the outer commit fail and roll
// back, so a half-done operation is never committed; one that failed before changing anything
// leaves the outer transaction usable. (No savepoint: the full-text table writes its pending
// terms out at every savepoint, which made batches slower than single commits.)
class Transaction {
public:
    static std::expected<Transaction, std::string> begin(Db& db);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();
    std::expected<void, std::string> commit();

private:
    Transaction(Db* db, bool joined, std::int64_t changes_at_start)
        : db_(db), joined_(joined), changes_at_start_(changes_at_start) {}
    void rollback();
    Db* db_ = nullptr;
    bool joined_ = false;
    std::int64_t changes_at_start_ = 0;
};

// A savepoint inside an open transaction (one per batch: the full-text table writes its pending
// terms out at every savepoint). Rolling back to it undoes every write since it began, the
// half-done parts of failed operations included, and keeps the transaction and its lock.
class Savepoint {
public:
    static std::expected<Savepoint, std::string> begin(Db& db);
    Savepoint(Savepoint&& other) noexcept;
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    ~Savepoint();
    std::expected<void, std::string> rollback();
    std::expected<void, std::string> release();

private:
    Savepoint(Db* db, bool part_failed) : db_(db), part_failed_at_start_(part_failed) {}
    Db* db_ = nullptr;
    bool part_failed_at_start_ = false;
};

} // namespace vantrel::mail
