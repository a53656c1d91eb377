/*
 * Keeps a mail client's state in step with a local store, at most one background worker per
 * account, and the threads that send mail or check a sign-in. Those threads answer through
 * channels: the drain and poll functions take what has arrived without waiting, and finish_sends
 * waits up to a deadline. Flag changes, moves and deletes are made in the store at once and sent
 * to the account's worker as a command, so the window need not wait for the server. Changes to the
 * list set list_dirty, and reload_list_if_dirty later reads rows, folders and unread counts
 * together; until then rows keeps its old content.
 */
#include "app/mail_app.hpp"

#include "account/providers.hpp"
#include "app/attachment_files.hpp"
#include "app/mail_texts.hpp"
#include "reply/reply_forward.hpp"
#include "app/setup_form.hpp"
#include "compose/outgoing_message.hpp"
#include "sync/sync_worker.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/folders.hpp"

#include <algorithm>
#include <iterator>
#include <array>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace vantrel::mail {

// The password is taken by value and moved on, so this wrapper keeps no copy of it.
WorkerStarter real_worker_starter() {
    return [](const Account& account, std::string password, const std::filesystem::path& db_path,
              Sender<MailEvent> events, Repaint waker) {
        return mail::start_account_worker(account, std::move(password), db_path, std::move(events),
                                          std::move(waker));
    };
}

// The path travels with the store it opened, because MailApp::create hands that path to the
// workers: after a fall back they must use the fallback file too, not the primary one.
std::expected<OpenedStore, std::string> open_mail_database(const std::filesystem::path& primary,
                                                           const std::filesystem::path& fallback) {
    auto first = MailStore::open(primary);
    if (first) return OpenedStore{std::move(*first), primary};
    // An empty fallback path means there is none, so here the primary's error is the one reported.
    if (fallback.empty()) return std::unexpected(first.error());
    auto store = MailStore::open(fallback);
    if (!store) return std::unexpected(store.error());
    return OpenedStore{std::move(*store), fallback};
}

namespace {

// The folder the system names for temporary files ($TMPDIR, else /tmp), taken as given: an
// unusable one makes the open fail rather than quietly moving the mail somewhere else.
std::filesystem::path system_temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; taken as a path it would make the mail folder relative to
    // the working directory.
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

} // namespace

std::filesystem::path mail_data_dir() {
    auto base = roaming_app_data_dir().value_or(system_temp_dir());
    return base / brand().product.id / "mail";
}

// The fallback lives in this user's private temporary folder: under a fixed name in a shared
// folder another user could plant the file first and read the mail stored in it.
// Empty when there is no private temporary folder.
std::filesystem::path fallback_database_path() {
    auto dir = user_temp_dir();
    // The empty path is what open_mail_database understands as "no fallback".
    return dir ? *dir / "vantrelmail-fallback.db" : std::filesystem::path();
}

// Judges the text of the arguments alone and does not look at the disk. For "/tmp/Note.EML" the
// name is "Note.EML", the last dot is at 4, and "EML" matches once lowered to "eml".
std::optional<std::filesystem::path> pick_eml_argument(std::span<const std::string> args) {
    for (const auto& arg : args) {
        std::string_view text = arg;
        // Only the part after the last slash counts, so a dot in a folder name is not taken for an
        // extension: "/old.eml/readme" leaves "readme", which has no dot.
        auto slash = text.find_last_of('/');
        auto name = slash == std::string_view::npos ? text : text.substr(slash + 1);
        if (name == "..") continue;
        auto dot = name.rfind('.');
        // A dot at position 0 marks a hidden file, not an extension: a file named just ".eml" is
        // passed over.
        if (dot == std::string_view::npos || dot == 0) continue;
        auto ext = name.substr(dot + 1);
        if (ext.size() != 3) continue;
        bool match = true;
        for (std::size_t i = 0; i < 3; ++i) {
            char c = ext[i];
            // Lowers ASCII letters by hand, so the result does not depend on the locale.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != "eml"[i]) match = false;
        }
        if (match) return std::filesystem::path(arg);
    }
    return std::nullopt;
}

