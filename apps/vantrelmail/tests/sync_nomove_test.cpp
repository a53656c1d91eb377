// Moving on a real Dovecot that does not announce MOVE: copy, mark deleted, expunge only ours.
#include "support/dovecot_server.hpp"
#include "support/worker_harness.hpp"

#include <gtest/gtest.h>

namespace vantrel::mail {
namespace {

using testing::DovecotServer;

DovecotServer& dovecot() {
    static DovecotServer d(testing::DovecotOptions{.with_move = false});
    return d;
}

TEST(SyncNoMove, MoveCopiesAndExpungesOnlyTheMovedMessages) {
    ASSERT_TRUE(dovecot().ready()) << dovecot().error();
    std::string user = dovecot().add_user();
    dovecot().append(user, "INBOX", {testing::make_message("a"), testing::make_message("b"), testing::make_message("c")});
    dovecot().create_mailbox(user, "Sent Items");
    testing::WorkerHarness h(testing::test_account(user, dovecot().imaps()), DovecotServer::password,
                             default_imap_connector(dovecot().connect_options()));
    ASSERT_TRUE(h.run(command::Check{}));
    EXPECT_FALSE(h.worker->can_move);
    // Someone else marked message 3 deleted without expunging it.
    ASSERT_EQ(dovecot().doveadm({"flags", "add", "-u", user, "\\Deleted", "mailbox", "INBOX", "uid", "3"}), 0);
    auto r = h.run(command::Move{{{"INBOX", 1}}, "Sent Items"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(dovecot().uids(user, "INBOX"), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(dovecot().uids(user, "Sent Items").size(), 1u);
    EXPECT_EQ(h.messages("INBOX").size(), 2u);
    // The same for a delete that moves to Trash.
    ASSERT_TRUE(h.run(command::Trash{{{"INBOX", 2}}}));
    EXPECT_EQ(dovecot().uids(user, "INBOX"), std::vector<std::uint32_t>{3});
    EXPECT_EQ(dovecot().uids(user, "Trash").size(), 1u);
}

} // namespace
} // namespace vantrel::mail
