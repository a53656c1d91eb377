#pragma once
// A real Dovecot for one test binary: imaps on 127.0.0.1, plain IMAP with STARTTLS on 127.0.0.2,
// SPECIAL-USE folders, a throwaway CA; optionally without MOVE. Stopped by its process id.
#include "account/account.hpp"
#include "imap/byte_stream.hpp"
#include "support/test_peers.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vantrel::mail::testing {

struct DovecotOptions {
    bool with_move = true;
};

class DovecotServer {
public:
    static constexpr const char* password = "imap-secret-4";

    explicit DovecotServer(DovecotOptions options = {});
    ~DovecotServer();
    bool ready() const { return ready_; }
    std::string error() const { return error_; }
    unsigned short imaps_port() const { return imaps_port_; }
    unsigned short starttls_port() const { return starttls_port_; }
    Server imaps() const { return Server{"127.0.0.1", imaps_port_, Security::Tls}; }
    Server starttls() const { return Server{"127.0.0.2", starttls_port_, Security::StartTls}; }
    ConnectOptions connect_options() const;
    const std::filesystem::path& ca_file() const { return ca_.ca_cert; }
    const std::filesystem::path& folder() const { return dir_.path; }

    // A new user (its own mailboxes) for one test.
    std::string add_user();

    // doveadm with the instance's configuration; returns its exit code.
    int doveadm(const std::vector<std::string>& args, std::string* output = nullptr) const;
    // Messages with the given subjects appended to a mailbox (created when missing).
    void append(const std::string& user, const std::string& mailbox, const std::vector<std::string>& messages) const;
    void create_mailbox(const std::string& user, const std::string& mailbox) const;
    std::vector<std::uint32_t> uids(const std::string& user, const std::string& mailbox) const;
    // The flags of one message as doveadm prints them.
    std::string flags(const std::string& user, const std::string& mailbox, std::uint32_t uid) const;

private:
    TempFolder dir_;
    TestCa ca_;
    unsigned short imaps_port_ = 0, starttls_port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
    std::string error_;
    mutable int next_user_ = 0;
};

// A small RFC 5322 message.
std::string make_message(const std::string& subject, const std::string& body = "Hello there.\r\n",
                         const std::string& from = "Alice <alice@example.test>");

} // namespace vantrel::mail::testing