std::span<const Shortcut> mail_shortcuts() {
    using gui::Key;
    // ReplyAll must stay ahead of Reply: both use R and the table is tested in order, so
    // Ctrl+Shift+R has to meet the entry that names Shift first. The table is static because the
    // returned span only points at it.
    static constexpr std::array<Shortcut, 3> table{{
        {Key::N, gui::Modifiers::control(), ShortcutAction::NewCompose},
        {Key::R, gui::Modifiers::ctrl_shift(), ShortcutAction::ReplyAll},
        {Key::R, gui::Modifiers::control(), ShortcutAction::Reply, {.shift = true}},
    }};
    return table;
}

// Down is tested before up, so pressing both in one frame moves down.
int navigation_step(const ListKeys& keys) {
    if (keys.down || keys.j) return 1;
    if (keys.up || keys.k) return -1;
    return 0;
}

// Without a selection, or with one that is not among the rows (it left the view or search), either
// direction lands on row 0.
std::optional<std::size_t> navigation_target(std::span<const MessageSummary> rows, std::optional<std::int64_t> selected,
                                             int step) {
    if (rows.empty() || step == 0) return std::nullopt;
    if (selected) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id != *selected) continue;
            // Signed arithmetic, since a step of -1 from row 0 would wrap around in std::size_t.
            // The result stays within the list: with 5 rows, row 4 and step 1 give 5, clamped to
            // 4, and row 0 with step -1 stays 0.
            auto target = static_cast<std::int64_t>(i) + step;
            return static_cast<std::size_t>(std::clamp<std::int64_t>(target, 0, std::int64_t(rows.size()) - 1));
        }
    }
    return 0;
}

MailApp MailApp::create(OpenedStore opened, PasswordStore secrets, Repaint waker, WorkerStarter starter) {
    auto [event_tx, event_rx] = channel<MailEvent>();
    auto [send_tx, send_rx] = channel<SendResult>();
    // Designated initializers must follow the order in which the header declares the members.
    // Members not named here, such as send_starter and check_starter, get their default from the
    // header.
    MailApp app{
        .store = std::move(opened.store),
        .secrets = std::move(secrets),
        .db_path = std::move(opened.path),
        .accounts = {},
        .workers = {},
        .event_tx = std::move(event_tx),
        .event_rx = std::move(event_rx),
        .statuses = {},
        .view = MailView::all_inboxes(),
        .rows = {},
        .search_text = {},
        .reading = {},
        .composes = {},
        .send_tx = std::move(send_tx),
        .send_rx = std::move(send_rx),
        .setup = {},
        .collapsed = {},
        .status = {},
        .waker = std::move(waker),
        .eml = {},
        .remove_pending = {},
        .selected = {},
        .next_compose_id = 1,
        .list_dirty = true,
        .starter = std::move(starter),
    };
    app.accounts = app.store.load_accounts();
    // Browser sign-in is not offered any more: such accounts go back to a password.
    for (auto& account : app.accounts) {
        // This loop has to finish before the workers are started below, so that each is started
        // with the changed account and not with the browser sign-in.
        if (account.auth != AuthMethod::Browser) continue;
        app.secrets.remove(account.id);
        account.auth = AuthMethod::Password;
        if (auto saved = app.store.save_account(account); !saved)
            app.show_error(fmt::format("Couldn't save {}: {}", account.email, saved.error()));
    }
    for (const auto& account : app.accounts) app.start_account_worker(account);
    // With no account there is nothing to list, so the window starts with the account form open.
    if (app.accounts.empty()) app.setup = SetupWindow{};
    return app;
}

