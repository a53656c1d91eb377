/*
 * Turns the board's notes into JSON text and back. load_notes passes the file's bytes to
 * parse_notes_file, where nlohmann's SAX parser drives TreeBuilder to build a JsonValue tree; the
 * read functions then map that tree onto NotesFile and stop at the first error. save_notes goes
 * the other way: notes_file_text writes the text by hand and write_atomic stores it. The reader
 * demands each field it knows and skips unknown ones, so a field must be added to both sides
 * together, or saved files are refused or lose it.
 */
#include "notes_file.hpp"
#include "vantrel/read_file.hpp"
#include "vantrel/utf8.hpp"

#include "search.hpp"

#include "vantrel/atomic_file.hpp"
#include "vantrel/folders.hpp"
#include "vantrel/settings.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vantrel::sticky {
namespace {

struct ColorInfo {
    NoteColor color;
    std::string_view name;
    std::uint32_t fill;
};

// The rows must stay in the order of NoteColor, because color_info uses the enum value as the
// index. The names are what the file stores, so changing one makes existing files unreadable.
constexpr std::array<ColorInfo, 6> color_table{{
    {NoteColor::Yellow, "yellow", 0xFEF39C},
    {NoteColor::Green, "green", 0xC7F0C2},
    {NoteColor::Pink, "pink", 0xFBCFE8},
    {NoteColor::Purple, "purple", 0xDDD6FE},
    {NoteColor::Blue, "blue", 0xBFDBFE},
    {NoteColor::Grey, "grey", 0xE5E7EB},
}};

// A value outside the enum falls back to row 0, yellow, instead of reading past the table.
const ColorInfo& color_info(NoteColor color) {
    const auto index = static_cast<std::size_t>(color);
    return color_table[index < color_table.size() ? index : 0];
}

// ---------------------------------------------------------------------------------------------
// Reading: the JSON text becomes a small tree that keeps repeated keys (so that they can be
// refused) and is then mapped onto the records.

constexpr std::size_t max_nesting = 128;

// An object's members are a record of their own rather than a pair: a pair of a type that is
// still being defined is an incomplete type that not every standard library accepts in a vector.
struct JsonMember;

// One node of the tree. `kind` tells which of the other fields holds the value; the rest keep
// their defaults.
struct JsonValue {
    enum class Kind { Null, Bool, Negative, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    std::int64_t negative = 0;
    std::uint64_t unsigned_value = 0;
    double float_value = 0;
    std::string string;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// Receives the parser's events and builds the tree from them. Each event returns true to go on or
// false to stop the parse, with the reason left in `error`. nlohmann's own object type would keep
// just one of two equal keys, which is why the tree is built here.
class TreeBuilder {
public:
    using json = nlohmann::json;
    JsonValue root;
    std::string error;

    bool null() { return add(JsonValue{}); }
    // The value itself is dropped: no field of the file is a boolean, so the kind is enough for
    // the error text.
    bool boolean(bool) {
        JsonValue v;
        v.kind = JsonValue::Kind::Bool;
        return add(std::move(v));
    }
    // The parser calls this for integers written with a minus sign, including -0, and
    // number_unsigned for the others. An integer too big for 64 bits arrives through number_float.
    bool number_integer(json::number_integer_t n) {
        JsonValue v;
        v.kind = JsonValue::Kind::Negative;
        v.negative = n;
        return add(std::move(v));
    }
    bool number_unsigned(json::number_unsigned_t n) {
        JsonValue v;
        v.kind = JsonValue::Kind::Unsigned;
        v.unsigned_value = n;
        return add(std::move(v));
    }
    bool number_float(json::number_float_t n, const json::string_t&) {
        JsonValue v;
        v.kind = JsonValue::Kind::Float;
        v.float_value = n;
        return add(std::move(v));
    }
    bool string(json::string_t& s) {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.string = std::move(s);
        return add(std::move(v));
    }
    bool binary(json::binary_t&) { return fail("unexpected binary value"); }
    bool start_object(std::size_t) { return open(JsonValue::Kind::Object); }
    // The key waits here until its value arrives and add_slot moves it into the member. An object
    // or array takes its key when it opens, so the keys nested inside it can't overwrite one still
    // in use.
    bool key(json::string_t& k) {
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonValue::Kind::Array); }
    bool end_array() { return close(); }
    // An error already recorded is kept, so the first cause is the one reported.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (error.empty()) error = e.what();
        return false;
    }

private:
    // The containers still open, outermost first, as pointers into the tree. They stay valid
    // because new elements go only into the innermost one: a parent's vector can't grow, and so
    // can't move its elements, while a child of it is open.
    std::vector<JsonValue*> open_;
    std::string pending_key_;
    bool have_root_ = false;

