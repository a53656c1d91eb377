/*
 * Gives tests a worker they drive by hand: the constructor opens a store in the temporary folder
 * and keeps the receiving end of the event channel, run() carries out one command, and the readers
 * then look at events or stored rows. Reading events empties the channel, so a test drains it
 * before the step it wants to observe. The loop tests use FakeClock instead, whose wait decides
 * when time jumps and when the loop ends.
 */
#include "support/worker_harness.hpp"

#include <algorithm>

namespace vantrel::mail::testing {

Account test_account(const std::string& user, const Server& imap, Provider provider) {
    Account a;
    a.id = "acct-" + user;
    a.name = "Tester";
    a.email = user;
    a.username = user;
    a.provider = provider;
    a.imap = imap;
    a.smtp = Server{"127.0.0.1", 1, Security::Tls};
    return a;
}

WorkerHarness::WorkerHarness(const Account& account, std::string password, ImapConnector connector) {
    db_path = dir.path / "mail" / "mail.db";
    auto store = open_worker_store(db_path);
    if (!store) throw std::runtime_error(store.error());
    auto [tx, rx] = vantrel::channel<MailEvent>();
    events_rx = std::move(rx);
    worker = std::make_unique<SyncWorker>(SyncWorker{tx, account, std::move(password), nullptr, std::nullopt,
                                                     std::move(*store), [this] { ++repaints; }, false,
                                                     std::move(connector)});
}

std::vector<MailEvent> WorkerHarness::events() {
    std::vector<MailEvent> out;
    while (auto e = events_rx.try_recv()) out.push_back(std::move(*e));
    return out;
}

// Events of other kinds are lost to the caller, because events() has already taken them off the
// channel.
std::vector<std::string> WorkerHarness::statuses() {
    std::vector<std::string> out;
    for (const auto& e : events())
        if (e.kind == MailEventKind::Status) out.push_back(e.text);
    return out;
}

std::vector<MessageSummary> WorkerHarness::messages(const std::string& folder) {
    auto list = store().list_messages(MailView::folder_view(worker->account.id, folder), "", 100000);
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
    return list;
}

std::vector<MessageSummary> WorkerHarness::search(const std::string& query) {
    return store().list_messages(MailView::folder_view(worker->account.id, "INBOX"), query, 1000);
}

std::optional<SyncCommand> FakeClock::wait(Receiver<SyncCommand>& commands, std::optional<TimePoint> deadline,
                                           RecvStatus& status) {
    if (auto queued = commands.try_recv(&status)) return queued;
    if (status == RecvStatus::Closed) return std::nullopt;
    // Reporting a closed channel is how a loop test ends: with 7 waits allowed, the eighth idle
    // wait returns Closed and is not recorded.
    if (waits.size() >= max_waits_ || !deadline) {
        status = RecvStatus::Closed; // the test has seen enough: end the loop
        return std::nullopt;
    }
    // A deadline already behind now_ counts as a wait of 0 seconds, so the clock can't run
    // backwards.
    auto delay = std::max(*deadline - now_, TimePoint::duration::zero());
    waits.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(delay).count()));
    now_ += delay;
    wall_ += static_cast<std::time_t>(waits.back());
    status = RecvStatus::Timeout;
    return std::nullopt;
}

} // namespace vantrel::mail::testing
