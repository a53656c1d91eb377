// The worker against a real Dovecot with MOVE and UIDPLUS; doveadm changes mailboxes between passes.
#include "support/dovecot_server.hpp"
#include "support/worker_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel::mail {
namespace {

using testing::DovecotServer;
using testing::make_message;
using testing::WorkerHarness;

// The server starts on first use and is shared by the tests of this file. Each test adds its own
// user, so mailboxes and UIDs of one test don't reach another.
DovecotServer& dovecot() {
    static DovecotServer d;
    return d;
}

class SyncDovecot : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // server that didn't start.
    void SetUp() override { ASSERT_TRUE(dovecot().ready()) << dovecot().error(); }
    std::unique_ptr<WorkerHarness> harness(const std::string& user, const Server& server) {
        return std::make_unique<WorkerHarness>(testing::test_account(user, server), DovecotServer::password,
                                               default_imap_connector(dovecot().connect_options()));
    }
    // Returns whole messages, not bare subjects, numbered from 0. In a new mailbox "in0" therefore
    // gets UID 1 and "in11" UID 12.
    std::vector<std::string> subjects(int n, const std::string& prefix) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(make_message(prefix + std::to_string(i)));
        return out;
    }
};

// Keeps the order of the list. The harness sorts messages by UID, so the result can be compared
// directly with the UIDs the server reports.
std::vector<std::uint32_t> uids_of(const std::vector<MessageSummary>& list) {
    std::vector<std::uint32_t> out;
    for (const auto& m : list) out.push_back(m.uid);
    return out;
}

// The same story runs over implicit TLS and over STARTTLS, each with a new user. Every step
// changes the mailbox through doveadm, behind the worker's back, and then expects one further
// check to bring the store in line.
TEST_F(SyncDovecot, PassesFollowTheServer) {
    for (const Server& server : {dovecot().imaps(), dovecot().starttls()}) {
        SCOPED_TRACE(server.host);
        std::string user = dovecot().add_user();
        dovecot().append(user, "INBOX", subjects(12, "in"));
        dovecot().create_mailbox(user, "Projects");
        dovecot().append(user, "Projects", subjects(3, "p"));
        auto h = harness(user, server);
        auto first = h->run(command::Check{});
        ASSERT_TRUE(first) << first.error();
        const auto& id = h->worker->account.id;
        auto folders = h->store().folders(id);
        // The order matters as well as the roles: the inbox leads, and a folder without a special
        // role has an empty string there.
        std::vector<std::pair<std::string, std::string>> want{{"INBOX", "inbox"}, {"Drafts", "drafts"}, {"Sent", "sent"},
                                                              {"Archive", "archive"}, {"Junk", "junk"}, {"Trash", "trash"},
                                                              {"Projects", ""}};
        EXPECT_EQ(folders, want);
        EXPECT_EQ(uids_of(h->messages("INBOX")), dovecot().uids(user, "INBOX"));
        EXPECT_EQ(h->messages("Projects").size(), 3u);
        auto inbox = h->messages("INBOX");
        EXPECT_TRUE(std::all_of(inbox.begin(), inbox.end(), [](const auto& m) { return m.has_body && !m.seen; }));
        EXPECT_EQ(dovecot().flags(user, "INBOX", 1).find("\\Seen"), std::string::npos) << "PEEK keeps mail unread";
        EXPECT_EQ(inbox[0].subject, "in0");
        EXPECT_EQ(inbox[0].from_addr, "alice@example.test");
        // Just one of the twelve messages, in0 to in11, contains this word, so a single hit shows
        // that the search tells them apart.
        EXPECT_EQ(h->search("in11").size(), 1u) << "headers and bodies reach the search index";

        // Between passes: read elsewhere, deleted elsewhere, one new message.
        ASSERT_EQ(dovecot().doveadm({"flags", "add", "-u", user, "\\Seen", "mailbox", "INBOX", "uid", "3"}), 0);
        ASSERT_EQ(dovecot().doveadm({"expunge", "-u", user, "mailbox", "INBOX", "uid", "5"}), 0);
        dovecot().append(user, "INBOX", {make_message("late")});
        auto second = h->run(command::Check{});
        ASSERT_TRUE(second) << second.error();
        inbox = h->messages("INBOX");
        EXPECT_EQ(uids_of(inbox), dovecot().uids(user, "INBOX"));
        auto third = std::find_if(inbox.begin(), inbox.end(), [](const auto& m) { return m.uid == 3; });
        ASSERT_NE(third, inbox.end());
        EXPECT_TRUE(third->seen);

        // A renumbered folder is downloaded afresh.
        ASSERT_EQ(dovecot().doveadm({"mailbox", "update", "-u", user, "--uid-validity", "777", "Projects"}), 0);
        // The row ids are read before the next check, while the old rows still exist, because the
        // local change below needs one.
        auto before = h->messages("Projects");
        h->store().set_flags(before[0].id, true, true, false); // local state that must go
        ASSERT_TRUE(h->run(command::Check{}));
        auto after = h->messages("Projects");
        // Three rows, not six: the old numbering's rows must go when the folder is fetched again.
        ASSERT_EQ(after.size(), 3u);
        EXPECT_FALSE(after[0].flagged);

        // Emptied on the server.
        ASSERT_EQ(dovecot().doveadm({"expunge", "-u", user, "mailbox", "Projects", "all"}), 0);
        ASSERT_TRUE(h->run(command::Check{}));
        EXPECT_TRUE(h->messages("Projects").empty());
    }
}