    bool fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }
    // Puts the value where the parse currently stands: as the root, as a member under the pending
    // key, or as the next array item. The returned pointer is to the stored value, not the
    // argument, which is what open() needs for its stack.
    JsonValue* add_slot(JsonValue v) {
        if (open_.empty()) {
            root = std::move(v);
            have_root_ = true;
            return &root;
        }
        JsonValue& top = *open_.back();
        if (top.kind == JsonValue::Kind::Object) {
            top.members.push_back(JsonMember{std::move(pending_key_), std::move(v)});
            return &top.members.back().value;
        }
        top.items.push_back(std::move(v));
        return &top.items.back();
    }
    bool add(JsonValue v) {
        add_slot(std::move(v));
        return true;
    }
    bool open(JsonValue::Kind kind) {
        // 128 levels are accepted and the 129th is refused. The limit also bounds the recursion
        // when the tree is destroyed, since each JsonValue destroys its children.
        if (open_.size() >= max_nesting) return fail("nesting too deep");
        JsonValue v;
        v.kind = kind;
        open_.push_back(add_slot(std::move(v)));
        return true;
    }
    bool close() {
        // The stack can't be empty here: the parser reports an end only for a container whose
        // start was accepted.
        open_.pop_back();
        return true;
    }
};

using Read = std::expected<void, std::string>;

std::string_view kind_text(const JsonValue& v) {
    switch (v.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "a boolean";
    case JsonValue::Kind::Negative: return "a negative integer";
    case JsonValue::Kind::Unsigned: return "an integer";
    case JsonValue::Kind::Float: return "a fraction";
    case JsonValue::Kind::String: return "a string";
    case JsonValue::Kind::Array: return "an array";
    case JsonValue::Kind::Object: return "an object";
    }
    return "a value";
}

// Builds the common mismatch text, such as "`id`: a string where an unsigned integer was
// expected".
std::unexpected<std::string> wrong(std::string_view field, const JsonValue& v, std::string_view wanted) {
    return std::unexpected(fmt::format("`{}`: {} where {} was expected", field, kind_text(v), wanted));
}

// Accepts only the Unsigned kind, so -1, 3.0 and 18446744073709551616 (which arrives as a float)
// are refused rather than converted. `out` is written only on success.
Read read_u64(std::string_view field, const JsonValue& v, std::uint64_t max, std::uint64_t& out) {
    if (v.kind != JsonValue::Kind::Unsigned) return wrong(field, v, "an unsigned integer");
    if (v.unsigned_value > max) return std::unexpected(fmt::format("`{}`: {} is too large", field, v.unsigned_value));
    out = v.unsigned_value;
    return {};
}

// Whole numbers are accepted too, so a hand-written 24 reads the same as 24.0. Large integers may
// be rounded to the nearest float.
Read read_float(std::string_view field, const JsonValue& v, float& out) {
    switch (v.kind) {
    case JsonValue::Kind::Unsigned: out = static_cast<float>(v.unsigned_value); return {};
    case JsonValue::Kind::Negative: out = static_cast<float>(v.negative); return {};
    // The limit lies halfway between the largest float, 0x1.fffffep+127, and 2^128. A value
    // exactly on it already rounds up to infinity, hence the strict comparison; its negated form
    // would refuse NaN as well.
    case JsonValue::Kind::Float:
        // Anything from here on rounds to infinity as a 32-bit float: a note there could never be
        // shown or written back, so the number does not fit.
        if (!(std::fabs(v.float_value) < 0x1.ffffffp+127)) {
            return std::unexpected(fmt::format("`{}`: {} does not fit a 32-bit float", field, v.float_value));
        }
        out = static_cast<float>(v.float_value);
        return {};
    default: return wrong(field, v, "a number");
    }
}

Read read_pair(std::string_view field, const JsonValue& v, std::array<float, 2>& out) {
    if (v.kind != JsonValue::Kind::Array) return wrong(field, v, "an array of two numbers");
    if (v.items.size() != 2) {
        return std::unexpected(fmt::format("`{}`: {} elements where 2 were expected", field, v.items.size()));
    }
    // If the second number fails, out[0] has already been overwritten; callers must drop the
    // record on an error, as read_notes_file does.
    for (std::size_t i = 0; i < 2; ++i) {
        if (auto r = read_float(field, v.items[i], out[i]); !r) return r;
    }
    return {};
}

// Takes a plain name, "yellow", or an object with that name as its single key and null as its
// value, {"yellow": null}.
Read read_color(const JsonValue& v, NoteColor& out) {
    const JsonValue* name = &v;
    std::string_view text;
    if (v.kind == JsonValue::Kind::String) {
        text = v.string;
    } else if (v.kind == JsonValue::Kind::Object && v.members.size() == 1 &&
               v.members[0].value.kind == JsonValue::Kind::Null) {
        text = v.members[0].key;
    } else {
        return wrong("color", *name, "a colour name");
    }
    auto color = note_color_from_name(text);
    if (!color) return std::unexpected(fmt::format("`color`: unknown colour \"{}\"", text));
    out = *color;
    return {};
}

