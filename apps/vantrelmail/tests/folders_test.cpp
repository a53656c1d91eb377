// Folder lists and accounts in the mail store.
#include "store/mail_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.hpp"

using namespace vantrel::mail;
using vantrel::test::TempDir;

namespace {

// Checks how the mail store keeps folder lists, messages and accounts in step, using a real SQLite
// file in a temporary directory. The fixture opens a fresh store for each test; the tests fill it
// through the store's own calls and then compare what it returns with raw row counts read over the
// same connection. Messages go in through put(), which files them under account "a", so folder
// lists for that account are saved first. Some tests break the database on purpose, to tell a
// reported error from an empty result.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = MailStore::open(dir / "mail.db");
        ASSERT_TRUE(s) << s.error();
        store.emplace(std::move(*s));
    }
    // Stores one message in account "a" in two steps: the upsert yields the row id, and
    // store_body() needs that id to add the body. The folder name doubles as the subject. Callers
    // pass a different uid for each message within a folder, so each call adds a row.
    std::int64_t put(std::string_view folder, std::uint32_t uid) {
        ParsedMessage p;
        p.subject = std::string(folder);
        auto id = store->upsert_message("a", folder, uid, p, false, false, false, 1);
        EXPECT_TRUE(id);
        EXPECT_TRUE(store->store_body(*id, p, "raw"));
        return *id;
    }
    std::int64_t rows(const std::string& table) {
        // The table name is joined into the text because SQL parameters can stand for values only,
        // not for table names.
        auto st = store->db().prepare("SELECT COUNT(*) FROM " + table);
        EXPECT_TRUE(st && st->step().value_or(false));
        return st->int64(0);
    }
    std::int64_t uidvalidity(std::string_view name) {
        auto st = store->db().prepare("SELECT uidvalidity FROM folders WHERE account = 'a' AND name = ?1");
        st->bind(1, name);
        EXPECT_TRUE(st->step().value_or(false));
        return st->int64(0);
    }
    // Members are destroyed in reverse order, so the store goes before the directory that holds
    // its file.
    TempDir dir;
    std::optional<MailStore> store;
};

TEST_F(Folders, SavingAListRemovesMissingFoldersWithTheirMessages) {
    ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"A", "", "/"}, {"B", "", "/"}, {"C", "", "/"}}));
    // This comes before the messages are stored: a first non-zero value clears the folder, so set
    // later it would remove A's message and upset the counts below.
    ASSERT_TRUE(store->set_uidvalidity("a", "A", 5));
    put("A", 1);
    put("B", 1);
    put("C", 1);
    put("C", 2);
    // A stays but changes its role and separator, B is unchanged and C is missing. C takes its two
    // messages along, so 4 stored messages become 2 in each of the three tables, while A keeps the
    // uidvalidity of 5 set earlier.
    ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"A", "inbox", "."}, {"B", "", "/"}}));
    const std::vector<std::pair<std::string, std::string>> expected{{"A", "inbox"}, {"B", ""}};
    EXPECT_EQ(store->folders("a"), expected);
    EXPECT_EQ(uidvalidity("A"), 5);
    EXPECT_EQ(rows("messages"), 2);
    EXPECT_EQ(rows("raw"), 2);
    EXPECT_EQ(rows("search"), 2);
}

TEST_F(Folders, UidvalidityClearsOnlyOnARealChange) {
    ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"INBOX", "inbox", "/"}, {"Zero", "", "/"}}));
    struct Step { const char* folder; std::uint32_t value; std::int64_t messages_after; };
    // Each step first stores one more message in the folder.
    const Step steps[] = {
        {"INBOX", 7, 0},   // first non-zero value: the (new) folder is cleared once
        {"INBOX", 7, 1},   // same value: kept
        {"INBOX", 8, 0},   // renumbered: cleared
        {"Zero", 0, 1},    // stored 0, server 0: kept
        {"Zero", 0, 2},
    };
    std::uint32_t uid = 1;
    for (const auto& s : steps) {
        // The uid grows across all steps, so each put adds a message instead of updating one. For
        // INBOX the count after each step is 0, 1, 0: the third step stores a second message and
        // then clears both.
        put(s.folder, uid++);
        ASSERT_TRUE(store->set_uidvalidity("a", s.folder, s.value));
        EXPECT_EQ(store->uids("a", s.folder).size(), static_cast<std::size_t>(s.messages_after)) << s.folder << s.value;
    }
    EXPECT_EQ(uidvalidity("INBOX"), 8);
}

// Denies reading folders.uidvalidity, so that the stored value cannot be read.
int deny_uidvalidity(void*, int action, const char* table, const char* column, const char*, const char*) {
    // SQLite calls this for many kinds of action and passes null names for some of them, so the
    // pointers are checked before they become string views. Denying the read makes preparing a
    // statement that uses the column fail.
    if (action == SQLITE_READ && table && column && std::string_view(table) == "folders" &&
        std::string_view(column) == "uidvalidity")
        return SQLITE_DENY;
    return SQLITE_OK;
}

