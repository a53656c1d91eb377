// The mail store on a real database file.
#include "store/mail_store.hpp"
#include "store/write_batch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>
#include <vector>
#include <unistd.h>

#include "support/temp_dir.hpp"

using namespace vantrel::mail;
using vantrel::test::TempDir;

namespace {

// Models a message of which only the headers are known: text and html keep their defaults, so a
// row stored from it has no body yet.
ParsedMessage header(std::string subject, std::string from_name, std::string from_addr, std::int64_t date = 0) {
    ParsedMessage p;
    p.subject = std::move(subject);
    p.from_name = std::move(from_name);
    p.from_addr = std::move(from_addr);
    p.date = date;
    return p;
}

// The counterpart for store_body: a text and its snippet, with the header fields left at their
// defaults. The subject already in the row survives storing it.
ParsedMessage full(std::string text) {
    ParsedMessage p;
    p.text = std::move(text);
    p.snippet = make_snippet(p.text);
    return p;
}

// Reads the tables directly, past the store's own methods, so a test can see rows those don't
// list, such as leftovers in raw or search. Returns the first column of the first row, which fits
// SELECT COUNT(*): it gives a row even for an empty table.
std::int64_t count(MailStore& s, const std::string& sql) {
    auto st = s.db().prepare(sql);
    EXPECT_TRUE(st) << sql;
    auto row = st->step();
    EXPECT_TRUE(row && *row) << sql;
    return st->int64(0);
}

class Store : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so each starts with a database of its own
    // that holds folders but no messages. The second field is the role that the inbox and unread
    // views go by. Account b spells its inbox Inbox, not INBOX, which the view tests use.
    void SetUp() override {
        auto s = MailStore::open(dir / "mail" / "mail.db");
        ASSERT_TRUE(s) << s.error();
        store.emplace(std::move(*s));
        ASSERT_TRUE(store->save_folders("a", std::vector<Folder>{{"INBOX", "inbox", "/"}, {"Sent", "sent", "/"},
                                                                 {"Trash", "trash", "/"}, {"Work", "", "/"}}));
        ASSERT_TRUE(store->save_folders("b", std::vector<Folder>{{"Inbox", "inbox", "."}}));
    }
    std::int64_t put(std::string_view account, std::string_view folder, std::uint32_t uid, ParsedMessage p,
                     bool seen = false, bool flagged = false, std::uint32_t size = 100) {
        auto id = store->upsert_message(account, folder, uid, p, seen, flagged, false, size);
        EXPECT_TRUE(id) << (id ? "" : id.error());
        return id.value_or(-1);
    }
    std::vector<std::string> subjects(const MailView& view, std::string_view query) {
        std::vector<std::string> out;
        for (const auto& m : store->list_messages(view, query, 100)) out.push_back(m.subject);
        return out;
    }
    // Declared before store, so it is destroyed after it and the database is closed while its
    // directory object still exists.
    TempDir dir;
    std::optional<MailStore> store;
};

TEST(StoreOpen, CreatesMissingPrivateFolderAndKeepsDataOnReopen) {
    TempDir dir;
    const auto path = dir / "deep" / "mail" / "mail.db";
    {
        // The inner block ends the first connection, so the second open has to find the account in
        // the file and not in anything the first still holds.
        auto s = MailStore::open(path);
        ASSERT_TRUE(s) << s.error();
        Account a;
        a.id = "acct-1";
        ASSERT_TRUE(s->save_account(a));
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "deep" / "mail").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto again = MailStore::open(path);
    ASSERT_TRUE(again) << again.error();
    ASSERT_EQ(again->load_accounts().size(), 1u);
    auto mode = again->db().prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode && mode->step().value_or(false));
    EXPECT_EQ(mode->text(0), "wal");
}

TEST(StoreOpen, TwoConnectionsOpeningAFreshFileAtOnceBothSucceed) {
    // The window and a worker may open a new database at the same moment.
    for (int round = 0; round < 20; ++round) {
        // A new directory each round, so all four threads race to set up a fresh file. The outcome
        // depends on timing, hence the many rounds.
        TempDir dir;
        const auto path = dir / "mail.db";
        // One slot for each thread and no resizing afterwards, so the threads write to separate
        // strings without a lock. They are read only after every join.
        std::vector<std::string> errors(4);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < errors.size(); ++t)
            threads.emplace_back([&, t] {
                auto s = MailStore::open(path);
                if (!s) errors[t] = s.error();
            });
        for (auto& t : threads) t.join();
        for (const auto& e : errors) ASSERT_EQ(e, "") << "round " << round;
    }
}