// Also replaces a running worker when the account is signed in to again. Without a stored password
// no worker is started and the account's status tells the user what to do.
void MailApp::start_account_worker(const Account& account) {
    auto password = secrets.get(account.id);
    if (!password) {
        statuses[account.id] = AccountStatus{std::string(password_missing_text), true};
        return;
    }
    // Calling an empty std::function would throw, so an app made without a starter simply runs no
    // workers.
    if (!starter) return;
    // A thread that cannot be started leaves the account without a worker instead of ending the
    // program; its local mail stays usable.
    try {
        // Each worker reports into the same channel, which is why a MailEvent names its account.
        auto handle = starter(account, std::move(*password), db_path, event_tx, waker);
        // Assigning releases any earlier handle, which tells the old worker to stop.
        workers[account.id] = std::move(handle);
    } catch (const std::system_error&) {
    }
}

// Empties the channel in one go. List changes only set the flag, so a burst of events costs one
// reload instead of one for each event.
void MailApp::drain_worker_events() {
    while (auto event = event_rx.try_recv()) {
        switch (event->kind) {
        case MailEventKind::Status:
            statuses[event->account] = AccountStatus{std::move(event->text), event->is_error};
            break;
        case MailEventKind::ListChanged:
            list_dirty = true;
            break;
        case MailEventKind::BodyReady:
            // The user may have moved on while the body was being fetched; only the message still
            // selected is loaded again, else a late answer would replace what is being read.
            if (selected == event->id) load_reading_pane(event->id);
            list_dirty = true;
            break;
        }
    }
}

// Windows are found by id, not by position or pointer, because composes may have grown or shrunk
// since the send began. A failure whose window no longer exists gives no text.
std::optional<std::string> MailApp::apply_send_result(SendResult result) {
    if (result.result) {
        std::erase_if(composes, [&](const ComposeWindow& w) { return w.id == result.compose; });
        set_status("Sent", false, MonoClock::now());
        return std::nullopt;
    }
    auto it = std::find_if(composes.begin(), composes.end(),
                           [&](const ComposeWindow& w) { return w.id == result.compose; });
    if (it == composes.end()) return std::nullopt;
    it->sending = false;
    it->error = result.result.error();
    // A window closed while its message was on the way comes back: dropped now, the message
    // would be lost without the user ever hearing that it did not go out.
    it->open = true;
    return fmt::format("\"{}\" was not sent: {}", it->subject, *it->error);
}

void MailApp::drain_send_results() {
    while (auto result = send_rx.try_recv()) apply_send_result(std::move(*result));
}

// The lambda is asked again after each result, since apply_send_result either removes the window
// or clears its sending mark. With two sends running, one failing and one unfinished at the
// deadline, the list gets two texts.
std::vector<std::string> MailApp::finish_sends(MonoClock::time_point deadline) {
    std::vector<std::string> problems;
    auto sending = [&] { return std::any_of(composes.begin(), composes.end(), [](const ComposeWindow& w) { return w.sending; }); };
    while (sending()) {
        auto result = send_rx.recv_until(deadline);
        // Nothing arrived in time; the windows still marked as sending are reported below.
        if (!result) break;
        if (auto problem = apply_send_result(std::move(*result))) problems.push_back(std::move(*problem));
    }
    // Sends that failed during the wait had their mark cleared, so none is listed twice.
    for (const auto& w : composes)
        if (w.sending) problems.push_back(fmt::format("\"{}\" was still being sent when the program closed", w.subject));
    return problems;
}

// Finishes what request_sign_in began. The outer optional says whether an answer has come, the
// inner result whether the sign-in worked. On failure the form stays open with the error, so the
// user can correct it and try again.
void MailApp::poll_sign_in_check(MonoClock::time_point now) {
    if (!setup || !setup->check_rx) return;
    auto result = setup->check_rx->try_recv();
    if (!result) return;
    // One check gives one answer: the receiver is dropped so that later frames return at the top.
    setup->check_rx.reset();
    setup->checking = false;
    if (!*result) {
        setup->error = result->error();
        return;
    }
    auto& success = **result;
    // The password is kept first: if that fails, neither the store nor the account list has been
    // touched.
    if (auto stored = secrets.set(success.account.id, success.password); !stored) {
        setup->error = fmt::format("Couldn't keep the password safely: {}", stored.error());
        return;
    }
    auto saved = store.save_account(success.account);
    // The old worker is let go before the new one is started; if the new one cannot start, none
    // goes on with the earlier settings.
    workers.erase(success.account.id);
    // Signing in again to a known account replaces its entry instead of adding a second one with
    // the same id.
    auto it = std::find_if(accounts.begin(), accounts.end(),
                           [&](const Account& a) { return a.id == success.account.id; });
    if (it != accounts.end()) {
        *it = success.account;
    } else {
        accounts.push_back(success.account);
    }
    Account account = success.account;
    start_account_worker(account);
    setup.reset();
    list_dirty = true; // its folders and mail show as the worker stores them
    // The account works for now, but one that was not saved is gone at the next start: say so
    // instead of the success text.
    if (!saved) {
        set_status(fmt::format("Couldn't save {}: {}", account.email, saved.error()), true, now);
        return;
    }
    set_status(fmt::format("{} added. Your mail is on its way.", account.email), false, now);
}

