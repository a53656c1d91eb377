/*
 * Wraps an SQLite connection, its prepared statements, and nested transactions and savepoints. Db
 * hands out a Stmt from a pool keyed by SQL text, or compiles one, and the Stmt's destructor gives
 * it back. Finished writes are counted on the Db; a joined Transaction compares that count to tell
 * whether abandoning it must make the outer commit fail. Stmt, Transaction and Savepoint hold the
 * address of their Db, so it must neither move nor be destroyed while they are in use.
 */
#include "store/db.hpp"

#include <sqlite3.h>
#include <utility>

namespace vantrel::mail {
namespace {

// The connection's message describes its latest failure, so it is used only when its code matches
// the given one; otherwise the generic text for the code is returned. The match relies on the
// extended result codes that open() turns on.
std::string message_of(sqlite3* db, int code) {
    if (db) {
        const char* msg = sqlite3_errmsg(db);
        if (msg && sqlite3_extended_errcode(db) == code) return msg;
    }
    return sqlite3_errstr(code);
}

} // namespace

// --- Stmt ---

Stmt::Stmt(Stmt&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), origin_(std::exchange(other.origin_, nullptr)),
      db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(other.bind_error_),
      bind_error_text_(std::move(other.bind_error_text_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        // Gives up the current statement first, while its own owner is still known; overwriting
        // the pointer would leak it.
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        origin_ = std::exchange(other.origin_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        bind_error_ = other.bind_error_;
        bind_error_text_ = std::move(other.bind_error_text_);
    }
    return *this;
}

Stmt::~Stmt() { release(); }

// A statement with an owner goes back to the pool under its SQL text, others are finalized.
// Clearing the pointer makes a second call harmless, as for a moved-from object.
void Stmt::release() {
    if (!stmt_) return;
    if (owner_) {
        const char* sql = sqlite3_sql(stmt_);
        owner_->take_back(sql ? sql : "", stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

namespace {
template <class F>
void note_bind(int& error, std::string& text, sqlite3* db, F&& f) {
    const int rc = f();
    // Keeps the first failure of a chain of binds. step() reports it instead of running the
    // statement, and reset() does not clear it.
    if (rc != SQLITE_OK && error == 0) {
        error = rc;
        text = message_of(db, rc);
    }
}
} // namespace

Stmt& Stmt::bind(int index, std::int64_t value) {
    note_bind(bind_error_, bind_error_text_, db_, [&] { return sqlite3_bind_int64(stmt_, index, value); });
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
    note_bind(bind_error_, bind_error_text_, db_, [&] {
        // A null pointer would bind NULL instead of an empty text, hence the "". SQLITE_TRANSIENT
        // makes SQLite copy the bytes, so the view need not outlive the call.
        return sqlite3_bind_text64(stmt_, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    });
    return *this;
}

Stmt& Stmt::bind_blob(int index, std::string_view bytes) {
    note_bind(bind_error_, bind_error_text_, db_, [&] {
        // As with text, an empty view becomes a zero-length blob rather than NULL, and the bytes
        // are copied.
        return sqlite3_bind_blob64(stmt_, index, bytes.data() ? bytes.data() : "", bytes.size(), SQLITE_TRANSIENT);
    });
    return *this;
}

Stmt& Stmt::bind_null(int index) {
    note_bind(bind_error_, bind_error_text_, db_, [&] { return sqlite3_bind_null(stmt_, index); });
    return *this;
}

Stmt& Stmt::bind_optional(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

// True means a row is ready to read, false that the statement has finished.
std::expected<bool, std::string> Stmt::step() {
    if (bind_error_ != 0) return std::unexpected(bind_error_text_);
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        // Counted here rather than by the connection, whose count includes the full-text
        // table's own writes.
        if (origin_ && !sqlite3_stmt_readonly(stmt_) && sqlite3_changes64(db_) > 0) ++origin_->writes_;
        return false;
    }
    return std::unexpected(message_of(db_, rc));
}

std::expected<void, std::string> Stmt::run() {
    for (;;) {
        auto more = step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
    }
}

// Keeps the bound values, so stepping again runs with the same parameters unless they are bound
// anew.
void Stmt::reset() {
    if (stmt_) sqlite3_reset(stmt_);
}

bool Stmt::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Stmt::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Stmt::text(int column) const {
    // The text must be fetched before its length, since fetching may convert the value and change
    // its size. NULL and empty both come back as an empty string; is_null tells them apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

std::string Stmt::blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

// --- Db ---

Db::Db(Db&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), part_failed_(other.part_failed_), writes_(other.writes_),
      idle_(std::move(other.idle_)) {
    // A moved-from map may still hold entries, and its destructor would then finalize statements
    // that now belong to this object.
    other.idle_.clear();
}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        finalize_all();
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        part_failed_ = other.part_failed_;
        writes_ = other.writes_;
        idle_ = std::move(other.idle_);
        other.idle_.clear();
    }
    return *this;
}

Db::~Db() {
    // Pooled statements must go first: sqlite3_close_v2 keeps the connection open as long as any
    // statement remains.
    finalize_all();
    sqlite3_close_v2(db_);
}

void Db::finalize_all() {
    for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
    idle_.clear();
}

void Db::take_back(std::string_view sql, sqlite3_stmt* stmt) {
    // A reset ends the statement's read, so a statement kept here holds no lock.
    sqlite3_reset(stmt);
    // Without this the next user of the same SQL would inherit old values for parameters it leaves
    // unbound.
    sqlite3_clear_bindings(stmt);
    // Two statements with the same text can be out at once; the first to return is kept and the
    // second finalized.
    if (!idle_.try_emplace(std::string(sql), stmt).second) sqlite3_finalize(stmt);
}

std::expected<Db, std::string> Db::open(const std::filesystem::path& path, int busy_timeout_ms) {
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out SQLite's own locking, so one connection must not be used by two threads
    // at the same time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Db db(raw); // closes on every early return
    if (rc != SQLITE_OK) return std::unexpected(raw ? std::string(sqlite3_errmsg(raw)) : std::string(sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    return db;
}

// Runs text that may hold several statements. It goes past Stmt, so writes made here do not raise
// write_count().
std::expected<void, std::string> Db::exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return {};
    std::string text = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return std::unexpected(std::move(text));
}

std::expected<Stmt, std::string> Db::prepare(std::string_view sql) {
    if (auto it = idle_.find(std::string(sql)); it != idle_.end()) {
        sqlite3_stmt* stmt = it->second;
        // Taken out of the pool while in use, so preparing the same SQL inside a loop over its
        // rows gets a separate statement.
        idle_.erase(it);
        return Stmt(this, this, db_, stmt);
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed along, so the SQL need not end in a null character. Only the first
    // statement of the text is compiled.
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                      &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(message_of(db_, rc));
    }
    // Blank text or a lone comment compiles without an error but yields no statement.
    if (!stmt) return std::unexpected(std::string("empty statement"));
    // Kept for reuse only when its text is the whole key (nothing after the statement).
    const bool whole = tail == sql.data() + sql.size() && std::string_view(sqlite3_sql(stmt)) == sql;
    // With "SELECT 1; SELECT 2" the tail stops short of the end, so the statement has no owner and
    // is finalized after use. The second argument is set regardless, so its writes still count.
    return Stmt(whole ? this : nullptr, this, db_, stmt);
}

std::expected<void, std::string> Db::run(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    // Rows are stepped over and dropped, and the statement returns to the pool when this function
    // ends.
    return stmt->run();
}

bool Db::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::int64_t Db::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

std::int64_t Db::write_count() const { return writes_; }

std::int64_t Db::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

// An insert that adds no row leaves the former id in place; clearing it beforehand lets the caller
// tell the two cases apart.
void Db::clear_last_insert_rowid() {
    if (db_) sqlite3_set_last_insert_rowid(db_, 0);
}

std::string Db::error_text() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

// --- Transaction ---

std::expected<Transaction, std::string> Transaction::begin(Db& db) {
    // Inside an open transaction this one only joins: it issues no SQL, and remembers the write
    // count to see later whether it wrote anything.
    if (db.in_transaction()) return Transaction(&db, true, db.write_count());
    // Takes the write lock at once, so a busy database shows up here rather than at a later write.
    if (auto r = db.run("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    db.part_failed_ = false;
    return Transaction(&db, false, 0);
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), joined_(other.joined_), changes_at_start_(other.changes_at_start_) {}

Transaction::~Transaction() { rollback(); }

std::expected<void, std::string> Transaction::commit() {
    if (!db_) return std::unexpected(std::string("the transaction is already finished"));
    // A joined part saves nothing by itself; its writes stand or fall with the outer commit.
    if (joined_) {
        db_ = nullptr;
        return {};
    }
    if (db_->part_failed_) {
        rollback();
        return std::unexpected(std::string("an earlier write of this transaction failed; nothing was saved"));
    }
    auto r = db_->run("COMMIT");
    // A failed COMMIT can leave the transaction open, so it is rolled back to free the connection
    // for the next one.
    if (!r) {
        rollback();
        return r;
    }
    db_ = nullptr;
    return {};
}

void Transaction::rollback() {
    if (!db_) return;
    if (joined_) {
        // A joined part cannot undo just its own writes, so it makes the outer commit refuse. With
        // a count of 5 at the start and 7 now the flag is set; still at 5, the outer transaction
        // may commit.
        if (db_->write_count() != changes_at_start_) db_->part_failed_ = true;
    }
    else if (db_->in_transaction()) (void)db_->run("ROLLBACK");
    db_ = nullptr;
}

// --- Savepoint ---

std::expected<Savepoint, std::string> Savepoint::begin(Db& db) {
    if (!db.in_transaction()) return std::unexpected(std::string("a savepoint needs an open transaction"));
    if (auto r = db.run("SAVEPOINT batch"); !r) return std::unexpected(r.error());
    // Remembers the failure flag, so that rolling back forgets only failures noted after this
    // point.
    return Savepoint(&db, db.part_failed_);
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), part_failed_at_start_(other.part_failed_at_start_) {}

// Leaving scope keeps the writes; they are undone only by an earlier call to rollback().
Savepoint::~Savepoint() { (void)release(); }

std::expected<void, std::string> Savepoint::rollback() {
    if (!db_) return std::unexpected(std::string("the savepoint is already released"));
    if (!db_->in_transaction()) return std::unexpected(std::string("the transaction has ended"));
    // ROLLBACK TO undoes the work but leaves the savepoint open, so it can be used again and still
    // needs its release. As all savepoints share one name, SQLite picks the newest, and nested
    // ones must end innermost first.
    if (auto r = db_->run("ROLLBACK TO batch"); !r) return r;
    db_->part_failed_ = part_failed_at_start_; // the failed parts are undone
    return {};
}

std::expected<void, std::string> Savepoint::release() {
    if (!db_) return {};
    Db* db = std::exchange(db_, nullptr);
    // The end of the transaction has already removed its savepoints, so nothing is left to
    // release.
    if (!db->in_transaction()) return {};
    return db->run("RELEASE batch");
}

} // namespace vantrel::mail
