// The worker against a scripted server: what a real server won't do, and the loop's timers.
#include "support/fake_imap.hpp"
#include "support/worker_harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace vantrel::mail {
namespace {

using testing::FakeImap;
using testing::fake_message;
using testing::WorkerHarness;

// Tests reach this name through a scripted connector, not the network; it shows up in the error
// texts they compare.
const Server fake_server{"imap.example.test", 993, Security::Tls};

// A harness wired to its own scripted server. Members are destroyed in reverse order, so the
// worker goes before the server its connector came from; keep imap declared first.
struct Scripted {
    FakeImap imap;
    std::unique_ptr<WorkerHarness> h;
    // Sent and Trash carry their role as an attribute, while INBOX gets its role from its name.
    Scripted() {
        imap.list_order = {"INBOX", "Sent", "Trash"};
        imap.mailboxes["INBOX"].attributes = "\\HasNoChildren";
        imap.mailboxes["Sent"].attributes = "\\Sent";
        imap.mailboxes["Trash"].attributes = "\\Trash";
        h = std::make_unique<WorkerHarness>(testing::test_account("me@example.test", fake_server), "pw",
                                            imap.connector());
    }
};

// A first fetch goes by position and starts at exists - 1500 + 1, but not below 1. With 1501
// messages that is 2, and with 4000 it is 2501.
TEST(SyncFirstFetch, WindowStartsAtTheNewest1500) {
    struct Case {
        std::uint32_t exists;
        std::string fetch;
    } cases[] = {{10, "FETCH 1:*"}, {1500, "FETCH 1:*"}, {1501, "FETCH 2:*"}, {4000, "FETCH 2501:*"}};
    for (const auto& c : cases) {
        Scripted s;
        for (std::uint32_t i = 0; i < c.exists; ++i) s.imap.add("INBOX", "Subject: m\r\n\r\nx\r\n");
        ASSERT_TRUE(s.h->run(command::Check{}));
        // The trailing space and the missing UID prefix select fetches by position. INBOX is the
        // folder with mail here, so the first one is its header request.
        auto fetches = s.imap.commands_starting("FETCH ");
        ASSERT_FALSE(fetches.empty());
        EXPECT_TRUE(fetches[0].starts_with(c.fetch + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])"))
            << fetches[0];
        EXPECT_EQ(s.h->messages("INBOX").size(), std::min<std::size_t>(c.exists, 1500)) << c.exists;
        EXPECT_TRUE(s.imap.commands_starting("UID FETCH 1:* (UID FLAGS)").empty()) << "no flag refresh on a first pass";
    }
}

// The two folders have different body limits: all 25 inbox messages get one, but just 15 of the 20
// in Sent. The rest keep their headers and wait for a request or a later pass.
TEST(SyncCheck, FreshAccountThenSecondPass) {
    Scripted s;
    for (int i = 0; i < 25; ++i) s.imap.add("INBOX", fake_message("m" + std::to_string(i)));
    for (int i = 0; i < 20; ++i) s.imap.add("Sent", fake_message("s" + std::to_string(i)), {"\\Seen"});
    ASSERT_TRUE(s.h->run(command::Check{}));
    auto statuses = s.h->statuses();
    EXPECT_EQ(statuses, (std::vector<std::string>{"Checking for new mail…", "Connecting…"}));
    auto inbox = s.h->messages("INBOX");
    ASSERT_EQ(inbox.size(), 25u);
    EXPECT_TRUE(std::all_of(inbox.begin(), inbox.end(), [](const auto& m) { return m.has_body && !m.seen; }));
    EXPECT_EQ(inbox[3].subject, "m3");
    EXPECT_EQ(inbox[3].from_name, "Alice");
    EXPECT_EQ(inbox[3].snippet, "Body of m3");
    auto sent = s.h->messages("Sent");
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& m) { return m.has_body; }), 15);
    auto bodies = s.imap.commands_starting("UID FETCH");
    for (const auto& b : bodies) {
        if (b.find("BODY.PEEK[]") == std::string::npos) continue;
        // The UID set begins after the 10 characters of "UID FETCH " and ends at the next space.
        // For a set "1,2,3" two commas mean three UIDs, and no body request may name more than 10.
        auto set = b.substr(10, b.find(' ', 10) - 10);
        EXPECT_LE(std::count(set.begin(), set.end(), ',') + 1, 10) << b;
    }

    // Second pass: one new message, a flag change elsewhere, one deletion on the server.
    s.imap.add("INBOX", fake_message("new"));
    // Indexes are one below the UIDs here: the flag change hits UID 3, and the erase below removes
    // UID 5. With the new UID 26 the count stays at 25.
    s.imap.mailboxes["INBOX"].messages[2].flags = {"\\Seen", "\\Flagged"};
    s.imap.mailboxes["INBOX"].messages.erase(s.imap.mailboxes["INBOX"].messages.begin() + 4);
    s.h->events();
    ASSERT_TRUE(s.h->run(command::Check{}));
    EXPECT_EQ(s.h->statuses(), std::vector<std::string>{"Checking for new mail…"}) << "the session is reused";
    inbox = s.h->messages("INBOX");
    ASSERT_EQ(inbox.size(), 25u);
    EXPECT_EQ(inbox.back().uid, 26u);
    EXPECT_TRUE(inbox[2].seen && inbox[2].flagged);
    EXPECT_TRUE(std::none_of(inbox.begin(), inbox.end(), [](const auto& m) { return m.uid == 5; }));
    // The known UIDs end at 25, so new headers are asked for from 26. The flag request then covers
    // the stored range from UID 1, and it also reveals deletions, since UID 5 is missing from its
    // answer.
    EXPECT_FALSE(s.imap.commands_starting("UID FETCH 26:* (UID FLAGS INTERNALDATE").empty());
    EXPECT_FALSE(s.imap.commands_starting("UID FETCH 1:* (UID FLAGS)").empty());
}

