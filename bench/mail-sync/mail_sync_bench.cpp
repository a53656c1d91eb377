// Prints the time of a full check of a fresh account against the protocol floor (the same
// commands sent by a bare client on the same TLS connection, nothing parsed or stored), the
// time and bytes of a flag-only resync of a 50,000-message folder, and our full check beside
// mbsync (Debian's isync) downloading the same account.
#include "support/dovecot_server.hpp"
#include "support/worker_harness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace vantrel::mail;
using testing::DovecotServer;

namespace {

// Uses the steady clock, so an adjustment of the system time during a run can't distort or reverse
// an interval.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The text depends only on `i`, so every run and every round works on the same mail. Twenty lines
// of roughly 46 bytes give a body of a little under 1 KB.
std::string bench_message(int i) {
    std::string body;
    for (int line = 0; line < 20; ++line) body += fmt::format("Line {} of message {} with some ordinary text.\r\n", line, i);
    return testing::make_message(fmt::format("Message number {}", i), body);
}

// The commands of one full check, sent the way the check sends them (the body requests of a
// folder together), with nothing parsed or stored. Returns the header and body texts it received.
std::vector<std::string> protocol_floor(ImapClient& client, const std::vector<std::pair<std::string, std::size_t>>& folders) {
    // Headers and bodies are kept only as raw text; full_check_bench later parses and stores this
    // list to time those two steps apart from the network.
    std::vector<std::string> texts;
    (void)client.list("", "*");
    for (const auto& [name, body_limit] : folders) {
        // The FETCH below works on the selected folder, so a folder that can't be selected is left
        // out, and so is an empty one, which has no message for the range to name.
        auto status = client.select(name);
        if (!status || status->exists == 0) continue;
        // Takes the newest 1500 messages by sequence number: with 1500 in the folder the range
        // starts at 1, with 1501 at 2. The comparison comes first because the count is unsigned
        // and 3 - 1499 would wrap to a huge number.
        std::uint32_t start = status->exists > 1499 ? status->exists - 1499 : 1;
        // PEEK keeps the server from setting \Seen, so reading the account here leaves its flags
        // as they were for the next round.
        auto headers = client.fetch(fmt::format("{}:*", start), "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
        if (!headers) continue;
        for (const auto& h : *headers) texts.push_back(h.header.value_or(""));
        std::vector<std::uint32_t> uids;
        // Walks backwards from the highest sequence number, so the newest messages fill the body
        // limit first. UID has to stay in the item list above, because it is dereferenced here
        // without a check.
        for (auto it = headers->rbegin(); it != headers->rend() && uids.size() < body_limit; ++it) uids.push_back(*it->uid);
        std::vector<std::string> sets;
        // Cuts the UIDs into groups of ten, one request each: 60 UIDs give six sets, 15 give a ten
        // and a five, and 3 give a single set. The inner min keeps the last group from running
        // past the end.
        for (std::size_t i = 0; i < uids.size(); i += 10) {
            std::vector<std::uint32_t> group(uids.begin() + static_cast<long>(i),
                                             uids.begin() + static_cast<long>(std::min(uids.size(), i + 10)));
            // Only the first chunk is used, so a group must stay small enough for uid_set_chunks
            // to return it as one chunk; UIDs in a second chunk would never be requested.
            sets.push_back(uid_set_chunks(group)[0]);
        }
        (void)client.uid_fetch_pipelined(sets, "(UID BODY.PEEK[])",
                                         [&](FetchItem&& b) { texts.push_back(b.body.value_or("")); });
    }
    return texts;
}

// CPU seconds of this process (all its threads) so far.
double cpu_seconds() {
    // Adds user and system time. RUSAGE_SELF leaves out other processes, so the work of the
    // Dovecot server and of child programs is not counted.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes a copy because sorting would disturb the caller's round order. An even count gives the
// upper of the two middle values: for 30 rounds that is index 15, the sixteenth smallest. An empty
// list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The bench account: an inbox of 1500 messages, the five special folders with 3 each and five
// folders with 40 each. Returns the user and each folder with its body limit.
std::pair<std::string, std::vector<std::pair<std::string, std::size_t>>> bench_account(DovecotServer& dovecot) {
    // Each call makes its own user, so the benches that use this account don't see each other's
    // mailboxes.
    std::string user = dovecot.add_user();
    std::vector<std::string> inbox;
    for (int i = 0; i < 1500; ++i) inbox.push_back(bench_message(i));
    dovecot.append(user, "INBOX", inbox);
    // The second value caps how many bodies protocol_floor requests and must match what the check
    // itself downloads, or the two stop being comparable. Together the folders give 60 + 5 * 3 + 5
    // * 15 = 150 bodies, since the special folders hold only 3 messages each.
    std::vector<std::pair<std::string, std::size_t>> folders{{"INBOX", 60}};
    const char* special[] = {"Drafts", "Sent", "Archive", "Junk", "Trash"};
    for (const char* s : special) {
        dovecot.append(user, s, {bench_message(1), bench_message(2), bench_message(3)});
        folders.emplace_back(s, 15);
    }
    for (int f = 0; f < 5; ++f) {
        std::string name = fmt::format("Folder {}", f);
        dovecot.create_mailbox(user, name);
        std::vector<std::string> some;
        for (int i = 0; i < 40; ++i) some.push_back(bench_message(i));
        dovecot.append(user, name, some);
        folders.emplace_back(name, 15);
    }
    return {user, folders};
}

void full_check_bench(DovecotServer& dovecot, bool profile) {
    const auto [user, folders] = bench_account(dovecot);
    // Each round: a fresh store and session, our check, then the floor on the same session.
    std::vector<double> ours, floors, ratios, our_cpu, floor_cpu;
    std::vector<std::string> texts;
    std::uint64_t our_bytes = 0, floor_bytes = 0;
    // A profiling run skips the floor and does twice as many checks, so more of the samples fall
    // in the check.
    const int rounds = profile ? 30 : 15;
    for (int round = 0; round < rounds; ++round) {
        testing::WorkerHarness h(testing::test_account(user, dovecot.imaps()), DovecotServer::password,
                                 default_imap_connector(dovecot.connect_options()));
        // Signing in before the clock starts keeps the connection and TLS setup out of the figure;
        // the floor runs on an open session too. mbsync_bench does the opposite and counts the
        // sign-in.
        auto session = h.worker->ensure_session();
        if (!session) {
            std::printf("sign-in failed: %s\n", session.error().c_str());
            return;
        }
        // Runs before the byte counter and the clocks are read, so this pass appears in no figure.
        if (round == 0) protocol_floor(**session, folders); // warm the server's caches
        // bytes_read is a running total for the session, so each part is measured as a difference.
        std::uint64_t before = h.worker->session->bytes_read();
        double cpu = cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        auto checked = h.run(command::Check{});
        ours.push_back(seconds_since(start));
        our_cpu.push_back(cpu_seconds() - cpu);
        // A check can succeed and still leave the worker without a session, and the lines below
        // dereference it.
        if (!checked || !h.worker->session) {
            std::printf("check failed: %s\n", checked ? "no session" : checked.error().c_str());
            return;
        }
        our_bytes = h.worker->session->bytes_read() - before;
        before = h.worker->session->bytes_read();
        if (profile) continue; // only the check, for a profiler
        cpu = cpu_seconds();
        start = std::chrono::steady_clock::now();
        // Overwritten each round; the parsing and storing figures at the end use the texts of the
        // last round.
        texts = protocol_floor(*h.worker->session, folders);
        floors.push_back(seconds_since(start));
        floor_cpu.push_back(cpu_seconds() - cpu);
        floor_bytes = h.worker->session->bytes_read() - before;
        // Dividing within a round pairs two measurements taken right after each other, so a slow
        // spell of the machine tends to hit both. A check of 0.60 s over a floor of 0.50 s gives
        // 1.2.
        ratios.push_back(ours.back() / floors.back());
    }
    // Has to return here: `floors` is empty in this mode, and the summary below dereferences its
    // smallest element.
    if (profile) {
        std::printf("full check (median of %d): %.3f s, CPU %.3f s\n", rounds, median(ours), median(our_cpu));
        return;
    }
    // The machine is shared: the median of the rounds' ratios, and the ratio of the best times.
    std::printf("full check, inbox 1500 + 10 folders (median of %d): %.3f s; protocol floor %.3f s; "
                "ratio %.2f, best %.2f (target <= 1.5, moonshot 1.2)\n",
                rounds, median(ours), median(floors), median(ratios),
                *std::min_element(ours.begin(), ours.end()) / *std::min_element(floors.begin(), floors.end()));
    std::printf("  CPU time of this process: check %.3f s, floor %.3f s\n", median(our_cpu), median(floor_cpu));
    std::printf("  bytes read: check %llu, floor %llu\n", static_cast<unsigned long long>(our_bytes),
                static_cast<unsigned long long>(floor_bytes));
    auto start = std::chrono::steady_clock::now();
    for (const auto& t : texts) (void)parse_message(t);
    std::printf("  parsing the %zu headers and bodies alone: %.3f s\n", texts.size(), seconds_since(start));
    testing::TempFolder scratch;
    // Declared after `scratch`, so the store is destroyed before the folder that holds its
    // database.
    auto store = MailStore::open(scratch.path / "mail.db");
    if (store) {
        // Parsing is finished before the clock starts, so the next figure covers the upserts and
        // the commit alone.
        std::vector<ParsedMessage> parsed;
        for (const auto& t : texts) parsed.push_back(parse_message(t));
        start = std::chrono::steady_clock::now();
        auto tx = store->begin();
        // The texts get made-up UIDs from 1 upwards in a single folder. Headers and bodies each
        // count as a message of their own, so none overwrites another.
        std::uint32_t uid = 0;
        for (const auto& p : parsed) (void)store->upsert_message("a", "INBOX", ++uid, p, false, false, false, 100);
        if (tx) (void)tx->commit();
        std::printf("  storing them alone (one transaction): %.3f s\n", seconds_since(start));
    }
}

void flag_resync_bench(DovecotServer& dovecot) {
    constexpr int count = 50000;
    std::string user = dovecot.add_user();
    dovecot.append(user, "INBOX", {bench_message(0)}); // creates the Maildir
    auto cur = dovecot.folder() / "home" / user / "Maildir" / "cur";
    std::string small = "From: a@example.test\r\nSubject: s\r\n\r\nx\r\n";
    // Writes the messages straight into the Maildir instead of sending 49,999 more through the
    // server. The part after ":2," holds the flags: `i` = 3 gets none and is unread, while 4 and 5
    // get S and are read, so about two in three are seen. The number in the name keeps the names
    // unique.
    for (int i = 1; i < count; ++i)
        testing::write_text(cur / fmt::format("{}.M{}P{}.bench:2,{}", 1700000000 + i, i, getpid(), i % 3 ? "S" : ""), small);
    // The files belong to the user running the bench until this point. Dovecot must be able to
    // read them, and also to rename them, because a Maildir keeps flags in the file name.
    testing::run_program({"chown", "-R", "dovecot:dovecot", cur.string()});

    testing::WorkerHarness h(testing::test_account(user, dovecot.imaps()), DovecotServer::password,
                             default_imap_connector(dovecot.connect_options()));
    auto& store = h.store();
    const auto& id = h.worker->account.id;
    auto session = h.worker->ensure_session();
    if (!session) return;
    // Must come before the fetch, which needs a selected folder. The UIDVALIDITY it returns is
    // saved with the messages below, since IMAP UIDs mean something only together with that value.
    auto status = (*session)->select("INBOX"); // indexes the new files
    auto all = (*session)->uid_fetch("1:*", "(UID FLAGS)");
    if (!status || !all) {
        std::printf("setup failed\n");
        return;
    }
    (void)store.save_folders(id, folders_from_list({ListEntry{{}, "/", "INBOX"}}));
    (void)store.set_uidvalidity(id, "INBOX", status->uidvalidity.value_or(0));
    {
        // One transaction covers all 50,000 upserts, and the enclosing block ends it before the
        // timed check uses the same store.
        auto tx = store.begin();
        ParsedMessage parsed;
        parsed.subject = "s";
        for (const auto& m : *all) {
            // Copies the server's own flags into the store, so the first timed resync finds both
            // sides equal. A message without a flag list counts as having none.
            auto [seen, flagged, answered] = message_flags(m.flags.value_or(std::vector<std::string>{}));
            auto mid = store.upsert_message(id, "INBOX", *m.uid, parsed, seen, flagged, answered, 40);
            if (mid) (void)store.store_body(*mid, parsed, small);
        }
        if (tx) (void)tx->commit();
    }
    std::uint64_t before = h.worker->session->bytes_read();
    auto start = std::chrono::steady_clock::now();
    auto checked = h.run(command::Check{});
    double took = seconds_since(start);
    // The check may have dropped its session; the byte count is then reported as 0.
    std::uint64_t bytes = h.worker->session ? h.worker->session->bytes_read() - before : 0;
    if (!checked) {
        std::printf("resync failed: %s\n", checked.error().c_str());
        return;
    }
    // The floor: the pass's commands on the same session, nothing parsed or stored.
    start = std::chrono::steady_clock::now();
    (void)h.worker->session->list("", "*");
    (void)h.worker->session->select("INBOX");
    (void)h.worker->session->uid_fetch(fmt::format("{}:*", all->back().uid.value_or(1) + 1),
                                       "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
    (void)h.worker->session->uid_fetch("1:*", "(UID FLAGS)");
    // The third command above asks for UIDs after the last known one. In IMAP a range ending in *
    // always includes the last message, so with a last UID of 50000 the set "50001:*" still
    // returns one header, and the floor includes it.
    const double floor = seconds_since(start);
    std::printf("flag-only resync of %zu messages (flags unchanged): %.3f s, %llu bytes read; protocol floor %.3f s, "
                "ratio %.2f\n",
                all->size(), took, static_cast<unsigned long long>(bytes), floor, took / floor);
    // Again after another device read 500 of them.
    (void)dovecot.doveadm({"flags", "add", "-u", user, "\\Seen", "mailbox", "INBOX", "uid", "1:1500"});
    // The command above marks UIDs 1 to 1500 as seen, but about two in three messages were already
    // created that way, so only around 500 flags really change.
    before = h.worker->session->bytes_read();
    start = std::chrono::steady_clock::now();
    checked = h.run(command::Check{});
    took = seconds_since(start);
    bytes = h.worker->session ? h.worker->session->bytes_read() - before : 0;
    std::printf("flag-only resync with up to 1500 flags changed elsewhere: %.3f s, %llu bytes read%s\n", took,
                static_cast<unsigned long long>(bytes), checked ? "" : " (failed)");
}

// The bytes the server sent in each ended session of `user`, in order, as Dovecot logs them
// ("out=N" at the end of a session).
std::vector<std::uint64_t> server_sent(const DovecotServer& dovecot, const std::string& user) {
    const std::string log = testing::read_text(dovecot.folder() / "dovecot.log");
    std::vector<std::uint64_t> out;
    // The closing parenthesis is part of the search text, so looking for "user1" does not also
    // find "user10".
    for (std::size_t at = log.find("imap(" + user + ")"); at != std::string::npos;
         at = log.find("imap(" + user + ")", at + 1)) {
        // The last line may not have its newline yet; find then returns npos, and min turns that
        // into the end of the log.
        const std::size_t eol = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, eol - at);
        // Lines about the user without a byte count are skipped. The 5 is the length of " out=",
        // and stoull stops at the first non-digit, so " in=812 out=4096 x" yields 4096.
        if (const auto o = line.find(" out="); o != std::string::npos) out.push_back(std::stoull(line.substr(o + 5)));
    }
    return out;
}

// The bytes sent in the next session of `user` to end after `seen` sessions; Dovecot writes its
// log a moment after the session ends.
std::uint64_t next_session_sent(const DovecotServer& dovecot, const std::string& user, std::size_t seen) {
    std::vector<std::uint64_t> sent;
    // Each poll reads the log again and leaves its result in `sent`, so the list is still there
    // after the wait. With `seen` = 2 it waits for a third entry and returns sent[2]; after five
    // seconds without one the result is 0.
    testing::wait_until([&] { return (sent = server_sent(dovecot, user)).size() > seen; }, std::chrono::seconds(5));
    return sent.size() > seen ? sent[seen] : 0;
}

// Our full check of a fresh account (sign-in included) beside mbsync, as users would run it
// instead, with its fsync after every message turned off, downloading the same account.
void mbsync_bench(DovecotServer& dovecot) {
    if (testing::run_program({"mbsync", "--version"}) != 0) {
        std::printf("mbsync comparison skipped: mbsync is not installed (Debian package isync)\n");
        return;
    }
    const auto [user, folders] = bench_account(dovecot);
    testing::TempFolder work;
    const auto config = work.path / "mbsyncrc";
    // "Sync Pull" only downloads, so the account stays the same for every round. "SyncState *"
    // keeps mbsync's state inside the local mailboxes, which is why deleting the mail folder is
    // enough to make the next round a full download.
    testing::write_text(config, fmt::format(R"(FSync no

IMAPAccount bench
Host localhost
Port {port}
User {user}
Pass {password}
SSLType IMAPS
CertificateFile {ca}

IMAPStore far
Account bench

MaildirStore near
Path {dir}/mail/
Inbox {dir}/mail/INBOX
SubFolders Verbatim

Channel all
Far :far:
Near :near:
Patterns *
Create Near
Sync Pull
SyncState *
)",
                                            fmt::arg("port", dovecot.imaps_port()), fmt::arg("user", user),
                                            fmt::arg("password", DovecotServer::password),
                                            fmt::arg("ca", dovecot.ca_file().string()),
                                            fmt::arg("dir", work.path.string())));
    std::vector<double> theirs, ours;
    std::uint64_t their_bytes = 0, our_bytes = 0, our_server_bytes = 0;
    for (int round = 0; round < 5; ++round) {
        std::filesystem::remove_all(work.path / "mail");
        std::filesystem::create_directories(work.path / "mail");
        std::string output;
        // Counted before mbsync starts, so its session gets this index and ours the one after it:
        // with 4 sessions logged, mbsync is entry 4 and our check entry 5. This relies on each
        // tool using exactly one session per round.
        std::size_t sessions = server_sent(dovecot, user).size();
        auto start = std::chrono::steady_clock::now();
        const int rc = testing::run_program({"mbsync", "-q", "-c", config.string(), "all"}, &output);
        theirs.push_back(seconds_since(start));
        if (rc != 0) {
            std::printf("mbsync failed (%d): %s\n", rc, output.c_str());
            return;
        }
        their_bytes = next_session_sent(dovecot, user, sessions++);

        testing::WorkerHarness h(testing::test_account(user, dovecot.imaps()), DovecotServer::password,
                                 default_imap_connector(dovecot.connect_options()));
        // No session is opened beforehand, so the check connects and signs in within the timed
        // part, just as mbsync does.
        start = std::chrono::steady_clock::now();
        auto checked = h.run(command::Check{});
        ours.push_back(seconds_since(start));
        if (!checked || !h.worker->session) {
            std::printf("check failed: %s\n", checked ? "no session" : checked.error().c_str());
            return;
        }
        // The session is new in this round, so its total needs no starting value subtracted. It
        // has to be read before the session is discarded.
        our_bytes = h.worker->session->bytes_read();
        (void)h.worker->session->logout();
        // Dovecot logs the byte count only once the session has ended, so the connection must be
        // closed before the wait below.
        h.worker->discard_session();
        our_server_bytes = next_session_sent(dovecot, user, sessions);
    }
    std::size_t files = 0;
    // Counts what mbsync left in the last round, skipping "tmp" folders and names that begin with
    // a dot, such as its state files, so that only message files remain.
    for (const auto& e : std::filesystem::recursive_directory_iterator(work.path / "mail"))
        if (e.is_regular_file() && e.path().parent_path().filename() != "tmp" &&
            e.path().filename().string().find('.') != 0 && e.path().filename() != ".uidvalidity")
            ++files;
    // Divides one median by the other, unlike full_check_bench, which takes the median of the
    // per-round ratios.
    std::printf("full check of a fresh account (sign-in included, median of 5): ours %.3f s, mbsync with FSync no "
                "%.3f s; ours/mbsync %.2f (target: below 1)\n",
                median(ours), median(theirs), median(ours) / median(theirs));
    // The byte counts come from the last round only. A count of 0 for mbsync means its log entry
    // never appeared, and the ratio is then printed as 0 instead of dividing by zero.
    std::printf("  bytes the server sent: ours %llu (our client read %llu), mbsync %llu; ours/mbsync %.2f "
                "(target: below 1)\n",
                static_cast<unsigned long long>(our_server_bytes), static_cast<unsigned long long>(our_bytes),
                static_cast<unsigned long long>(their_bytes),
                their_bytes ? static_cast<double>(our_server_bytes) / static_cast<double>(their_bytes) : 0.0);
    std::printf("  (mbsync downloads every message whole: %zu files; we fetch headers and 150 bodies, as the "
                "check does)\n",
                files);
}

} // namespace

int main(int argc, char** argv) {
    // Without an argument all three benches run. "profile" runs the full check alone, without its
    // floor, and an unknown name runs nothing.
    std::string only = argc > 1 ? argv[1] : "";
    // One server serves all the benches; each adds its own user, so they can run in any
    // combination.
    DovecotServer dovecot;
    if (!dovecot.ready()) {
        std::printf("Dovecot did not start: %s\n", dovecot.error().c_str());
        return 1;
    }
    if (only.empty() || only == "full" || only == "profile") full_check_bench(dovecot, only == "profile");
    if (only.empty() || only == "flags") flag_resync_bench(dovecot);
    if (only.empty() || only == "mbsync") mbsync_bench(dovecot);
    // A bench that fails prints a message and returns, so the exit code is 1 only when the server
    // did not start.
    return 0;
}