// Cheap to call often: without a change it returns before any query.
void MailApp::reload_list_if_dirty() {
    if (!list_dirty) return;
    list_dirty = false;
    rows = store.list_messages(view, search_text, list_limit);
    reload_folders();
    if (!selected || !reading || reading->summary.id != *selected) return;
    // The message can be missing from rows without being gone: the view or search may leave it
    // out, or it may lie beyond list_limit.
    bool listed = std::any_of(rows.begin(), rows.end(), [&](const MessageSummary& r) { return r.id == *selected; });
    if (listed) return;
    // Only a message that is gone clears the pane; one that left the view or search stays shown.
    if (!store.message(*selected)) {
        selected.reset();
        reading.reset();
    }
}

// Builds a new map and swaps it in at the end. An account whose folders could not be read is
// missing from it, so folders_of gives an empty list for it until a later reload succeeds.
void MailApp::reload_folders() {
    all_inboxes_unread = store.unread_count(MailView::all_inboxes());
    std::map<std::string, std::vector<FolderEntry>> fresh;
    for (const auto& account : accounts) {
        auto listed = store.folders(account.id);
        if (!listed) {
            show_error(fmt::format("Couldn't read the folders of {}: {}", account.email, listed.error()));
            continue;
        }
        auto& entries = fresh[account.id];
        for (auto& [name, role] : *listed) {
            // The count needs the name, so it must be taken before the name is moved into the
            // entry below.
            const auto unread = store.unread_count(MailView::folder_view(account.id, name));
            entries.push_back(FolderEntry{std::move(name), std::move(role), unread});
        }
    }
    folders = std::move(fresh);
}

const std::vector<FolderEntry>& MailApp::folders_of(std::string_view account) const {
    // Static, so that a reference to it can be returned. A reference to a real list holds only
    // until reload_folders replaces the map.
    static const std::vector<FolderEntry> none;
    auto it = folders.find(std::string(account));
    return it == folders.end() ? none : it->second;
}

void MailApp::navigate(int step) {
    // Under the message-file viewer the list keys would open messages out of sight and mark them
    // read; they wait until the viewer is closed, like the keys that act on the shown message.
    if (eml) return;
    if (auto target = navigation_target(rows, selected, step)) select_message(rows[*target].id);
}

// A body that is not stored yet leaves the text empty; drain_worker_events calls this again when
// the worker reports it ready.
void MailApp::load_reading_pane(std::int64_t id) {
    auto summary = store.message(id);
    if (!summary) return;
    ReadingPane pane{.summary = std::move(*summary), .attachments = {}, .body = {}, .html = {}};
    if (auto body = store.body(id)) {
        pane.body = std::move(body->first);
        pane.html = std::move(body->second);
    }
    // The raw message is read and parsed only when the summary speaks of attachments, which spares
    // that work for the others.
    if (pane.summary.attachments) {
        if (auto raw = store.raw_message(id)) pane.attachments = parse_message(*raw).attachments;
    }
    reading = std::move(pane);
}

