/*
 * Keeps one mail account in step with its IMAP server from a thread of its own. The loop waits for
 * a command or a deadline, run_sync_command carries the command out, and a check walks the
 * folders: new headers first, then flags and vanished messages, then bodies. One session and the
 * name of its selected folder are shared by these steps, and since UIDs mean something only within
 * the selected folder, a SELECT has to come before any UID command. An error travels up to the
 * loop, which drops the session, so the next command connects afresh.
 */
#include "sync/sync_worker.hpp"

#include "account/providers.hpp"
#include "parse/message.hpp"
#include "store/write_batch.hpp"
#include "sync/fetch_stream.hpp"
#include "sync/folder_roles.hpp"
#include "sync/task_thread.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <fmt/format.h>
#include <limits>
#include <unordered_map>

namespace vantrel::mail {
namespace {

// Deadlines come from the steady clock, so setting the system time neither delays nor hastens a
// check. The wall clock serves only the time shown in the status text.
class SystemClock final : public WorkerClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    std::time_t wall_now() override { return std::time(nullptr); }
    std::optional<SyncCommand> wait(Receiver<SyncCommand>& commands, std::optional<TimePoint> deadline,
                                    RecvStatus& status) override {
        // The queue is looked at before the deadline: a command already waiting wins over a check
        // that is due. An empty result is explained by `status`, which the loop needs to tell a
        // passed deadline from a closed channel.
        if (auto queued = commands.try_recv(&status)) return queued;
        if (status == RecvStatus::Closed) return std::nullopt;
        if (!deadline) return commands.recv(&status);
        return commands.recv_until(*deadline, &status);
    }
};

std::string db_error_text(const std::string& error) { return error; }

// PEEK matters here: a plain BODY[...] fetch would set \Seen on the server and mark mail as read
// that nobody has opened.
constexpr const char* header_items = "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])";
constexpr const char* flag_items = "(UID FLAGS)";
constexpr const char* body_items = "(UID BODY.PEEK[])";

// A cancelled run is reported as an error, so it takes the loop's failure path and can't pass for
// a finished check.
std::expected<void, std::string> stopped() { return std::unexpected(std::string("Stopped.")); }

} // namespace

std::shared_ptr<WorkerClock> system_worker_clock() { return std::make_shared<SystemClock>(); }

// ---- small pure helpers -------------------------------------------------------------------

std::vector<FolderGroup> group_by_folder(const std::vector<MessageRef>& items) {
    // Groups stand in the order their folder first appears, and UIDs keep their given order,
    // duplicates included. (A,5), (B,2), (A,7) becomes A:{5,7}, B:{2}, so a caller selects A once
    // instead of twice.
    std::vector<FolderGroup> groups;
    for (const auto& [folder, uid] : items) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const FolderGroup& g) { return g.folder == folder; });
        if (it == groups.end()) {
            groups.push_back({folder, {}});
            // push_back may have moved the elements, so the iterator is taken anew instead of
            // reusing the old end().
            it = groups.end() - 1;
        }
        it->uids.push_back(uid);
    }
    return groups;
}

std::vector<Folder> folders_from_list(const std::vector<ListEntry>& entries) {
    std::vector<Folder> folders;
    for (const auto& e : entries) {
        auto role = folder_role(e);
        if (!role) continue;
        // A name that can't be sent back as a quoted string could never be selected, and would
        // end every check at that folder.
        if (e.name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) continue;
        // A server may give no delimiter for a folder without hierarchy; "/" then stands in.
        folders.push_back(Folder{e.name, *role, e.delimiter.value_or("/")});
    }
    bool has_inbox = std::any_of(folders.begin(), folders.end(), [](const Folder& f) { return f.role == "inbox"; });
    // INBOX exists on any IMAP server, even when the list names none that gets the role. With it
    // added, the result is never empty.
    if (!has_inbox) folders.insert(folders.begin(), Folder{"INBOX", "inbox", "/"});
    return folders;
}

// True only for an inbox against another folder, so a stable sort moves the inbox to the front and
// leaves the others in the server's order.
bool inbox_first(const Folder& a, const Folder& b) { return a.role == "inbox" && b.role != "inbox"; }

// UIDs below `low` were not asked about, so their absence proves nothing and they are kept. With
// stored {3,5,9}, low 5 and returned {5}, only 9 has vanished.
std::vector<std::uint32_t> vanished_uids(const std::vector<std::uint32_t>& stored, std::uint32_t low,
                                         const std::set<std::uint32_t>& returned) {
    std::vector<std::uint32_t> out;
    for (auto uid : stored)
        if (uid >= low && !returned.contains(uid)) out.push_back(uid);
    return out;
}

