#pragma once
// A SyncWorker on a temporary mail store, with its events collected, and a clock that never waits.
#include "support/test_peers.hpp"
#include "sync/sync_worker.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vantrel::mail::testing {

Account test_account(const std::string& user, const Server& imap, Provider provider = Provider::Other);

struct WorkerHarness {
    TempFolder dir;
    std::filesystem::path db_path;
    Receiver<MailEvent> events_rx;
    std::unique_ptr<SyncWorker> worker;
    int repaints = 0;

    WorkerHarness(const Account& account, std::string password, ImapConnector connector);
    std::expected<void, std::string> run(const SyncCommand& command) { return run_sync_command(*worker, command); }
    std::vector<MailEvent> events();
    std::vector<std::string> statuses();
    MailStore& store() { return worker->store; }
    // The stored messages of a folder, by UID.
    std::vector<MessageSummary> messages(const std::string& folder);
    std::vector<MessageSummary> search(const std::string& query);
};

// Never sleeps: a wait with nothing queued jumps to its deadline, and records how long it was.
class FakeClock final : public WorkerClock {
public:
    explicit FakeClock(std::size_t max_waits) : max_waits_(max_waits) {}
    TimePoint now() override { return now_; }
    std::time_t wall_now() override { return wall_; }
    std::optional<SyncCommand> wait(Receiver<SyncCommand>& commands, std::optional<TimePoint> deadline,
                                    RecvStatus& status) override;
    std::vector<long> waits; // seconds waited, in order
    std::time_t wall_ = 0;

private:
    TimePoint now_{};
    std::size_t max_waits_;
};

} // namespace vantrel::mail::testing