void MailApp::select_message(std::int64_t id) {
    selected = id;
    load_reading_pane(id);
    if (!reading) return;
    // A copy, because set_flag below replaces the summary inside the reading pane.
    MessageSummary summary = reading->summary;
    // Does not wait: the pane shows without its body until BodyReady arrives.
    if (!summary.has_body) send_to_worker(summary.account, command::FetchBody{summary.id});
    if (!summary.seen) set_flag(summary, MessageFlag::Seen, true);
}

void MailApp::set_flag(MessageSummary summary, MessageFlag flag, bool value) {
    // The store takes all the flags together, so the ones not being changed are filled in from the
    // summary. Flagging an unread message writes seen false and flagged true.
    const bool seen = flag == MessageFlag::Seen ? value : summary.seen;
    const bool flagged = flag == MessageFlag::Flagged ? value : summary.flagged;
    if (auto changed = store.set_flags(summary.id, seen, flagged, summary.answered); !changed)
        show_error(fmt::format("Couldn't change the message: {}", changed.error()));
    send_to_worker(summary.account, command::SetFlags{{{summary.folder, summary.uid}}, flag, value});
    list_dirty = true;
    // The pane's summary is read again because act works out a toggle from it; with the old value
    // a second click would set the same flag again instead of clearing it.
    if (reading && reading->summary.id == summary.id) {
        if (auto fresh = store.message(summary.id)) reading->summary = std::move(*fresh);
    }
}

void MailApp::move_message(MessageSummary summary, const std::string& destination) {
    // Without this, a message moved to its own folder would be deleted locally for nothing.
    if (destination == summary.folder) return;
    send_to_worker(summary.account, command::Move{{{summary.folder, summary.uid}}, destination});
    // Comes before the list is reloaded, as the neighbour is found by the message's place in rows.
    select_neighbour(summary.id);
    // The worker's next check brings the message back under its new folder.
    if (auto removed = store.delete_message(summary.id); !removed)
        show_error(fmt::format("Couldn't move the message: {}", removed.error()));
    list_dirty = true;
}

void MailApp::move_to_role(std::string_view role, MonoClock::time_point now) {
    if (!reading) return;
    MessageSummary summary = reading->summary;
    // Roles such as "archive" are looked up per account, since folder names differ between them.
    // An account without such a folder gets a red status line and the message stays.
    auto folder = store.folder_for_role(summary.account, role);
    if (!folder) {
        set_status(fmt::format("This account has no {} folder.", role), true, now);
        return;
    }
    move_message(summary, *folder);
}

void MailApp::delete_selected() {
    if (!message_shown()) return;
    MessageSummary summary = reading->summary;
    // Unlike Move, this command names no destination; the message is identified by its folder and
    // uid, both taken from the copy made before the pane is cleared.
    send_to_worker(summary.account, command::Trash{{{summary.folder, summary.uid}}});
    select_neighbour(summary.id);
    if (auto removed = store.delete_message(summary.id); !removed)
        show_error(fmt::format("Couldn't delete the message: {}", removed.error()));
    list_dirty = true;
}

// With rows 7, 8, 9, removing 8 selects 9 and removing 9 selects 8; a message that stood alone
// leaves nothing selected. The neighbour is opened like a clicked one, so it is also marked read.
void MailApp::select_neighbour(std::int64_t id) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const MessageSummary& r) { return r.id == id; });
    // Cleared first, so that the pane ends up empty when there is no neighbour. The iterator stays
    // valid, as select_message does not change rows.
    selected.reset();
    reading.reset();
    if (it == rows.end()) return;
    if (std::next(it) != rows.end()) {
        select_message(std::next(it)->id);
    } else if (it != rows.begin()) {
        select_message(std::prev(it)->id);
    }
}

void MailApp::send_to_worker(const std::string& account, SyncCommand command) const {
    // A missing or ended worker drops the command; the local change stands.
    if (auto it = workers.find(account); it != workers.end()) it->second.send(std::move(command));
}

