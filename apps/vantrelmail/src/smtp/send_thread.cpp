/*
 * Carries one outgoing message from compose fields to a reported result. The message is built,
 * submitted over SMTP, and on success the account's worker is asked to file a copy where needed
 * and to check for mail. Success or failure then goes out through the results channel, followed by
 * a repaint.
 */
#include "smtp/send_thread.hpp"

#include "account/providers.hpp"
#include "compose/outgoing_message.hpp"

#include <fmt/format.h>
#include <thread>

namespace vantrel::mail {
namespace {

// Matches the letters anywhere and in either case, so "Authentication failed" and "AUTH" both
// count.
bool mentions_auth(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("auth") != std::string::npos;
}

} // namespace

std::string send_failure_text(const Account& account, const SmtpError& error) {
    const std::string& host = account.smtp.host;
    // Transport errors are settled first, so their text is not searched for signs of a refused
    // sign-in.
    if (error.kind == SmtpError::Kind::Transport) return fmt::format("{}: {}", host, error.text);
    // The text is searched as well as the kind, because a sign-in problem can arrive as Other: the
    // SMTP client's message about a server without AUTH does, and gets the provider's help through
    // mentions_auth.
    if (error.kind == SmtpError::Kind::Auth || error.text.find("535") != std::string::npos || mentions_auth(error.text))
        return fmt::format("{} refused the sign-in for sending ({}). {}", host, error.text,
                           provider_help(account.provider));
    return fmt::format("Couldn't send through {} ({}).", host, error.text);
}

void send_thread(SendArgs args) {
    std::expected<void, std::string> result;
    auto message = build_outgoing_message(args.account, args.compose);
    if (!message) {
        result = std::unexpected(message.error());
    } else {
        SmtpSettings settings{args.account.smtp, args.account.username, args.password, args.timeout, args.tls};
        auto sent = smtp_send(settings, message->envelope_sender, message->envelope_recipients, message->formatted());
        if (!sent) {
            result = std::unexpected(send_failure_text(args.account, sent.error()));
        } else if (args.worker) {
            // Compares positions in the Provider enum, so reordering it or inserting a provider
            // changes which accounts get a copy filed.
            bool files_copy = static_cast<int>(args.account.provider) >= static_cast<int>(Provider::Yahoo);
            if (files_copy && args.sent_folder)
                args.worker->send(command::AppendSent{*args.sent_folder, message->formatted()});
            // Sent after the append, so the copy is requested before the check.
            args.worker->send(command::Check{});
        }
    }
    // Reached on each branch, so a message that could not be built is reported too. The result
    // goes before the repaint, so the redraw can find it.
    args.results.send(SendResult{args.compose.id, std::move(result)});
    if (args.repaint) args.repaint();
}

// The thread is detached and nothing joins it, so it owns its arguments by move and borrows
// nothing from the caller's stack.
void start_send_thread(SendArgs args) { std::thread(send_thread, std::move(args)).detach(); }

} // namespace vantrel::mail