// Each case changes the server before the first check and inspects the result after it. The
// inspection may change the server again and run more passes on the same session.
TEST(SyncCheck, ServerOddities) {
    struct Case {
        const char* name;
        std::function<void(FakeImap&)> setup;
        std::function<void(Scripted&)> check;
    } cases[] = {
        {"no inbox listed: a synthetic INBOX is selected",
         [](FakeImap& f) { f.list_order = {"Sent"}; },
         [](Scripted& s) {
             // LIST names just Sent, but the scripted server still has a mailbox INBOX, so
             // selecting the inbox that the worker adds by itself succeeds.
             EXPECT_EQ(s.h->store().folder_for_role(s.h->worker->account.id, "inbox"), "INBOX");
             EXPECT_FALSE(s.imap.commands_starting("SELECT \"INBOX\"").empty());
         }},
        {"all, starred and important are stored but never selected",
         [](FakeImap& f) {
             f.list_order = {"INBOX", "[Gmail]/All Mail", "[Gmail]/Starred", "[Gmail]/Important"};
             f.mailboxes["[Gmail]/All Mail"].attributes = "\\All";
             f.mailboxes["[Gmail]/Starred"].attributes = "\\Flagged";
         },
         [](Scripted& s) {
             // Of four stored folders one is selected. Important has no attribute, so its role has
             // to come from its name.
             EXPECT_EQ(s.imap.commands_starting("SELECT").size(), 1u);
             EXPECT_EQ(s.h->store().folders(s.h->worker->account.id).value().size(), 4u);
         }},
        {"no UIDVALIDITY: messages are kept from pass to pass",
         [](FakeImap& f) {
             // Without this number a change can't be detected. The pass must not take its absence
             // for a renumbering.
             f.mailboxes["INBOX"].uidvalidity.reset();
             f.add("INBOX", fake_message("a"));
         },
         [](Scripted& s) {
             auto first = s.h->messages("INBOX");
             ASSERT_TRUE(s.h->run(command::Check{}));
             auto second = s.h->messages("INBOX");
             ASSERT_EQ(second.size(), 1u);
             // An equal row id shows that the row survived. A count of 1 alone would also hold
             // after deleting and downloading again.
             EXPECT_EQ(first[0].id, second[0].id);
         }},
        {"CAPABILITY fails: the login still counts, moves copy and delete",
         [](FakeImap& f) { f.fail_capability = true; },
         [](Scripted& s) { EXPECT_FALSE(s.h->worker->can_move); }},
        {"highest UID 4294967295 never wraps to 0:*",
         [](FakeImap& f) {
             // This is the largest 32-bit UID. Adding 1 to ask for newer mail gives 4294967296, or
             // 0 once it wraps, and neither may be sent.
             f.mailboxes["INBOX"].next_uid = 4294967295u;
             f.add("INBOX", fake_message("last"));
         },
         [](Scripted& s) {
             ASSERT_EQ(s.h->messages("INBOX").size(), 1u);
             ASSERT_TRUE(s.h->run(command::Check{}));
             for (const auto& c : s.imap.commands()) {
                 EXPECT_FALSE(c.starts_with("UID FETCH 0:")) << c;
                 EXPECT_FALSE(c.starts_with("UID FETCH 4294967296")) << c;
             }
             // The flag request begins at the lowest stored UID, which here is also the highest.
             EXPECT_FALSE(s.imap.commands_starting("UID FETCH 4294967295:* (UID FLAGS)").empty());
             EXPECT_EQ(s.h->messages("INBOX").size(), 1u);
         }},
        {"UIDVALIDITY change downloads the folder afresh",
         [](FakeImap& f) { f.add("INBOX", fake_message("a")); },
         [](Scripted& s) {
             s.imap.mailboxes["INBOX"].uidvalidity = 99;
             ASSERT_TRUE(s.h->run(command::Check{}));
             // One such fetch belongs to each pass. With an unchanged UIDVALIDITY the second pass
             // would have asked by UID from the highest known one.
             EXPECT_EQ(s.imap.commands_starting("FETCH 1:*").size(), 2u) << "fetched by position again";
             EXPECT_EQ(s.h->messages("INBOX").size(), 1u);
         }},
        {"a flag update of the same UID inside a header answer keeps the header",
         [](FakeImap& f) {
             f.add("INBOX", fake_message("kept"));
             // A server may send flag news at any time, even in front of the answer asked for.
             // This one has the same UID but no header, so merging the two must not blank the
             // subject.
             f.before_headers = "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n";
         },
         [](Scripted& s) {
             auto inbox = s.h->messages("INBOX");
             ASSERT_EQ(inbox.size(), 1u);
             EXPECT_EQ(inbox[0].subject, "kept");
         }},
        {"a flag update of an older message than the first window adds no empty message",
         [](FakeImap& f) {
             // With 1501 messages the window is 2:*, so UID 1 was not asked for. Its flag news
             // carries no header and must not create a row.
             for (int i = 0; i < 1501; ++i) f.add("INBOX", fake_message("m" + std::to_string(i)));
             f.before_headers = "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n"; // another client read the oldest
         },
         [](Scripted& s) {
             auto inbox = s.h->messages("INBOX");
             ASSERT_EQ(inbox.size(), 1500u);
             EXPECT_EQ(inbox.front().uid, 2u);
             EXPECT_EQ(inbox.front().subject, "m1");
         }},
        {"a folder emptied on the server loses its local messages",
         [](FakeImap& f) { f.add("INBOX", fake_message("a")); },
         [](Scripted& s) {
             // An empty folder is a valid answer and not an error: every local row goes.
             s.imap.mailboxes["INBOX"].messages.clear();
             ASSERT_TRUE(s.h->run(command::Check{}));
             EXPECT_TRUE(s.h->messages("INBOX").empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        // The setup has to come before the first check, because folder list, capabilities and UIDs
        // are read during it.
        c.setup(s.imap);
        auto r = s.h->run(command::Check{});
        ASSERT_TRUE(r) << r.error();
        c.check(s);
    }
}

TEST(SyncCheck, DatesFallBackToTheServersInternalDate) {
    Scripted s;
    s.imap.add("INBOX", "From: a@example.test\r\nSubject: undated\r\n\r\nx\r\n");
    s.imap.add("INBOX", "From: a@example.test\r\nSubject: dated\r\nDate: Wed, 17 Jul 1996 02:44:25 -0700\r\n\r\nx\r\n");
    ASSERT_TRUE(s.h->run(command::Check{}));
    auto inbox = s.h->messages("INBOX");
    ASSERT_EQ(inbox.size(), 2u);
    // A message without a Date header takes the time at which the server received it.
    EXPECT_EQ(inbox[0].date, 1796637600); // the INTERNALDATE 07-Dec-2026 10:00:00 +0000
    // The header's own date wins: 02:44:25 at -0700 is 09:44:25 UTC.
    EXPECT_EQ(inbox[1].date, 837596665);
    // The parser takes a day padded with a space or a zero and applies the zone, so 12:30 at +0230
    // equals 10:00 UTC. Text that is no date, or a day such as 32, gives 0.
    struct Case {
        const char* text;
        std::int64_t want;
    } cases[] = {{"17-Jul-1996 02:44:25 -0700", 837596665}, {" 7-Dec-2026 10:00:00 +0000", 1796637600},
                 {"07-Dec-2026 12:30:00 +0230", 1796637600}, {"garbage", 0}, {"32-Jan-2020 00:00:00 +0000", 0}};
    for (const auto& c : cases) EXPECT_EQ(internaldate_seconds(c.text), c.want) << c.text;
}

// Messages missing from the flag answer count as deleted, so an answer that can't be read in full
// must fail the check before anything is removed.
TEST(SyncCheck, MalformedFlagAnswerNeverDeletes) {
    // The first three are broken in syntax or promise bytes that don't come. The last two are
    // readable, but name no UID although the folder holds three messages; taken at face value they
    // would empty it.
    const char* answers[] = {
        "* 1 FETCH (UID x FLAGS ())\r\n",
        "* 1 FETCH (UID 1 FLAGS (\\Seen)\r\n",
        "* 1 FETCH (UID 1 BODY[] {99999999999}\r\n",
        "* 1 FETCH (FLAGS (\\Seen))\r\n* 2 FETCH (FLAGS ())\r\n* 3 FETCH (FLAGS ())\r\n", // no UIDs at all
        "",                                                                                    // nothing at all
    };
    for (const char* answer : answers) {
        Scripted s;
        for (int i = 0; i < 3; ++i) s.imap.add("INBOX", fake_message("a"));
        ASSERT_TRUE(s.h->run(command::Check{}));
        // Set after a good first check, so there are stored messages to lose.
        s.imap.malformed_flags = answer;
        auto r = s.h->run(command::Check{});
        EXPECT_FALSE(r) << answer;
        EXPECT_EQ(s.h->messages("INBOX").size(), 3u) << answer;
    }
    // A SELECT without a message count must not read as an emptied folder.
    Scripted s;
    for (int i = 0; i < 3; ++i) s.imap.add("INBOX", fake_message("a"));
    ASSERT_TRUE(s.h->run(command::Check{}));
    // The missing count has to be told apart from a count of 0, which does empty the folder.
    s.imap.omit_exists = true;
    EXPECT_FALSE(s.h->run(command::Check{}));
    EXPECT_EQ(s.h->messages("INBOX").size(), 3u);
}

// Headers are written one message at a time as a unit: what came before the failure is kept, and
// the failing message leaves nothing.
TEST(SyncCheck, AFailedHeaderWriteKeepsTheHeadersBeforeIt) {
    Scripted s;
    for (int i = 0; i < 5; ++i) s.imap.add("INBOX", fake_message("m" + std::to_string(i)));
    s.imap.add("Sent", fake_message("sent"));
    // The full-text row of m3 cannot be written (a temporary table stands in for the index), so
    // its header write fails after its message row was written.
    auto& db = s.h->store().db();
    // SQLite looks up an unqualified table name in the temporary schema first, so the worker's
    // index writes on this connection land here.
    ASSERT_TRUE(db.exec("CREATE TEMP TABLE search (subject, people, body)"));
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open. The message
    // row of m3 is still in it, so the worker has to roll back itself.
    ASSERT_TRUE(db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON temp.search WHEN NEW.subject = 'm3' "
                        "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    auto r = s.h->run(command::Check{});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("injected"), std::string::npos) << r.error();
    const auto subjects = [&](const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& m : s.h->messages(folder)) out.push_back(m.subject);
        return out;
    };
    // m3 is absent although its message row had been written, and m4 was not reached.
    EXPECT_EQ(subjects("INBOX"), (std::vector<std::string>{"m0", "m1", "m2"}));
    EXPECT_TRUE(subjects("Sent").empty()) << "the pass ended at the failure";
    EXPECT_FALSE(db.in_transaction());

    // The next pass goes on from there.
    ASSERT_TRUE(db.exec("DROP TABLE temp.search"));
    // The failed pass may have left part of an answer unread on its connection, so the next one
    // starts with a new login.
    s.h->worker->discard_session();
    auto again = s.h->run(command::Check{});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(subjects("INBOX"), (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
    EXPECT_EQ(subjects("Sent"), std::vector<std::string>{"sent"});
    // m4 is first written after the drop, so its row is in the real index. The rows of m0 to m2
    // went away with the temporary table.
    EXPECT_EQ(s.h->search("m4").size(), 1u);
}

// Cuts the first answer that `matches` after `items` FETCH answers and stays silent after it, as a
// connection that died half-way: the client then waits in vain.
std::function<std::string(const std::string&, std::string)> die_in(std::function<bool(const std::string&)> matches,
                                                                   int items) {
    // Shared by pointer because std::function copies its callable: all copies must see the same
    // dead connection.
    auto dead = std::make_shared<bool>(false);
    return [=](const std::string& command, std::string answer) -> std::string {
        if (*dead) return {};
        if (!matches(command)) return answer;
        *dead = true;
        // Each round finds the line end in front of the next untagged answer. With items = 3, `at`
        // ends on the line end that closes the third, which is kept whole, and a torn fourth
        // follows. The answer must hold more than `items` untagged answers for this to work.
        std::size_t at = 0;
        for (int i = 0; i < items; ++i) at = answer.find("\r\n* ", i == 0 ? 0 : at + 2);
        return answer.substr(0, at + 2) + "* 99 FETCH (UID";
    };
}

// Each case breaks a first check at another point and lists what must survive. The work already
// stored stays, the error says where the pass ended, and a new session then completes the rest
// without duplicates.
TEST(SyncCheck, AStoppedCheckKeepsWhatItStoredBefore) {
    struct Case {
        const char* name;
        std::function<void(Scripted&)> break_it;
        // Bodies are counted apart from messages, because a message is stored with its header and
        // gets its body in a later request.
        std::size_t inbox, inbox_bodies, sent, sent_bodies; // what the broken pass keeps
        const char* error;
    } cases[] = {
        {"connection lost among the inbox bodies",
         [](Scripted& s) {
             // Both conditions are needed, since the same body request is also sent for other
             // folders. Three bodies arrive whole, all 30 headers are already stored, and Sent is
             // not reached.
             s.imap.rewrite = die_in([&s](const std::string& c) {
                 return s.imap.selected == "INBOX" && c.ends_with("(UID BODY.PEEK[])");
             }, 3);
         },
         30, 3, 0, 0, "did not answer"},
        {"connection lost in the second folder's headers",
         [](Scripted& s) {
             // The inbox is complete by now. Five of the 20 headers in Sent arrive, no body
             // request follows, and the error begins with the folder's name.
             s.imap.rewrite = die_in([&s](const std::string& c) {
                 return s.imap.selected == "Sent" && c.find("BODY.PEEK[HEADER]") != std::string::npos;
             }, 5);
         },
         30, 30, 5, 0, "Sent: "},
        {"stopped (the window closes) while the inbox bodies come",
         [](Scripted& s) {
             // The flag is raised at the moment the body request goes out, so the 30 headers are
             // stored but not one body is.
             s.imap.on_command = [&s](const std::string& c) {
                 if (c.ends_with("(UID BODY.PEEK[])")) s.h->worker->cancel->store(true);
             };
         },
         30, 0, 0, 0, "Stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        for (int i = 0; i < 30; ++i) s.imap.add("INBOX", fake_message("m" + std::to_string(i)));
        for (int i = 0; i < 20; ++i) s.imap.add("Sent", fake_message("s" + std::to_string(i)));
        c.break_it(s);
        auto r = s.h->run(command::Check{});
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        const auto bodies = [](const std::vector<MessageSummary>& list) {
            return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const auto& m) { return m.has_body; }));
        };
        auto inbox = s.h->messages("INBOX");
        auto sent = s.h->messages("Sent");
        EXPECT_EQ(inbox.size(), c.inbox);
        EXPECT_EQ(bodies(inbox), c.inbox_bodies);
        EXPECT_EQ(sent.size(), c.sent);
        EXPECT_EQ(bodies(sent), c.sent_bodies);
        // What survives is an unbroken run from the oldest message, not a scattered choice.
        for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].subject, "s" + std::to_string(i));
        EXPECT_FALSE(s.h->store().db().in_transaction()) << "nothing is left uncommitted";
        // m29 is the last inbox message, so the index covers the headers to the end even where
        // bodies are missing.
        EXPECT_EQ(s.h->search("m29").size(), 1u) << "what was kept is in the index";

        // The next pass (a new session, as after any failure) completes the rest.
        s.imap.rewrite = {};
        s.imap.on_command = {};
        // A cancel flag left raised would stop the next pass too.
        s.h->worker->cancel->store(false);
        s.h->worker->discard_session();
        auto again = s.h->run(command::Check{});
        ASSERT_TRUE(again) << again.error();
        inbox = s.h->messages("INBOX");
        sent = s.h->messages("Sent");
        EXPECT_EQ(inbox.size(), 30u);
        EXPECT_EQ(bodies(inbox), 30u);
        EXPECT_EQ(sent.size(), 20u);
        // The repaired pass ends at the usual limit of 15 bodies for Sent, not at 20.
        EXPECT_EQ(bodies(sent), 15u);
    }

    // A broken flag answer on a later pass keeps the new headers that came before it.
    Scripted s;
    for (int i = 0; i < 3; ++i) s.imap.add("INBOX", fake_message("old" + std::to_string(i)));
    ASSERT_TRUE(s.h->run(command::Check{}));
    for (int i = 0; i < 2; ++i) s.imap.add("INBOX", fake_message("new" + std::to_string(i)));
    // The closing parenthesis is missing. New headers are fetched before flags, so the two new
    // ones join the three old ones although the pass fails.
    s.imap.malformed_flags = "* 1 FETCH (UID 1 FLAGS (\\Seen)\r\n";
    EXPECT_FALSE(s.h->run(command::Check{}));
    EXPECT_EQ(s.h->messages("INBOX").size(), 5u);
    EXPECT_FALSE(s.h->store().db().in_transaction());
}

// The window writes to the same store while a check runs (a message marked read, say). An answer
// that keeps coming for seconds must not keep the write lock from it all along: the window would
// hang for the busy time-out and then lose the user's change.
TEST(SyncCheck, TheWindowCanWriteWhileALongAnswerArrives) {
    // The check runs on a second thread, and this one plays the window with its own database
    // connection. The headers come in small pieces with pauses, so a transaction held for the
    // whole answer would block the probes.
    Scripted s;
    for (int i = 0; i < 80; ++i) s.imap.add("INBOX", fake_message("m" + std::to_string(i)));
    s.imap.read_size = 200; // about one header a read: the answer takes over a second
    // With 80 headers at about one a read, the pauses alone add up to some 1200 ms.
    s.imap.read_pause = std::chrono::milliseconds(15);
    // Atomic because the worker's thread sets it and this thread polls it.
    std::atomic<bool> headers_asked{false};
    s.imap.on_command = [&](const std::string& c) {
        if (c.find("BODY.PEEK[HEADER]") != std::string::npos) headers_asked = true;
    };
    // Until get() returns, the harness belongs to the other thread; this one uses just the path of
    // the database.
    auto check = std::async(std::launch::async, [&] { return s.h->run(command::Check{}); });
    while (!headers_asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The window's own connection; a shorter busy time-out than its 5 s keeps the test short.
    // Several writes: also while storing lags behind the answer (a slow or loaded computer).
    auto window = Db::open(s.h->db_path, 500);
    ASSERT_TRUE(window) << window.error();
    std::vector<std::string> refused;
    // The probes start about 150, 300 and 450 ms after the header request, well inside the slow
    // answer.
    for (int probe = 0; probe < 3; ++probe) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // BEGIN IMMEDIATE takes the write lock at once without changing data. It fails if the
        // worker holds the lock for longer than the 500 ms time-out.
        if (auto wrote = window->exec("BEGIN IMMEDIATE; COMMIT"); !wrote) refused.push_back(wrote.error());
    }
    // Waiting for the result first ends the sharing, so the store can be read from here again.
    const auto r = check.get();
    ASSERT_TRUE(r) << r.error();
    // googletest evaluates the streamed text just when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(refused.empty()) << refused.size() << " of 3 writes refused: " << refused.front();
    EXPECT_EQ(s.h->messages("INBOX").size(), 80u);
}

// A long list is cut into commands of at most 500 UIDs, after grouping by folder so that each
// folder is selected once.
TEST(SyncCommands, SetFlagsInChunksAndGroups) {
    Scripted s;
    for (int i = 0; i < 1200; ++i) s.imap.add("INBOX", "Subject: x\r\n\r\n");
    s.imap.add("Sent", "Subject: y\r\n\r\n");
    std::vector<MessageRef> items;
    for (std::uint32_t uid = 1; uid <= 1200; ++uid) items.emplace_back("INBOX", uid);
    items.emplace_back("Sent", 1);
    // This reference to INBOX stands behind the one to Sent and repeats UID 7. It joins the INBOX
    // group and is not removed as a duplicate.
    items.emplace_back("INBOX", 7);
    ASSERT_TRUE(s.h->run(command::SetFlags{items, MessageFlag::Flagged, false}));
    auto stores = s.imap.commands_starting("UID STORE");
    // INBOX has 1201 references, which make chunks of 500, 500 and 201, and Sent adds one more
    // command.
    ASSERT_EQ(stores.size(), 4u);
    EXPECT_TRUE(stores[0].ends_with(",500 -FLAGS.SILENT (\\Flagged)")) << stores[0];
    EXPECT_TRUE(stores[2].starts_with("UID STORE 1001,")) << stores[2];
    EXPECT_TRUE(stores[2].ends_with(",1200,7 -FLAGS.SILENT (\\Flagged)")) << stores[2];
    EXPECT_EQ(stores[3], "UID STORE 1 -FLAGS.SILENT (\\Flagged)");
    auto selects = s.imap.commands_starting("SELECT");
    EXPECT_EQ(selects, (std::vector<std::string>{"SELECT \"INBOX\"", "SELECT \"Sent\""}));
    // Same folder again: no new SELECT.
    ASSERT_TRUE(s.h->run(command::SetFlags{{{"Sent", 1}}, MessageFlag::Seen, true}));
    // Sent is still selected from the command before, so the flags go out directly.
    EXPECT_EQ(s.imap.commands_starting("SELECT").size(), 2u);
    EXPECT_EQ(s.imap.commands().back(), "UID STORE 1 +FLAGS.SILENT (\\Seen)");
}

// Folder names are compared exactly, so "a" and "A" are two groups. Groups appear in the order in
// which their folders first occur, and UIDs keep their order within a group.
TEST(SyncCommands, GroupByFolderKeepsFirstOccurrenceOrder) {
    auto groups = group_by_folder({{"A", 1}, {"B", 2}, {"A", 3}, {"a", 4}});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].folder, "A");
    EXPECT_EQ(groups[0].uids, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(groups[1].folder, "B");
    EXPECT_EQ(groups[2].folder, "a");
}

