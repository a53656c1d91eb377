#pragma once
// One account's synchronisation worker: its IMAP session, the full folder check, the message
// commands and the loop that runs them with timers and back-off.
#include "imap/imap_connect.hpp"
#include "store/mail_store.hpp"
#include "store/write_batch.hpp"
#include "sync/worker_messages.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vantrel::mail {

struct FetchPipeline;

// Time and waiting for commands, replaceable so tests run timers without real waits.
class WorkerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~WorkerClock() = default;
    virtual TimePoint now() = 0;
    virtual std::time_t wall_now() = 0;
    // The next command, waiting until `deadline` (forever without one). A queued command is
    // always taken first; `status` tells a time-out from a closed queue.
    virtual std::optional<SyncCommand> wait(Receiver<SyncCommand>& commands, std::optional<TimePoint> deadline,
                                            RecvStatus& status) = 0;
};
std::shared_ptr<WorkerClock> system_worker_clock();

struct SyncWorker {
    Sender<MailEvent> events;
    Account account;
    std::string password;
    std::unique_ptr<ImapClient> session;
    std::optional<std::string> selected;
    MailStore store;
    Repaint repaint;
    bool can_move = false;
    ImapConnector connector;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    std::expected<ImapClient*, std::string> ensure_session();
    std::expected<MailboxStatus, std::string> select_folder(const std::string& name);
    std::expected<void, std::string> ensure_selected(const std::string& name);
    using BodyGroup = std::vector<std::pair<std::int64_t, std::uint32_t>>; // (message id, UID)
    std::expected<void, std::string> fetch_bodies(const std::string& folder, const BodyGroup& items);
    // One UID FETCH per group, sent together; the bodies are stored in `batch` as they arrive.
    // With a pipeline, parsing overlaps the network (see stream_fetch).
    std::expected<void, std::string> fetch_body_groups(const std::string& folder, const std::vector<BodyGroup>& groups,
                                                       WriteBatch& batch, FetchPipeline* pipeline);
    // Commits `batch` while the network is slow; a failed commit is kept in `failed`.
    void commit_when_idle(WriteBatch& batch, std::optional<std::string>& failed);
    // The same when the batch has held the write lock for long (then true): an answer that keeps
    // coming then lets the window's writes in between its parts.
    bool commit_when_held(WriteBatch& batch, std::optional<std::string>& failed);
    std::expected<void, std::string> move_uids(const std::string& folder, const std::vector<std::uint32_t>& uids,
                                               const std::string& destination);
    // Drops the session without LOGOUT, and the selected mailbox with it.
    void discard_session();
    void status(std::string text, bool is_error);
    void notify(MailEventKind kind, std::int64_t id = 0);
};

std::expected<void, std::string> run_sync_command(SyncWorker& worker, const SyncCommand& command);

struct FolderGroup {
    std::string folder;
    std::vector<std::uint32_t> uids;
};
std::vector<FolderGroup> group_by_folder(const std::vector<MessageRef>& items);

// The folder list of one check: selectable entries with roles, a synthetic inbox when none.
std::vector<Folder> folders_from_list(const std::vector<ListEntry>& entries);
bool inbox_first(const Folder& a, const Folder& b);

std::vector<std::uint32_t> vanished_uids(const std::vector<std::uint32_t>& stored, std::uint32_t low,
                                         const std::set<std::uint32_t>& returned);
// seen, flagged, answered
std::tuple<bool, bool, bool> message_flags(const std::vector<std::string>& flags);
// An IMAP INTERNALDATE ("17-Jul-1996 02:44:25 -0700") as Unix seconds; 0 when unreadable.
std::int64_t internaldate_seconds(std::string_view text);
// "Up to date · HH:MM" in local time.
std::string up_to_date_text(std::time_t when);

inline constexpr std::uint32_t first_fetch_window = 1500;
inline constexpr std::size_t body_fetch_group = 10;

struct WorkerArgs {
    Receiver<SyncCommand> commands;
    Sender<MailEvent> events;
    Account account;
    std::string password;
    std::filesystem::path db_path;
    Repaint repaint;
    ImapConnector connector;                 // default: TLS against the system's roots
    std::shared_ptr<WorkerClock> clock;      // default: the real clock
    std::shared_ptr<std::atomic<bool>> cancel; // set at exit: a running check ends early
    std::shared_ptr<std::atomic<bool>> done;   // set when the thread's work is over
    std::shared_ptr<std::atomic<bool>> forget; // the account was removed: its mail goes when the work ends
};

// The worker's own connection to the mail store.
std::expected<MailStore, std::string> open_worker_store(const std::filesystem::path& path);

void account_worker_loop(WorkerArgs args);

// Starts the worker thread "mail-{address}" with a Check queued before it runs.
WorkerHandle start_account_worker(const Account& account, std::string password, std::filesystem::path db_path,
                                  Sender<MailEvent> events, Repaint repaint, ImapConnector connector = {});

} // namespace vantrel::mail