void MailApp::new_compose() {
    // The sender is the account whose folder is being viewed, else the first account; with no
    // account the setup form opens instead.
    const Account* from = nullptr;
    if (view.kind == MailView::Kind::Folder) from = account_by_id(view.account);
    if (!from && !accounts.empty()) from = &accounts.front();
    if (!from) {
        // A form already open (Ctrl+N while it is being filled in) keeps what was typed and its
        // running check.
        if (!setup) setup = SetupWindow{};
        return;
    }
    ComposeWindow window = new_compose_window(next_compose_id);
    window.from = from->id;
    // The two line breaks leave room to type above the signature.
    if (!from->signature.empty()) window.body = fmt::format("\n\n{}", from->signature);
    composes.push_back(std::move(window));
}

void MailApp::reply(bool all) {
    if (!message_shown()) return;
    const MessageSummary& summary = reading->summary;
    const Account* account = account_by_id(summary.account);
    // Stays empty when the raw message is not stored; the reply is then made from the summary and
    // the body shown.
    ParsedMessage parsed;
    if (auto raw = store.raw_message(summary.id)) parsed = parse_message(*raw);
    ComposeWindow window = reply_compose(
        {summary, parsed, reading->body, account ? account->email : std::string(), long_date(summary.date)}, all);
    // The id ties a later SendResult to this window, so each window needs its own.
    window.id = next_compose_id++;
    composes.push_back(std::move(window));
}

// When the raw message is not stored, the window still opens, with the text but no files.
void MailApp::forward() {
    if (!message_shown()) return;
    const MessageSummary& summary = reading->summary;
    std::vector<std::filesystem::path> files;
    if (auto raw = store.raw_message(summary.id)) {
        // An attachment that cannot be decoded or written is left out; the rest still go.
        if (auto folder = user_temp_subdir(fmt::format("vantrelmail-fwd-{}", summary.id))) {
            DistinctFileNames names;
            for (const auto& attachment : reading->attachments) {
                auto bytes = attachment_bytes(*raw, attachment.index);
                if (!bytes) continue;
                if (auto written = write_private_file(*folder, names.take(safe_file_name(attachment.name)), *bytes))
                    files.push_back(std::move(*written));
            }
        }
    }
    ComposeWindow window = forward_compose(summary, reading->body, long_date(summary.date), std::move(files));
    window.id = next_compose_id++;
    composes.push_back(std::move(window));
}

bool MailApp::message_shown() const { return reading.has_value() && !eml.has_value(); }

void MailApp::act(MessageAction action) {
    // Checked once for all actions, since move_to_role itself only asks whether a message is
    // loaded, not whether the viewer covers it.
    if (!message_shown()) return;
    const MessageSummary summary = reading->summary;
    switch (action) {
    case MessageAction::Reply: reply(false); break;
    case MessageAction::ReplyAll: reply(true); break;
    case MessageAction::Forward: forward(); break;
    case MessageAction::Archive: move_to_role("archive", MonoClock::now()); break;
    case MessageAction::Delete: delete_selected(); break;
    case MessageAction::ToggleSeen: set_flag(summary, MessageFlag::Seen, !summary.seen); break;
    case MessageAction::ToggleFlagged: set_flag(summary, MessageFlag::Flagged, !summary.flagged); break;
    case MessageAction::Spam: move_to_role("junk", MonoClock::now()); break;
    }
}

void MailApp::refresh_all() {
    // Accounts without a worker, for example those missing a password, are not checked.
    for (const auto& [id, handle] : workers) handle.send(command::Check{});
}

void MailApp::set_view(MailView v) {
    // Only the view changes here; rows still belongs to the old one until reload_list_if_dirty
    // runs.
    view = std::move(v);
    list_dirty = true;
}

