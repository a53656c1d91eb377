// Opening the mail store and its schema.
#include <chrono>
#include <thread>

#include "store/mail_store.hpp"

#include <vantrel/folders.hpp>

namespace vantrel::mail {
namespace {

constexpr int busy_timeout_ms = 5000;

// Run on every opening; every statement is idempotent. There is no schema version.
constexpr const char* schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  json TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS folders (
  account TEXT NOT NULL,
  name TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT '',
  delim TEXT NOT NULL DEFAULT '/',
  uidvalidity INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account, name)
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL,
  folder TEXT NOT NULL,
  uid INTEGER NOT NULL,
  message_id TEXT NOT NULL DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  from_name TEXT NOT NULL DEFAULT '',
  from_addr TEXT NOT NULL DEFAULT '',
  to_list TEXT NOT NULL DEFAULT '',
  cc_list TEXT NOT NULL DEFAULT '',
  date INTEGER NOT NULL DEFAULT 0,
  seen INTEGER NOT NULL DEFAULT 0,
  flagged INTEGER NOT NULL DEFAULT 0,
  answered INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  attachments INTEGER NOT NULL DEFAULT 0,
  snippet TEXT NOT NULL DEFAULT '',
  body TEXT,
  html TEXT,
  refs TEXT NOT NULL DEFAULT '',
  UNIQUE (account, folder, uid)
);
CREATE INDEX IF NOT EXISTS messages_date ON messages (date DESC);
CREATE INDEX IF NOT EXISTS messages_folder ON messages (account, folder, date DESC);
CREATE TABLE IF NOT EXISTS raw (
  id INTEGER PRIMARY KEY,
  bytes BLOB NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS search USING fts5(subject, people, body, tokenize = 'unicode61');
)sql";

// Switching a new file to WAL takes the database lock without calling the busy handler, so two
// connections opening a fresh file at once (the window and a worker) would see "database is
// locked". WAL stays set in the file, so the switch is retried only until the busy timeout.
std::expected<void, std::string> set_wal_mode(Db& db) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
    for (;;) {
        auto r = db.exec("PRAGMA journal_mode = WAL");
        if (r || std::chrono::steady_clock::now() >= deadline) return r;
        if (r.error().find("locked") == std::string::npos && r.error().find("busy") == std::string::npos) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::expected<MailStore, std::string> MailStore::open(const std::filesystem::path& path) {
    // A failure here shows up as the open error below.
    if (path.has_parent_path()) (void)create_private_dirs(path.parent_path());
    auto db = Db::open(path, busy_timeout_ms);
    if (!db) return std::unexpected(db.error());
    // The journal mode cannot change inside a transaction; the tables are made in one.
    if (auto r = set_wal_mode(*db); !r) return std::unexpected(r.error());
    {
        auto tx = Transaction::begin(*db);
        if (!tx) return std::unexpected(tx.error());
        if (auto r = db->exec(schema_sql); !r) return std::unexpected(r.error());
        if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    }
    return MailStore(std::move(*db));
}

std::expected<Transaction, std::string> MailStore::begin() { return Transaction::begin(db_); }

Status MailStore::relax_durability() { return db_.exec("PRAGMA synchronous = NORMAL"); }

} // namespace vantrel::mail