TEST(StoreOpen, FailuresAreReported) {
    TempDir dir;
    {
        std::ofstream(dir / "junk.db") << "this is not a database, just some text that is long enough to be read";
    }
    std::filesystem::create_directory(dir / "locked");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::ofstream(dir / "file") << "x";
    struct Case { std::filesystem::path path; const char* why; };
    // Three different stages fail: reading a file that isn't SQLite, making a directory below a
    // regular file, and making one where the owner may read and enter but not write.
    const Case cases[] = {
        {dir / "junk.db", "not a database"},
        {dir / "file" / "sub" / "mail.db", "parent is a file"},
        {dir / "locked" / "sub" / "mail.db", "folder cannot be created"},
    };
    for (const auto& c : cases) {
        if (::geteuid() == 0 && std::string_view(c.why) == "folder cannot be created") continue; // root writes anywhere
        auto s = MailStore::open(c.path);
        ASSERT_FALSE(s) << c.why;
        EXPECT_FALSE(s.error().empty()) << c.why;
    }
    auto junk = MailStore::open(dir / "junk.db");
    ASSERT_FALSE(junk);
    EXPECT_NE(junk.error().find("not a database"), std::string::npos) << junk.error();
}

TEST_F(Store, UpsertTwiceKeepsRowAndBodyAndUpdatesFlags) {
    const auto id = put("a", "INBOX", 7, header("Annual report", "Ann", "ann@example.com"));
    ASSERT_TRUE(store->store_body(id, full("quarterly figures inside"), "raw bytes"));
    // Same account, folder and uid, so this updates the row from above and doesn't add one. The
    // flags are taken from this second call, while the stored subject stays as first written.
    auto again = store->upsert_message("a", "INBOX", 7, header("Changed subject", "Zed", "zed@example.com"), true, true,
                                       true, 100);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, id);
    const auto m = store->message(id);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subject, "Annual report");
    EXPECT_TRUE(m->seen && m->flagged && m->answered && m->has_body);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM messages"), 1);
    // The search row's subject and people are rewritten, its body kept.
    EXPECT_EQ(subjects(MailView::all_inboxes(), "quarterly"), std::vector<std::string>{"Annual report"});
    // Matching uses the search row, which now has Zed, while the subject shown comes from the
    // message row, which still has the old one. After a second upsert the two can differ.
    EXPECT_EQ(subjects(MailView::all_inboxes(), "zed"), std::vector<std::string>{"Annual report"});
    EXPECT_TRUE(subjects(MailView::all_inboxes(), "ann@example").empty());
    EXPECT_EQ(store->raw_message(id), std::optional<std::string>("raw bytes"));
}

TEST_F(Store, BodyWordsAreFoundOnlyOnceTheBodyIsStored) {
    const auto id = put("a", "INBOX", 1, header("Lunch plans", "Bob", "bob@example.com"));
    EXPECT_EQ(store->body(id), std::nullopt);
    EXPECT_EQ(subjects(MailView::all_inboxes(), "lunch"), std::vector<std::string>{"Lunch plans"});
    EXPECT_TRUE(subjects(MailView::all_inboxes(), "pizza").empty());
    ParsedMessage p = full("we could get pizza");
    p.html = "<p>we could get pizza</p>";
    ASSERT_TRUE(store->store_body(id, p, "raw"));
    EXPECT_EQ(subjects(MailView::all_inboxes(), "pizza"), std::vector<std::string>{"Lunch plans"});
    const auto body = store->body(id);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->first, "we could get pizza");
    EXPECT_EQ(body->second, p.html);
    // A second store replaces the first as a whole: this message has no html, so the earlier html
    // must go and not linger beside the new text.
    ASSERT_TRUE(store->store_body(id, full(""), "raw"));
    EXPECT_EQ(store->body(id)->second, std::nullopt);
    EXPECT_TRUE(store->body(id)->first.empty());
}

TEST_F(Store, StoreBodyOfADeletedMessageLeavesNoRawRow) {
    const auto id = put("a", "INBOX", 1, header("x", "", "x@example.com"));
    ASSERT_TRUE(store->delete_message(id));
    // The message went away before its body arrived. That counts as success, since nothing is left
    // to update, but no raw row may be written, as no message would own it.
    EXPECT_TRUE(store->store_body(id, full("late body"), "raw"));
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM raw"), 0);
}