// The checks run from cheap to final: window, account, message, password. Each failure puts its
// text in the window and returns before the window is marked as sending.
void MailApp::request_send(std::uint64_t compose_id) {
    auto window = std::find_if(composes.begin(), composes.end(),
                               [&](const ComposeWindow& w) { return w.id == compose_id; });
    if (window == composes.end()) return;
    const Account* account = account_by_id(window->from);
    if (!account) {
        window->error = "Choose the account to send from.";
        return;
    }
    // Built once here so that a mistake shows in the window instead of failing on the thread.
    if (auto built = build_outgoing_message(*account, *window); !built) {
        window->error = built.error();
        return;
    }
    auto password = secrets.get(account->id);
    if (!password) {
        window->error = "The password for this account is missing: open Account settings.";
        return;
    }
    // Set before the thread starts: finish_sends waits for windows with this mark, and
    // apply_send_result ends it.
    window->sending = true;
    window->error.reset();
    SendArgs args{.compose = *window,
                  .account = *account,
                  .password = std::move(*password),
                  .results = send_tx,
                  .worker = std::nullopt,
                  .sent_folder = store.folder_for_role(account->id, "sent"),
                  .repaint = waker,
                  .tls = {},
                  .timeout = std::chrono::seconds(60)};
    // Without a worker this stays empty, and the message can still be sent.
    if (auto it = workers.find(account->id); it != workers.end()) args.worker = it->second.commands();
    if (!send_starter) return;
    try {
        send_starter(std::move(args));
    } catch (const std::system_error& e) {
        // No thread means no result will ever come: the window must not wait for one.
        window->sending = false;
        window->error = fmt::format("Couldn't start sending: {}", e.what());
    }
}

// Reads the form, lets plan_sign_in accept or refuse it, then starts the check; poll_sign_in_check
// picks up the answer.
void MailApp::request_sign_in() {
    if (!setup) return;
    SetupWindow& form = *setup;
    auto plan = plan_sign_in(form, accounts);
    if (!plan) {
        form.error = std::move(plan.error());
        return;
    }
    // A new channel for each attempt: the form's old receiver is replaced, so a late answer to an
    // earlier check cannot be taken for this one.
    auto [tx, rx] = channel<CheckResult>();
    form.check_rx = std::move(rx);
    form.checking = true;
    form.error.reset();
    if (!check_starter) return;
    try {
        check_starter(SignInCheckArgs{.account = std::move(plan->account),
                                      .password = form.password,
                                      .servers_edited = plan->servers_edited,
                                      .results = std::move(tx),
                                      .repaint = waker,
                                      .verify = {}});
    } catch (const std::system_error& e) {
        // No thread means no result will ever come: the form must not stay in its checking state.
        form.check_rx.reset();
        form.checking = false;
        form.error = fmt::format("Couldn't start the sign-in check: {}", e.what());
    }
}

// The id is still used after the entries in workers and accounts are erased, so callers must not
// pass a reference to a string held in either. Local removal goes on even when the store reports
// an error, which is then shown.
void MailApp::remove_account(const std::string& id) {
    // A check still running would store mail of the account after the delete below: the worker is
    // told to end early and to delete what it stored last.
    if (auto worker = workers.find(id); worker != workers.end()) {
        worker->second.forget();
        workers.erase(worker);
    }
    secrets.remove(id);
    if (auto removed = store.delete_account(id); !removed)
        show_error(fmt::format("Couldn't remove the account's mail from this computer: {}", removed.error()));
    std::erase_if(accounts, [&](const Account& a) { return a.id == id; });
    statuses.erase(id);
    // The folder being viewed went with the account, so the view returns to the inboxes of the
    // remaining ones.
    if (view.kind == MailView::Kind::Folder && view.account == id) view = MailView::all_inboxes();
    reading.reset();
    selected.reset();
    list_dirty = true;
}

// There is one status line: a new text replaces the last, so of several errors in a row the final
// one is seen.
void MailApp::set_status(std::string text, bool is_error, MonoClock::time_point now) {
    status = StatusLine{std::move(text), is_error, now};
}

void MailApp::show_error(std::string text) { set_status(std::move(text), true, MonoClock::now()); }

// The pointer leads into accounts and holds only until an account is added or removed. Null means
// the id is unknown, which callers must handle.
const Account* MailApp::account_by_id(std::string_view id) const {
    for (const auto& account : accounts) {
        if (account.id == id) return &account;
    }
    return nullptr;
}

} // namespace vantrel::mail
