#pragma once
// One outgoing message: build, submit over SMTP, then ask the account's worker to file the copy
// and check again.
#include "account/account.hpp"
#include "smtp/smtp_client.hpp"
#include "sync/worker_messages.hpp"
#include "ui_records/mail_windows.hpp"

#include <optional>
#include <string>

namespace vantrel::mail {

struct SendArgs {
    ComposeWindow compose;
    Account account;
    std::string password;
    Sender<SendResult> results;
    std::optional<Sender<SyncCommand>> worker;
    std::optional<std::string> sent_folder;
    Repaint repaint;
    TlsOptions tls;                     // default: the system's roots
    std::chrono::seconds timeout{60};
};

void send_thread(SendArgs args);
// Starts send_thread on its own thread, which ends after reporting.
void start_send_thread(SendArgs args);

// The user-facing text of a failed submission.
std::string send_failure_text(const Account& account, const SmtpError& error);

} // namespace vantrel::mail