TEST_F(Store, SearchTerms) {
    put("a", "INBOX", 1, header("Annual meeting", "Pat O'Neil", "pat@example.com", 10));
    put("a", "INBOX", 2, header("Café au lait", "Zoë", "zoe@mail.example.org", 20));
    put("a", "INBOX", 3, header("Budget 2026", "Ann Lee", "ann.lee@example.com", 30));
    put("a", "INBOX", 4, header("Q\"uote) OR subject:x", "Eve", "eve@example.com", 40));
    struct Case { const char* query; std::vector<std::string> expected; };
    // A blank query means no filter and lists everything, while one with characters but no usable
    // word, such as !!! or *, finds nothing. Several words must all match: annual and budget both
    // occur, but in different messages, so together they give an empty list.
    const Case cases[] = {
        {"   ", {"Q\"uote) OR subject:x", "Budget 2026", "Café au lait", "Annual meeting"}},
        {"ann", {"Budget 2026", "Annual meeting"}},                // prefix, any case, subject or people
        {"O'Neil", {"Annual meeting"}},                            // dropped apostrophe
        {"o'neil annual", {"Annual meeting"}},                     // both words needed
        {"annual budget", {}},
        {"ann.lee@example.com", {"Budget 2026"}},                  // address stays one phrase
        {"zoe@mail", {"Café au lait"}},
        {"cafe", {"Café au lait"}},                                // diacritics folded
        {"CAFÉ", {"Café au lait"}},
        {"!!! ?? --", {}},                                         // punctuation only
        {"...", {}},
        {"\"", {}},
        {"uote) OR", {"Q\"uote) OR subject:x"}},                  // query syntax stays text
        {"subject:x", {"Q\"uote) OR subject:x"}},
        {"NEAR(annual", {}},
        {"*", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(subjects(MailView::all_inboxes(), c.query), c.expected) << c.query;
}

TEST(SearchTerms, BuildQuotedPrefixPhrases) {
    struct Case { const char* query; std::vector<std::string> expected; };
    // Each term is a quoted phrase with a star, so it matches as a prefix and a word like OR loses
    // its meaning as an operator. An apostrophe inside a word becomes a space within the same
    // phrase, a no-break space splits terms like a plain one, and @ and dots stay inside an
    // address. Pieces without a letter or digit give no term.
    const Case cases[] = {
        {"O'Neil", {"\"O Neil\"*"}},
        {"  a\u00A0b ", {"\"a\"*", "\"b\"*"}},
        {"x@y.z", {"\"x@y.z\"*"}},
        {"\"a\" OR b*", {"\"a\"*", "\"OR\"*", "\"b\"*"}},
        {"--", {}},
        {"@.", {}},
        {"日本語", {"\"日本語\"*"}},
    };
    for (const auto& c : cases) EXPECT_EQ(search_terms(c.query), c.expected) << c.query;
}

TEST_F(Store, ViewsAndCounts) {
    put("a", "INBOX", 1, header("inbox unread", "", "x@example.com", 10));
    put("a", "INBOX", 2, header("inbox seen flagged", "", "x@example.com", 20), true, true);
    put("a", "Sent", 3, header("sent unread", "", "x@example.com", 30));
    put("a", "Trash", 4, header("trash flagged", "", "x@example.com", 40), false, true);
    put("a", "Work", 5, header("work unread", "", "x@example.com", 50));
    // No folder row means no role, so this message is unread and still missing from the unread
    // view, which also leaves out the sent and trash folders.
    put("a", "Gone", 6, header("no folder row", "", "x@example.com", 60));
    put("b", "Inbox", 1, header("b inbox", "", "x@example.com", 70));
    // Folder names are compared exactly: INBOX isn't b's Inbox, so this message is in no inbox. A
    // folder view goes by the name alone and still lists it.
    put("b", "INBOX", 2, header("b wrong case", "", "x@example.com", 80));
    // The count isn't the length of the list. All inboxes shows three messages, two of them
    // unread; the unread view lists three but counts 0, and so does the flagged view, though
    // "trash flagged" is unread.
    struct Case { MailView view; std::vector<std::string> listed; std::int64_t unread; };
    const Case cases[] = {
        {MailView::all_inboxes(), {"b inbox", "inbox seen flagged", "inbox unread"}, 2},
        {MailView::unread(), {"b inbox", "work unread", "inbox unread"}, 0},
        {MailView::flagged(), {"trash flagged", "inbox seen flagged"}, 0},
        {MailView::folder_view("a", "Work"), {"work unread"}, 1},
        {MailView::folder_view("a", "INBOX"), {"inbox seen flagged", "inbox unread"}, 1},
        {MailView::folder_view("b", "INBOX"), {"b wrong case"}, 1},
        {MailView::folder_view("a", "None"), {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subjects(c.view, ""), c.listed) << static_cast<int>(c.view.kind) << c.view.folder;
        EXPECT_EQ(store->unread_count(c.view), c.unread) << static_cast<int>(c.view.kind) << c.view.folder;
    }
    // The query narrows within the view: "trash flagged" also contains the word but lies in
    // another folder.
    EXPECT_EQ(subjects(MailView::folder_view("a", "INBOX"), "flagged"), std::vector<std::string>{"inbox seen flagged"});
    EXPECT_EQ(store->list_messages(MailView::all_inboxes(), "", 1).size(), 1u);
}

TEST_F(Store, SuggestContacts) {
    put("a", "INBOX", 1, header("", "Ann Lee", "ann@example.com"));
    put("a", "INBOX", 2, header("", "Ann L.", "ann@example.com"));
    put("a", "INBOX", 3, header("", "", "50%off@shop.example"));
    put("a", "INBOX", 4, header("", "", "bare@example.com"));
    put("a", "INBOX", 5, header("", "Nobody", ""));
    const auto ann = store->suggest_contacts("ann", 10);
    ASSERT_EQ(ann.size(), 1u);
    // Two spellings of the name share one address and must give one suggestion; which of the two
    // names wins is left open.
    EXPECT_TRUE(ann[0] == "Ann Lee <ann@example.com>" || ann[0] == "Ann L. <ann@example.com>") << ann[0];
    EXPECT_EQ(store->suggest_contacts("50%", 10), std::vector<std::string>{"50%off@shop.example"});
    EXPECT_EQ(store->suggest_contacts("bare", 10), std::vector<std::string>{"bare@example.com"});
    EXPECT_TRUE(store->suggest_contacts("nobody", 10).empty());
    const auto all = store->suggest_contacts("", 10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NE(all[0].find("ann@example.com"), std::string::npos); // most frequent first
}

TEST_F(Store, BodiesToFetchUidsAndDeletes) {
    put("a", "INBOX", 1, header("old", "", "x@example.com", 10), false, false, 100);
    // Sizes sit on both sides of the limit: 8,000,000 is left out and 7,999,999 is still fetched.
    put("a", "INBOX", 2, header("big", "", "x@example.com", 20), false, false, 8000000);
    put("a", "INBOX", 3, header("almost big", "", "x@example.com", 30), false, false, 7999999);
    const auto done = put("a", "INBOX", 4, header("done", "", "x@example.com", 40));
    put("a", "INBOX", 5, header("new", "", "x@example.com", 50));
    ASSERT_TRUE(store->store_body(done, full("x"), "raw"));
    std::vector<std::uint32_t> pending;
    for (auto [id, uid] : store->bodies_to_fetch("a", "INBOX", 10)) pending.push_back(uid);
    // Newest first by date: uid 5 (50), uid 3 (30), uid 1 (10). Uid 2 is too big and uid 4 already
    // has its body.
    EXPECT_EQ(pending, (std::vector<std::uint32_t>{5, 3, 1}));
    EXPECT_EQ(store->bodies_to_fetch("a", "INBOX", 2).size(), 2u);
    EXPECT_EQ(store->max_uid("a", "INBOX"), 5u);
    EXPECT_EQ(store->max_uid("a", "Work"), 0u);
    const std::vector<std::uint32_t> missing{77, 78};
    // Uids the folder doesn't have are not an error and change nothing, so a list may mix known
    // and unknown ones, as the next one does with 99.
    EXPECT_TRUE(store->delete_uids("a", "INBOX", missing));
    EXPECT_EQ(store->uids("a", "INBOX").size(), 5u);
    const std::vector<std::uint32_t> some{4, 5, 99};
    ASSERT_TRUE(store->delete_uids("a", "INBOX", some));
    auto left = store->uids("a", "INBOX");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::uint32_t>{1, 2, 3}));
    // Message 4 had the only raw row, and it must go with the message. The search rows of 4 and 5
    // must go too, which leaves three.
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM raw"), 0);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM search"), 3);
    ASSERT_TRUE(store->set_flags_by_uid("a", "INBOX", 1, true, true, false));
    EXPECT_TRUE(store->message(store->list_messages(MailView::flagged(), "", 10).at(0).id)->seen);
}