std::tuple<bool, bool, bool> message_flags(const std::vector<std::string>& flags) {
    // IMAP flag names are case-insensitive, so "\SEEN" has to match too. The casts keep bytes
    // above 127 from reaching tolower as negative values, which is undefined.
    auto has = [&](std::string_view f) {
        return std::any_of(flags.begin(), flags.end(), [&](const std::string& x) {
            return x.size() == f.size() && std::equal(x.begin(), x.end(), f.begin(), [](char p, char q) {
                       return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
                   });
        });
    };
    return {has("\\Seen"), has("\\Flagged"), has("\\Answered")};
}

// Gives seconds since 1970 in UTC, or 0 for text that doesn't parse. " 1-Mar-2024 01:00:00 +0100"
// gives day 19783, hence 19783 * 86400 + 3600 - 3600 = 1709251200.
std::int64_t internaldate_seconds(std::string_view text) {
    // dd-Mon-yyyy hh:mm:ss +zzzz, the day possibly padded with a space
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    int day = 0, year = 0, hh = 0, mm = 0, ss = 0, zone = 0;
    char mon[4] = {}, sign = 0;
    std::string s(text);
    // %3c writes no terminating zero, so the month is compared by its three characters below. The
    // sign is read apart from the zone's digits; otherwise "-0030" and "+0030" would be harder to
    // tell from the number alone.
    if (std::sscanf(s.c_str(), "%d-%3c-%d %d:%d:%d %c%d", &day, mon, &year, &hh, &mm, &ss, &sign, &zone) != 8) return 0;
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (std::string_view(mon, 3) == months[i]) month = i + 1;
    // Second 60 is let through for leap seconds and simply runs into the next minute.
    if (month < 0 || day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60 || (sign != '+' && sign != '-')) return 0;
    // Days from civil (proleptic Gregorian).
    int y = year - (month <= 2);
    // The year is counted from March, which puts the leap day at its end: January and February
    // belong to the year before. An era is 400 years, or 146097 days, and 719468 is the number of
    // days from 1 March of year 0 to 1 January 1970.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    // The zone is hhmm read as one decimal number: 530 is 5 * 3600 + 30 * 60 = 19800 seconds. An
    // offset east of Greenwich is subtracted to reach UTC.
    std::int64_t offset = (zone / 100) * 3600 + (zone % 100) * 60;
    if (sign == '-') offset = -offset;
    return days * 86400 + hh * 3600 + mm * 60 + ss - offset;
}

