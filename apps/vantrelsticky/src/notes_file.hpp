#pragma once
// The board's notes and the one JSON file that keeps them.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "vantrel/keep_aside.hpp"

namespace vantrel::sticky {

// The colour of a note. The order is the cycle given to new notes and the order of the swatches.
enum class NoteColor : std::uint8_t { Yellow, Green, Pink, Purple, Blue, Grey };

inline constexpr std::array<NoteColor, 6> all_note_colors{NoteColor::Yellow, NoteColor::Green,
                                                          NoteColor::Pink,   NoteColor::Purple,
                                                          NoteColor::Blue,   NoteColor::Grey};

// The colour's name in the file ("yellow" ...).
std::string_view note_color_name(NoteColor color);
// The colour of a name exactly as the file writes it; none for any other text.
std::optional<NoteColor> note_color_from_name(std::string_view name);
// The opaque fill of a note of that colour, as 0xRRGGBB.
std::uint32_t note_color_fill(NoteColor color);

struct Note {
    std::uint64_t id = 0;
    std::string text;
    NoteColor color = NoteColor::Yellow;
    std::array<float, 2> pos{};
    std::array<float, 2> size{};
    std::uint64_t updated = 0; // Unix seconds of creation or last text edit
    bool operator==(const Note&) const = default;
};

struct NotesFile {
    std::uint32_t version = 1;
    std::vector<Note> notes;
    bool operator==(const NotesFile&) const = default;
};

// What loading found.
struct NotesLoad {
    struct Loaded {
        std::vector<Note> notes;
    };
    // Reading failed; nothing on disk was changed. `error` says why (no such file, access refused,
    // a folder in the file's place ...).
    struct Unreadable {
        std::error_code error;
        // True when there is no file at all, which simply means an empty board; any other failure
        // leaves a file that a save must not replace.
        bool missing() const;
    };
    // The file did not parse. It was moved aside to `kept_path`, or, when the move failed,
    // it is still under its own name and `kept_path` holds the move's error.
    struct Damaged {
        std::string parse_error;
        std::expected<std::filesystem::path, std::error_code> kept_path;
    };
    std::variant<Loaded, Unreadable, Damaged> outcome;
};

// "sticky-notes.json" in the settings folder; none when there is no settings folder.
std::optional<std::filesystem::path> notes_file_path();

// Reads the board. `now_unix_seconds` names the kept copy of a damaged file.
NotesLoad load_notes(const std::filesystem::path& path, std::uint64_t now_unix_seconds);
NotesLoad load_notes(const std::filesystem::path& path);

// Reads the file's bytes strictly; the error text says what is wrong.
std::expected<NotesFile, std::string> parse_notes_file(std::string_view bytes);

// The exact text that save_notes writes for these notes.
std::string notes_file_text(const std::vector<Note>& notes);

// Writes the whole board atomically, creating missing folders. The error text is for the user.
std::expected<void, std::string> save_notes(const std::filesystem::path& path, const std::vector<Note>& notes);

// The shortest text that reads back as the same 32-bit float, with ".0" after whole numbers.
std::string float_text(float value);

// The current Unix time in whole seconds; 0 before 1970.
std::uint64_t unix_seconds_now();

} // namespace vantrel::sticky