TEST_F(Store, FailedWriteLeavesStoreAsBefore) {
    // Triggers make a later statement of an operation fail after earlier ones succeeded.
    const auto ok = put("a", "INBOX", 2, header("fine", "", "x@example.com"));
    // A TEMP trigger belongs to this connection and isn't saved in the file. ABORT undoes only the
    // failing statement, so the body UPDATE before it would stay in the transaction unless the
    // store rolls back the whole operation.
    ASSERT_TRUE(store->db().exec("CREATE TEMP TRIGGER fail_raw BEFORE INSERT ON main.raw "
                                 "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    EXPECT_FALSE(store->store_body(ok, full("body words"), "raw"));
    EXPECT_FALSE(store->message(ok)->has_body); // the body update was rolled back with the raw row
    EXPECT_TRUE(subjects(MailView::all_inboxes(), "words").empty());
    ASSERT_TRUE(store->db().exec("CREATE TEMP TRIGGER fail_folder BEFORE DELETE ON main.folders "
                                 "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    // The trigger fires when the account's folder rows are deleted. Whatever was removed before
    // that has to come back, which the counts below confirm for messages and search.
    EXPECT_FALSE(store->delete_account("a"));
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM messages WHERE account = 'a'"), 1);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM search"), 1);
    // A search row carries the id of its message as its rowid. This counts the messages without
    // one, which no word search could find.
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM messages m WHERE NOT EXISTS "
                            "(SELECT 1 FROM search s WHERE s.rowid = m.id)"), 0);
}

