// Searching the mail store: the newest messages of a view that a full-text query finds.
//
// Looking every match up and sorting them all by date costs a seek per match: 129,000 matches
// in a million messages took 0.4 s for the first 2,000 rows. So the matching ids are read first;
// when they are many, the messages are walked newest first through the date index (a cheap step
// each, no row read) and the walk stops once the limit is reached; when they are few, they are
// looked up and sorted. Both give the rows newest first, equal dates by id, as the view lists.
#include "store/statements.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace vantrel::mail::detail {
namespace {

// A walk step costs about this many times less than looking a match up.
constexpr std::size_t steps_per_lookup = 8;

std::int64_t highest_id(Db& db) {
    auto v = first_row<std::int64_t>(
        db, "SELECT COALESCE(MAX(id), 0) FROM messages", [](Stmt&) {}, [](const Stmt& s) { return s.int64(0); });
    return v && *v ? **v : 0;
}

void bind_view(Stmt& s, const MailView& view) {
    if (view.kind != MailView::Kind::Folder) return;
    s.bind(2, std::string_view()).bind(3, view.account).bind(4, view.folder);
}

// The view's test for one message row, in the form that costs one folder lookup: the same rows
// as the listing's "folder IN (SELECT name FROM folders …)", whose list is built again for every
// row it tests (a folder's name is unique within its account).
const char* row_test(const MailView& view) {
    switch (view.kind) {
    case MailView::Kind::AllInboxes:
        return "EXISTS (SELECT 1 FROM folders WHERE folders.account = messages.account AND folders.name = "
               "messages.folder AND folders.role = 'inbox')";
    case MailView::Kind::Unread:
        return "seen = 0 AND EXISTS (SELECT 1 FROM folders WHERE folders.account = messages.account AND "
               "folders.name = messages.folder AND folders.role NOT IN ('trash', 'junk', 'sent', 'drafts'))";
    case MailView::Kind::Flagged: return "flagged = 1";
    case MailView::Kind::Folder: return "account = ?3 AND folder = ?4";
    }
    return "0";
}

struct Ranked {
    std::int64_t date;
    std::int64_t id;
};

// Newest first, equal dates by id: the order of a walk through the date index.
bool newer(const Ranked& a, const Ranked& b) { return a.date != b.date ? a.date > b.date : a.id < b.id; }

// The messages of `ids` that are in the view, newest first, at most `want`: their dates first,
// then the rows of the newest only.
std::vector<MessageSummary> looked_up(Db& db, const MailView& view, const std::vector<std::int64_t>& ids,
                                      std::size_t want, Stmt& row) {
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) list += ',';
        list += std::to_string(ids[i]);
    }
    list += ']';
    std::vector<Ranked> ranked = collect<Ranked>(
        db,
        fmt::format("SELECT date, id FROM messages WHERE id IN (SELECT value FROM json_each(?5)) AND {}",
                    row_test(view)),
        [&](Stmt& s) {
            s.bind(5, std::string_view(list));
            bind_view(s, view);
        },
        [](const Stmt& s) { return std::optional<Ranked>(Ranked{s.int64(0), s.int64(1)}); });
    const std::size_t keep = std::min(want, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), newer);
    std::vector<MessageSummary> out;
    for (std::size_t i = 0; i < keep; ++i) {
        row.reset();
        row.bind(1, ranked[i].id);
        bind_view(row, view);
        auto found = row.step();
        if (!found) return out;
        if (*found) {
            if (auto m = read_summary(row)) out.push_back(std::move(*m));
        }
    }
    return out;
}

// One read transaction for all the statements of a search: they see one state of the store
// (a worker may commit in between), and the lookups don't each take and drop the read lock.
class ReadTransaction {
public:
    explicit ReadTransaction(Db& db) : db_(db), own_(!db.in_transaction() && db.exec("BEGIN")) {}
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction() {
        if (own_) (void)db_.exec("COMMIT");
    }

private:
    Db& db_;
    bool own_;
};

} // namespace

std::vector<MessageSummary> search_listing(Db& db, const MailView& view, const std::string& match,
                                           std::int64_t limit) {
    if (limit == 0) return {};
    const ReadTransaction snapshot(db);
    std::vector<std::int64_t> ids = collect<std::int64_t>(
        db, "SELECT rowid FROM search WHERE search MATCH ?1", [&](Stmt& s) { s.bind(1, std::string_view(match)); },
        [](const Stmt& s) { return std::optional<std::int64_t>(s.int64(0)); });
    if (ids.empty()) return {};
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    const std::size_t want = limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);

    // The walk meets a match about every (messages / matches) steps.
    const auto messages = static_cast<double>(std::max<std::int64_t>(highest_id(db), 1));
    const double walk_steps = std::min<double>(static_cast<double>(want), static_cast<double>(ids.size())) *
                              messages / static_cast<double>(ids.size());
    auto row = db.prepare(fmt::format("SELECT {} FROM messages WHERE id = ?1 AND {}", summary_columns, row_test(view)));
    if (!row) return {};
    if (walk_steps > static_cast<double>(ids.size() * steps_per_lookup)) return looked_up(db, view, ids, want, *row);

    auto walk = db.prepare(view.kind == MailView::Kind::Folder
                               ? "SELECT id FROM messages INDEXED BY messages_folder WHERE account = ?1 AND folder = ?2 "
                                 "ORDER BY date DESC"
                               : "SELECT id FROM messages INDEXED BY messages_date ORDER BY date DESC");
    if (!walk) return {};
    if (view.kind == MailView::Kind::Folder) walk->bind(1, view.account).bind(2, view.folder);
    std::vector<MessageSummary> out;
    std::vector<char> seen(ids.size(), 0);
    std::size_t seen_count = 0;
    std::size_t steps = 0;
    const std::size_t budget = ids.size() * steps_per_lookup + 10000;
    while (out.size() < want && seen_count < ids.size()) {
        auto more = walk->step();
        if (!more) return {};
        if (!*more) break;
        if (++steps > budget) {
            // The matches lie further back than their number suggested: the ones not met yet
            // are all older (later in the walk's order), so they follow, looked up.
            std::vector<std::int64_t> rest;
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (!seen[i]) rest.push_back(ids[i]);
            auto older = looked_up(db, view, rest, want - out.size(), *row);
            out.insert(out.end(), std::make_move_iterator(older.begin()), std::make_move_iterator(older.end()));
            return out;
        }
        const std::int64_t id = walk->int64(0);
        const auto at = std::lower_bound(ids.begin(), ids.end(), id);
        if (at == ids.end() || *at != id) continue;
        seen[static_cast<std::size_t>(at - ids.begin())] = 1;
        ++seen_count;
        Stmt& r = *row;
        r.reset();
        r.bind(1, id);
        bind_view(r, view);
        auto found = r.step();
        if (!found) return {};
        if (*found) {
            if (auto m = read_summary(r)) out.push_back(std::move(*m));
        }
    }
    return out;
}

} // namespace vantrel::mail::detail