std::string up_to_date_text(std::time_t when) {
    std::tm local{};
    // localtime_r fills the struct given here, whereas localtime may share one buffer among all
    // threads.
    localtime_r(&when, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return fmt::format("Up to date · {}", buffer);
}

// ---- session --------------------------------------------------------------------------------

void SyncWorker::status(std::string text, bool is_error) {
    // The event is sent before the repaint is asked for, so a window woken by it can already find
    // the event in the channel.
    events.send(MailEvent{account.id, MailEventKind::Status, std::move(text), is_error, 0});
    if (repaint) repaint();
}

void SyncWorker::notify(MailEventKind kind, std::int64_t id) {
    events.send(MailEvent{account.id, kind, {}, false, id});
    if (repaint) repaint();
}

void SyncWorker::discard_session() {
    session.reset();
    // The selection belongs to the connection. Kept past it, the name would make ensure_selected
    // skip the SELECT that a new session needs.
    selected.reset();
}

// Connects and signs in only when there is no session yet. The pointer returned is owned by
// `session` and dies with discard_session, so callers fetch it anew for each operation instead of
// keeping it.
std::expected<ImapClient*, std::string> SyncWorker::ensure_session() {
    if (session) return session.get();
    status("Connecting…", false);
    auto connection = connector(account.imap);
    if (!connection)
        return std::unexpected(fmt::format(
            "Couldn't reach {} ({}). Check the internet connection and the server name.", account.imap.host,
            connection.error()));
    auto& client = *connection;
    if (auto login = client->login(account.username, password); !login)
        return std::unexpected(sign_in_error_text(account, imap_error_text(login.error())));
    // Asked for after the login, since servers may announce more to a signed-in client. A failure
    // here is no reason to give up the connection: can_move just stays false and moves are done by
    // copy and delete.
    auto caps = client->capability();
    can_move = caps && client->has_capability("MOVE");
    // Stored only once the login has succeeded, so a later call can't pick up a connection that
    // isn't signed in.
    session = std::move(client);
    selected.reset();
    return session.get();
}

// Sends SELECT even when the folder is already selected, because the check needs its current
// message count and UIDVALIDITY. Where only the selection matters, ensure_selected saves the round
// trip.
std::expected<MailboxStatus, std::string> SyncWorker::select_folder(const std::string& name) {
    auto s = ensure_session();
    if (!s) return std::unexpected(s.error());
    auto status = (*s)->select(name);
    if (!status) return std::unexpected(fmt::format("{}: {}", name, imap_error_text(status.error())));
    selected = name;
    return *status;
}

std::expected<void, std::string> SyncWorker::ensure_selected(const std::string& name) {
    if (session && selected && *selected == name) return {};
    auto s = select_folder(name);
    if (!s) return std::unexpected(s.error());
    return {};
}

std::expected<void, std::string> SyncWorker::fetch_bodies(
    const std::string& folder, const std::vector<std::pair<std::int64_t, std::uint32_t>>& items) {
    // Each item pairs the message's id in the store with its UID on the server. They go as a
    // single group and without a pipeline.
    WriteBatch batch(store);
    auto r = fetch_body_groups(folder, {items}, batch, nullptr);
    // Committed even after a failed fetch, so that the bodies which did arrive are kept. The
    // fetch's own error then takes precedence over one from the commit.
    if (auto c = batch.commit(); !c && r) return std::unexpected(db_error_text(c.error()));
    return r;
}

std::expected<void, std::string> SyncWorker::fetch_body_groups(const std::string& folder,
                                                               const std::vector<BodyGroup>& groups, WriteBatch& batch,
                                                               FetchPipeline* pipeline) {
    // Leaves before anything is sent: with nothing to fetch, neither a connection nor a SELECT is
    // needed.
    if (groups.empty()) return {};
    if (auto sel = ensure_selected(folder); !sel) return sel;
    auto s = ensure_session();
    if (!s) return std::unexpected(s.error());
    std::vector<std::string> sets;
    std::vector<std::pair<std::int64_t, std::uint32_t>> items;
    for (const auto& group : groups) {
        std::vector<std::uint32_t> uids;
        for (const auto& item : group) uids.push_back(item.second);
        // UIDs are cut into sets group by group, so no set spans two groups. The pairs are also
        // gathered in one flat list, in which an answer's UID is looked up to find its store id.
        for (auto& set : uid_set_chunks(uids)) sets.push_back(std::move(set));
        items.insert(items.end(), group.begin(), group.end());
    }
    // Each body is parsed and stored while the next ones are still on their way. Bodies stored
    // before a failure are kept.
    std::optional<std::string> failed;
    // Raw bytes and parsed message are held by shared pointers, so the store write can take them
    // along without copying the message. A null `raw` marks an answer that is not to be stored.
    struct Body {
        std::uint32_t uid = 0;
        std::shared_ptr<const std::string> raw;
        std::shared_ptr<const ParsedMessage> parsed;
    };
    const auto prepare = [](FetchItem&& m) {
        Body b;
        // No bytes (NIL, or a message another client expunged after our SELECT) is no message:
        // stored, it would read as a fetched, empty body for good. It stays to be fetched.
        if (!m.uid || !m.body || m.body->empty()) return b;
        b.uid = *m.uid;
        b.raw = std::make_shared<const std::string>(std::move(*m.body));
        // Parses the moved bytes in b.raw; m.body has been moved from by now.
        b.parsed = std::make_shared<const ParsedMessage>(parse_message(*b.raw));
        return b;
    };
    const auto consume = [&](Body&& b) {
        // After a store error or a cancel, answers still arriving are dropped here instead of
        // being written.
        if (failed || (cancel && cancel->load()) || !b.raw) return;
        auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.second == b.uid; });
        // A server may send FETCH data for messages nobody asked about. Without a store id there
        // is no row to put the body in.
        if (it == items.end()) return;
        auto stored = batch.run([id = it->first, raw = b.raw, parsed = b.parsed](MailStore& st) {
            return st.store_body(id, *parsed, *raw);
        }, b.raw->size());
        if (!stored) failed = db_error_text(stored.error());
    };
    auto fetched = stream_fetch(
        pipeline, **s, [&](ImapClient& c, const FetchHandler& h) { return c.uid_fetch_pipelined(sets, body_items, h); },
        prepare, consume, [&] { commit_when_idle(batch, failed); }, [&] { return commit_when_held(batch, failed); });
    // The store's error comes first, then the network's. The cancel is looked at last, since the
    // consumer may have skipped bodies although the fetch itself went well.
    if (failed) return std::unexpected(*failed);
    if (!fetched) return std::unexpected(imap_error_text(fetched.error()));
    if (cancel && cancel->load()) return stopped();
    return {};
}

