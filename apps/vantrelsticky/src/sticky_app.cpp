/*
 * Keeps the board's state and decides when it is written to disk. open loads the notes and settles
 * whether saving is allowed; a change calls mark_unsaved, and autosave_step, run regularly, calls
 * save_now once the delay has passed. on_exit saves what is still waiting. `saving_off` blocks
 * writing whenever a file that could not be read or moved aside is still in place.
 */
#include "sticky_app.hpp"
#include "vantrel/utf8.hpp"

#include "search.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

namespace vantrel::sticky {
namespace {

// The monotonic time measures the autosave delay, so setting the system clock can't shorten or
// stretch it; the Unix time is what notes store.
class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
    std::uint64_t unix_seconds() const override { return unix_seconds_now(); }
};

// File names may hold arbitrary bytes, so they are repaired to valid UTF-8 before going into a
// message.
std::string path_text(const std::filesystem::path& path) { return utf8::repair(path.native()); }

std::string error_text(const std::error_code& error) { return utf8::repair(error.message()); }

// The smallest id from 1 on that is not in `used`.
std::uint64_t smallest_free_id(const std::unordered_set<std::uint64_t>& used) {
    std::uint64_t id = 1;
    while (used.contains(id)) ++id;
    return id;
}

} // namespace

// Static because StickyApp keeps a pointer to its clock: the object must outlive each app that
// uses it.
const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

// Fills a grid of three by three, then starts again 18 further right and down so that new notes
// don't cover old ones exactly. For n = 10, group is 1, column 1 and row 0: (24 + 260 + 18, 64 +
// 18) = (302, 82).
std::array<float, 2> new_note_position(std::size_t n) {
    const std::size_t group = n / 9;
    return {static_cast<float>(24 + 260 * (n % 3) + 18 * group),
            static_cast<float>(64 + 220 * ((n / 3) % 3) + 18 * group)};
}

NoteColor new_note_color(std::size_t n) { return all_note_colors[n % all_note_colors.size()]; }

std::uint64_t next_note_id(const std::vector<Note>& notes) {
    if (notes.empty()) return 1;
    const auto largest = std::max_element(notes.begin(), notes.end(),
                                          [](const Note& a, const Note& b) { return a.id < b.id; })->id;
    // Adding 1 to the largest possible id would wrap to 0, so in that case the lowest gap is used:
    // ids 1 and 18446744073709551615 give 2.
    if (largest < std::numeric_limits<std::uint64_t>::max()) return largest + 1;
    std::unordered_set<std::uint64_t> used;
    for (const Note& note : notes) used.insert(note.id);
    return smallest_free_id(used);
}

// The first note with an id keeps it and later ones get new ids; the result is how many changed.
// Ids 5, 5, 2 become 5, 6, 2 and return 1.
std::size_t make_ids_distinct(std::vector<Note>& notes) {
    std::unordered_set<std::uint64_t> used;
    std::uint64_t largest = 0;
    for (const Note& note : notes) {
        used.insert(note.id);
        largest = std::max(largest, note.id);
    }
    if (used.size() == notes.size()) return 0;
    std::unordered_set<std::uint64_t> seen;
    std::size_t changed = 0;
    for (Note& note : notes) {
        if (seen.insert(note.id).second) continue;
        // `used` holds the ids of all notes, also those further on, so a new id can't collide with
        // a note not yet visited.
        note.id = largest < std::numeric_limits<std::uint64_t>::max() ? ++largest : smallest_free_id(used);
        used.insert(note.id);
        seen.insert(note.id);
        ++changed;
    }
    return changed;
}