TEST_F(Store, AFailedWriteInsideABatchFailsTheWholeBatch) {
    const auto before = put("a", "INBOX", 1, header("before", "", "x@example.com"));
    ASSERT_TRUE(store->db().exec("CREATE TEMP TRIGGER fail_raw BEFORE INSERT ON main.raw "
                                 "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    {
        auto tx = store->begin();
        ASSERT_TRUE(tx);
        put("a", "INBOX", 2, header("in batch", "", "x@example.com"));
        EXPECT_FALSE(store->store_body(before, full("words"), "raw")); // its UPDATE ran, its raw insert failed
        // The failed body write left a changed row behind in the open transaction. Committing
        // would keep half of that write, so commit() refuses, and the good header of uid 2 is lost
        // along with it.
        EXPECT_FALSE(tx->commit());
    }
    EXPECT_EQ(subjects(MailView::all_inboxes(), ""), std::vector<std::string>{"before"});
    EXPECT_FALSE(store->message(before)->has_body);
    auto next = store->begin(); // the next batch starts clean
    ASSERT_TRUE(next);
    put("a", "INBOX", 3, header("next", "", "x@example.com"));
    EXPECT_TRUE(next->commit());
}

TEST_F(Store, AWriteThatFailsBeforeChangingAnythingKeepsTheBatch) {
    // Here the message insert itself is refused, so no row has changed when the write fails.
    // Nothing half-done is pending and the batch can still be committed, unlike in the test
    // before.
    ASSERT_TRUE(store->db().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.messages "
                                 "WHEN NEW.subject = 'refused' BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    auto tx = store->begin();
    ASSERT_TRUE(tx);
    put("a", "INBOX", 1, header("kept", "", "x@example.com"));
    EXPECT_FALSE(store->upsert_message("a", "INBOX", 2, header("refused", "", "x@example.com"), false, false, false, 1));
    EXPECT_TRUE(tx->commit());
    EXPECT_EQ(subjects(MailView::all_inboxes(), ""), std::vector<std::string>{"kept"});
    EXPECT_EQ(subjects(MailView::all_inboxes(), "kept"), std::vector<std::string>{"kept"});
}

TEST_F(Store, AWriteBatchKeepsWhatCameBeforeAFailedWrite) {
    // The raw-row trigger makes a body write fail after its first statement changed a row, the
    // shape that used to poison the whole batch.
    const auto a = put("a", "INBOX", 1, header("a", "", "x@example.com"));
    const auto b = put("a", "INBOX", 2, header("b", "", "x@example.com"));
    // SQLite doesn't treat a blob and a text as equal, so the bytes are cast before the
    // comparison. The WHEN clause lets one chosen body write fail while the others pass.
    ASSERT_TRUE(store->db().exec("CREATE TEMP TRIGGER fail_raw BEFORE INSERT ON main.raw "
                                 "WHEN CAST(NEW.bytes AS TEXT) = 'refused' BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    // Returns a write as a callable that owns copies of its values, because the batch may have to
    // run it again after the arguments given here are gone.
    const auto header_write = [](std::uint32_t uid, std::string subject) {
        return [uid, subject](MailStore& s) -> Status {
            auto id = s.upsert_message("a", "INBOX", uid, header(subject, "", "x@example.com"), false, false, false, 1);
            if (!id) return std::unexpected(id.error());
            return {};
        };
    };
    const auto body_write = [](std::int64_t id, std::string text, std::string raw) {
        return [id, text, raw](MailStore& s) { return s.store_body(id, full(text), raw); };
    };
    WriteBatch batch(*store);
    ASSERT_TRUE(batch.run(header_write(3, "kept header")));
    ASSERT_TRUE(batch.run(body_write(a, "kept body", "raw a")));
    // Changes row b and then hits the trigger, which spoils the open transaction. To save the two
    // earlier writes the batch undoes everything, runs them again and commits, and the caller
    // still gets the failure.
    const auto failed = batch.run(body_write(b, "lost body", "refused"));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("injected"), std::string::npos) << failed.error();
    EXPECT_FALSE(batch.open()) << "what came before is committed at once";
    EXPECT_FALSE(store->db().in_transaction());
    // The first matches through its body, the second through its subject. Both dates are 0, so the
    // lower id comes first.
    EXPECT_EQ(subjects(MailView::all_inboxes(), "kept"), (std::vector<std::string>{"a", "kept header"}));
    EXPECT_TRUE(store->message(a)->has_body);
    EXPECT_FALSE(store->message(b)->has_body) << "the failed write's own rows are undone";
    EXPECT_TRUE(subjects(MailView::all_inboxes(), "lost").empty());
    // The batch goes on: later writes and their commit work.
    ASSERT_TRUE(batch.run(header_write(4, "after")));
    ASSERT_TRUE(batch.commit());
    EXPECT_EQ(subjects(MailView::all_inboxes(), "after"), std::vector<std::string>{"after"});
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM messages m WHERE NOT EXISTS "
                            "(SELECT 1 FROM search s WHERE s.rowid = m.id)"), 0);
    // A batch dropped without its commit leaves nothing.
    {
        // Only a commit makes the writes last; at the end of the block the one still open is taken
        // back.
        WriteBatch dropped(*store);
        ASSERT_TRUE(dropped.run(header_write(5, "dropped")));
    }
    EXPECT_TRUE(subjects(MailView::all_inboxes(), "dropped").empty());
}

TEST_F(Store, AReplayedBatchGivesItsRowsTheIdsTheyHadBefore) {
    // The check reads ids back while its batch is open (the bodies to fetch of the headers just
    // stored) and keeps them in later writes; a replay after a failed write must give the rows
    // those same ids, or a body would land on another message. Deleting the newest row first
    // makes the next insert reuse its id.
    ASSERT_TRUE(store->db().exec("CREATE TEMP TRIGGER fail_raw BEFORE INSERT ON main.raw "
                                 "WHEN CAST(NEW.bytes AS TEXT) = 'refused' BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    put("a", "INBOX", 1, header("gone", "", "x@example.com"));
    struct Case {
        const char* name;
        // With 32 MiB the whole case stays in one transaction, so a replay covers the delete, the
        // headers and the bodies. With 10, the second body write at the latest takes the sum past
        // the limit (6 + 6 = 12), so some writes are already committed when the failure comes.
        std::size_t budget; // the batch commits by itself past this many bytes
    } cases[] = {{"one batch", std::size_t{32} << 20}, {"committed by itself half-way", 10}};
    // Goes on counting over both cases, so the second adds new messages and doesn't update those
    // of the first. Uid 1 is kept for the row that gets deleted.
    std::uint32_t uid = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBatch batch(*store, c.budget);
        // Removes the row with the highest id before the inserts. If a replay left this out, the
        // three headers would get ids one higher than those read from the open batch.
        ASSERT_TRUE(batch.run([](MailStore& s) { return s.delete_uids("a", "INBOX", std::vector<std::uint32_t>{1}); }));
        std::vector<std::string> subjects_in_order;
        for (int i = 0; i < 3; ++i) {
            const std::string subject = fmt::format("{} {}", c.name, i);
            subjects_in_order.push_back(subject);
            // uid++ runs once, when the lambda is made, so a replay stores the same uid and not a
            // new one.
            ASSERT_TRUE(batch.run([u = uid++, subject](MailStore& s) -> Status {
                auto id = s.upsert_message("a", "INBOX", u, header(subject, "", "x@example.com"), false, false, false, 1);
                if (!id) return std::unexpected(id.error());
                return {};
            }));
        }
        // Ids read inside the open batch, written into the body writes.
        auto pending = store->bodies_to_fetch("a", "INBOX", 10);
        // Only the three new headers are pending: by the second case the messages of the first
        // have their bodies.
        ASSERT_EQ(pending.size(), 3u);
        for (const auto& [id, u] : pending) {
            const std::string text = store->message(id)->subject + " body";
            ASSERT_TRUE(batch.run([id, text](MailStore& s) { return s.store_body(id, full(text), text); }, 6));
        }
        // Id 1 is in use again, by the header that took over the deleted row's id. The write needs
        // an existing row to fail, since storing a body for a missing one succeeds without writing
        // to raw.
        ASSERT_FALSE(batch.run([](MailStore& s) { return s.store_body(1, full("x"), "refused"); }));
        ASSERT_FALSE(store->db().in_transaction());
        for (const auto& subject : subjects_in_order) {
            // Subject and body share their words, so a body that ended up on another message would
            // make the search or the comparisons below fail.
            const auto found = store->list_messages(MailView::folder_view("a", "INBOX"), subject + " body", 10);
            ASSERT_EQ(found.size(), 1u) << subject;
            EXPECT_EQ(found[0].subject, subject);
            EXPECT_EQ(store->body(found[0].id)->first, subject + " body");
            EXPECT_EQ(store->raw_message(found[0].id), subject + " body");
        }
        // The newest row again, for the next case to delete.
        ASSERT_TRUE(store->upsert_message("a", "INBOX", 1, header("gone", "", "x@example.com"), false, false, false, 1));
    }
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM raw r WHERE NOT EXISTS (SELECT 1 FROM messages m WHERE m.id = r.id "
                            "AND m.body IS NOT NULL)"), 0);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM messages m WHERE NOT EXISTS "
                            "(SELECT 1 FROM search s WHERE s.rowid = m.id AND s.subject = m.subject)"), 0);
}