void SyncWorker::commit_when_idle(WriteBatch& batch, std::optional<std::string>& failed) {
    // The server is slow to send the rest: the writes so far are committed meanwhile, so the
    // window's own writes never wait for the network.
    if (auto c = batch.commit(); !c && !failed) failed = db_error_text(c.error());
}

bool SyncWorker::commit_when_held(WriteBatch& batch, std::optional<std::string>& failed) {
    // The window waits for the lock up to its busy time-out, with its frame on hold meanwhile.
    if (batch.held() < std::chrono::milliseconds(100)) return false;
    // A failed commit still returns true below; the error is handed over through `failed`, which
    // the caller reads once the fetch has ended.
    commit_when_idle(batch, failed);
    return true;
}

namespace {

// Removes the messages marked \Deleted: only the given UIDs when the server can do that.
std::expected<void, std::string> expunge_uids(ImapClient& client, const std::string& set) {
    // Plain EXPUNGE takes no UIDs: it removes whatever is marked \Deleted in the selected folder,
    // and `set` has no effect.
    auto r = client.has_capability("UIDPLUS") ? client.uid_expunge(set) : client.expunge();
    if (!r) return std::unexpected(imap_error_text(r.error()));
    return {};
}

} // namespace

std::expected<void, std::string> SyncWorker::move_uids(const std::string& folder, const std::vector<std::uint32_t>& uids,
                                                       const std::string& destination) {
    if (auto sel = ensure_selected(folder); !sel) return sel;
    auto s = ensure_session();
    if (!s) return std::unexpected(s.error());
    ImapClient& client = **s;
    for (const auto& set : uid_set_chunks(uids)) {
        // MOVE does in one command what otherwise takes three. In the long way the copy must come
        // first: if it fails, nothing has been marked or removed in the source folder.
        if (can_move) {
            if (auto r = client.uid_move(set, destination); !r) return std::unexpected(imap_error_text(r.error()));
        } else {
            if (auto r = client.uid_copy(set, destination); !r) return std::unexpected(imap_error_text(r.error()));
            if (auto r = client.uid_store(set, "+FLAGS.SILENT (\\Deleted)"); !r)
                return std::unexpected(imap_error_text(r.error()));
            if (auto r = expunge_uids(client, set); !r) return r;
        }
    }
    // The rows go only after the server has taken every chunk. If one fails, they stay, and a
    // later check of the folder drops those the server no longer names.
    if (auto d = store.delete_uids(account.id, folder, uids); !d) return std::unexpected(db_error_text(d.error()));
    return {};
}

// ---- full check -----------------------------------------------------------------------------

