/*
 * Sends real messages to a local SMTP server and compares what the client reports with what the
 * server took in. Fixture helpers turn a port and a security mode into settings or an account;
 * some tests hand these to smtp_send or smtp_test_connection, others run send_thread on the
 * calling thread and read its channels afterwards, so nothing has to be joined. One server object
 * is shared and its list of received messages carries over between cases, so tests compare its
 * size before and after a send or look at its last entry.
 */
#include "smtp/send_thread.hpp"
#include "smtp/smtp_client.hpp"
#include "support/smtp_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::mail {
namespace {

using testing::SmtpServer;

// Starts on the first call and lives until the process ends, so one running server serves the
// whole binary.
SmtpServer& server() {
    static SmtpServer s;
    return s;
}

class SmtpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server().ready()) << "aiosmtpd did not start"; }
    // The defaults describe a sign-in that works. ca_file has to name the test server's own CA,
    // since a client with that field cleared rejects the certificate, as the untrusted certificate
    // case shows.
    SmtpSettings settings(unsigned short port, Security security, std::string password = SmtpServer::password) {
        SmtpSettings s;
        s.server = Server{"127.0.0.1", port, security};
        s.username = SmtpServer::user;
        s.password = std::move(password);
        s.timeout = std::chrono::seconds(30);
        s.tls.ca_file = server().ca_file().string();
        return s;
    }
    // The last argument becomes the SMTP host in spite of its name. The password is not part of an
    // account here and reaches send_thread through SendArgs.
    Account account(Provider provider, unsigned short port, Security security, std::string password_host = "127.0.0.1") {
        Account a;
        a.id = "acct-7";
        a.name = "Sender";
        a.email = SmtpServer::user;
        a.username = SmtpServer::user;
        a.provider = provider;
        a.smtp = Server{std::move(password_host), port, security};
        return a;
    }
    // The id comes back in the SendResult. The Bcc address lets tests tell the envelope, which
    // must hold it, from the filed copy, which must not.
    ComposeWindow compose() {
        ComposeWindow c;
        c.id = 42;
        c.to = "rcpt@example.test";
        c.bcc = "hidden@example.test";
        c.subject = "Hi";
        c.body = "Body text";
        return c;
    }
};

TEST_F(SmtpTest, DeliversOverBothTlsModes) {
    struct Case {
        const char* name;
        unsigned short port;
        Security security;
    } cases[] = {{"starttls", server().starttls_port(), Security::StartTls},
                 {"implicit", server().tls_port(), Security::Tls}};
    for (const auto& c : cases) {
        auto before = server().received().size();
        std::string subject = std::string("Subject: via ") + c.name;
        std::string message = "From: sender@example.test\r\nTo: a@example.test\r\n" + subject + "\r\n\r\nhello\r\n";
        auto r = smtp_send(settings(c.port, c.security), SmtpServer::user, {"a@example.test", "b@example.test"}, message);
        ASSERT_TRUE(r) << c.name << ": " << r.error().text;
        auto got = server().received();
        ASSERT_EQ(got.size(), before + 1) << c.name;
        EXPECT_NE(got.back().data.find(subject), std::string::npos);
        // Envelope and headers are separate: To names only a@, yet both addresses passed in the
        // vector must be recipients. In the same way the envelope sender is the argument, whatever
        // the From header says.
        EXPECT_EQ(got.back().to, (std::vector<std::string>{"a@example.test", "b@example.test"}));
        EXPECT_EQ(got.back().from, SmtpServer::user);
    }
}

TEST_F(SmtpTest, FailuresAreClassifiedAndNeverCarryThePassword) {
    // Each row breaks the settings in its own way and names the expected kind and a fragment of
    // the error text. A 535 refusal counts as Auth, a server that offers no AUTH as Other, and an
    // unusable host name as Transport.
    struct Case {
        const char* name;
        SmtpSettings settings;
        SmtpError::Kind kind;
        std::string part;
    } cases[] = {
        {"wrong password", settings(server().starttls_port(), Security::StartTls, "wrong-pass-123"),
         SmtpError::Kind::Auth, "535"},
        {"wrong password implicit", settings(server().tls_port(), Security::Tls, "wrong-pass-123"),
         SmtpError::Kind::Auth, "535"},
        {"no AUTH offered", settings(server().noauth_port(), Security::StartTls), SmtpError::Kind::Other, "no AUTH"},
        {"untrusted certificate", [&] { auto s = settings(server().tls_port(), Security::Tls); s.tls.ca_file.clear(); return s; }(),
         SmtpError::Kind::Other, "certificate"},
        {"implicit TLS against a plain port", settings(server().starttls_port(), Security::Tls), SmtpError::Kind::Other, ""},
        {"unusable host", [&] { auto s = settings(1, Security::Tls); s.server.host = "bad host/x"; return s; }(),
         SmtpError::Kind::Transport, "not usable"},
    };
    for (const auto& c : cases) {
        auto before = server().received().size();
        auto r = smtp_send(c.settings, SmtpServer::user, {"a@example.test"}, "Subject: x\r\n\r\ny\r\n");
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text;
        EXPECT_NE(r.error().text.find(c.part), std::string::npos) << c.name << ": " << r.error().text;
        EXPECT_EQ(r.error().text.find(c.settings.password), std::string::npos) << c.name;
        EXPECT_EQ(server().received().size(), before) << c.name << ": nothing may be delivered";
    }
}

