// Signing in through the set-up form against the real Dovecot and SMTP server of the tests, with
// the servers entered by hand under "Advanced: server settings".
#include "support/dovecot_server.hpp"
#include "support/mail_window.hpp"
#include "support/smtp_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vantrel::mail;
using vantrel::gui::Key;
using vantrel::gui::Modifiers;
using vantrel::mail::testing::DovecotServer;
using vantrel::mail::testing::SmtpServer;

namespace {

// Signs in through the set-up form with hand-typed servers and follows the result into the window,
// the password store and the database. Both servers are function-local statics, started on first
// use and shared by the tests. The fixture makes sure that they run, then starts the window and
// replaces its check starter, so the real check thread trusts the test certificates. A test fills
// the form, clicks "Sign in" and runs frames until the check has answered, because the answer
// reaches the form only while frames run.
DovecotServer& dovecot() {
    static DovecotServer d;
    return d;
}
// The SMTP server signs in the first Dovecot user with the Dovecot password.
SmtpServer& smtp() {
    static SmtpServer s("user1@example.test", DovecotServer::password);
    return s;
}

class FormSignIn : public vantrel::test::MailWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(dovecot().ready()) << dovecot().error();
        ASSERT_TRUE(smtp().ready());
        // GoogleTest builds a new fixture object for each test, so the user is static and added
        // once. It has to be the first Dovecot user, the one the SMTP server accepts.
        if (user.empty()) user = dovecot().add_user();
        start();
    }
    void started() override {
        // The real check thread, trusting the servers' throwaway CA instead of the system's roots.
        ServerTrust trust;
        trust.imap = dovecot().connect_options();
        trust.smtp.ca_file = smtp().ca_file().string();
        trust.smtp_timeout = std::chrono::seconds(20);
        // Both lambdas hold their own copy of the trust settings: they run after started() has
        // returned, the inner one on behalf of the check thread.
        app().check_starter = [trust](SignInCheckArgs args) {
            args.verify = [trust](const std::string& password, const Account& account) {
                return verify_server_settings(password, account, trust);
            };
            start_sign_in_check(std::move(args));
        };
    }
    static inline std::string user;

    // Types a server row: host, port and security, found by the row's title.
    void server_row(std::string_view title, const Server& server, std::size_t nth) {
        std::vector<const vantrel::gui::RecordedItem*> hosts, ports;
        for (const auto& i : harness->items()) {
            if (i.label == "##host") hosts.push_back(&i);
            if (i.label == "##port") ports.push_back(&i);
        }
        ASSERT_GT(hosts.size(), nth);
        ASSERT_GT(ports.size(), nth);
        harness->click_at(center(*hosts[nth]));
        // Selecting everything first makes the typed text replace the preset instead of joining
        // it.
        harness->press_key(Key::A, Modifiers::control());
        harness->type_text(server.host);
        harness->click_at(center(*ports[nth]));
        harness->press_key(Key::A, Modifiers::control());
        harness->type_text(fmt::format("{}", server.port));
        ASSERT_TRUE(harness->click(fmt::format("##{}", title)));
        // The menu opens in this frame; its entries can't be clicked before they are drawn.
        harness->frames(1);
        ASSERT_TRUE(click_in_menu(server.security == Security::Tls ? "SSL/TLS" : "STARTTLS"));
        harness->frames(1);
    }
    void fill_form(std::string_view password, const Server& imap, const Server& smtp_server) {
        type_into("##Your name", "Test User");
        type_into("##Email address", user);
        type_into("##Password", password);
        ASSERT_TRUE(harness->click("Advanced: server settings"));
        harness->frames(2);
        server_row("Incoming (IMAP)", imap, 0);
        server_row("Outgoing (SMTP)", smtp_server, 1);
        harness->frames(1);
        // Comparing the form with the wanted servers here keeps a typing problem apart from a
        // failed sign-in later.
        ASSERT_TRUE(app().setup.has_value());
        ASSERT_EQ(app().setup->imap, imap);
        ASSERT_EQ(app().setup->smtp, smtp_server);
    }
    // Frames until the check has answered (bounded).
    void wait_for_check() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The loop also ends when the form is gone, which is how a successful sign-in shows. After
        // 60 seconds it returns without a failure of its own, and the caller's next assertion
        // reports the check as still running.
        while (app().setup && app().setup->checking && std::chrono::steady_clock::now() < deadline) {
            harness->frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        harness->frames(2);
    }
};

TEST_F(FormSignIn, ServersEnteredByHandAreCheckedAndSaved) {
    const Server imap = dovecot().starttls();                              // 127.0.0.2, STARTTLS
    // The outgoing row uses TLS while the incoming one uses STARTTLS, so one sign-in covers both
    // kinds of security.
    const Server out{"127.0.0.1", smtp().tls_port(), Security::Tls};
    fill_form(DovecotServer::password, imap, out);
    ASSERT_TRUE(harness->click("Sign in"));
    harness->frames(1);
    EXPECT_TRUE(harness->find("Signing in and checking the servers…"));
    wait_for_check();
    ASSERT_FALSE(app().setup.has_value()) << (app().setup && app().setup->error ? *app().setup->error : "still checking");
    ASSERT_EQ(app().accounts.size(), 1u);
    const Account& saved = app().accounts[0];
    EXPECT_EQ(saved.email, user);
    EXPECT_EQ(saved.name, "Test User");
    EXPECT_EQ(saved.imap, imap);
    EXPECT_EQ(saved.smtp, out);
    // The password is looked up in the secret store under the id of the saved account.
    EXPECT_EQ(f.secrets().get(saved.id), std::optional<std::string>(DovecotServer::password));
    // A store opened separately reads the account back, which shows that it reached the database
    // and not just the window's memory.
    auto stored = f.open_store().store.load_accounts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].imap, imap);
    EXPECT_TRUE(harness->find(fmt::format("{} added. Your mail is on its way.", user)));
}

TEST_F(FormSignIn, ARefusedPasswordIsShownAndTheFormKeepsItsValues) {
    const Server imap = dovecot().imaps();
    const Server out{"127.0.0.1", smtp().tls_port(), Security::Tls};
    fill_form("not-the-password", imap, out);
    ASSERT_TRUE(harness->click("Sign in"));
    wait_for_check();
    ASSERT_TRUE(app().setup.has_value());
    ASSERT_TRUE(app().setup->error.has_value());
    // The servers were typed in, so no other servers were tried and no hint follows.
    EXPECT_TRUE(app().setup->error->starts_with(fmt::format("{} refused the sign-in (", user))) << *app().setup->error;
    EXPECT_EQ(app().setup->error->find("choose it under"), std::string::npos);
    EXPECT_EQ(app().setup->error->find("not-the-password"), std::string::npos) << "the password is never shown";
    // Server and password stay in the form, so the user can correct one field and try again. The
    // button below is back because the check has ended.
    EXPECT_EQ(app().setup->imap, imap);
    EXPECT_EQ(app().setup->password, "not-the-password");
    EXPECT_TRUE(harness->find("Sign in"));
    EXPECT_TRUE(app().accounts.empty());
}

} // namespace