Read read_text(const JsonValue& v, std::string& out) {
    if (v.kind != JsonValue::Kind::String) return wrong("text", v, "a string");
    out = v.string;
    return {};
}

// Maps an object (keys by name, each once, others skipped) or an array of exactly the fields'
// count onto a record. `readers[i]` reads field i.
template <std::size_t N, typename Reader>
Read read_record(std::string_view what, const JsonValue& v, const std::array<std::string_view, N>& keys,
                 Reader&& read_field) {
    // In the array form the position stands for the key, so a note may be [1, "milk", "yellow",
    // [24, 64], [240, 200], 0]. The count must match exactly, as there are no names to tell which
    // field is absent.
    if (v.kind == JsonValue::Kind::Array) {
        if (v.items.size() != N) {
            return std::unexpected(fmt::format("{}: {} elements where {} were expected", what, v.items.size(), N));
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (auto r = read_field(i, v.items[i]); !r) return r;
        }
        return {};
    }
    if (v.kind != JsonValue::Kind::Object) return wrong(what, v, "an object");
    // Marks the fields already read. A repeated known key is an error instead of one value
    // silently winning; unknown keys match nothing below and are skipped, repeated or not.
    std::array<bool, N> seen{};
    for (const auto& [key, value] : v.members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key != keys[i]) continue;
            if (seen[i]) return std::unexpected(fmt::format("{}: `{}` given twice", what, key));
            seen[i] = true;
            if (auto r = read_field(i, value); !r) return r;
        }
    }
    // No field has a default: a record that lacks one is refused, not filled in.
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i]) return std::unexpected(fmt::format("{}: `{}` is missing", what, keys[i]));
    }
    return {};
}

Read read_note(const JsonValue& v, Note& note) {
    // The case numbers in the switch below are positions in this array, so both must be changed
    // together. The order is also that of the array form.
    static constexpr std::array<std::string_view, 6> keys{"id", "text", "color", "pos", "size", "updated"};
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    return read_record("note", v, keys, [&](std::size_t field, const JsonValue& value) -> Read {
        switch (field) {
        case 0: return read_u64("id", value, u64_max, note.id);
        case 1: return read_text(value, note.text);
        case 2: return read_color(value, note.color);
        case 3: return read_pair("pos", value, note.pos);
        case 4: return read_pair("size", value, note.size);
        default: return read_u64("updated", value, u64_max, note.updated);
        }
    });
}

Read read_notes_file(const JsonValue& v, NotesFile& file) {
    static constexpr std::array<std::string_view, 2> keys{"version", "notes"};
    return read_record("notes file", v, keys, [&](std::size_t field, const JsonValue& value) -> Read {
        if (field == 0) {
            std::uint64_t version = 0;
            // Read as 64 bits and limited to 4294967295, so the narrowing cast on the next line
            // can't lose anything.
            if (auto r = read_u64("version", value, std::numeric_limits<std::uint32_t>::max(), version); !r) return r;
            file.version = static_cast<std::uint32_t>(version);
            return {};
        }
        if (value.kind != JsonValue::Kind::Array) return wrong("notes", value, "an array");
        file.notes.clear();
        file.notes.reserve(value.items.size());
        // One unreadable note refuses the whole file. Loading the others would let the next save
        // drop that note for good.
        for (const JsonValue& item : value.items) {
            Note note;
            if (auto r = read_note(item, note); !r) return r;
            file.notes.push_back(std::move(note));
        }
        return {};
    });
}

// ---------------------------------------------------------------------------------------------
// Writing

void append_string(std::string& out, std::string_view raw) {
    // The reader refuses ill-formed UTF-8, so such bytes (say from a pasted text) would make the
    // whole next start a damaged file: they are written as U+FFFD instead.
    const std::string text = utf8::repair(raw);
    // Quotes, backslashes and control characters must be escaped in a JSON string; other
    // characters, non-ASCII ones included, are copied as UTF-8.
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The text ends with a comma, so a pair can't be the last field of a note; notes_file_text writes
// "updated" after both pairs.
void append_pair(std::string& out, std::string_view key, const std::array<float, 2>& pair) {
    out += fmt::format("      \"{}\": [\n        {},\n        {}\n      ],\n", key, float_text(pair[0]),
                       float_text(pair[1]));
}

} // namespace

std::string_view note_color_name(NoteColor color) { return color_info(color).name; }

std::optional<NoteColor> note_color_from_name(std::string_view name) {
    for (const ColorInfo& info : color_table) {
        if (info.name == name) return info.color;
    }
    return std::nullopt;
}

std::uint32_t note_color_fill(NoteColor color) { return color_info(color).fill; }

