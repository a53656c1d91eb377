// The mail window against a real Dovecot: what the action bar does reaches the server through the
// account's real worker.
#include "support/dovecot_server.hpp"
#include "support/worker_harness.hpp"
#include "support/mail_window.hpp"

#include "sync/sync_worker.hpp"

#include <vantrel/test/process.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vantrel::mail::testing::DovecotServer;
using vantrel::mail::testing::make_message;
using vantrel::test::eventually;

namespace vantrel::mail {
namespace {

DovecotServer& dovecot() {
    static DovecotServer d;
    return d;
}

class WindowOnDovecot : public test::MailWindow {
protected:
    void SetUp() override { ASSERT_TRUE(dovecot().ready()) << dovecot().error(); }
    // The real workers end before the test does: one still talking to the server when the
    // process exits would lose its TLS state to the library's exit clean-up, which the leak
    // checker then reports.
    void TearDown() override {
        if (!harness) return;
        std::vector<WorkerHandle*> running;
        for (auto& [id, worker] : app().workers) running.push_back(&worker);
        stop_all_workers(running, std::chrono::seconds(10));
    }

    // The window with the account's real worker (trusting the test CA).
    void start_real(const Account& account) {
        f.add_account(account, std::string(DovecotServer::password));
        harness = std::make_unique<gui::Harness>([this](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
            WorkerStarter real = [](const Account& a, std::string password, const std::filesystem::path& db,
                                    Sender<MailEvent> events, Repaint repaint) {
                return start_account_worker(a, std::move(password), db, std::move(events), std::move(repaint),
                                            default_imap_connector(dovecot().connect_options()));
            };
            return create_mail_program(cc.ctx, f.open_store(), f.secrets(), real);
        });
    }
    // Runs frames until the check holds (the worker's events arrive between frames).
    template <class Check> bool frames_until(Check&& check) {
        return eventually(20s, [&] {
            harness->frames(1);
            return check();
        });
    }
};

TEST_F(WindowOnDovecot, FlagMoveAndArchiveReachTheServer) {
    const std::string user = dovecot().add_user();
    dovecot().append(user, "INBOX", {make_message("First"), make_message("Second"), make_message("Third")});
    dovecot().create_mailbox(user, "Projects");
    auto account = testing::test_account(user, dovecot().imaps());
    start_real(account);
    ASSERT_TRUE(frames_until([&] { return shown("First") && shown("Second") && shown("Third"); }));
    const auto uids = dovecot().uids(user, "INBOX");
    ASSERT_EQ(uids.size(), 3u);

    // Opening marks read; the flag button flags.
    ASSERT_TRUE(harness->click("First"));
    harness->frames(1);
    ASSERT_TRUE(app().reading.has_value());
    const auto first_uid = app().reading->summary.uid;
    ASSERT_TRUE(harness->click("⚑ Flag"));
    EXPECT_TRUE(eventually(10s, [&] {
        const auto flags = dovecot().flags(user, "INBOX", first_uid);
        return flags.find("\\Flagged") != std::string::npos && flags.find("\\Seen") != std::string::npos;
    })) << dovecot().flags(user, "INBOX", first_uid);

    // Move to Projects from the menu.
    ASSERT_TRUE(frames_until([&] { return shown("📁 Move to"); }));
    ASSERT_TRUE(harness->click("📁 Move to"));
    harness->frames(1);
    ASSERT_TRUE(harness->click("Projects"));
    EXPECT_TRUE(eventually(10s, [&] { return dovecot().uids(user, "Projects").size() == 1; }));
    EXPECT_EQ(dovecot().uids(user, "INBOX").size(), 2u);

    // Archive the next message: the neighbour is shown after the move.
    ASSERT_TRUE(frames_until([&] { return app().reading.has_value() && shown("🗄 Archive"); }));
    ASSERT_TRUE(harness->click("🗄 Archive"));
    EXPECT_TRUE(eventually(10s, [&] { return dovecot().uids(user, "Archive").size() == 1; }));
    EXPECT_EQ(dovecot().uids(user, "INBOX").size(), 1u);
    EXPECT_FALSE(app().status.has_value() && app().status->is_error) << app().status->text;
}

} // namespace
} // namespace vantrel::mail
