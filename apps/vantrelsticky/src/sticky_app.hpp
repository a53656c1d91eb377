#pragma once
// The sticky-notes board apart from its drawing: the notes in memory, autosave, adding and
// deleting notes.
#include "notes_file.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::sticky {

// Where the board takes its times from; tests pass their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
    virtual std::uint64_t unix_seconds() const = 0; // 0 before 1970
};

const Clock& system_clock();

// The board is written this long after the first change since the last save.
inline constexpr std::chrono::milliseconds autosave_delay{800};

inline constexpr std::array<float, 2> new_note_size{240.0f, 200.0f};

// Where the n-th note (counting from 0) of a board is placed: a grid of three columns and three
// rows, each further group of nine 18 points further right and down.
std::array<float, 2> new_note_position(std::size_t n);
// The colour of the n-th note: the colour cycle.
NoteColor new_note_color(std::size_t n);

// The id for a new note: the largest id plus one (1 on an empty board), or, when the largest id
// is the largest possible, the smallest id not in use.
std::uint64_t next_note_id(const std::vector<Note>& notes);

// Gives every note after the first of a repeated id an id of its own, so that deleting one
// never deletes another. Returns how many ids changed.
std::size_t make_ids_distinct(std::vector<Note>& notes);

struct StickyApp {
    std::vector<Note> notes;
    std::string search;
    std::optional<std::filesystem::path> notes_path;
    std::optional<std::string> message;          // shown in the message row until closed
    std::optional<std::uint64_t> pending_delete; // the note whose delete button asks "Delete?"
    std::optional<std::chrono::steady_clock::time_point> unsaved_since;
    bool keep_on_top = false;
    // Why nothing is written in this run: a notes file that could not be read, or a damaged one
    // that could not be moved aside, is never replaced by a save.
    std::optional<std::string> saving_off;
    const Clock* clock = &system_clock();

    // The board at start: the notes file read (nothing is written), or an empty board and a
    // message that says why.
    static StickyApp open(std::optional<std::filesystem::path> notes_path, const Clock& clock = system_clock());

    // Records a change; the save time stays that of the first change since the last save.
    void mark_unsaved();
    // Appends an empty note in the next place and colour of the board.
    void new_note();
    // Writes the board now. A failed write shows "Couldn't save notes: ..." and is returned.
    std::expected<void, std::string> save_now();

    enum class Autosave { Idle, Waiting, Saved };
    // The autosave part of the frame's logic: saves once the delay has passed. Waiting means a
    // frame is needed again after the delay even when the user does nothing.
    Autosave autosave_step();

    // The exit hook: writes what waits. Returns the text for standard error when the notes could
    // not be written.
    std::optional<std::string> on_exit();

    // The note's delete button was clicked: a note with text is armed first and deleted by the
    // second click; an empty (or white-space) note goes at once. Returns whether the board changed.
    bool press_delete(std::uint64_t id);
    bool is_armed(std::uint64_t id) const { return pending_delete == id; }
};

} // namespace vantrel::sticky