TEST_F(Store, SearchListsTheNewestMatchesWhateverTheirNumber) {
    // 30,000 messages in four folders of two accounts, dates not in id order. "common" is in every
    // third subject, "rare" in 40 subjects, "old" only in the 2,000 oldest messages (matches
    // that many but far back), "both" pairs with "common" as a second word.
    constexpr int count = 30000;
    const char* folders[][2] = {{"a", "INBOX"}, {"a", "Sent"}, {"a", "Work"}, {"b", "Inbox"}};
    {
        auto tx = store->begin();
        ASSERT_TRUE(tx);
        for (int i = 0; i < count; ++i) {
            // 7919 shares no factor with 30,000, so i * 7919 % count takes each value once and
            // scatters the dates over the ids. For i = 1 the slot is 7919; for i = 4 it is 31676 -
            // 30000 = 1676, which is below 2000, so that subject also gets the word old.
            const std::int64_t date = 1700000000 + static_cast<std::int64_t>((i * 7919) % count) * 60;
            std::string subject = "message";
            if (i % 3 == 0) subject += " common";
            if (i % 750 == 0) subject += " rare";
            if ((i * 7919) % count < 2000) subject += " old";
            if (i % 5 == 0) subject += " both";
            const auto& f = folders[i % 4];
            // Every eleventh message gets the earliest date in place of its own, a long run of
            // ties that only the id can order. The folder goes by i % 4 and seen by i % 2, so all
            // of a's INBOX and Work are seen and the unread view comes down to b's Inbox.
            ASSERT_TRUE(store->upsert_message(f[0], f[1], static_cast<std::uint32_t>(i + 1),
                                              header(subject, "", "x@example.com", i % 11 == 0 ? 1700000000 : date),
                                              i % 2 == 0, i % 7 == 0, false, 1));
        }
        ASSERT_TRUE(tx->commit());
    }
    // What the listing must give: every match of the view, newest first (equal dates by id).
    const auto expected = [&](const char* view_clause, bool folder_view, const std::string& match, std::int64_t limit) {
        std::vector<std::int64_t> ids;
        auto st = store->db().prepare(std::string("SELECT id FROM messages WHERE ") + view_clause +
                                      " AND id IN (SELECT rowid FROM search WHERE search MATCH ?2) "
                                      "ORDER BY date DESC, id LIMIT ?1");
        EXPECT_TRUE(st);
        // ?1 and ?2 are part of every query built here; ?3 and ?4 occur only in the folder clause,
        // so they are bound only for that view.
        st->bind(1, limit).bind(2, std::string_view(match));
        if (folder_view) st->bind(3, std::string_view("a")).bind(4, std::string_view("Work"));
        while (true) {
            auto row = st->step();
            if (!row || !*row) break;
            ids.push_back(st->int64(0));
        }
        return ids;
    };
    struct View {
        MailView view;
        const char* clause;
    };
    const View views[] = {
        {MailView::all_inboxes(), "folder IN (SELECT name FROM folders WHERE folders.account = messages.account AND role = 'inbox')"},
        {MailView::unread(), "seen = 0 AND folder IN (SELECT name FROM folders WHERE folders.account = messages.account AND "
                             "role NOT IN ('trash', 'junk', 'sent', 'drafts'))"},
        {MailView::flagged(), "flagged = 1"},
        {MailView::folder_view("a", "Work"), "account = ?3 AND folder = ?4"},
    };
    struct Query {
        const char* text;
        const char* match;
    } queries[] = {{"common", "\"common\"*"}, {"rare", "\"rare\"*"}, {"old", "\"old\"*"}, {"both comm", "\"both\"* \"comm\"*"}};
    // Four views, four queries and four limits make 64 comparisons. The limit -1 means no limit in
    // SQLite and so asks for every match.
    for (const auto& v : views)
        for (const auto& q : queries)
            for (const std::int64_t limit : {std::int64_t{1}, std::int64_t{100}, std::int64_t{2000}, std::int64_t{-1}}) {
                std::vector<std::int64_t> got;
                for (const auto& m : store->list_messages(v.view, q.text, limit)) got.push_back(m.id);
                EXPECT_EQ(got, expected(v.clause, v.view.kind == MailView::Kind::Folder, q.match, limit))
                    << q.text << " limit " << limit << " view " << static_cast<int>(v.view.kind);
            }
}

