/*
 * Tries an account's mail servers on a background thread and sends back one result, a success with
 * the working settings or an error text for the user. The settings as given are checked first; for
 * an account of no known provider whose servers were not edited by hand, candidates derived from
 * the address's domain follow until one passes.
 */
#include "sync/sign_in_check.hpp"

#include "account/providers.hpp"
#include "smtp/smtp_client.hpp"

#include <fmt/format.h>
#include <thread>

namespace vantrel::mail {

std::expected<void, std::string> verify_server_settings(const std::string& password, const Account& account,
                                                        const ServerTrust& trust) {
    auto client = connect_imap(account.imap, trust.imap);
    if (!client)
        return std::unexpected(fmt::format("Couldn't reach {}:{} ({}).", account.imap.host, account.imap.port, client.error()));
    if (auto login = (*client)->login(account.username, password); !login)
        return std::unexpected(sign_in_error_text(account, imap_error_text(login.error())));
    (void)(*client)->logout();
    // Drops the IMAP client before the SMTP test, so its connection is not held during a second
    // network wait.
    client->reset();

    SmtpSettings settings{account.smtp, account.username, password, trust.smtp_timeout, trust.smtp};
    auto answered = smtp_test_connection(settings);
    if (!answered) {
        if (answered.error().kind == SmtpError::Kind::Transport)
            return std::unexpected(fmt::format("{}: {}", account.smtp.host, answered.error().text));
        return std::unexpected(fmt::format("Sending mail through {}:{} failed ({}).", account.smtp.host,
                                           account.smtp.port, answered.error().text));
    }
    // The test can end without an error and still report false, which also counts as a failed
    // check.
    if (!*answered) return std::unexpected(fmt::format("{} didn't answer.", account.smtp.host));
    return {};
}

void sign_in_check_thread(SignInCheckArgs args) {
    // A caller may supply its own check; the default goes through a lambda because the real
    // function takes a third parameter, left at its default here.
    VerifyFn verify = args.verify ? args.verify : [](const std::string& password, const Account& account) {
        return verify_server_settings(password, account);
    };
    CheckResult result;
    auto first = verify(args.password, args.account);
    if (first) {
        // Success carries the account that passed, so after a candidate matched the receiver gets
        // that candidate's servers, not the ones it sent.
        result = CheckSuccess{args.account, args.password};
    } else if (args.account.provider == Provider::Other && !args.servers_edited) {
        bool found = false;
        for (const auto& [imap, smtp] : candidate_servers(domain_of(args.account.email))) {
            Account trial = args.account;
            trial.imap = imap;
            trial.smtp = smtp;
            if (verify(args.password, trial)) {
                result = CheckSuccess{trial, args.password};
                found = true;
                break;
            }
        }
        // The text shown is the error of the first attempt; errors from the candidates are
        // dropped.
        if (!found)
            result = std::unexpected(fmt::format(
                "{}\n\nIf your email is hosted by a company (Google Workspace, Microsoft 365, Zoho, GoDaddy, "
                "Hostinger…), choose it under \"Email provider\", or enter the server details from your provider "
                "under Advanced.",
                first.error()));
    } else {
        result = std::unexpected(first.error());
    }
    // The result is sent before the repaint is asked for, so the redraw can find it.
    args.results.send(std::move(result));
    if (args.repaint) args.repaint();
}

// Nobody joins the detached thread, so it owns its arguments, moved in here.
void start_sign_in_check(SignInCheckArgs args) { std::thread(sign_in_check_thread, std::move(args)).detach(); }

} // namespace vantrel::mail
