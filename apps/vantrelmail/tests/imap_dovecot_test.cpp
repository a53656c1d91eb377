/*
 * Runs the client against a real Dovecot server, to confirm what scripted answers cannot:
 * certificates, sign-in, folder names and message changes as a server really handles them. All
 * tests share one server and keep apart by adding a user of their own where they sign in. Most
 * connect through connect_imap, which returns a client ready for login, and some then ask the
 * server directly whether a change took effect. The host name test brings its own small TLS
 * server, because it needs a different certificate.
 */
#include "imap/imap_connect.hpp"
#include "support/dovecot_server.hpp"
#include "sync/sync_worker.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantrel::mail {
namespace {

using testing::DovecotServer;

// The local static starts the server on first use and keeps it until the program ends, so whatever
// a test leaves on it is still there for the next.
DovecotServer& dovecot() {
    static DovecotServer d;
    return d;
}

class ImapDovecot : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs against a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE(dovecot().ready()) << dovecot().error(); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed
    // connection gives nullptr, which callers must check; a refused login is recorded as a failure
    // but still returns the client.
    std::unique_ptr<ImapClient> login(const std::string& user, const Server& server) {
        auto c = connect_imap(server, dovecot().connect_options());
        EXPECT_TRUE(c) << c.error();
        if (!c) return nullptr;
        auto l = (*c)->login(user, DovecotServer::password);
        EXPECT_TRUE(l) << l.error().text;
        return std::move(*c);
    }
};

TEST_F(ImapDovecot, BothSecurityModesSignIn) {
    std::string user = dovecot().add_user();
    for (const Server& server : {dovecot().imaps(), dovecot().starttls()}) {
        auto client = login(user, server);
        ASSERT_TRUE(client);
        auto caps = client->capability();
        ASSERT_TRUE(caps);
        EXPECT_TRUE(client->has_capability("MOVE"));
        EXPECT_TRUE(client->has_capability("UIDPLUS"));
        EXPECT_TRUE(client->logout());
    }
}

TEST_F(ImapDovecot, UntrustedOrMismatchedCertificatesAreRefused) {
    ConnectOptions system_roots = dovecot().connect_options();
    // Without the CA file the system's roots apply, and these do not know the test CA.
    system_roots.tls.ca_file.clear();
    struct Case {
        const char* name;
        Server server;
        ConnectOptions options;
    } cases[] = {
        {"implicit TLS, system roots", dovecot().imaps(), system_roots},
        {"STARTTLS, system roots", dovecot().starttls(), system_roots},
        {"implicit TLS to the plain port", Server{"127.0.0.2", dovecot().starttls_port(), Security::Tls},
         dovecot().connect_options()},
    };
    for (const auto& c : cases) {
        // The third case keeps the right CA, so it fails for another reason: the client starts a
        // TLS handshake on a port that speaks plain text first.
        auto r = connect_imap(c.server, c.options);
        EXPECT_FALSE(r) << c.name;
    }
    // With the test CA, "localhost" matches the certificate's DNS name (sent as SNI).
    EXPECT_TRUE(connect_imap(Server{"localhost", dovecot().imaps_port(), Security::Tls}, dovecot().connect_options()));
}

// A TLS server whose certificate names another host: the chain is trusted, the name is not.
TEST_F(ImapDovecot, HostNameMustMatch) {
    testing::TempFolder dir;
    auto ca = testing::make_test_ca(dir.path, "DNS:wrong.example.test");
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, ca.server_cert.c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, ca.server_key.c_str(), SSL_FILETYPE_PEM), 1);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 4);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // Serves a single connection. SSL_accept fails when the client breaks off over the
    // certificate, and then no greeting is written.
    std::thread server([&] {
        int fd = accept(listener, nullptr, nullptr);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) SSL_write(ssl, "* OK hi\r\n", 9);
        SSL_free(ssl);
        close(fd);
    });
    ConnectOptions options = dovecot().connect_options();
    // Trusting this CA makes the chain valid, which leaves the host name as the only thing to
    // object to.
    options.tls.ca_file = ca.ca_cert.string();
    auto r = connect_stream("127.0.0.1", ntohs(addr.sin_port), true, options);
    // The join comes before the context is freed, since the thread uses it, and before the
    // assertions, since an early return would destroy a joinable thread and end the program.
    server.join();
    close(listener);
    SSL_CTX_free(ctx);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
}

TEST_F(ImapDovecot, PlainTextLoginIsNeverTried) {
    // STARTTLS refused by the server side is simulated elsewhere; here the plain port only takes
    // LOGIN after STARTTLS, which our connector always does first.
    std::string user = dovecot().add_user();
    auto stream = connect_stream("127.0.0.2", dovecot().starttls_port(), false, dovecot().connect_options());
    ASSERT_TRUE(stream);
    // Built directly on the unencrypted stream, bypassing connect_imap, so login is called with no
    // TLS in place.
    ImapClient plain(std::move(*stream));
    ASSERT_TRUE(plain.read_greeting());
    auto r = plain.login(user, DovecotServer::password);
    EXPECT_FALSE(r) << "the server must refuse a plain-text password";
}