namespace {

// `status`: what the folder's SELECT said. `select_next` sends the next folder's SELECT, so that
// it travels while this folder's writes are committed.
std::expected<void, std::string> check_folder(SyncWorker& w, const Folder& f, const MailboxStatus& status,
                                              FetchPipeline& pipeline, const std::function<void()>& select_next) {
    // Limits how many missing bodies one check asks the store for. The others stay listed for
    // later checks, or are fetched one by one through FetchBody.
    const std::size_t body_limit = f.role == "inbox" ? 60 : 15;
    // The folder's writes share one commit. Whatever way the check of the folder ends, what was
    // stored before stays: the batch is committed on the way out.
    WriteBatch batch(w.store);
    // Most writes happen inside fetch callbacks, which have no way to return an error. The first
    // one is kept here, later writes are skipped, and it is tested after each fetch.
    std::optional<std::string> failed; // a store write failed (what came before it is committed)
    const auto fail = [&](std::string text) -> std::expected<void, std::string> {
        (void)batch.commit();
        return std::unexpected(std::move(text));
    };
    const auto write = [&](WriteBatch::Write op, std::size_t bytes = 0) {
        if (failed) return;
        if (auto r = batch.run(std::move(op), bytes); !r) failed = db_error_text(r.error());
    };
    const auto on_idle = [&] { w.commit_when_idle(batch, failed); };
    const auto yield_lock = [&] { return w.commit_when_held(batch, failed); };
    // Copies, so that the write lambdas can capture the strings by value and depend on neither `w`
    // nor `f`.
    const std::string account = w.account.id;
    const std::string name = f.name;

    // UIDs are comparable only under the same UIDVALIDITY, so the store learns the value before
    // its largest UID is read below. 0 means the server gave none.
    write([account, name, v = status.uidvalidity.value_or(0)](MailStore& s) { return s.set_uidvalidity(account, name, v); });
    if (failed) return std::unexpected(*failed);

    // An empty folder is settled without a fetch, and whatever was stored for it is gone. It must
    // not get as far as the flag check, which takes an answer without UIDs for a broken one.
    if (status.exists == 0) {
        auto all = w.store.uids(account, name);
        write([account, name, all](MailStore& s) { return s.delete_uids(account, name, all); });
        if (failed) return std::unexpected(*failed);
        select_next();
        if (auto c = batch.commit(); !c) return std::unexpected(db_error_text(c.error()));
        w.notify(MailEventKind::ListChanged);
        return {};
    }

    // 0 means that nothing is stored for the folder yet; the first fetch then goes by position
    // instead of by UID.
    const std::uint32_t max = w.store.max_uid(account, name);
    auto s = w.ensure_session();
    if (!s) return fail(s.error());
    ImapClient& client = **s;

    // No UID can follow the largest one: "max+1:*" would wrap to 0.
    if (max < std::numeric_limits<std::uint32_t>::max()) {
        // A flag change from another client may come as an extra FETCH of the same UID without
        // the header; stored first, it would leave the message without its header for good. So
        // a new UID answered without a header waits for the end of the answer.
        struct Header {
            FetchItem item;
            std::shared_ptr<ParsedMessage> parsed; // none for an answer without a header
        };
        const auto parse_header = [](const FetchItem& m) {
            auto parsed = std::make_shared<ParsedMessage>(parse_message(m.header.value_or(std::string())));
            // A message without a usable Date header is dated by its arrival at the server, or 0
            // if that is missing as well.
            if (parsed->date == 0) parsed->date = m.internaldate ? internaldate_seconds(*m.internaldate) : 0;
            return parsed;
        };
        const auto prepare = [max, &parse_header](FetchItem&& m) {
            Header h{std::move(m), nullptr};
            // Parsing is spared for messages that on_item would drop anyway.
            if (h.item.uid && *h.item.uid > max && h.item.header) h.parsed = parse_header(h.item);
            return h;
        };
        std::set<std::uint32_t> with_header;
        std::vector<FetchItem> without_header;
        // Expects an item with a UID, since it is dereferenced unchecked. Both callers pass only
        // items that got past the test at the top of on_item.
        const auto store_header = [&](const FetchItem& m, std::shared_ptr<ParsedMessage> parsed) {
            auto [seen, flagged, answered] = message_flags(m.flags.value_or(std::vector<std::string>{}));
            write(
                [account, name, uid = *m.uid, parsed = std::move(parsed), seen, flagged, answered,
                 size = m.size.value_or(0)](MailStore& st) -> Status {
                    auto id = st.upsert_message(account, name, uid, *parsed, seen, flagged, answered, size);
                    if (!id) return std::unexpected(id.error());
                    return {};
                },
                m.header ? m.header->size() : 0);
        };
        const auto on_item = [&](Header&& h) {
            const FetchItem& m = h.item;
            // "max+1:*" is never an empty range: "*" is the newest message, and a reversed range
            // is read the other way round. With 40 as both the stored maximum and the newest UID,
            // "41:*" still returns 40, which is dropped here.
            if (failed || !m.uid || *m.uid <= max) return;
            if (!m.header) {
                // `m` refers to h.item, so it must not be read after this move.
                without_header.push_back(std::move(h.item));
                return;
            }
            with_header.insert(*m.uid);
            store_header(m, std::move(h.parsed));
        };
        // Position of the oldest message in the first fetch. Were the window 100, a folder of 250
        // would start at 250 - 99 = 151, and 151 to 250 are 100 messages. A folder of 80 starts at
        // 1, without the unsigned subtraction going below zero.
        const std::uint32_t first_position =
            status.exists > first_fetch_window - 1 ? status.exists - (first_fetch_window - 1) : 1u;
        const std::string range = max > 0 ? fmt::format("{}:*", max + 1) : fmt::format("{}:*", first_position);
        auto fetched = stream_fetch(
            &pipeline, client,
            [&](ImapClient& c, const FetchHandler& h) {
                // The command has to match the range: after a first sync the numbers are UIDs,
                // before it they are positions.
                return max > 0 ? c.uid_fetch(range, header_items, h) : c.fetch(range, header_items, h);
            },
            prepare, on_item, on_idle, yield_lock);
        if (failed) return std::unexpected(*failed);
        if (!fetched) return fail(fmt::format("{}: {}", name, imap_error_text(fetched.error())));
        // By position, a flag update of an older message than the window (another client read
        // it meanwhile) is no answer to this command: stored, it would be a message without a header.
        for (const auto& m : without_header)
            if (!with_header.contains(*m.uid) && (max > 0 || m.seq >= first_position)) store_header(m, parse_header(m));
        if (failed) return std::unexpected(*failed);
    }

    // Skipped on a folder's first sync, whose headers have just arrived together with their flags.
    if (max > 0) {
        auto stored = w.store.uids(account, name);
        // Asks from the oldest stored message on. Older mail that was left out of the first window
        // is not in the store, so its flags are of no use.
        std::uint32_t low = stored.empty() ? 1 : *std::min_element(stored.begin(), stored.end());
        // Only flags that differ from the stored ones are written: a resync of a large folder
        // then costs one read instead of a write per message.
        std::unordered_map<std::uint32_t, std::tuple<bool, bool, bool>> known;
        for (const auto& m : w.store.list_messages(MailView::folder_view(account, name), "",
                                                   std::numeric_limits<std::int64_t>::max()))
            known.emplace(m.uid, std::tuple{m.seen, m.flagged, m.answered});
        std::set<std::uint32_t> returned;
        const auto on_item = [&](FetchItem&& m) {
            if (!m.uid) return;
            // Noted before the flags are looked at: an answer without flags still proves that the
            // message exists and must not be counted as vanished.
            returned.insert(*m.uid);
            if (!m.flags) return; // nothing to learn about its flags
            auto [seen, flagged, answered] = message_flags(*m.flags);
            // A UID missing from `known` is written too, as there is nothing to compare it with.
            if (auto it = known.find(*m.uid); it != known.end() && it->second == std::tuple{seen, flagged, answered})
                return;
            write([account, name, uid = *m.uid, seen, flagged, answered](MailStore& st) {
                return st.set_flags_by_uid(account, name, uid, seen, flagged, answered);
            });
        };
        const std::string range = fmt::format("{}:*", low);
        auto flags = stream_fetch(
            &pipeline, client, [&](ImapClient& c, const FetchHandler& h) { return c.uid_fetch(range, flag_items, h); },
            [](FetchItem&& m) { return std::move(m); }, on_item, on_idle, yield_lock);
        if (failed) return std::unexpected(*failed);
        // Has to return before vanished_uids: after an answer cut off halfway, the messages not
        // yet named would look deleted and lose their rows.
        if (!flags) return fail(imap_error_text(flags.error()));
        // "low:*" always names at least the newest message of a folder that has any: an answer
        // without a single UID is broken, not a folder whose messages all vanished.
        if (returned.empty())
            return fail(fmt::format("{}: the server's answer to the flag check named no message", name));
        auto gone = vanished_uids(stored, low, returned);
        if (!gone.empty()) write([account, name, gone](MailStore& st) { return st.delete_uids(account, name, gone); });
        if (failed) return std::unexpected(*failed);
    }

    // Goes through fail(), so headers and flags gathered up to the cancel are still committed.
    if (w.cancel && w.cancel->load()) return fail(stopped().error());
    auto pending = w.store.bodies_to_fetch(account, name, static_cast<std::int64_t>(body_limit));
    std::vector<SyncWorker::BodyGroup> groups;
    // Cuts the list into groups in its given order, the last one possibly shorter. Were the group
    // size 25, 60 bodies would make 25, 25 and 10.
    for (std::size_t i = 0; i < pending.size(); i += body_fetch_group)
        groups.emplace_back(pending.begin() + static_cast<std::ptrdiff_t>(i),
                            pending.begin() + static_cast<std::ptrdiff_t>(std::min(pending.size(), i + body_fetch_group)));
    if (auto r = w.fetch_body_groups(name, groups, batch, &pipeline); !r) return fail(r.error());
    // This folder's last answer is in, so the session can be given to the next one. Any earlier,
    // the SELECT would change the folder under this one's UID commands.
    select_next();
    if (auto c = batch.commit(); !c) return std::unexpected(db_error_text(c.error()));
    // Sent after the commit, so that a window reading the store in response finds the new rows.
    w.notify(MailEventKind::ListChanged);
    return {};
}

std::expected<void, std::string> full_check(SyncWorker& w) {
    w.status("Checking for new mail…", false);
    auto s = w.ensure_session();
    if (!s) return std::unexpected(s.error());
    auto entries = (*s)->list("", "*");
    if (!entries) return std::unexpected(imap_error_text(entries.error()));
    std::vector<Folder> folders = folders_from_list(*entries);
    if (auto saved = w.store.save_folders(w.account.id, folders); !saved)
        return std::unexpected(db_error_text(saved.error()));
    w.notify(MailEventKind::ListChanged);
    std::stable_sort(folders.begin(), folders.end(), inbox_first);
    // These folders were saved above and so appear in the store's list, but their messages are not
    // fetched by a check.
    std::erase_if(folders, [](const Folder& f) { return f.role == "all" || f.role == "starred" || f.role == "important"; });
    using Selected = std::expected<MailboxStatus, std::string>;
    // Holds at most one SELECT sent ahead. get() leaves it invalid again, which is how the code
    // below sees that none is under way.
    std::future<Selected> next;
    // Declared last, so destroyed first: its threads end before what their tasks refer to.
    FetchPipeline pipeline;
    const auto select_at = [&](std::size_t i) {
        next = pipeline.network.submit([&w, name = folders[i].name]() { return w.select_folder(name); });
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (w.cancel && w.cancel->load()) return stopped();
        // True for the first folder. Afterwards check_folder has normally sent the SELECT already
        // through select_next.
        if (!next.valid()) select_at(i);
        // The SELECT runs as a pipeline task and changes the session state in `w`. Waiting for it
        // here makes those changes complete before this thread uses the session.
        const Selected selected = next.get();
        if (!selected) return std::unexpected(selected.error());
        const auto select_next = [&] {
            if (i + 1 < folders.size() && !next.valid() && !(w.cancel && w.cancel->load())) select_at(i + 1);
        };
        if (auto r = check_folder(w, folders[i], *selected, pipeline, select_next); !r) return r;
    }
    return {};
}

std::expected<void, std::string> store_flags(SyncWorker& w, const std::string& folder,
                                             const std::vector<std::uint32_t>& uids, std::string_view change) {
    // Changes the flags on the server only; the rows in the store are not touched here.
    if (auto sel = w.ensure_selected(folder); !sel) return sel;
    auto s = w.ensure_session();
    if (!s) return std::unexpected(s.error());
    for (const auto& set : uid_set_chunks(uids)) {
        if (auto r = (*s)->uid_store(set, change); !r) return std::unexpected(imap_error_text(r.error()));
    }
    return {};
}

std::expected<void, std::string> delete_for_good(SyncWorker& w, const FolderGroup& g) {
    // All chunks are marked before the first expunge. The early break below depends on this,
    // because a plain EXPUNGE removes only what is already marked.
    if (auto r = store_flags(w, g.folder, g.uids, "+FLAGS.SILENT (\\Deleted)"); !r) return r;
    auto s = w.ensure_session();
    if (!s) return std::unexpected(s.error());
    for (const auto& set : uid_set_chunks(g.uids)) {
        if (auto r = expunge_uids(**s, set); !r) return r;
        if (!(*s)->has_capability("UIDPLUS")) break; // one EXPUNGE covers every chunk
    }
    if (auto d = w.store.delete_uids(w.account.id, g.folder, g.uids); !d)
        return std::unexpected(db_error_text(d.error()));
    return {};
}

} // namespace