TEST_F(SmtpTest, SilentServerTimesOut) {
    // Nothing calls accept on this socket. The kernel still completes the TCP handshake for a
    // listening socket, so the client connects and then waits for a greeting that doesn't come.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    listen(listener, 1);
    // sin_port was zero at bind, which lets the kernel pick a free port; getsockname writes the
    // chosen one back into addr in network byte order, hence the ntohs below.
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    auto s = settings(ntohs(addr.sin_port), Security::StartTls);
    s.timeout = std::chrono::seconds(1);
    auto r = smtp_send(s, SmtpServer::user, {"a@example.test"}, "x");
    // Closed before the assertion, which would otherwise return early on failure and leave the
    // descriptor open.
    close(listener);
    ASSERT_FALSE(r);
    Account a = account(Provider::Other, ntohs(addr.sin_port), Security::StartTls);
    auto text = send_failure_text(a, r.error());
    EXPECT_TRUE(text.starts_with("Couldn't send through 127.0.0.1 (")) << text;
    // Leaves out the first letter so that both Timeout and timeout match.
    EXPECT_NE(text.find("imeout"), std::string::npos) << text;
}

TEST_F(SmtpTest, ConnectionTest) {
    auto good = smtp_test_connection(settings(server().starttls_port(), Security::StartTls));
    ASSERT_TRUE(good) << good.error().text;
    EXPECT_TRUE(*good);
    auto bad = smtp_test_connection(settings(server().tls_port(), Security::Tls, "nope-pass"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, SmtpError::Kind::Auth);
    auto noauth = smtp_test_connection(settings(server().noauth_port(), Security::StartTls));
    // Tests the result object, not the bool inside it, so the call has to fail; a success carrying
    // false would not pass.
    EXPECT_FALSE(noauth) << "a server without AUTH never verifies a sign-in";
}

TEST(SmtpFailureText, Classes) {
    Account gmail;
    gmail.provider = Provider::Gmail;
    gmail.smtp.host = "smtp.example.test";
    // Only the start of the text is pinned. A refused sign-in is recognised by kind Auth, but also
    // by the wording of an Other error: "reply 535" gets the sign-in text, while "Connection
    // refused" gets the general one. Transport errors follow the host name as they are.
    struct Case {
        SmtpError error;
        std::string starts;
    } cases[] = {
        {{SmtpError::Kind::Auth, "Login denied: 535 5.7.8 nope"}, "smtp.example.test refused the sign-in for sending (Login denied: 535 5.7.8 nope). Gmail needs"},
        {{SmtpError::Kind::Other, "SASL AUTHentication failed"}, "smtp.example.test refused the sign-in for sending (SASL"},
        {{SmtpError::Kind::Other, "reply 535"}, "smtp.example.test refused the sign-in"},
        {{SmtpError::Kind::Other, "Connection refused"}, "Couldn't send through smtp.example.test (Connection refused)."},
        {{SmtpError::Kind::Transport, "the server name is not usable"}, "smtp.example.test: the server name is not usable"},
    };
    for (const auto& c : cases) {
        auto text = send_failure_text(gmail, c.error);
        EXPECT_TRUE(text.starts_with(c.starts)) << text;
    }
}

TEST_F(SmtpTest, SendThreadQueuesCopyAndCheckByProvider) {
    struct Case {
        const char* name;
        Provider provider;
        std::optional<std::string> sent;
        bool with_worker;
        // Positions in the SyncCommand variant, in the order they must be queued, so reordering
        // its alternatives changes these numbers. Gmail and Outlook expect 0 alone although a sent
        // folder is known; Yahoo and Other expect 5 before 0, and Other without a sent folder
        // drops to 0.
        std::vector<std::size_t> commands; // variant indexes
    } cases[] = {
        {"gmail", Provider::Gmail, "[Gmail]/Sent Mail", true, {0}},
        {"outlook", Provider::Outlook, "Sent", true, {0}},
        {"yahoo", Provider::Yahoo, "Sent", true, {5, 0}},
        {"other with sent", Provider::Other, "Sent Items", true, {5, 0}},
        {"other without sent", Provider::Other, std::nullopt, true, {0}},
        {"no worker", Provider::Other, "Sent", false, {}},
    };
    for (const auto& c : cases) {
        auto [results_tx, results_rx] = vantrel::channel<SendResult>();
        auto [worker_tx, worker_rx] = vantrel::channel<SyncCommand>();
        int repaints = 0;
        SendArgs args{compose(), account(c.provider, server().tls_port(), Security::Tls), SmtpServer::password,
                      results_tx, std::nullopt, c.sent, [&] { ++repaints; }, {}, std::chrono::seconds(30)};
        args.tls.ca_file = server().ca_file().string();
        if (c.with_worker) args.worker = worker_tx;
        // Runs to its end on this thread, so the result and the queued commands are already there
        // for try_recv, which doesn't wait.
        send_thread(std::move(args));
        auto result = results_rx.try_recv();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->compose, 42u);
        ASSERT_TRUE(result->result) << c.name << ": " << result->result.error();
        EXPECT_EQ(repaints, 1);
        std::vector<std::size_t> got;
        std::string copy;
        while (auto cmd = worker_rx.try_recv()) {
            got.push_back(cmd->index());
            if (auto* a = std::get_if<command::AppendSent>(&*cmd)) {
                EXPECT_EQ(a->mailbox, *c.sent);
                copy = a->content;
            }
        }
        EXPECT_EQ(got, c.commands) << c.name;
        if (!copy.empty()) {
            EXPECT_EQ(copy.find("hidden@"), std::string::npos) << "the copy has no Bcc";
        }
    }
    // The Bcc address is kept out of the copy but must be in the envelope, or the hidden recipient
    // would get nothing. The last message is that of the case without a worker.
    EXPECT_EQ(server().received().back().to,
              (std::vector<std::string>{"rcpt@example.test", "hidden@example.test"}));
}