TEST_F(Store, SearchGivesThePlainQuerysRowsForTiesDeletionsAndOddQueries) {
    // Dates from 40 values only (long runs of equal dates), a tenth of the messages deleted
    // again, a folder without a folder row, and queries made of the full-text engine's own
    // syntax: the search gives exactly the rows of the plain query, in its order.
    constexpr int count = 24000;
    const char* words[] = {"common", "rare", "old", "or", "near", "and", "café", "a.b@c.d"};
    const char* folders[][2] = {{"a", "INBOX"}, {"a", "Work"}, {"b", "Inbox"}, {"c", "Ghost"}};
    {
        auto tx = store->begin();
        ASSERT_TRUE(tx);
        for (int i = 0; i < count; ++i) {
            std::string subject = "message";
            if (i % 2 == 0) subject += " common";
            if (i % 997 == 0) subject += " rare";
            if (i > count - 1500) subject += " old";
            subject += fmt::format(" {}", words[(i * 31) % std::size(words)]);
            const auto& f = folders[i % 4];
            // Later ids are older, as when an old archive is fetched after new mail.
            const std::int64_t date = 1700000000 - static_cast<std::int64_t>(i / 600) * 3600;
            ASSERT_TRUE(store->upsert_message(f[0], f[1], static_cast<std::uint32_t>(i + 1),
                                              header(subject, "", "x@example.com", date), i % 3 == 0, i % 5 == 0,
                                              false, 1));
        }
        for (const auto& f : folders) {
            std::vector<std::uint32_t> gone;
            // Uids 1, 11, 21 and so on, handed to every folder. Each uid exists in one folder
            // only, so the calls also pass many that the folder lacks, which is allowed. Together
            // they remove 2,400 messages and leave gaps in the ids.
            for (std::uint32_t uid = 1; uid <= count; uid += 10) gone.push_back(uid);
            ASSERT_TRUE(store->delete_uids(f[0], f[1], gone));
        }
        ASSERT_TRUE(tx->commit());
    }
    const auto expected = [&](const MailView& view, const std::string& query, std::int64_t limit) {
        std::vector<std::int64_t> ids;
        // Takes the terms from search_terms itself, so this test is about the listing and not
        // about how a query is split. Without terms there are no rows, the same rule as for a
        // query of punctuation only.
        const auto terms = search_terms(query);
        if (terms.empty()) return ids;
        std::string match;
        for (const auto& t : terms) match += (match.empty() ? "" : " ") + t;
        const char* clause = "";
        switch (view.kind) {
        case MailView::Kind::AllInboxes:
            clause = "folder IN (SELECT name FROM folders WHERE folders.account = messages.account AND role = 'inbox')";
            break;
        case MailView::Kind::Unread:
            clause = "seen = 0 AND folder IN (SELECT name FROM folders WHERE folders.account = messages.account AND "
                     "role NOT IN ('trash', 'junk', 'sent', 'drafts'))";
            break;
        case MailView::Kind::Flagged: clause = "flagged = 1"; break;
        case MailView::Kind::Folder: clause = "account = ?3 AND folder = ?4"; break;
        }
        auto st = store->db().prepare(std::string("SELECT id FROM messages WHERE ") + clause +
                                      " AND id IN (SELECT rowid FROM search WHERE search MATCH ?2) "
                                      "ORDER BY date DESC, id LIMIT ?1");
        EXPECT_TRUE(st);
        st->bind(1, limit).bind(2, std::string_view(match));
        if (view.kind == MailView::Kind::Folder) st->bind(3, view.account).bind(4, view.folder);
        while (true) {
            auto row = st->step();
            if (!row || !*row) break;
            ids.push_back(st->int64(0));
        }
        return ids;
    };
    // Account c has no folder rows, so its Ghost messages turn up in the flagged view and in their
    // own folder view, but not in the views that need a role.
    const MailView views[] = {MailView::all_inboxes(), MailView::unread(), MailView::flagged(),
                              MailView::folder_view("a", "Work"), MailView::folder_view("c", "Ghost")};
    const char* queries[] = {"common",     "rare",      "old",          "old common", "nothingmatches",
                             "\"common",   "comm*on",   "NEAR(common",  "common OR rare", "-old",
                             "^common",    "common:",   "AND",          "a.b@c",      "caf",
                             "CAFÉ",       "\"\"",      "* ( ) : ^ -",  "m",          "message common old"};
    for (const auto& view : views)
        for (const char* q : queries)
            for (const std::int64_t limit : {std::int64_t{1}, std::int64_t{37}, std::int64_t{2000}, std::int64_t{-1}}) {
                std::vector<std::int64_t> got;
                for (const auto& m : store->list_messages(view, q, limit)) got.push_back(m.id);
                // A limit such as 37 can cut inside a run of equal dates, where the ids decide
                // which rows belong to the result. Comparing whole vectors catches a wrong choice
                // as well as a wrong order.
                EXPECT_EQ(got, expected(view, q, limit))
                    << q << " limit " << limit << " view " << static_cast<int>(view.kind) << " " << view.folder;
            }
}