std::expected<void, std::string> run_sync_command(SyncWorker& w, const SyncCommand& command) {
    return std::visit(
        [&](const auto& c) -> std::expected<void, std::string> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, command::Check>) {
                return full_check(w);
            } else if constexpr (std::is_same_v<T, command::FetchBody>) {
                auto summary = w.store.message(c.id);
                // The message may have left the store while the command was queued. That counts as
                // done, since an error would cost the session.
                if (!summary) return {};
                if (auto r = w.fetch_bodies(summary->folder, {{c.id, summary->uid}}); !r) return r;
                w.notify(MailEventKind::BodyReady, c.id);
                return {};
            } else if constexpr (std::is_same_v<T, command::SetFlags>) {
                // SILENT asks the server not to send the changed flags back. Marking as read gives
                // "+FLAGS.SILENT (\Seen)"; a flag other than Seen is taken as \Flagged.
                std::string change = fmt::format("{} ({})", c.value ? "+FLAGS.SILENT" : "-FLAGS.SILENT",
                                                 c.flag == MessageFlag::Seen ? "\\Seen" : "\\Flagged");
                for (const auto& g : group_by_folder(c.items))
                    if (auto r = store_flags(w, g.folder, g.uids, change); !r) return r;
                return {};
            } else if constexpr (std::is_same_v<T, command::Move>) {
                for (const auto& g : group_by_folder(c.items))
                    if (auto r = w.move_uids(g.folder, g.uids, c.to); !r) return r;
                w.notify(MailEventKind::ListChanged);
                return {};
            } else if constexpr (std::is_same_v<T, command::Trash>) {
                auto trash = w.store.folder_for_role(w.account.id, "trash");
                for (const auto& g : group_by_folder(c.items)) {
                    // Without a trash folder, or for messages already in it, there is nowhere to
                    // move them, so they are deleted for good. One command can do both, as the
                    // choice is made per folder.
                    auto r = trash && *trash != g.folder ? w.move_uids(g.folder, g.uids, *trash) : delete_for_good(w, g);
                    if (!r) return r;
                }
                w.notify(MailEventKind::ListChanged);
                return {};
            } else if constexpr (std::is_same_v<T, command::AppendSent>) {
                auto s = w.ensure_session();
                if (!s) return std::unexpected(s.error());
                // APPEND names its mailbox itself and needs no SELECT. \Seen keeps the sent
                // message from showing up as unread.
                if (auto r = (*s)->append(c.mailbox, "(\\Seen)", c.content); !r)
                    return std::unexpected(imap_error_text(r.error()));
                return {};
            } else {
                return {}; // Stop ends the loop before it gets here
            }
        },
        command);
}