StickyApp StickyApp::open(std::optional<std::filesystem::path> notes_path, const Clock& clock) {
    StickyApp app;
    // Only the address is kept, so the clock passed in must outlive the app.
    app.clock = &clock;
    app.notes_path = std::move(notes_path);
    if (!app.notes_path) {
        app.message = "This system has no data folder, so notes can't be saved.";
        return app;
    }
    NotesLoad load = load_notes(*app.notes_path, clock.unix_seconds());
    if (auto* loaded = std::get_if<NotesLoad::Loaded>(&load.outcome)) {
        app.notes = std::move(loaded->notes);
        // Notes are looked up by id, so duplicates must be gone before the board is used. This
        // does not mark the board unsaved; new ids reach the file with the next save.
        make_ids_distinct(app.notes);
    } else if (auto* unreadable = std::get_if<NotesLoad::Unreadable>(&load.outcome)) {
        // A missing file is a normal first start: an empty board, no message, and saving stays on.
        if (!unreadable->missing()) {
            const std::string path = path_text(*app.notes_path);
            const std::string why = error_text(unreadable->error);
            app.message = fmt::format("Couldn't read your notes file {} ({}). It is left as it is, and this "
                                      "board won't be saved.",
                                      path, why);
            app.saving_off = fmt::format("Your notes file {} couldn't be read ({}).", path, why);
        }
    } else {
        const auto& damaged = std::get<NotesLoad::Damaged>(load.outcome);
        if (damaged.kept_path) {
            app.message = fmt::format("Your notes file was damaged. It was kept as {} and a new board started.",
                                      path_text(*damaged.kept_path));
        } else {
            const std::string path = path_text(*app.notes_path);
            const std::string why = error_text(damaged.kept_path.error());
            app.message = fmt::format("Your notes file {} is damaged and couldn't be moved aside ({}). It is "
                                      "left as it is, and this board won't be saved.",
                                      path, why);
            app.saving_off = fmt::format("Your notes file {} is damaged and couldn't be moved aside ({}).", path, why);
        }
    }
    return app;
}

void StickyApp::mark_unsaved() {
    // An earlier mark is kept, so the delay runs from the first unsaved change and steady typing
    // can't put the save off forever.
    if (!unsaved_since) unsaved_since = clock->monotonic();
}

void StickyApp::new_note() {
    const std::size_t n = notes.size();
    Note note;
    note.id = next_note_id(notes);
    note.color = new_note_color(n);
    note.pos = new_note_position(n);
    note.size = new_note_size;
    note.updated = clock->unix_seconds();
    notes.push_back(std::move(note));
    mark_unsaved();
}

std::expected<void, std::string> StickyApp::save_now() {
    // Cleared even if the save fails, so autosave does not try again on each frame; the next
    // change starts a new attempt.
    unsaved_since.reset();
    // Without a path there is nowhere to write, and that counts as success; open has already told
    // the user.
    if (!notes_path) return {};
    if (saving_off) return std::unexpected(*saving_off);
    auto saved = save_notes(*notes_path, notes);
    if (!saved) {
        message = fmt::format("Couldn't save notes: {}", saved.error());
        return saved;
    }
    return {};
}

StickyApp::Autosave StickyApp::autosave_step() {
    if (!unsaved_since) return Autosave::Idle;
    const auto now = clock->monotonic();
    // Guards against a clock that reports a time before the mark: that counts as no time passed.
    const auto elapsed = now > *unsaved_since ? now - *unsaved_since : std::chrono::steady_clock::duration::zero();
    if (elapsed < autosave_delay) return Autosave::Waiting;
    (void)save_now(); // a failure is shown in the message row
    return Autosave::Saved;
}

std::optional<std::string> StickyApp::on_exit() {
    // No mark means nothing is waiting to be written, so the file is left alone.
    if (!unsaved_since) return std::nullopt;
    auto saved = save_now();
    if (saved) return std::nullopt;
    if (saving_off) return fmt::format("The latest changes to the notes were not saved. {}", *saving_off);
    return fmt::format("Couldn't save notes: {}", saved.error());
}

// Returns true only when a note was removed. A blank note goes at the first press; one with text
// is armed first and goes when pressed again while is_armed holds. Arming another note replaces
// the earlier one, as there is a single pending id. It does not call mark_unsaved itself.
bool StickyApp::press_delete(std::uint64_t id) {
    const auto it = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; });
    if (it == notes.end()) return false;
    if (!trim_white_space(it->text).empty() && !is_armed(id)) {
        pending_delete = id;
        return false;
    }
    std::erase_if(notes, [&](const Note& n) { return n.id == id; });
    pending_delete.reset();
    return true;
}

} // namespace vantrel::sticky