TEST_F(SyncDovecot, MessageCommands) {
    std::string user = dovecot().add_user();
    dovecot().append(user, "INBOX", subjects(6, "m"));
    dovecot().create_mailbox(user, "Sent Items");
    auto h = harness(user, dovecot().imaps());
    ASSERT_TRUE(h->run(command::Check{}));
    // The first login has to find MOVE among the capabilities. Otherwise the moves below would
    // take the copy, mark and expunge route that the server without MOVE tests.
    ASSERT_TRUE(h->worker->can_move);

    // Flags go to the server.
    ASSERT_TRUE(h->run(command::SetFlags{{{"INBOX", 1}, {"INBOX", 2}}, MessageFlag::Flagged, true}));
    // UID 2 was the second item of the command, so this also shows that the whole list was sent
    // and not just its head.
    EXPECT_NE(dovecot().flags(user, "INBOX", 2).find("\\Flagged"), std::string::npos);
    ASSERT_TRUE(h->run(command::SetFlags{{{"INBOX", 2}}, MessageFlag::Flagged, false}));
    EXPECT_EQ(dovecot().flags(user, "INBOX", 2).find("\\Flagged"), std::string::npos);

    // Move to a folder whose name has a space.
    ASSERT_TRUE(h->run(command::Move{{{"INBOX", 1}}, "Sent Items"}));
    EXPECT_EQ(dovecot().uids(user, "Sent Items").size(), 1u);
    EXPECT_EQ(dovecot().uids(user, "INBOX"), (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));
    // No check ran since the move, so the command itself must have taken the row out of the local
    // store.
    EXPECT_EQ(h->messages("INBOX").size(), 5u);

    // Delete: to Trash, then from Trash for good. A message of someone else marked \Deleted in
    // Trash is not expunged with ours.
    ASSERT_TRUE(h->run(command::Trash{{{"INBOX", 2}, {"INBOX", 3}}}));
    EXPECT_EQ(dovecot().uids(user, "Trash").size(), 2u);
    // The copies in Trash have new UIDs that the store learns from a check. The next delete needs
    // such a UID to name its message.
    ASSERT_TRUE(h->run(command::Check{}));
    auto trash = h->messages("Trash");
    ASSERT_EQ(trash.size(), 2u);
    // This mark makes the difference visible: a plain EXPUNGE would remove both messages, while
    // UID EXPUNGE removes just the one named.
    ASSERT_EQ(dovecot().doveadm({"flags", "add", "-u", user, "\\Deleted", "mailbox", "Trash", "uid",
                                 std::to_string(trash[1].uid)}),
              0);
    ASSERT_TRUE(h->run(command::Trash{{{"Trash", trash[0].uid}}}));
    EXPECT_EQ(dovecot().uids(user, "Trash"), std::vector<std::uint32_t>{trash[1].uid});
    EXPECT_EQ(h->messages("Trash").size(), 1u);

    // The Sent copy arrives read.
    std::string copy = make_message("sent copy");
    ASSERT_TRUE(h->run(command::AppendSent{"Sent Items", copy}));
    auto sent = dovecot().uids(user, "Sent Items");
    // One message came from the move above and one from the append. UIDs rise within a mailbox, so
    // the last one is the appended copy.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(dovecot().flags(user, "Sent Items", sent.back()).find("\\Seen"), std::string::npos);

    // A body fetched on request.
    auto inbox = h->messages("INBOX");
    // Drops the events of the earlier commands, so that what is read after the fetch belongs to
    // the fetch.
    h->events();
    ASSERT_TRUE(h->run(command::FetchBody{inbox[0].id}));
    auto events = h->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, MailEventKind::BodyReady);
    EXPECT_TRUE(h->store().raw_message(inbox[0].id)->find("Subject: m") != std::string::npos);
}