// ---- loop -----------------------------------------------------------------------------------

std::expected<MailStore, std::string> open_worker_store(const std::filesystem::path& path) {
    auto store = MailStore::open(path);
    if (!store) return store;
    if (auto r = store->relax_durability(); !r) return std::unexpected(r.error());
    return store;
}

void account_worker_loop(WorkerArgs args) {
    auto clock = args.clock ? args.clock : system_worker_clock();
    // Sets `done` as the last step on both ways out, so whoever sees it true knows the worker has
    // finished with the store.
    auto finish = [&] {
        if (args.done) args.done->store(true);
    };
    auto store = open_worker_store(args.db_path);
    if (!store) {
        args.events.send(MailEvent{args.account.id, MailEventKind::Status,
                                   fmt::format("Can't open the mail store: {}", store.error()), true, 0});
        finish();
        return;
    }
    SyncWorker w{args.events, args.account, args.password, nullptr, std::nullopt, std::move(*store),
                 args.repaint, false, args.connector ? args.connector : default_imap_connector(),
                 args.cancel ? args.cancel : std::make_shared<std::atomic<bool>>(false)};
    // Due at once, but a command already queued goes first. A successful check then moves the
    // deadline, so the one queued at the start isn't followed by a second.
    std::optional<WorkerClock::TimePoint> deadline = clock->now();
    int backoff = 10;
    const auto forgotten = [&] { return args.forget && args.forget->load(); };
    for (;;) {
        RecvStatus status = RecvStatus::Empty;
        auto command = clock->wait(args.commands, deadline, status);
        // A passed deadline becomes an ordinary check. An empty result with another status ends
        // the loop on the next line. `forget` is tested after the wait, so a command received once
        // it is set is not run.
        if (!command && status == RecvStatus::Timeout) command = command::Check{};
        if (!command || std::holds_alternative<command::Stop>(*command) || forgotten()) break;
        const bool is_check = std::holds_alternative<command::Check>(*command);
        auto result = run_sync_command(w, *command);
        if (result) {
            backoff = 10;
            // Only a check moves the deadline. Otherwise a steady run of flag changes or moves
            // could put off the next check for ever.
            if (is_check) {
                deadline = clock->now() + std::chrono::seconds(180);
                w.status(up_to_date_text(clock->wall_now()), false);
            }
        } else {
            // After an error the state of the connection is unknown, so it is not used again. The
            // failed command itself is not repeated; what follows at the deadline is a check.
            w.discard_session();
            w.status(result.error(), true);
            deadline = clock->now() + std::chrono::seconds(backoff);
            // Failures in a row wait 10, 20, 40, 80, 160 and then 180 seconds, the same as the
            // normal interval. Any command that succeeds starts the series over.
            backoff = std::min(backoff * 2, 180);
        }
    }
    if (w.session) (void)w.session->logout();
    w.discard_session();
    // The window deleted the account's mail when it was removed; what a check still wrote after
    // that goes now, after the last write.
    if (forgotten()) {
        (void)w.store.delete_account(args.account.id);
        w.notify(MailEventKind::ListChanged);
    }
    finish();
}

WorkerHandle start_account_worker(const Account& account, std::string password, std::filesystem::path db_path,
                                  Sender<MailEvent> events, Repaint repaint, ImapConnector connector) {
    auto [tx, rx] = vantrel::channel<SyncCommand>();
    // Queued before the thread exists, so it is the first command the loop sees.
    tx.send(command::Check{});
    // The three flags are shared by the handle and the thread, so they outlive whichever of the
    // two ends first. `cancel` stops a running command, `forget` also has the account's mail
    // deleted at the end, and `done` reports back.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto forget = std::make_shared<std::atomic<bool>>(false);
    WorkerArgs args{std::move(rx), std::move(events), account, std::move(password), std::move(db_path),
                    std::move(repaint), std::move(connector), nullptr, cancel, done, forget};
    std::string name = worker_thread_name(account.email);
    // The lambda is mutable because it moves its arguments on into the loop; as const members they
    // could only be copied.
    std::thread thread([args = std::move(args), name]() mutable {
        set_thread_name(name);
        account_worker_loop(std::move(args));
    });
    return WorkerHandle(std::move(tx), std::move(thread), cancel, done, forget);
}

} // namespace vantrel::mail
