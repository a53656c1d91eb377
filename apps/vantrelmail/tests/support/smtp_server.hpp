#pragma once
// A real SMTP server (aiosmtpd under /usr/bin/python3) on 127.0.0.1: one port with required
// STARTTLS and AUTH, one with implicit TLS and AUTH, one with STARTTLS and no AUTH offered.
// Each accepted message is written as one JSON file.
#include "support/test_peers.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vantrel::mail::testing {

struct ReceivedMail {
    std::string from;
    std::vector<std::string> to;
    std::string data;
};

class SmtpServer {
public:
    static constexpr const char* user = "sender@example.test";
    static constexpr const char* password = "smtp-secret-9";

    SmtpServer(std::string login = user, std::string secret = password);
    ~SmtpServer();
    bool ready() const { return ready_; }
    unsigned short starttls_port() const { return starttls_port_; }
    unsigned short tls_port() const { return tls_port_; }
    unsigned short noauth_port() const { return noauth_port_; }
    const std::filesystem::path& ca_file() const { return ca_.ca_cert; }
    std::vector<ReceivedMail> received() const;

private:
    std::string login_, secret_;
    TempFolder dir_;
    TestCa ca_;
    unsigned short starttls_port_ = 0, tls_port_ = 0, noauth_port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

} // namespace vantrel::mail::testing