TEST_F(SyncDovecot, ABodyExpungedElsewhereIsNotStoredEmpty) {
    // Another client deletes a message after our SELECT: Dovecot still answers its UID FETCH, with
    // no bytes. That is no message, and stored it would read as a fetched, empty body for good.
    std::string user = dovecot().add_user();
    dovecot().append(user, "INBOX", subjects(70, "m")); // the 10 oldest stay without body
    auto h = harness(user, dovecot().imaps());
    ASSERT_TRUE(h->run(command::Check{}));
    auto inbox = h->messages("INBOX");
    ASSERT_EQ(inbox.size(), 70u);
    // The list is sorted by UID, so this finds the oldest message still without a body.
    const auto waiting = std::find_if(inbox.begin(), inbox.end(), [](const auto& m) { return !m.has_body; });
    ASSERT_NE(waiting, inbox.end());
    // The order is essential: INBOX has to be selected before the message is expunged. A session
    // that selected it afterwards would not see the message at all, and the empty answer would not
    // occur.
    ASSERT_TRUE(h->worker->ensure_selected("INBOX"));
    ASSERT_EQ(dovecot().doveadm({"expunge", "-u", user, "mailbox", "INBOX", "uid", std::to_string(waiting->uid)}), 0);
    // The fetch counts as a success although it stored nothing. Removing the row is left to the
    // next check, which compares the folder with the server.
    ASSERT_TRUE(h->run(command::FetchBody{waiting->id}));
    auto message = h->store().message(waiting->id);
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->has_body);
    EXPECT_FALSE(h->store().raw_message(waiting->id));
    ASSERT_TRUE(h->run(command::Check{}));
    EXPECT_FALSE(h->store().message(waiting->id)) << "gone on the server, gone here";
    EXPECT_EQ(h->messages("INBOX").size(), 69u);
}

TEST_F(SyncDovecot, WrongPasswordReportsTheSignInText) {
    std::string user = dovecot().add_user();
    // Built by hand because harness() passes the server's real password.
    auto h = std::make_unique<WorkerHarness>(testing::test_account(user, dovecot().imaps()), "wrong",
                                             default_imap_connector(dovecot().connect_options()));
    auto r = h->run(command::Check{});
    ASSERT_FALSE(r);
    // The text names the account and quotes the server's own answer, and the second check looks
    // for the advice that follows it.
    EXPECT_TRUE(r.error().starts_with(user + " refused the sign-in (NO [AUTHENTICATIONFAILED]")) << r.error();
    EXPECT_NE(r.error().find("Use your email password"), std::string::npos);
}

} // namespace
} // namespace vantrel::mail
