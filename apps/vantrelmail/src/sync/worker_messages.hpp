#pragma once
// Messages between the mail window and its background threads, and the handle on a worker.
#include "account/account.hpp"

#include <vantrel/channel.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::mail {

using vantrel::Receiver;
using vantrel::Sender;

enum class MessageFlag : std::uint8_t { Seen = 0, Flagged = 1 };

// (raw folder name, UID)
using MessageRef = std::pair<std::string, std::uint32_t>;

namespace command {
struct Check {};
struct FetchBody {
    std::int64_t id = 0;
};
struct SetFlags {
    std::vector<MessageRef> items;
    MessageFlag flag = MessageFlag::Seen;
    bool value = true;
};
struct Move {
    std::vector<MessageRef> items;
    std::string to;
};
struct Trash {
    std::vector<MessageRef> items;
};
struct AppendSent {
    std::string mailbox;
    std::string content;
};
struct Stop {};
} // namespace command

// The variant index is the command's tag.
using SyncCommand = std::variant<command::Check, command::FetchBody, command::SetFlags, command::Move,
                                 command::Trash, command::AppendSent, command::Stop>;

enum class MailEventKind : std::uint8_t { Status, ListChanged, BodyReady };

struct MailEvent {
    std::string account;
    MailEventKind kind = MailEventKind::Status;
    std::string text;    // Status
    bool is_error = false; // Status
    std::int64_t id = 0; // BodyReady
};

struct SendResult {
    std::uint64_t compose = 0;
    std::expected<void, std::string> result;
};

struct CheckSuccess {
    Account account;
    std::string password;
};
using CheckResult = std::expected<CheckSuccess, std::string>;

// Asks the GUI shell for a frame soon; safe from any thread and after the window is gone.
using Repaint = std::function<void()>;

// "mail-{address}" cut to the 15 bytes a thread name may hold, at a character boundary.
std::string worker_thread_name(std::string_view email);

// Names the calling thread (cut to 15 bytes).
void set_thread_name(std::string_view name);

// The UI's handle on one account worker. Dropping it sends Stop; the thread then finishes what
// it is doing and ends on its own.
class WorkerHandle {
public:
    WorkerHandle() = default;
    WorkerHandle(Sender<SyncCommand> commands, std::thread thread, std::shared_ptr<std::atomic<bool>> cancel,
                 std::shared_ptr<std::atomic<bool>> done, std::shared_ptr<std::atomic<bool>> forget = nullptr);
    WorkerHandle(WorkerHandle&&) noexcept;
    WorkerHandle& operator=(WorkerHandle&&) noexcept;
    ~WorkerHandle();

    const Sender<SyncCommand>& commands() const { return commands_; }
    bool send(SyncCommand command) const { return commands_.send(std::move(command)); }
    // Sends Stop, asks a running check to end early, and waits for the thread up to `limit`;
    // returns whether it ended (a thread still running after the limit is left to finish).
    bool stop_and_join(std::chrono::milliseconds limit);
    // For a removed account: a running check ends early, nothing queued runs any more, and the
    // worker deletes what it stored for the account after its last write. Then as released.
    void forget();

private:
    friend void stop_all_workers(std::vector<WorkerHandle*> workers, std::chrono::milliseconds limit);
    void release();
    Sender<SyncCommand> commands_;
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<std::atomic<bool>> done_;
    std::shared_ptr<std::atomic<bool>> forget_;
};

// At exit: every worker is told to stop first, then each is waited for within one shared limit.
void stop_all_workers(std::vector<WorkerHandle*> workers, std::chrono::milliseconds limit);

} // namespace vantrel::mail