TEST_F(Store, SecondConnectionReadsWhileFirstWritesAndBusyWriterFails) {
    put("a", "INBOX", 1, header("first", "", "x@example.com"));
    auto other = MailStore::open(dir / "mail" / "mail.db");
    ASSERT_TRUE(other) << other.error();
    auto tx = store->begin();
    ASSERT_TRUE(tx);
    put("a", "INBOX", 2, header("second", "", "x@example.com"));
    EXPECT_EQ(other->list_messages(MailView::all_inboxes(), "", 10).size(), 1u); // reads the committed state
    // Waiting is bounded by the busy timeout; shorten it to keep the test quick.
    sqlite3_busy_timeout(other->db().handle(), 100);
    // SQLite admits one writer at a time and the open transaction already holds that place, so
    // this waits out the 100 ms and fails with the engine's message that the database is locked.
    auto blocked = other->upsert_message("a", "INBOX", 3, header("third", "", "x@example.com"), false, false, false, 1);
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().find("locked"), std::string::npos) << blocked.error();
    ASSERT_TRUE(tx->commit());
    // The reader sees the commit without reopening. Two and not three: the blocked write left
    // nothing behind and isn't tried again.
    EXPECT_EQ(other->list_messages(MailView::all_inboxes(), "", 10).size(), 2u);
}

TEST(FormatAddressList, NamesAndBareAddresses) {
    // An address without a name is written bare, without angle brackets, and entries are joined by
    // a comma and a space.
    const std::vector<Address> list{{"Ann", "ann@x.org"}, {"", "bob@x.org"}};
    EXPECT_EQ(format_address_list(list), "Ann <ann@x.org>, bob@x.org");
    EXPECT_EQ(format_address_list({}), "");
}

} // namespace
