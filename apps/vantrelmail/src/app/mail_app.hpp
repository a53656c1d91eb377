#pragma once
// The mail window's state and its per-frame logic, kept free of any window so it can be driven
// from tests with a real store and fake workers.
#include "account/account.hpp"
#include "app/attach_dialog.hpp"
#include "app/desktop.hpp"
#include "passwords/password_store.hpp"
#include "smtp/send_thread.hpp"
#include "sync/sign_in_check.hpp"
#include "store/mail_store.hpp"
#include "sync/worker_messages.hpp"
#include "ui_records/mail_windows.hpp"

#include "vantrel/shortcuts.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::mail {

using MonoClock = std::chrono::steady_clock;

struct StatusLine {
    std::string text;
    bool is_error = false;
    MonoClock::time_point at;
};

// One folder of an account as the folder pane lists it, with its unread count.
struct FolderEntry {
    std::string name;
    std::string role;
    std::int64_t unread = 0;
    bool operator==(const FolderEntry&) const = default;
};

// What the action bar asks for; run by MailApp::act on the message shown in the reading pane.
enum class MessageAction { Reply, ReplyAll, Forward, Archive, Delete, ToggleSeen, ToggleFlagged, Spam };

struct AccountStatus {
    std::string text;
    bool is_error = false;
};

inline constexpr std::int64_t list_limit = 2000;
inline constexpr auto status_shown_for = std::chrono::seconds(6);
inline constexpr auto idle_frame_after = std::chrono::seconds(5);
inline constexpr std::string_view password_missing_text =
    "Password missing: choose Account settings to enter it again.";

// Starts the worker of one account; replaceable so tests run without network threads.
using WorkerStarter = std::function<WorkerHandle(const Account& account, std::string password,
                                                 const std::filesystem::path& db_path, Sender<MailEvent> events,
                                                 Repaint waker)>;
WorkerStarter real_worker_starter();

struct OpenedStore {
    MailStore store;
    std::filesystem::path path;
};

// The primary database, else the fallback; the error is the fallback's.
std::expected<OpenedStore, std::string> open_mail_database(const std::filesystem::path& primary,
                                                           const std::filesystem::path& fallback);

// The folder the mail data lives in: the roaming folder (or the temporary one) + product id + "mail".
std::filesystem::path mail_data_dir();
std::filesystem::path fallback_database_path();

// The first argument naming a file with the extension "eml" in any letter case.
std::optional<std::filesystem::path> pick_eml_argument(std::span<const std::string> args);

enum class ShortcutAction { NewCompose, ReplyAll, Reply };
using Shortcut = gui::Shortcut<ShortcutAction>;

// Ctrl+key shortcuts, tested in this order; a press with Shift is taken by the first that names it.
std::span<const Shortcut> mail_shortcuts();

// +1, -1 or 0 for the list keys pressed this frame (ArrowDown, J, ArrowUp, K; first hit wins).
struct ListKeys {
    bool down = false, j = false, up = false, k = false;
};
int navigation_step(const ListKeys& keys);

// The row a navigation step lands on; none when there are no rows.
std::optional<std::size_t> navigation_target(std::span<const MessageSummary> rows, std::optional<std::int64_t> selected,
                                             int step);

struct MailApp {
    MailStore store;
    PasswordStore secrets;
    std::filesystem::path db_path;
    std::vector<Account> accounts;
    std::map<std::string, WorkerHandle> workers;
    Sender<MailEvent> event_tx;
    Receiver<MailEvent> event_rx;
    std::map<std::string, AccountStatus> statuses;
    MailView view = MailView::all_inboxes();
    std::vector<MessageSummary> rows;
    std::string search_text;
    std::optional<ReadingPane> reading;
    std::vector<ComposeWindow> composes;
    Sender<SendResult> send_tx;
    Receiver<SendResult> send_rx;
    std::optional<SetupWindow> setup;
    std::set<std::string> collapsed;
    std::optional<StatusLine> status;
    Repaint waker;
    std::optional<EmlViewer> eml;
    std::optional<std::string> remove_pending;
    std::optional<std::int64_t> selected;
    std::uint64_t next_compose_id = 1;
    bool list_dirty = true;
    // What the folder pane and the list title show, read together with `rows` so that drawing
    // runs no SQL.
    std::int64_t all_inboxes_unread = 0;
    std::map<std::string, std::vector<FolderEntry>> folders;
    WorkerStarter starter;
    // The background threads of a send and of a sign-in check; replaceable in tests.
    std::function<void(SendArgs)> send_starter = start_send_thread;
    std::function<void(SignInCheckArgs)> check_starter = start_sign_in_check;
    // The desktop's opener and dialogs; replaceable in tests.
    FileOpener opener = shell_open;
    SaveDialog save_dialog = choose_save_path;
    // The compose window's "Attach files…" dialog.
    std::function<std::expected<std::vector<std::filesystem::path>, std::string>()> choose_attachments =
        choose_attachment_files;