// What a delete sends depends on two facts: whether a trash folder is known and what the server
// can do. Without a known trash folder the message is removed for good, and without UIDPLUS the
// expunge can't be limited to one UID.
TEST(SyncCommands, DeletingWithoutUidplusAndWithoutTrash) {
    struct Case {
        const char* name;
        std::string caps;
        bool checked_first; // a check stores the folder list (with its trash folder)
        std::vector<std::string> want;
    } cases[] = {
        {"no trash known, UIDPLUS", "IMAP4rev1 UIDPLUS", false,
         {"UID STORE 2 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 2"}},
        {"no trash known, no UIDPLUS", "IMAP4rev1", false, {"UID STORE 2 +FLAGS.SILENT (\\Deleted)", "EXPUNGE"}},
        {"trash known, no MOVE", "IMAP4rev1 UIDPLUS", true,
         {"UID COPY 2 \"Trash\"", "UID STORE 2 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 2"}},
        {"trash known, MOVE", "IMAP4rev1 MOVE UIDPLUS", true, {"UID MOVE 2 \"Trash\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        s.imap.capabilities = c.caps;
        for (int i = 0; i < 3; ++i) s.imap.add("INBOX", fake_message("a"));
        if (c.checked_first) {
            ASSERT_TRUE(s.h->run(command::Check{}));
        }
        // Marks where the delete's own commands begin, so those of an earlier check don't count.
        auto before = s.imap.commands().size();
        ASSERT_TRUE(s.h->run(command::Trash{{{"INBOX", 2}}}));
        auto all = s.imap.commands();
        std::vector<std::string> sent;
        // Where no check ran first, the delete itself opens the session. Its login, capability and
        // select commands are not what the table compares.
        for (auto i = before; i < all.size(); ++i)
            if (!all[i].starts_with("SELECT") && !all[i].starts_with("LOGIN") && !all[i].starts_with("CAPABILITY"))
                sent.push_back(all[i]);
        EXPECT_EQ(sent, c.want);
        auto events = s.h->events();
        // Whichever way the message went, the last event tells the window to reload the list.
        EXPECT_EQ(events.back().kind, MailEventKind::ListChanged);
    }
}

TEST(SyncCommands, FetchBodyAndAppend) {
    Scripted s;
    // The inbox limit is 60 bodies, so 10 of the 70 messages are left to fetch on request.
    for (int i = 0; i < 70; ++i) s.imap.add("INBOX", fake_message("m"));
    ASSERT_TRUE(s.h->run(command::Check{}));
    auto inbox = s.h->messages("INBOX");
    auto pending = std::find_if(inbox.begin(), inbox.end(), [](const auto& m) { return !m.has_body; });
    ASSERT_NE(pending, inbox.end());
    s.h->events();
    ASSERT_TRUE(s.h->run(command::FetchBody{pending->id}));
    EXPECT_TRUE(s.h->store().message(pending->id)->has_body);
    auto events = s.h->events();
    // One event and no status line: the session is already open, and the fetch reports nothing but
    // the finished body.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, MailEventKind::BodyReady);
    EXPECT_EQ(events[0].id, pending->id);
    // A message removed meanwhile: success, no event.
    ASSERT_TRUE(s.h->run(command::FetchBody{999999}));
    // The id is not in the store, so there is nothing to show and nobody to inform.
    EXPECT_TRUE(s.h->events().empty());
    ASSERT_TRUE(s.h->run(command::AppendSent{"Sent Items", "Subject: sent\r\n\r\nbody\r\n"}));
    // The literal's length counts bytes with their line ends: 13 for the subject line's text, 4
    // for two line ends, 4 for "body" and 2 for the last line end make 23.
    EXPECT_EQ(s.imap.commands().back(), "APPEND \"Sent Items\" (\\Seen) {23}\r\nSubject: sent\r\n\r\nbody\r\n");
}

// Covers the error text of each stage, from connecting to selecting a folder, and what a new
// session must not carry over from the old one.
TEST(SyncSession, FailuresAndReconnects) {
    Scripted s;
    s.imap.add("INBOX", fake_message("a"));
    ASSERT_TRUE(s.h->run(command::SetFlags{{{"INBOX", 1}}, MessageFlag::Seen, true}));
    // SELECT of a missing folder ends the command with "{name}: {error}".
    auto r = s.h->run(command::SetFlags{{{"Gone", 1}}, MessageFlag::Seen, true});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Gone: NO Mailbox doesn't exist")) << r.error();
    s.h->worker->discard_session();
    // The old session had INBOX selected at first, but a new connection has no folder selected.
    // Relying on the old state would send the store command without a SELECT.
    ASSERT_TRUE(s.h->run(command::SetFlags{{{"INBOX", 1}}, MessageFlag::Seen, true}));
    EXPECT_EQ(s.imap.connections, 2);
    EXPECT_EQ(s.imap.commands_starting("SELECT \"INBOX\"").size(), 2u) << "a new login always selects again";

    Scripted refused;
    refused.imap.refuse_login = true;
    auto login = refused.h->run(command::Check{});
    ASSERT_FALSE(login);
    EXPECT_TRUE(login.error().starts_with("me@example.test refused the sign-in (NO [AUTHENTICATIONFAILED]")) << login.error();

    Scripted line_break;
    // A line break would end the LOGIN line early and make the rest of the password a command of
    // its own, so it has to be refused before anything is sent.
    line_break.h->worker->password = "pass\r\nword";
    auto bad = line_break.h->run(command::Check{});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("line break"), std::string::npos) << bad.error();
    EXPECT_TRUE(line_break.imap.commands_starting("LOGIN").empty());

    // This connector fails before any IMAP is spoken. The low-level reason ends up in the
    // parentheses of the user's message.
    auto unreachable = WorkerHarness(testing::test_account("me@example.test", fake_server), "pw",
                                     [](const Server&) -> ImapConnection { return std::unexpected(std::string("Connection refused")); });
    auto no_net = unreachable.run(command::Check{});
    ASSERT_FALSE(no_net);
    EXPECT_EQ(no_net.error(),
              "Couldn't reach imap.example.test (Connection refused). Check the internet connection and the server name.");
}

// ---- the loop ------------------------------------------------------------------------------

struct LoopRun {
    std::vector<MailEvent> events;
    std::vector<long> waits;
    int repaints = 0;
};

// Runs the whole worker loop on the calling thread, so the result is complete when it returns. The
// commands are queued in advance, and tx stays alive during the loop, so the command channel
// closes just when the fake clock says so.
LoopRun run_loop(std::vector<SyncCommand> queued, std::size_t max_waits, ImapConnector connector,
                 std::filesystem::path db = {}, std::function<void(Sender<SyncCommand>&)> keep = {}) {
    testing::TempFolder dir;
    auto [tx, rx] = vantrel::channel<SyncCommand>();
    for (auto& c : queued) tx.send(std::move(c));
    auto [etx, erx] = vantrel::channel<MailEvent>();
    auto clock = std::make_shared<testing::FakeClock>(max_waits);
    LoopRun out;
    // Hands the test a sender before the loop starts, so that a hook in the scripted server can
    // queue commands in the middle of another one.
    if (keep) keep(tx);
    WorkerArgs args{std::move(rx), etx, testing::test_account("me@example.test", fake_server), "pw",
                    db.empty() ? dir.path / "mail.db" : db, [&] { ++out.repaints; }, std::move(connector), clock,
                    nullptr, nullptr, nullptr};
    // Returns after a Stop, after the clock has seen its allowed waits, or when the store can't be
    // opened.
    account_worker_loop(std::move(args));
    while (auto e = erx.try_recv()) out.events.push_back(std::move(*e));
    out.waits = clock->waits;
    return out;
}

// The wait doubles from 10 seconds and is capped at the normal interval: after 160 comes 180, not
// 320.
TEST(SyncLoop, BackOffAfterFailures) {
    auto run = run_loop({command::Check{}}, 7,
                        [](const Server&) -> ImapConnection { return std::unexpected(std::string("no route")); });
    EXPECT_EQ(run.waits, (std::vector<long>{10, 20, 40, 80, 160, 180, 180}));
    int errors = 0;
    for (const auto& e : run.events)
        if (e.is_error) {
            ++errors;
            EXPECT_TRUE(e.text.starts_with("Couldn't reach imap.example.test (no route)")) << e.text;
        }
    // The queued check fails once, and each of the 7 waits leads to one more failing automatic
    // check.
    EXPECT_EQ(errors, 8);
    // Every event is followed by a request to repaint, or the window would not show it until
    // something else woke it.
    EXPECT_EQ(run.repaints, static_cast<int>(run.events.size()));
}

// Two rules meet here: a success of any kind resets the back-off, but the time of the next check
// is set by checks alone.
TEST(SyncLoop, SuccessResetsBackOffButOnlyACheckMovesTheTimer) {
    int calls = 0;
    FakeImap imap;
    imap.list_order = {"INBOX"};
    auto real = imap.connector();
    ImapConnector flaky = [&](const Server& s) -> ImapConnection {
        ++calls;
        // Connection attempts 1 and 2 fail and attempt 3 gets through. The fetch of a missing
        // message needs no connection, so it uses up none of them.
        if (calls != 3) return std::unexpected(std::string("down"));
        return real(s);
    };
    // Check fails; FetchBody of a missing message succeeds (back-off back to 10, timer kept);
    // the automatic check after 10 s fails again and waits 10 s (not 20), then one succeeds.
    auto run = run_loop({command::Check{}, command::FetchBody{12345}}, 3, flaky);
    // The first 10 follows the queued check, the second shows the reset because it isn't 20, and
    // 180 is the normal interval after success.
    EXPECT_EQ(run.waits, (std::vector<long>{10, 10, 180}));
}

TEST(SyncLoop, RefreshRunsAtOnceAndUpToDateShowsLocalTime) {
    FakeImap imap;
    imap.list_order = {"INBOX"};
    setenv("TZ", "UTC", 1);
    // The C library reads TZ again here; without this call the local time below could still follow
    // the computer's own zone.
    tzset();
    auto run = run_loop({command::Check{}, command::Check{}}, 1, imap.connector());
    // Both queued checks run before the loop waits at all, so just one wait is recorded.
    EXPECT_EQ(run.waits, std::vector<long>{180});
    int up_to_date = 0;
    for (const auto& e : run.events)
        if (e.text.starts_with("Up to date · ")) ++up_to_date;
    EXPECT_EQ(up_to_date, 3) << "two queued checks, then the automatic one";
    for (const auto& e : run.events) EXPECT_FALSE(e.is_error) << e.text;
    // Three checks share one login.
    EXPECT_EQ(imap.connections, 1);
    // 9 hours and 5 minutes after midnight on the first day of Unix time, which is also the local
    // time once the zone is UTC.
    EXPECT_EQ(up_to_date_text(9 * 3600 + 5 * 60), "Up to date · 09:05");
}

// A Stop sent through the queue is read between commands and doesn't interrupt the one that runs.
// The cancel flag is what ends a check early.
TEST(SyncLoop, StopDuringACheckFinishesItThenLogsOut) {
    FakeImap imap;
    imap.list_order = {"INBOX"};
    imap.add("INBOX", fake_message("a"));
    Sender<SyncCommand> commands;
    // LIST comes near the start of a check, so Stop is in the queue while most of the work is
    // still ahead.
    imap.on_command = [&](const std::string& c) {
        if (c.starts_with("LIST")) commands.send(command::Stop{});
    };
    auto run = run_loop({command::Check{}}, 5, imap.connector(), {}, [&](Sender<SyncCommand>& tx) { commands = tx; });
    // The queue held the Stop when the check ended, so the loop had no reason to wait.
    EXPECT_TRUE(run.waits.empty());
    ASSERT_FALSE(run.events.empty());
    EXPECT_TRUE(run.events.back().text.starts_with("Up to date · "));
    EXPECT_EQ(imap.commands().back(), "LOGOUT");
}

TEST(SyncLoop, CommandsQueuedDuringACommandRunInOrderAfterIt) {
    FakeImap imap;
    imap.list_order = {"INBOX"};
    imap.add("INBOX", fake_message("a"));
    Sender<SyncCommand> commands;
    bool sent = false;
    imap.on_command = [&](const std::string& c) {
        // The second flag command also begins with UID STORE. Without `sent` the hook would queue
        // new commands each time and the loop would not end.
        if (c.starts_with("UID STORE") && !sent) {
            sent = true;
            commands.send(command::Check{});
            commands.send(command::SetFlags{{{"INBOX", 1}}, MessageFlag::Seen, false});
        }
    };
    // No idle wait is allowed, yet the commands queued meanwhile still run, because the fake clock
    // looks at the queue before it counts waits.
    run_loop({command::SetFlags{{{"INBOX", 1}}, MessageFlag::Seen, true}}, 0, imap.connector(), {},
             [&](Sender<SyncCommand>& tx) { commands = tx; });
    // LIST stands for the check, since flag commands don't send it.
    std::vector<std::string> order;
    for (const auto& c : imap.commands())
        if (c.starts_with("UID STORE") || c.starts_with("LIST")) order.push_back(c);
    EXPECT_EQ(order, (std::vector<std::string>{"UID STORE 1 +FLAGS.SILENT (\\Seen)", "LIST \"\" \"*\"",
                                               "UID STORE 1 -FLAGS.SILENT (\\Seen)"}));
    EXPECT_EQ(imap.commands().back(), "LOGOUT");
}

// /dev/null is not a folder, so nothing can be created below it. The loop reports this one error
// and ends before it connects or repaints.
TEST(SyncLoop, StoreThatCannotOpenEndsWithoutRepaint) {
    FakeImap imap;
    auto run = run_loop({command::Check{}}, 5, imap.connector(), "/dev/null/no/mail.db");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_TRUE(run.events[0].is_error);
    EXPECT_TRUE(run.events[0].text.starts_with("Can't open the mail store: ")) << run.events[0].text;
    EXPECT_EQ(run.repaints, 0);
    EXPECT_EQ(imap.connections, 0);
}

// A thread name holds at most 15 bytes on Linux, so 10 remain after "mail-". The cut respects
// UTF-8: in "abcdefghiü" the last letter would need bytes 10 and 11, so it goes whole, while in
// "abcdefghü" it just fits.
TEST(SyncHandles, NamesStopAndJoin) {
    struct Case {
        std::string email, name;
    } cases[] = {{"a@b.c", "mail-a@b.c"}, {"averylongaddress@example.org", "mail-averylonga"},
                 {"jürgen@x.de", "mail-jürgen@x."}, {"abcdefghü@x", "mail-abcdefghü"}, {"abcdefghiü@x", "mail-abcdefghi"}};
    for (const auto& c : cases) {
        EXPECT_EQ(worker_thread_name(c.email), c.name);
        EXPECT_LE(worker_thread_name(c.email).size(), 15u);
    }

    testing::TempFolder dir;
    FakeImap imap_a, imap_b;
    imap_a.list_order = imap_b.list_order = {"INBOX"};
    // Both workers report to this one channel, so the loop below tells them apart by the account
    // id in the event.
    auto [etx, erx] = vantrel::channel<MailEvent>();
    auto a = testing::test_account("a@example.test", fake_server);
    auto b = testing::test_account("b@example.test", fake_server);
    // The window opens the store before it starts workers; so does this test.
    ASSERT_TRUE(MailStore::open(dir.path / "mail.db"));
    // No command is sent to either worker: each runs a first check by itself once started.
    auto ha = start_account_worker(a, "pw", dir.path / "mail.db", etx, {}, imap_a.connector());
    auto hb = start_account_worker(b, "pw", dir.path / "mail.db", etx, {}, imap_b.connector());
    std::set<std::string> up_to_date;
    // The result is not used here. On a time-out the set stays incomplete, and the comparison
    // below then names the account that is missing.
    testing::wait_until([&] {
        while (auto e = erx.try_recv()) {
            if (e->text.starts_with("Up to date")) up_to_date.insert(e->account);
            if (e->is_error) ADD_FAILURE() << e->account << ": " << e->text;
        }
        return up_to_date.size() == 2;
    }, std::chrono::milliseconds(30000));
    EXPECT_EQ(up_to_date, (std::set<std::string>{a.id, b.id}));
    // After this the workers' threads have ended, so the scripted servers' command lists can be
    // read; LOGOUT as the last entry shows an orderly end.
    stop_all_workers({&ha, &hb}, std::chrono::milliseconds(5000));
    EXPECT_EQ(imap_a.commands().back(), "LOGOUT");
    EXPECT_EQ(imap_b.commands().back(), "LOGOUT");
    // Dropping handles of ended workers neither fails nor blocks.
    WorkerHandle moved = std::move(ha);
}

// An account removed while its check stores mail: the check ends early and whatever it still
// stored after the window's delete goes as well, so no mail of the account stays behind.
TEST(SyncHandles, ARemovedAccountLeavesNoMailBehind) {
    testing::TempFolder dir;
    FakeImap imap;
    imap.list_order = {"INBOX", "Sent"};
    imap.mailboxes["Sent"].attributes = "\\Sent";
    for (int i = 0; i < 20; ++i) imap.add("INBOX", fake_message("m" + std::to_string(i)));
    for (int i = 0; i < 20; ++i) imap.add("Sent", fake_message("s" + std::to_string(i)));
    std::atomic<bool> in_headers{false}, go{false};
    imap.on_command = [&](const std::string& c) {
        // exchange() lets just the first header request stop here. The worker is then held in the
        // middle of a check until `go` is set, and later requests pass.
        if (c.find("BODY.PEEK[HEADER]") != std::string::npos && !in_headers.exchange(true)) {
            while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const auto db = dir.path / "mail.db";
    // A second connection to the same file, as the window has in the program. The delete below
    // goes through it and not through the worker.
    auto window = MailStore::open(db);
    ASSERT_TRUE(window);
    const auto account = testing::test_account("a@example.test", fake_server);
    ASSERT_TRUE(window->save_account(account));
    auto [etx, erx] = vantrel::channel<MailEvent>();
    // The worker holds the only sender of events: they close when its thread's work is over.
    auto worker = start_account_worker(account, "pw", db, std::move(etx), {}, imap.connector());
    // The first check is started by the worker itself, so this second one must still be waiting
    // when the account is removed.
    worker.send(command::Check{}); // a refresh queued behind the first check
    // Makes the order certain: the removal happens after the check has begun and before its
    // headers are stored.
    ASSERT_TRUE(testing::wait_until([&] { return in_headers.load(); }, std::chrono::milliseconds(30000)));

    // The window removes the account while the inbox's headers are on their way.
    worker.forget();
    ASSERT_TRUE(window->delete_account(account.id));
    // Released after the delete, so whatever the worker still writes comes later than the window's
    // clean-up. That is the case in which mail could stay behind.
    go = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Starts as Value so that the loop runs at least once. It ends when the worker has dropped its
    // sender, or after 30 seconds.
    RecvStatus status = RecvStatus::Value;
    while (status != RecvStatus::Closed && std::chrono::steady_clock::now() < deadline) erx.recv_until(deadline, &status);
    ASSERT_EQ(status, RecvStatus::Closed) << "the worker ended";
    // Adds up messages and folders. If the folders can't be read, that counts as 1, so a failed
    // read can't pass as an empty account.
    const auto stored = [&] {
        auto folders = window->folders(account.id);
        return window->uids(account.id, "INBOX").size() + window->uids(account.id, "Sent").size() +
               (folders ? folders->size() : 1);
    };
    EXPECT_EQ(stored(), 0u);
    const auto commands = imap.commands();
    // One LIST belongs to the check that was under way.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.starts_with("LIST"); }), 1)
        << "the queued refresh did not run";
}

} // namespace
} // namespace vantrel::mail
