// Prints the mail store's figures: 10,000 header upserts committed row by row and in one
// transaction, two-word searches and view listings over 100,000 and 1,000,000 messages (medians).
#include "store/mail_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace vantrel::mail;
using Clock = std::chrono::steady_clock;

namespace {

// The search queries in main are built from these words and the names below, so changing either
// list changes how many rows the searches find.
constexpr std::array<const char*, 40> words = {
    "annual", "budget", "meeting", "report", "invoice", "project", "review", "schedule", "travel", "lunch",
    "release", "update", "contract", "design", "launch", "quarter", "summary", "notes", "agenda", "draft",
    "payment", "receipt", "order", "shipping", "question", "support", "ticket", "feedback", "proposal", "offer",
    "holiday", "party", "dinner", "weekend", "photos", "family", "friends", "garden", "recipe", "concert"};
constexpr std::array<const char*, 12> people = {"Ann Lee", "Bob Stone", "Carol Diaz", "Dan O'Neil", "Eve Park",
                                                "Frank Moss", "Gina Roy", "Hugo Bell", "Iris Chen", "Jon Kim",
                                                "Kate Fox", "Liam Hart"};

// Draws from the caller's generator, so a fixed seed repeats the same run of messages. The date
// also forms the message id; callers must pass a different date for each message to keep ids
// distinct.
ParsedMessage make_header(std::mt19937& rng, std::int64_t date) {
    std::uniform_int_distribution<std::size_t> w(0, words.size() - 1), p(0, people.size() - 1);
    ParsedMessage m;
    m.subject = fmt::format("{} {} {}", words[w(rng)], words[w(rng)], words[w(rng)]);
    m.from_name = people[p(rng)];
    std::string local = m.from_name;
    std::replace(local.begin(), local.end(), ' ', '.');
    local.erase(std::remove(local.begin(), local.end(), '\''), local.end());
    m.from_addr = local + "@example.com";
    m.to = {{"Me", "me@example.org"}};
    m.date = date;
    m.message_id = fmt::format("{}@bench.example", date);
    return m;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Needs at least one value. An even count takes the upper of the two middle values: 30 samples
// give the 16th smallest, 11 give the exact middle one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

MailStore open_fresh(const std::filesystem::path& path) {
    auto s = MailStore::open(path);
    if (!s) {
        fmt::print(stderr, "can't open {}: {}\n", path.string(), s.error());
        std::exit(1);
    }
    // The fill loops put their messages into this account and folder, so it is saved before a
    // store is handed out.
    if (!s->save_folders("acct", std::vector<Folder>{{"INBOX", "inbox", "/"}})) std::exit(1);
    return std::move(*s);
}

double upserts(MailStore& store, int count, bool one_transaction) {
    // The same seed in both modes gives both stores identical headers, leaving the way of
    // committing as the difference between the two times.
    std::mt19937 rng(7);
    const auto start = Clock::now();
    // Stays empty in row-by-row mode, where no transaction is opened around the loop.
    std::optional<Transaction> tx;
    if (one_transaction) tx.emplace(std::move(*store.begin()));
    for (int i = 0; i < count; ++i)
        if (!store.upsert_message("acct", "INBOX", static_cast<std::uint32_t>(i + 1), make_header(rng, 1700000000 + i),
                                  i % 3 == 0, false, false, 1000))
            std::exit(1);
    // The commit falls inside the timed span; without it the batched figure would leave out the
    // work that the transaction put off.
    if (tx && !tx->commit()) std::exit(1);
    return ms_since(start);
}

} // namespace

int main() {
    // mkdtemp overwrites the six X characters in place, so the string must be writable and `dir`
    // is copied from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-mail-store-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;

    constexpr int rows = 10000;
    {
        // Separate files let both runs begin with an empty store. The enclosing block destroys
        // both stores before the large ones are filled.
        MailStore per_row = open_fresh(dir / "per-row.db");
        MailStore batched = open_fresh(dir / "batched.db");
        const double slow = upserts(per_row, rows, false);
        const double fast = upserts(batched, rows, true);
        fmt::print("header upserts ({} rows, with search rows)\n", rows);
        fmt::print("  one commit per row:   {:9.1f} ms\n", slow);
        fmt::print("  one transaction:      {:9.1f} ms\n", fast);
        // 900 ms against 30 ms would print 30.0x.
        fmt::print("  ratio:                {:9.1f}x (target: at least 20x)\n", slow / fast);
    }

    // Search and listing at 100,000 and at 1,000,000 messages (generated here, never kept).
    struct Figures {
        double search = 0, search_worst = 0, list_inbox = 0;
    };
    // Fills a store of its own with `total` messages, then times searches and listings on it.
    // `whole_views` adds listings without the 2000-row cap. The store is destroyed on return,
    // before the next size is measured.
    const auto measure = [&](int total, bool whole_views) -> Figures {
        MailStore big = open_fresh(dir / fmt::format("big-{}.db", total));
        (void)big.relax_durability();
        {
            std::mt19937 rng(11);
            const auto start = Clock::now();
            auto tx = big.begin();
            for (int i = 0; i < total; ++i) {
                // Uids and dates rise together, one minute a message, so the last of 1,000,000 is
                // dated 1659999940.
                const auto id = big.upsert_message("acct", "INBOX", static_cast<std::uint32_t>(i + 1),
                                                   make_header(rng, 1600000000 + std::int64_t{i} * 60), i % 4 == 0,
                                                   i % 50 == 0, false, 2000);
                if (!id) std::exit(1);
                // One message in ten gets a body, so 100,000 messages hold 10,000. As i is then a
                // multiple of 10, the first word can only be annual, release, payment or holiday;
                // dividing by 7 and 13 lets the other two range more widely. For i = 130 the text
                // starts "release agenda release".
                if (i % 10 == 0) {
                    ParsedMessage body;
                    body.text = fmt::format("{} {} {} body text for message {}", words[i % words.size()],
                                            words[(i / 7) % words.size()], words[(i / 13) % words.size()], i);
                    body.snippet = body.text;
                    if (!big.store_body(*id, body, body.text)) std::exit(1);
                }
            }
            // Committed before the queries start, so they run against finished data and outside
            // the fill transaction.
            if (!tx || !tx->commit()) std::exit(1);
            fmt::print("filled {} messages in {:.0f} ms\n", total, ms_since(start));
        }
        Figures f;
        // Besides whole words, the set has names, one with an apostrophe, and "rev upd", which
        // holds only the beginnings of "review" and "update".
        const std::array<const char*, 10> queries = {"annual budget", "meeting notes", "ann lee",  "o'neil invoice",
                                                     "travel photos", "dinner party",  "rev upd",  "concert garden",
                                                     "bob report",    "ticket support"};
        std::vector<double> search_ms;
        // Summed over all three rounds, so a query with 50 matches adds 150. Printing it shows
        // that the searches really returned rows.
        std::size_t found = 0;
        for (int round = 0; round < 3; ++round)
            for (const char* q : queries) {
                const auto start = Clock::now();
                found += big.list_messages(MailView::all_inboxes(), q, 2000).size();
                // Three rounds of ten queries give 30 samples. The time covers building the
                // returned rows as well as finding them.
                search_ms.push_back(ms_since(start));
            }
        f.search = median(search_ms);
        f.search_worst = *std::max_element(search_ms.begin(), search_ms.end());
        fmt::print("two-word search over {} messages, first 2000 rows: median {:.2f} ms, slowest {:.2f} ms over {} "
                   "queries ({} rows){}\n",
                   total, f.search, f.search_worst, search_ms.size(), found,
                   total >= 1000000 ? " (target: under 20 ms)" : "");
        for (const auto& [name, view] : {std::pair{"all inboxes", MailView::all_inboxes()},
                                         std::pair{"folder", MailView::folder_view("acct", "INBOX")},
                                         std::pair{"unread", MailView::unread()}}) {
            std::vector<std::int64_t> limits{2000};
            // With 100,000 messages the limits become 2000 and 100000; the larger store is listed
            // at 2000 only.
            if (whole_views) limits.push_back(total);
            for (const std::int64_t limit : limits) {
                std::vector<double> list_ms;
                std::size_t listed = 0;
                // An odd number of rounds makes the median a measured time. `listed` is
                // overwritten each round, unlike `found`, so it is the row count of one listing.
                for (int round = 0; round < 11; ++round) {
                    const auto start = Clock::now();
                    listed = big.list_messages(view, "", limit).size();
                    list_ms.push_back(ms_since(start));
                }
                // Only the capped listing of all inboxes is kept, because the closing comparison
                // needs the same query at both sizes.
                if (limit == 2000 && view == MailView::all_inboxes()) f.list_inbox = median(list_ms);
                // The window lists at most 2000 rows; the whole view is printed for comparison.
                fmt::print("listing view '{}' of {} messages, limit {}: median {:.2f} ms ({} rows){}\n", name, total,
                           limit, median(list_ms), listed, limit == 2000 ? " (target: under 50 ms)" : " (whole view)");
            }
        }
        return f;
    };
    const Figures small = measure(100000, true);
    const Figures large = measure(1000000, false);
    // A listing ratio near 1 means its time does not grow with the store: 2 ms and 3 ms print as
    // 1.5x for ten times the messages.
    fmt::print("at 1,000,000 against 100,000 messages: search {:.1f}x, inbox listing {:.1f}x (target: listing flat)\n",
               large.search / small.search, large.list_inbox / small.list_inbox);

    std::error_code ec;
    // The stores are closed by now. Passing an error code keeps a failed removal from throwing
    // after the figures are printed.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