    // Loads the accounts, resets browser sign-ins and starts one worker per account.
    static MailApp create(OpenedStore opened, PasswordStore secrets, Repaint waker, WorkerStarter starter);

    void start_account_worker(const Account& account);
    // Applies one send result to its compose window; returns the error text of a failed send.
    std::optional<std::string> apply_send_result(SendResult result);

    // Stages of the logic step that need no window.
    void drain_worker_events();
    void drain_send_results();
    // At exit: waits until the deadline for the messages still being sent, so that closing the
    // window does not cut a submission off. Returns a text for each send that failed meanwhile or
    // had not finished by the deadline.
    std::vector<std::string> finish_sends(MonoClock::time_point deadline);
    void poll_sign_in_check(MonoClock::time_point now);
    void reload_list_if_dirty();
    // The folder lists and unread counts of every account; a read error goes to the status line.
    void reload_folders();
    // The account's folders in display order; empty when none are known.
    const std::vector<FolderEntry>& folders_of(std::string_view account) const;
    void navigate(int step);

    void load_reading_pane(std::int64_t id);
    void select_message(std::int64_t id);
    // Both take the summary by value: callers pass the reading pane's, which they replace.
    void set_flag(MessageSummary summary, MessageFlag flag, bool value);
    void move_message(MessageSummary summary, const std::string& destination);
    void move_to_role(std::string_view role, MonoClock::time_point now);
    void delete_selected();
    // Selects the row after the message (else the one before) while `rows` still holds it.
    void select_neighbour(std::int64_t id);
    void new_compose();
    // A compose window answering the shown message: to its sender, or to everybody with `all`.
    void reply(bool all);
    // A compose window passing the shown message on, its attachments saved and attached.
    void forward();
    // One action bar button on the message shown in the reading pane.
    void act(MessageAction action);
    // The reading pane's message is on screen: loaded, and not covered by the message-file
    // viewer. The keys and buttons that act on "the shown message" act only then, so nothing
    // happens to a message the user cannot see.
    bool message_shown() const;

    // Attachment `index` of the shown message, opened with the desktop (open) or saved where the
    // user chooses (save). Failures show in the status line.
    void open_attachment(std::uint64_t index, bool open);
    // Shows a message file instead of the reading pane.
    void open_eml(const std::filesystem::path& path);
    // Saves attachment `index` of the message file in the viewer where the user chooses.
    void save_eml_attachment(std::uint64_t index);
    // Files dropped onto the window: message files open in the viewer, others are attached to
    // the compose window opened last (a new one when none is open).
    void take_dropped_files(const std::vector<std::filesystem::path>& files);
    // Hands a file or web address to the desktop; the status line says when nothing could start.
    void open_with_desktop(const std::string& target, std::string_view shown_name);
    // The message's HTML in the browser, through a page in the private temporary folder.
    void open_html(const std::string& html);
    void refresh_all();
    void set_view(MailView v);
    // The two requests the windows raise; both start a thread and return at once.
    void request_send(std::uint64_t compose_id);
    void request_sign_in();

    // Forgets everything kept about the account on this computer; the server is not touched.
    void remove_account(const std::string& id);

    void set_status(std::string text, bool is_error, MonoClock::time_point now);
    // A red status line now: the failures of local changes are shown, never dropped.
    void show_error(std::string text);

    const Account* account_by_id(std::string_view id) const;
    void send_to_worker(const std::string& account, SyncCommand command) const;
};

} // namespace vantrel::mail