bool NotesLoad::Unreadable::missing() const {
    // A file in the place of a parent folder means there is no notes file either.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::optional<std::filesystem::path> notes_file_path() {
    auto dir = config_dir();
    if (!dir) return std::nullopt;
    return *dir / "sticky-notes.json";
}

std::expected<NotesFile, std::string> parse_notes_file(std::string_view bytes) {
    // The reader would skip a byte-order mark silently; it is no JSON white space.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before the JSON value"));
    // The last two arguments to sax_parse make it strict: anything but white space after the JSON
    // value is an error, and so are comments. Exceptions become error text too, so a caller
    // handles just one kind of failure.
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(bytes, &builder, nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(builder.error.empty() ? std::string("not JSON") : builder.error);
    NotesFile file;
    if (auto r = read_notes_file(builder.root, file); !r) return std::unexpected(r.error());
    return file;
}

// A read failure returns before anything is moved, so a file that may be intact stays in place.
// Only bytes that were read and then refused send the file to keep_damaged_file, whose result,
// path or error, goes into the outcome.
NotesLoad load_notes(const std::filesystem::path& path, std::uint64_t now_unix_seconds) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return {NotesLoad::Unreadable{bytes.error()}};
    auto file = parse_notes_file(*bytes);
    if (file) return {NotesLoad::Loaded{std::move(file->notes)}};
    return {NotesLoad::Damaged{file.error(), keep_damaged_file(path, now_unix_seconds)}};
}

NotesLoad load_notes(const std::filesystem::path& path) { return load_notes(path, unix_seconds_now()); }

// to_chars supplies the shortest digits that give the same float back; the rest only places the
// decimal point. The digits and exponent are taken apart and put together again as plain decimals
// for middling sizes and with an exponent for very large or small ones.
std::string float_text(float value) {
    if (!std::isfinite(value)) return "null"; // never stored: the reader refuses such numbers
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    // sci is "[-]d[.ddd]e±XX": split into sign, digits and the exponent of the first digit.
    std::size_t at = 0;
    std::string out;
    if (sci[0] == '-') {
        out += '-';
        at = 1;
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (std::size_t i = at; i < e_pos; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    int exp10 = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars accepts a minus sign but not a plus, so "+01" would otherwise leave the exponent
    // at 0.
    if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
    // For 12.5 the text is "1.25e+01": digits "125", exp10 1 and length 3, so k is -1 and kk, the
    // number of digits before the point, is 2.
    const int length = static_cast<int>(digits.size());
    const int k = exp10 - length + 1; // value = digits × 10^k
    const int kk = length + k;        // 10^(kk-1) <= |value| < 10^kk
    // A whole number of at most 13 digits: 24 has k = 0 and kk = 2 and gives "24.0". Zero gives
    // "0.0".
    if (0 <= k && kk <= 13) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= 13) {
        // The point falls among the digits: "125" with kk = 2 becomes "12.5".
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (-6 < kk && kk <= 0) {
        // Below 1, with -kk zeros after the point: 0.1 has kk = 0 and 0.000001 has kk = -5, the
        // smallest size written this way.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // Everything else keeps an exponent, without plus sign or padding: 1e13 has kk = 14 and
        // gives "1e13", 1e-7 has kk = -6 and gives "1e-7".
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}", kk - 1);
    }
    return out;
}

// Writes the fields in a fixed order and indentation, with no line break after the last brace, so
// equal boards give identical text. An empty board is written as "notes": [] on one line.
std::string notes_file_text(const std::vector<Note>& notes) {
    std::string out = "{\n  \"version\": 1,\n  \"notes\": [";
    if (notes.empty()) {
        out += "]\n}";
        return out;
    }
    out += '\n';
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        out += fmt::format("    {{\n      \"id\": {},\n      \"text\": ", note.id);
        append_string(out, note.text);
        out += fmt::format(",\n      \"color\": \"{}\",\n", note_color_name(note.color));
        append_pair(out, "pos", note.pos);
        append_pair(out, "size", note.size);
        out += fmt::format("      \"updated\": {}\n    }}", note.updated);
        // JSON allows no comma after the last element.
        out += i + 1 < notes.size() ? ",\n" : "\n";
    }
    out += "  ]\n}";
    return out;
}

std::expected<void, std::string> save_notes(const std::filesystem::path& path, const std::vector<Note>& notes) {
    // A bare file name has no parent folder to create. Otherwise the folders must exist before
    // write_atomic runs.
    if (path.has_parent_path()) {
        if (auto made = create_private_dirs(path.parent_path()); !made) return std::unexpected(made.error());
    }
    if (auto written = write_atomic(path, notes_file_text(notes)); !written) {
        return std::unexpected(io_error_text(written.error()));
    }
    return {};
}

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which would become a huge number as
    // unsigned.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

} // namespace vantrel::sticky