TEST_F(Folders, UnreadableUidvalidityIsAnErrorAndClearsNothing) {
    ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"INBOX", "inbox", "/"}}));
    ASSERT_TRUE(store->set_uidvalidity("a", "INBOX", 7));
    put("INBOX", 1);
    sqlite3_set_authorizer(store->db().handle(), deny_uidvalidity, nullptr);
    // The value equals the stored 7, so with a readable column the call would succeed and clear
    // nothing. Taking the unreadable value for 0 would make 7 look like a first value and clear
    // the message.
    EXPECT_FALSE(store->set_uidvalidity("a", "INBOX", 7));
    // The authorizer has to go before the checks, since uidvalidity() reads the denied column
    // itself.
    sqlite3_set_authorizer(store->db().handle(), nullptr, nullptr);
    EXPECT_EQ(store->uids("a", "INBOX").size(), 1u);
    EXPECT_EQ(uidvalidity("INBOX"), 7);
}

TEST_F(Folders, DisplayOrderAndRoles) {
    ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"zeta", "", "/"}, {"Bin", "trash", "/"},
                                                             {"Alpha", "", "/"}, {"All", "all", "/"},
                                                             {"Out", "sent", "/"}, {"INBOX", "inbox", "/"},
                                                             {"Spam", "junk", "/"}, {"Arch", "archive", "/"},
                                                             {"Drafts", "drafts", "/"}, {"beta", "", "/"}}));
    std::vector<std::string> names;
    const auto listed = store->folders("a").value();
    for (const auto& [name, role] : listed) names.push_back(name);
    // Folders with a role come first, in a fixed order of roles that ignores their names, so "Out"
    // (sent) precedes "Arch" (archive). Those without a role follow by name.
    EXPECT_EQ(names, (std::vector<std::string>{"INBOX", "Drafts", "Out", "Arch", "Spam", "Bin", "All", "Alpha", "beta",
                                               "zeta"}));
    EXPECT_EQ(store->folder_for_role("a", "trash"), std::optional<std::string>("Bin"));
    EXPECT_EQ(store->folder_for_role("a", "important"), std::nullopt);
    EXPECT_EQ(store->folder_for_role("b", "trash"), std::nullopt);
    // Two folders may claim one role. Either is accepted as the answer; only finding none would be
    // wrong.
    ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"Bin", "trash", "/"}, {"Old Bin", "trash", "/"}}));
    const auto trash = store->folder_for_role("a", "trash");
    ASSERT_TRUE(trash);
    EXPECT_TRUE(*trash == "Bin" || *trash == "Old Bin");
}

Account account(std::string id) {
    Account a;
    a.id = std::move(id);
    a.email = a.id + "@example.com";
    return a;
}

TEST_F(Folders, AccountsKeepPositionAndSkipUnreadableRows) {
    for (const char* id : {"A", "B", "C"}) ASSERT_TRUE(store->save_account(account(id)));
    // Saving an id that already exists replaces the account in place, so A stays first under its
    // new name.
    Account renamed = account("A");
    renamed.name = "Renamed";
    ASSERT_TRUE(store->save_account(renamed));
    ASSERT_TRUE(store->delete_account("B"));
    ASSERT_TRUE(store->save_account(account("D")));
    // The JSON lacks its closing brace and position 1 lies between A and C. A loader that stopped
    // at the bad row would lose C and D, so the result shows that it goes on.
    ASSERT_TRUE(store->db().exec("INSERT INTO accounts (id, json, position) VALUES ('X', '{\"id\":\"X\"', 1)"));
    std::vector<std::string> ids;
    for (const auto& a : store->load_accounts()) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "C", "D"})); // D got position 2 like C: rowid order
    EXPECT_EQ(store->load_accounts().front().name, "Renamed");
}

TEST_F(Folders, DeletingAnAccountLeavesNoRowAnywhere) {
    ASSERT_TRUE(store->save_account(account("a")));
    ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"INBOX", "inbox", "/"}}));
    put("INBOX", 1);
    put("INBOX", 2);
    // Both messages have bodies, so all five tables hold rows of this account before the deletion.
    ASSERT_TRUE(store->delete_account("a"));
    for (const char* table : {"accounts", "folders", "messages", "raw", "search"}) EXPECT_EQ(rows(table), 0) << table;
}

TEST_F(Folders, AFolderListThatCannotBeReadIsAnErrorNotAnEmptyList) {
    ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"INBOX", "inbox", "/"}}));
    ASSERT_TRUE(store->folders("a").has_value());
    // With the table renamed the query itself fails, which must not look like an account without
    // folders. The error text has to name the table.
    ASSERT_TRUE(store->db().exec("ALTER TABLE folders RENAME TO folders_gone"));
    auto listed = store->folders("a");
    ASSERT_FALSE(listed.has_value());
    EXPECT_NE(listed.error().find("folders"), std::string::npos) << listed.error();
}

} // namespace
