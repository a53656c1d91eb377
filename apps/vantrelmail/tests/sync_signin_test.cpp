// The sign-in check against a real Dovecot and a real SMTP server; guessed servers of a domain go
// through a seam, since their names cannot resolve here.
#include "account/providers.hpp"
#include "support/dovecot_server.hpp"
#include "support/smtp_server.hpp"
#include "sync/sign_in_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vantrel::mail {
namespace {

using testing::DovecotServer;
using testing::SmtpServer;

// user1 signs in on both servers; user2 only on the IMAP server.
DovecotServer& dovecot() {
    // A function-local static is built on first use and then shared by every test in the process,
    // so one running server serves them all.
    static DovecotServer d;
    return d;
}
SmtpServer& smtp() {
    // This literal has to equal the first name that add_user() hands out in SetUp, because user1
    // must be accepted by both servers with the same password.
    static SmtpServer s("user1@example.test", DovecotServer::password);
    return s;
}

class SignIn : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so no case runs
    // against a server that isn't ready.
    void SetUp() override {
        ASSERT_TRUE(dovecot().ready()) << dovecot().error();
        ASSERT_TRUE(smtp().ready());
        // GoogleTest creates a new fixture object for each test, while the names are static. The
        // empty check therefore adds the two users once, and later tests reuse them.
        if (user1.empty()) {
            user1 = dovecot().add_user();
            user2 = dovecot().add_user();
        }
    }
    static inline std::string user1, user2;
    ServerTrust trust() const {
        ServerTrust t;
        t.imap = dovecot().connect_options();
        t.smtp.ca_file = smtp().ca_file().string();
        t.smtp_timeout = std::chrono::seconds(30);
        return t;
    }
    // Gives the working baseline, with implicit TLS on both servers. Each failing case changes one
    // thing about it: a server field, the user or the password.
    Account account(const std::string& user, Provider provider = Provider::Other) const {
        Account a = new_account("Tester", user, provider, 0);
        a.imap = dovecot().imaps();
        a.smtp = Server{"127.0.0.1", smtp().tls_port(), Security::Tls};
        return a;
    }
};

TEST_F(SignIn, VerifyServerSettings) {
    struct Case {
        const char* name;
        // A factory instead of a finished account, so a row can alter its own copy without
        // touching the others.
        std::function<Account()> make;
        std::string password;
        // Only a prefix is compared, since what follows, such as the port, can differ between
        // runs.
        std::string starts; // empty: success
    } cases[] = {
        {"both servers, implicit TLS", [&] { return account(user1); }, DovecotServer::password, ""},
        {"STARTTLS on both", [&] {
             auto a = account(user1);
             a.imap = dovecot().starttls();
             a.smtp = Server{"127.0.0.1", smtp().starttls_port(), Security::StartTls};
             return a;
         }, DovecotServer::password, ""},
        {"IMAP unreachable", [&] { auto a = account(user1); a.imap.port = testing::free_port(); return a; },
         DovecotServer::password, "Couldn't reach 127.0.0.1:"},
        {"IMAP password refused", [&] { return account(user1); }, "wrong-pw",
         "user1@example.test refused the sign-in (NO [AUTHENTICATIONFAILED]"},
        {"SMTP refuses the credentials", [&] { return account(user2); }, DovecotServer::password,
         "Sending mail through 127.0.0.1:"},
        {"SMTP offers no AUTH", [&] {
             auto a = account(user1);
             a.smtp = Server{"127.0.0.1", smtp().noauth_port(), Security::StartTls};
             return a;
         }, DovecotServer::password, "Sending mail through 127.0.0.1:"},
        {"SMTP transport not creatable", [&] { auto a = account(user1); a.smtp.host = "bad host"; return a; },
         DovecotServer::password, "bad host: "},
    };
    for (const auto& c : cases) {
        auto r = verify_server_settings(c.password, c.make(), trust());
        if (c.starts.empty()) {
            EXPECT_TRUE(r) << c.name << ": " << r.error();
        } else {
            // The assertion must come before error() is read, because an expected that holds
            // success has no error to read.
            ASSERT_FALSE(r) << c.name;
            EXPECT_TRUE(r.error().starts_with(c.starts)) << c.name << ": " << r.error();
            EXPECT_EQ(r.error().find(DovecotServer::password), std::string::npos) << c.name;
        }
    }
}

struct Attempts {
    std::vector<std::string> tried; // "imap host|smtp host:port"
};

