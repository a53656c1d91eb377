#pragma once
// Proves that an account's settings work before it is saved: IMAP sign-in, then an SMTP sign-in,
// and for addresses of no known provider the usual server pairs of the domain.
#include "account/account.hpp"
#include "imap/imap_connect.hpp"
#include "sync/worker_messages.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace vantrel::mail {

struct ServerTrust {
    ConnectOptions imap;               // time-outs and trusted roots for IMAP
    TlsOptions smtp;                   // trusted roots for SMTP
    std::chrono::seconds smtp_timeout{30};
};

std::expected<void, std::string> verify_server_settings(const std::string& password, const Account& account,
                                                        const ServerTrust& trust = {});

using VerifyFn = std::function<std::expected<void, std::string>(const std::string& password, const Account&)>;

struct SignInCheckArgs {
    Account account;
    std::string password;
    bool servers_edited = false;
    Sender<CheckResult> results;
    Repaint repaint;
    VerifyFn verify; // default: verify_server_settings with the system's roots
};

void sign_in_check_thread(SignInCheckArgs args);
void start_sign_in_check(SignInCheckArgs args);

} // namespace vantrel::mail