TEST_F(ImapDovecot, ListNamesAppendCopyExpunge) {
    std::string user = dovecot().add_user();
    dovecot().create_mailbox(user, "Entwürfe"); // doveadm takes UTF-8
    dovecot().create_mailbox(user, "Quote\"Back\\slash");
    dovecot().create_mailbox(user, "Projects/2026");
    auto client = login(user, dovecot().imaps());
    ASSERT_TRUE(client);
    auto list = client->list("", "*");
    ASSERT_TRUE(list) << list.error().text;
    auto folders = folders_from_list(*list);
    // Tells a folder that is missing from the list (nullopt) from one that is listed without a
    // role (empty string).
    auto role_of = [&](const std::string& name) -> std::optional<std::string> {
        for (const auto& f : folders)
            if (f.name == name) return f.role;
        return std::nullopt;
    };
    EXPECT_EQ(role_of("INBOX"), "inbox");
    EXPECT_EQ(role_of("Sent"), "sent");
    EXPECT_EQ(role_of("Trash"), "trash");
    EXPECT_EQ(role_of("Junk"), "junk");
    EXPECT_EQ(role_of("Drafts"), "drafts");
    EXPECT_EQ(role_of("Archive"), "archive");
    // IMAP lists names in modified UTF-7: ü is U+00FC, whose 16 bits 00FC become APw in base64,
    // set between & and -.
    EXPECT_EQ(role_of("Entw&APw-rfe"), "");
    EXPECT_EQ(role_of("Quote\"Back\\slash"), "");
    EXPECT_EQ(role_of("Projects/2026"), "");

    auto appended = client->append("Quote\"Back\\slash", "(\\Seen)", testing::make_message("one"));
    ASSERT_TRUE(appended) << appended.error().text;
    ASSERT_TRUE(appended->has_value());
    auto status = client->select("Quote\"Back\\slash");
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(status->exists, 1u);
    // A UID means something only together with its UIDVALIDITY, so the two must agree before the
    // UIDs are compared below.
    EXPECT_EQ(status->uidvalidity, (*appended)->uidvalidity);
    auto items = client->uid_fetch("1:*", "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
    ASSERT_TRUE(items) << items.error().text;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].uid, (*appended)->uid);
    EXPECT_NE((*items)[0].header->find("Subject: one"), std::string::npos);
    // The append gave no date, so the server stamped the message with its own clock. The bound
    // rules out a parse that yields 0 or some other small number.
    EXPECT_GT(internaldate_seconds(*(*items)[0].internaldate), 1'700'000'000);
    auto copied = client->uid_copy(std::to_string((*appended)->uid), "Entw&APw-rfe");
    ASSERT_TRUE(copied && copied->has_value());
    ASSERT_TRUE(client->uid_store(std::to_string((*appended)->uid), "+FLAGS.SILENT (\\Deleted)"));
    // UID EXPUNGE removes only messages that are both in the set and marked \Deleted, so the store
    // has to come first.
    ASSERT_TRUE(client->uid_expunge(std::to_string((*appended)->uid)));
    EXPECT_TRUE(dovecot().uids(user, "Quote\"Back\\slash").empty());
    EXPECT_EQ(dovecot().uids(user, "Entwürfe").size(), 1u);
    auto refused = client->select("No such folder");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ImapError::Kind::No);
    EXPECT_FALSE(client->broken()) << "a NO leaves the session usable";
}

TEST_F(ImapDovecot, ServerGoneMidSessionIsAnError) {
    std::string user = dovecot().add_user();
    auto client = login(user, dovecot().imaps());
    ASSERT_TRUE(client);
    ASSERT_EQ(dovecot().doveadm({"kick", user}), 0);
    // The kick reaches the session process asynchronously; on a busy machine a few appends may
    // still go through before the server hangs up, so keep writing until it does (bounded).
    std::string big(4 * 1024 * 1024, 'x');
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!client->broken() && std::chrono::steady_clock::now() < deadline) (void)client->append("INBOX", "()", big);
    // Tells a lost connection from a loop that merely ran into its deadline.
    EXPECT_TRUE(client->broken());
    EXPECT_FALSE(client->noop());
}

TEST_F(ImapDovecot, WrongPasswordIsRefused) {
    std::string user = dovecot().add_user();
    auto c = connect_imap(dovecot().imaps(), dovecot().connect_options());
    ASSERT_TRUE(c);
    auto r = (*c)->login(user, "not-the-password");
    ASSERT_FALSE(r);
    // The kind must be No, not a connection error, so that a caller can tell a wrong password from
    // a server that went away.
    EXPECT_EQ(r.error().kind, ImapError::Kind::No);
    EXPECT_NE(r.error().text.find("AUTHENTICATIONFAILED"), std::string::npos) << r.error().text;
}

} // namespace
} // namespace vantrel::mail
