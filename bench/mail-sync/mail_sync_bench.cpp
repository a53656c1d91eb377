// Prints the time of a full check of a fresh account against the protocol floor (the same
// commands sent by a bare client on the same TLS connection, nothing parsed or stored), and the
// time and bytes of a flag-only resync of a 50,000-message folder.
#include "support/dovecot_server.hpp"
#include "support/worker_harness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace vantrel::mail;
using testing::DovecotServer;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string bench_message(int i) {
    std::string body;
    for (int line = 0; line < 20; ++line) body += fmt::format("Line {} of message {} with some ordinary text.\r\n", line, i);
    return testing::make_message(fmt::format("Message number {}", i), body);
}

// The commands of one full check, sent the way the check sends them (the body requests of a
// folder together), with nothing parsed or stored. Returns the header and body texts it received.
std::vector<std::string> protocol_floor(ImapClient& client, const std::vector<std::pair<std::string, std::size_t>>& folders) {
    std::vector<std::string> texts;
    (void)client.list("", "*");
    for (const auto& [name, body_limit] : folders) {
        auto status = client.select(name);
        if (!status || status->exists == 0) continue;
        std::uint32_t start = status->exists > 1499 ? status->exists - 1499 : 1;
        auto headers = client.fetch(fmt::format("{}:*", start), "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
        if (!headers) continue;
        for (const auto& h : *headers) texts.push_back(h.header.value_or(""));
        std::vector<std::uint32_t> uids;
        for (auto it = headers->rbegin(); it != headers->rend() && uids.size() < body_limit; ++it) uids.push_back(*it->uid);
        std::vector<std::string> sets;
        for (std::size_t i = 0; i < uids.size(); i += 10) {
            std::vector<std::uint32_t> group(uids.begin() + static_cast<long>(i),
                                             uids.begin() + static_cast<long>(std::min(uids.size(), i + 10)));
            sets.push_back(uid_set_chunks(group)[0]);
        }
        (void)client.uid_fetch_pipelined(sets, "(UID BODY.PEEK[])",
                                         [&](FetchItem&& b) { texts.push_back(b.body.value_or("")); });
    }
    return texts;
}

// CPU seconds of this process (all its threads) so far.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void full_check_bench(DovecotServer& dovecot, bool profile) {
    std::string user = dovecot.add_user();
    std::vector<std::string> inbox;
    for (int i = 0; i < 1500; ++i) inbox.push_back(bench_message(i));
    dovecot.append(user, "INBOX", inbox);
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
    // Each round: a fresh store and session, our check, then the floor on the same session.
    std::vector<double> ours, floors, ratios, our_cpu, floor_cpu;
    std::vector<std::string> texts;
    std::uint64_t our_bytes = 0, floor_bytes = 0;
    const int rounds = profile ? 30 : 15;
    for (int round = 0; round < rounds; ++round) {
        testing::WorkerHarness h(testing::test_account(user, dovecot.imaps()), DovecotServer::password,
                                 default_imap_connector(dovecot.connect_options()));
        auto session = h.worker->ensure_session();
        if (!session) {
            std::printf("sign-in failed: %s\n", session.error().c_str());
            return;
        }
        if (round == 0) protocol_floor(**session, folders); // warm the server's caches
        std::uint64_t before = h.worker->session->bytes_read();
        double cpu = cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        auto checked = h.run(command::Check{});
        ours.push_back(seconds_since(start));
        our_cpu.push_back(cpu_seconds() - cpu);
        if (!checked || !h.worker->session) {
            std::printf("check failed: %s\n", checked ? "no session" : checked.error().c_str());
            return;
        }
        our_bytes = h.worker->session->bytes_read() - before;
        before = h.worker->session->bytes_read();
        if (profile) continue; // only the check, for a profiler
        cpu = cpu_seconds();
        start = std::chrono::steady_clock::now();
        texts = protocol_floor(*h.worker->session, folders);
        floors.push_back(seconds_since(start));
        floor_cpu.push_back(cpu_seconds() - cpu);
        floor_bytes = h.worker->session->bytes_read() - before;
        ratios.push_back(ours.back() / floors.back());
    }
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
    auto store = MailStore::open(scratch.path / "mail.db");
    if (store) {
        std::vector<ParsedMessage> parsed;
        for (const auto& t : texts) parsed.push_back(parse_message(t));
        start = std::chrono::steady_clock::now();
        auto tx = store->begin();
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
    for (int i = 1; i < count; ++i)
        testing::write_text(cur / fmt::format("{}.M{}P{}.bench:2,{}", 1700000000 + i, i, getpid(), i % 3 ? "S" : ""), small);
    testing::run_program({"chown", "-R", "dovecot:dovecot", cur.string()});

    testing::WorkerHarness h(testing::test_account(user, dovecot.imaps()), DovecotServer::password,
                             default_imap_connector(dovecot.connect_options()));
    auto& store = h.store();
    const auto& id = h.worker->account.id;
    auto session = h.worker->ensure_session();
    if (!session) return;
    auto status = (*session)->select("INBOX"); // indexes the new files
    auto all = (*session)->uid_fetch("1:*", "(UID FLAGS)");
    if (!status || !all) {
        std::printf("setup failed\n");
        return;
    }
    (void)store.save_folders(id, folders_from_list({ListEntry{{}, "/", "INBOX"}}));
    (void)store.set_uidvalidity(id, "INBOX", status->uidvalidity.value_or(0));
    {
        auto tx = store.begin();
        ParsedMessage parsed;
        parsed.subject = "s";
        for (const auto& m : *all) {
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
    std::uint64_t bytes = h.worker->session ? h.worker->session->bytes_read() - before : 0;
    if (!checked) {
        std::printf("resync failed: %s\n", checked.error().c_str());
        return;
    }
    std::printf("flag-only resync of %zu messages (flags unchanged): %.3f s, %llu bytes read\n", all->size(), took,
                static_cast<unsigned long long>(bytes));
    // Again after another device read 500 of them.
    (void)dovecot.doveadm({"flags", "add", "-u", user, "\\Seen", "mailbox", "INBOX", "uid", "1:1500"});
    before = h.worker->session->bytes_read();
    start = std::chrono::steady_clock::now();
    checked = h.run(command::Check{});
    took = seconds_since(start);
    bytes = h.worker->session ? h.worker->session->bytes_read() - before : 0;
    std::printf("flag-only resync with up to 1500 flags changed elsewhere: %.3f s, %llu bytes read%s\n", took,
                static_cast<unsigned long long>(bytes), checked ? "" : " (failed)");
}

} // namespace

int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    DovecotServer dovecot;
    if (!dovecot.ready()) {
        std::printf("Dovecot did not start: %s\n", dovecot.error().c_str());
        return 1;
    }
    if (only.empty() || only == "full" || only == "profile") full_check_bench(dovecot, only == "profile");
    if (only.empty() || only == "flags") flag_resync_bench(dovecot);
    return 0;
}