TEST_F(SmtpTest, SendThreadFailuresQueueNothing) {
    struct Case {
        const char* name;
        std::string password;
        std::string to;
        std::string starts;
    } cases[] = {
        {"refused sign-in", "bad-pass", "rcpt@example.test", "127.0.0.1 refused the sign-in for sending ("},
        {"bad recipient", SmtpServer::password, "not an address", "\"not an address\" isn't an email address"},
    };
    for (const auto& c : cases) {
        auto [results_tx, results_rx] = vantrel::channel<SendResult>();
        auto [worker_tx, worker_rx] = vantrel::channel<SyncCommand>();
        auto window = compose();
        window.to = c.to;
        // Yahoo with a worker and a sent folder is the setup that queues two commands after a
        // successful send, so an empty queue below shows that the failure held them back.
        SendArgs args{window, account(Provider::Yahoo, server().tls_port(), Security::Tls), c.password, results_tx,
                      worker_tx, "Sent", {}, {}, std::chrono::seconds(30)};
        args.tls.ca_file = server().ca_file().string();
        send_thread(std::move(args));
        auto result = results_rx.try_recv();
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->result) << c.name;
        EXPECT_TRUE(result->result.error().starts_with(c.starts)) << result->result.error();
        EXPECT_EQ(result->result.error().find("bad-pass"), std::string::npos);
        EXPECT_FALSE(worker_rx.try_recv()) << c.name;
    }
}

TEST_F(SmtpTest, SendAfterTheWindowIsGoneCompletes) {
    auto [results_tx, results_rx] = vantrel::channel<SendResult>();
    { auto drop = std::move(results_rx); }
    // The receiver is already destroyed at this point, so the result has nowhere to go, and that
    // must stop neither the mail nor the repaint.
    const auto before = server().received().size();
    int repaints = 0;
    SendArgs args{compose(), account(Provider::Other, server().tls_port(), Security::Tls), SmtpServer::password,
                  results_tx, std::nullopt, std::nullopt, [&] { ++repaints; }, {}, std::chrono::seconds(30)};
    args.tls.ca_file = server().ca_file().string();
    send_thread(std::move(args)); // returns normally
    // The message still went out; only its result had nobody to go to.
    const auto got = server().received();
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_NE(got.back().data.find("Subject: Hi"), std::string::npos);
    EXPECT_EQ(got.back().to, (std::vector<std::string>{"rcpt@example.test", "hidden@example.test"}));
    EXPECT_FALSE(results_tx.connected());
    EXPECT_EQ(repaints, 1);
}

} // namespace
} // namespace vantrel::mail