TEST_F(SignIn, CandidatesThroughTheSeam) {
    struct Case {
        const char* name;
        Provider provider;
        // True means the user changed the servers by hand, so the entered ones are tried alone and
        // no guesses follow.
        bool edited;
        std::string email;
        std::string working; // the guessed "imap|smtp:port" that reaches the real servers, or empty
        // Counts the entered settings too: one try for them plus four candidates gives 5, both
        // when the fourth candidate works and when all fail.
        std::size_t attempts;
        std::string result_starts;
    } cases[] = {
        {"gmail, wrong password: one attempt", Provider::Gmail, false, "me@gmail.com",
         "imap.gmail.com|smtp.gmail.com:465", 1,
         "me@gmail.com refused the sign-in"},
        {"other: the fourth candidate works", Provider::Other, false, "me@example.org",
         "mail.example.org|mail.example.org:587", 5, ""},
        {"other, edited servers: no candidates", Provider::Other, true, "me@example.org",
         "mail.example.org|mail.example.org:587", 1, "can't resolve imap.example.org"},
        {"other: every candidate fails", Provider::Other, false, "me@example.org", "", 5,
         "can't resolve imap.example.org\n\nIf your email is hosted by a company"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Account entered = new_account("Me", c.email, c.provider, 3);
        Attempts attempts;
        auto real = trust();
        // Stands in for the network: a pair other than the working one fails at once with a
        // resolve error. An empty working string matches no key, since a key always contains "|"
        // and ":".
        VerifyFn verify = [&](const std::string& password, const Account& a) -> std::expected<void, std::string> {
            std::string key = fmt::format("{}|{}:{}", a.imap.host, a.smtp.host, a.smtp.port);
            attempts.tried.push_back(key);
            if (key != c.working) return std::unexpected(fmt::format("can't resolve {}", a.imap.host));
            // The guessed pair stands for the local servers.
            Account local = a;
            local.username = user1;
            local.imap = dovecot().imaps();
            // Keeps the security mode of the guess: a STARTTLS guess such as port 587 reaches the
            // local STARTTLS port, and other guesses reach the TLS port.
            local.smtp = a.smtp.security == Security::StartTls
                             ? Server{"127.0.0.1", smtp().starttls_port(), Security::StartTls}
                             : Server{"127.0.0.1", smtp().tls_port(), Security::Tls};
            return verify_server_settings(password, local, real);
        };
        auto [tx, rx] = vantrel::channel<CheckResult>();
        int repaints = 0;
        std::string password = c.provider == Provider::Gmail ? "wrong" : DovecotServer::password;
        // Called directly on the test's own thread. The result has to be in the channel when it
        // returns, because try_recv() below doesn't wait.
        sign_in_check_thread(SignInCheckArgs{entered, password, c.edited, tx, [&] { ++repaints; }, verify});
        auto result = rx.try_recv();
        ASSERT_TRUE(result);
        // One repaint per finished check, not per attempt, even when five were made.
        EXPECT_EQ(repaints, 1);
        EXPECT_EQ(attempts.tried.size(), c.attempts);
        if (c.result_starts.empty()) {
            ASSERT_TRUE(*result) << result->error();
            // The result must carry the guessed servers that worked, not the local addresses that
            // verify swapped into its own copy.
            EXPECT_EQ((*result)->account.imap, (Server{"mail.example.org", 993, Security::Tls}));
            EXPECT_EQ((*result)->account.smtp, (Server{"mail.example.org", 587, Security::StartTls}));
            EXPECT_EQ((*result)->account.id, entered.id);
            EXPECT_EQ((*result)->password, password);
        } else {
            ASSERT_FALSE(*result);
            // When all five attempts fail, the message starts with the error for imap.example.org,
            // the entered host, and not with that of the last candidate.
            EXPECT_TRUE(result->error().starts_with(c.result_starts)) << result->error();
            if (c.provider == Provider::Gmail) {
                EXPECT_NE(result->error().find("Gmail needs an app password"), std::string::npos);
                EXPECT_EQ(attempts.tried[0], "imap.gmail.com|smtp.gmail.com:465");
            }
            if (c.edited) {
                EXPECT_EQ(result->error().find("hosted by a company"), std::string::npos);
            }
        }
    }
    // The entered settings of an Other address equal the first candidate: both are tried.
    Account other = new_account("Me", "me@example.org", Provider::Other, 0);
    EXPECT_EQ(other.imap, candidate_servers("example.org")[0].first);
}

TEST_F(SignIn, ResultAfterTheWindowClosedIsDropped) {
    // Moving the receiver into an inner scope destroys it at the closing brace, which leaves the
    // sender without a receiver before the check starts.
    auto [tx, rx] = vantrel::channel<CheckResult>();
    { auto closed = std::move(rx); }
    int checks = 0, repaints = 0;
    // This verify succeeds without contacting a server, so only the delivery of the result is
    // tested.
    sign_in_check_thread(SignInCheckArgs{account(user1), DovecotServer::password, true, tx, [&] { ++repaints; },
                                         [&](const std::string& password, const Account&) -> std::expected<void, std::string> {
                                             EXPECT_EQ(password, DovecotServer::password);
                                             ++checks;
                                             return {};
                                         }});
    // The check ran to its end and its result met no receiver: the send dropped it.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(repaints, 1);
    // The arguments took a copy of tx, so this one is still usable and must report the closed
    // channel, with send() returning false.
    EXPECT_FALSE(tx.connected());
    EXPECT_FALSE(tx.send(CheckResult{std::unexpected(std::string("late"))}));
}

} // namespace
} // namespace vantrel::mail
