/*
 * Speaks the client side of IMAP over a ByteStream: it writes tagged commands and parses the
 * answers byte by byte from a buffer. A public method builds a command, Impl::run sends it, and
 * finish reads responses until the one with the command's tag arrives. Untagged data met on the
 * way is gathered in got, which the next command resets, so results are taken out right after the
 * run. read_greeting comes before the first command. Once the position in the stream is unknown,
 * dead is set and nothing more is sent.
 */
#include "imap/imap_client.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace vantrel::mail {

std::string imap_error_text(const ImapError& error) { return error.text; }

namespace {

// Returns std::unexpected, which converts to an ImapResult of any value type, so one helper serves
// all the methods here.
std::unexpected<ImapError> fail(ImapError::Kind kind, std::string text) {
    return std::unexpected(ImapError{kind, std::move(text)});
}
std::unexpected<ImapError> protocol(std::string_view what) {
    return fail(ImapError::Kind::Protocol, fmt::format("the server sent a response that can't be read ({})", what));
}

// Changes ASCII letters only and ignores the locale, as protocol keywords need; bytes of 0x80 and
// above pass through.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
    return out;
}
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                               [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// Accepts digits only, and the whole text must be used up: "12a", "-1" and an empty string give
// nullopt. The largest 64-bit value has 20 digits, so longer input is turned away at once, and
// from_chars refuses a 20-digit number that overflows.
std::optional<std::uint64_t> parse_number(std::string_view s, std::uint64_t max) {
    if (s.empty() || s.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || value > max) return std::nullopt;
    return value;
}
// IMAP message numbers, UIDs and UIDVALIDITY are 32-bit: 4294967295 passes, 4294967296 gives
// nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    auto v = parse_number(s, 0xFFFFFFFFull);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// A parsed value of a response: atom, string (quoted or literal), NIL or list.
struct Value {
    // The kind keeps apart what the text alone can't: a quoted "NIL" is a String, a bare NIL is
    // Nil. Nil keeps its text as received, which parse_list_entry uses. Only List fills items.
    enum class Kind { Atom, String, Nil, List } kind = Kind::Atom;
    std::string text;
    std::vector<Value> items;
};

} // namespace

// Escapes the quote and the backslash, so a"b becomes "a\"b" with the outer quotes included. A
// line break is refused because it would end the command line in the middle of the value.
ImapResult<std::string> quote_string(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return fail(ImapError::Kind::Invalid, "a value sent to the server can't contain a line break or a NUL character");
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

namespace {

// One piece of a command line: protocol text, or a value sent as a literal.
struct Piece {
    std::string bytes;
    // When set, bytes go out unchanged after the server has agreed to their size, so they may hold
    // line breaks.
    bool literal = false;
};

// A string argument: a quoted string, or a literal when it holds 8-bit bytes, which quoted
// strings cannot carry. CR, LF and NUL are refused either way.
ImapResult<Piece> string_piece(std::string_view value) {
    // Runs for 8-bit values too, because it is the check that refuses CR, LF and NUL. Its quoted
    // text is then dropped, as a literal carries the raw value.
    auto quoted = quote_string(value);
    if (!quoted) return std::unexpected(quoted.error());
    const bool eight_bit = std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (eight_bit) return Piece{std::string(value), true};
    return Piece{std::move(*quoted), false};
}

Piece text_piece(std::string text) { return Piece{std::move(text), false}; }

} // namespace

// Keeps the order and any duplicates: 5, 6, 9 with two per chunk give "5,6" and "9". No UIDs give
// no chunks, and a chunk size of 0 counts as 1, since the loop would otherwise not advance.
std::vector<std::string> uid_set_chunks(std::span<const std::uint32_t> uids, std::size_t per_chunk) {
    std::vector<std::string> chunks;
    if (per_chunk == 0) per_chunk = 1;
    for (std::size_t i = 0; i < uids.size(); i += per_chunk) {
        std::string text;
        for (std::size_t j = i; j < std::min(uids.size(), i + per_chunk); ++j) {
            if (j > i) text.push_back(',');
            text += std::to_string(uids[j]);
        }
        chunks.push_back(std::move(text));
    }
    return chunks;
}

// The parser methods share buffer and pos and pick up where the last one stopped, so a method must
// consume exactly its own part of a response. Errors are returned up the chain, and guard turns
// those that lose the stream position into dead.
struct ImapClient::Impl {
    std::unique_ptr<ByteStream> stream;
    ImapLimits limits;
    std::string buffer;
    // Index of the next unread byte in buffer, never beyond its end.
    std::size_t pos = 0;
    std::uint64_t read_total = 0;
    // One way: nothing sets it back, so a client that has failed has to be replaced by a new
    // connection.
    bool dead = false;
    // Counts up through the life of the connection, so that a late answer to an earlier command
    // doesn't match the tag of the current one.
    unsigned next_tag = 1;
    std::vector<std::string> capabilities;
    // Tells "not asked yet" from "asked, and the list was empty". starttls relies on the
    // difference.
    bool capabilities_known = false;
    // The text of the server's BYE: once it has said goodbye, every later failure of this
    // connection is told with the server's own words.
    std::optional<std::string> bye_text;

    // What the untagged responses of the running command said.
    struct Collected {
        std::vector<std::string> capabilities;
        bool got_capabilities = false;
        std::vector<ListEntry> list;
        std::optional<std::uint32_t> exists;
        std::optional<std::uint32_t> uidvalidity;
        // Set when the server sent a UIDVALIDITY that can't be read, which an empty uidvalidity
        // alone would not show.
        bool bad_uidvalidity = false;
        std::optional<std::uint32_t> uidnext;
        std::vector<FetchItem> fetched;
    } got;
    // Where FETCH answers go while a command runs; none: into got.fetched.
    const FetchHandler* on_fetch = nullptr;
    // Called before each read from the stream, often in the middle of a response, so it must not
    // run a command on this same client.
    std::function<void()> read_hook;
    bool drop_fetches = false; // a pipelined command failed: later answers are not wanted

    struct Tagged {
        std::string status; // OK, NO or BAD
        std::string code;   // text inside [ ], may be empty
        std::string text;   // the whole text after the status
    };

    // ---- reading -------------------------------------------------------------------------
    std::unexpected<ImapError> closed() const {
        if (bye_text) return fail(ImapError::Kind::Bye, fmt::format("the server closed the connection: {}", *bye_text));
        return fail(ImapError::Kind::Io, "the connection is closed");
    }
    // Adds what one read delivers, up to 16384 bytes, which may end anywhere in a response. The
    // callers loop until they have what they need.
    ImapResult<void> fill() {
        if (dead) return closed();
        // Everything buffered has been parsed, so the buffer starts again at 0 instead of growing
        // with the session.
        if (pos > 0 && pos == buffer.size()) {
            buffer.clear();
            pos = 0;
        } else if (pos > 65536) {
            buffer.erase(0, pos);
            pos = 0;
        }
        if (read_hook) read_hook();
        char chunk[16384];
        auto n = stream->read_some(chunk);
        if (!n) {
            dead = true;
            if (bye_text) return closed();
            return fail(ImapError::Kind::Io, n.error());
        }
        read_total += *n;
        buffer.append(chunk, *n);
        return {};
    }
    // Looks at the next byte without consuming it, and waits for the server when the buffer is
    // used up. Calling it past the end of an expected response would therefore block until the
    // stream's time-out.
    ImapResult<char> peek() {
        while (pos >= buffer.size()) {
            if (auto r = fill(); !r) return std::unexpected(r.error());
        }
        return buffer[pos];
    }
    ImapResult<char> get() {
        auto c = peek();
        if (c) ++pos;
        return c;
    }
    ImapResult<void> expect(char want, std::string_view what) {
        auto c = get();
        if (!c) return std::unexpected(c.error());
        if (*c != want) return protocol(what);
        return {};
    }
    // Takes a bare LF as well as CR LF. A CR followed by anything else is an error.
    ImapResult<void> expect_crlf() {
        auto c = get();
        if (!c) return std::unexpected(c.error());
        if (*c == '\r') {
            c = get();
            if (!c) return std::unexpected(c.error());
        }
        if (*c != '\n') return protocol("expected the end of the line");
        return {};
    }
    // Reads up to (not including) CR LF and consumes the line end.
    ImapResult<std::string> rest_of_line() {
        std::string out;
        for (;;) {
            auto c = get();
            if (!c) return std::unexpected(c.error());
            if (*c == '\n') break;
            if (*c == '\r') {
                if (auto r = expect('\n', "a bare carriage return"); !r) return std::unexpected(r.error());
                break;
            }
            // Checked before the byte is added, so a server that never ends its line can't make
            // the string grow without bound.
            if (out.size() >= limits.max_token) return protocol("a line is too long");
            out.push_back(*c);
        }
        return out;
    }
    ImapResult<void> skip_spaces() {
        for (;;) {
            auto c = peek();
            if (!c) return std::unexpected(c.error());
            if (*c != ' ') return {};
            ++pos;
        }
    }
    // Bytes that end an atom outside square brackets. The closing square bracket is not one of
    // them, since atom keeps a bracketed part whole.
    static bool atom_end(char c) {
        return c == ' ' || c == '(' || c == ')' || c == '\r' || c == '\n' || c == '"' || c == '{';
    }
    // An atom; a "[...]" inside it (a FETCH section, a response code) is kept whole.
    ImapResult<std::string> atom() {
        std::string out;
        int bracket = 0;
        for (;;) {
            auto c = peek();
            if (!c) return std::unexpected(c.error());
            // Tested before the bracket count, so an unclosed bracket ends with its line and
            // doesn't swallow the next response. Inside brackets spaces and parentheses are kept:
            // BODY[HEADER.FIELDS (SUBJECT)] is one atom.
            if (*c == '\r' || *c == '\n') break;
            if (bracket == 0 && atom_end(*c)) break;
            if (*c == '[') ++bracket;
            if (*c == ']' && bracket > 0) --bracket;
            if (out.size() >= limits.max_token) return protocol("an atom is too long");
            out.push_back(*c);
            ++pos;
        }
        if (out.empty()) return protocol("expected an atom");
        return out;
    }
    ImapResult<std::string> quoted() {
        if (auto r = expect('"', "expected a quoted string"); !r) return std::unexpected(r.error());
        std::string out;
        for (;;) {
            auto c = get();
            if (!c) return std::unexpected(c.error());
            if (*c == '"') return out;
            if (*c == '\r' || *c == '\n') return protocol("a line break inside a quoted string");
            // Only a backslash or a quote may follow a backslash. The escaped byte replaces it in
            // c and is appended below, so \" yields a plain quote that doesn't end the string.
            if (*c == '\\') {
                c = get();
                if (!c) return std::unexpected(c.error());
                if (*c != '\\' && *c != '"') return protocol("a bad escape inside a quoted string");
            }
            if (out.size() >= limits.max_token) return protocol("a quoted string is too long");
            out.push_back(*c);
        }
    }
    // Reads {5}, the line end, and then exactly five bytes, whatever they are: line breaks and
    // brackets in them have no meaning to the parser.
    ImapResult<std::string> literal() {
        if (auto r = expect('{', "expected a literal"); !r) return std::unexpected(r.error());
        std::string digits;
        for (;;) {
            auto c = get();
            if (!c) return std::unexpected(c.error());
            if (*c == '}') break;
            // A plus sign after the digits, as in {12+}, is skipped and doesn't change the size.
            if (*c == '+' && !digits.empty()) continue;
            if (*c < '0' || *c > '9' || digits.size() > 19) return protocol("a bad literal size");
            digits.push_back(*c);
        }
        auto size = parse_number(digits, ~0ull);
        if (!size) return protocol("a bad literal size");
        // The size is the server's word, so it is held against the limit before memory is reserved
        // for it.
        if (*size > limits.max_literal)
            return protocol(fmt::format("a literal of {} bytes is larger than the limit of {}", *size, limits.max_literal));
        if (auto r = expect_crlf(); !r) return std::unexpected(r.error());
        std::string out;
        out.reserve(static_cast<std::size_t>(*size));
        while (out.size() < *size) {
            if (pos >= buffer.size()) {
                if (auto r = fill(); !r) return std::unexpected(r.error());
            }
            // Takes whatever is buffered, but no more than the literal still needs: with 100 bytes
            // buffered and 30 missing it takes 30, and the other 70 stay for the rest of the
            // response.
            std::size_t take = std::min(buffer.size() - pos, static_cast<std::size_t>(*size) - out.size());
            out.append(buffer, pos, take);
            pos += take;
        }
        return out;
    }
    ImapResult<std::string> string_value() {
        auto c = peek();
        if (!c) return std::unexpected(c.error());
        if (*c == '"') return quoted();
        if (*c == '{') return literal();
        return protocol("expected a string");
    }
    // Chooses by the first byte: a parenthesis opens a list, a quote or brace a string, anything
    // else an atom. Lists recurse with depth + 1.
    ImapResult<Value> value(int depth) {
        auto c = peek();
        if (!c) return std::unexpected(c.error());
        Value v;
        if (*c == '(') {
            // Each nested list uses a further call on the stack, so the depth is bounded. With a
            // limit of 1 a flat list passes and a list within it is refused.
            if (depth >= limits.max_depth) return protocol("lists nested too deeply");
            ++pos;
            v.kind = Value::Kind::List;
            for (;;) {
                if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
                auto n = peek();
                if (!n) return std::unexpected(n.error());
                if (*n == ')') {
                    ++pos;
                    return v;
                }
                if (*n == '\r' || *n == '\n') return protocol("a list is not closed");
                if (v.items.size() >= limits.max_items) return protocol("a list is too long");
                // Every round either closes the list, fails or consumes an item, as atom refuses
                // to return an empty one. That is what ends the loop.
                auto item = value(depth + 1);
                if (!item) return std::unexpected(item.error());
                v.items.push_back(std::move(*item));
            }
        }
        if (*c == '"' || *c == '{') {
            auto s = string_value();
            if (!s) return std::unexpected(s.error());
            v.kind = Value::Kind::String;
            v.text = std::move(*s);
            return v;
        }
        auto a = atom();
        if (!a) return std::unexpected(a.error());
        v.kind = iequals(*a, "NIL") ? Value::Kind::Nil : Value::Kind::Atom;
        v.text = std::move(*a);
        return v;
    }
    // The values up to the end of the line (for responses we don't interpret).
    ImapResult<void> skip_line_values() {
        for (;;) {
            if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
            auto c = peek();
            if (!c) return std::unexpected(c.error());
            if (*c == '\r' || *c == '\n') return expect_crlf();
            if (*c == ')') {
                ++pos; // tolerate stray closers in responses we only skip
                continue;
            }
            auto v = value(0);
            if (!v) return std::unexpected(v.error());
        }
    }
    // resp-text: optional "[code]" and free text. Returns (code, whole text).
    ImapResult<std::pair<std::string, std::string>> resp_text() {
        auto c = peek();
        if (!c) return std::unexpected(c.error());
        if (*c == ' ') ++pos;
        auto line = rest_of_line();
        if (!line) return std::unexpected(line.error());
        std::string code;
        if (!line->empty() && (*line)[0] == '[') {
            auto close = line->find(']');
            if (close == std::string::npos) return protocol("a response code is not closed");
            code = line->substr(1, close - 1);
        }
        return std::pair{std::move(code), std::move(*line)};
    }

    // Runs of spaces count as one separator, so no empty words come out.
    static std::vector<std::string> split_words(std::string_view s) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && s[i] == ' ') ++i;
            std::size_t start = i;
            while (i < s.size() && s[i] != ' ') ++i;
            if (i > start) out.emplace_back(s.substr(start, i - start));
        }
        return out;
    }

    // Handles codes from tagged and untagged answers alike, since a server may send UIDVALIDITY in
    // an untagged OK and CAPABILITY in the tagged one. Other codes are ignored here; uid_copy and
    // append read theirs from the tagged answer.
    void apply_code(std::string_view code) {
        auto words = split_words(code);
        if (words.empty()) return;
        std::string name = upper(words[0]);
        if (name == "CAPABILITY") {
            got.capabilities.assign(words.begin() + 1, words.end());
            got.got_capabilities = true;
        } else if (name == "UIDVALIDITY") {
            // A missing number counts as a bad one. A later readable UIDVALIDITY in the same
            // command clears the mark again.
            got.uidvalidity = words.size() >= 2 ? parse_u32(words[1]) : std::nullopt;
            got.bad_uidvalidity = !got.uidvalidity;
        } else if (name == "UIDNEXT" && words.size() >= 2) {
            got.uidnext = parse_u32(words[1]);
        }
    }

    // Expects the attribute list, the delimiter and the name in that order, as in (\HasNoChildren)
    // "/" INBOX. The entry is stored only after its whole line has been read.
    ImapResult<void> parse_list_entry() {
        ListEntry entry;
        if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
        auto attrs = value(0);
        if (!attrs) return std::unexpected(attrs.error());
        if (attrs->kind != Value::Kind::List) return protocol("LIST without attributes");
        for (auto& a : attrs->items) {
            if (a.kind != Value::Kind::Atom) return protocol("a bad LIST attribute");
            entry.attributes.push_back(a.text);
        }
        if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
        auto delim = value(0);
        if (!delim) return std::unexpected(delim.error());
        // The delimiter is a string, or NIL for a server without a hierarchy, which leaves the
        // entry's delimiter untouched.
        if (delim->kind == Value::Kind::String) {
            entry.delimiter = delim->text;
        } else if (delim->kind != Value::Kind::Nil) {
            return protocol("a bad LIST delimiter");
        }
        if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
        auto name = value(0);
        if (!name) return std::unexpected(name.error());
        // NIL is let through on purpose of the kind test: a folder called NIL may arrive as a bare
        // atom, and its text is still there.
        if (name->kind == Value::Kind::List) return protocol("a bad LIST mailbox name");
        entry.name = name->text;
        if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
        // Extended LIST data may follow; it is not used.
        if (auto r = skip_line_values(); !r) return std::unexpected(r.error());
        got.list.push_back(std::move(entry));
        return {};
    }

    ImapResult<void> parse_fetch(std::uint32_t seq) {
        if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
        auto list = value(0);
        if (!list) return std::unexpected(list.error());
        // The list alternates names and values, so an odd count can't be paired. The loop below
        // relies on this when it reads i + 1.
        if (list->kind != Value::Kind::List || list->items.size() % 2 != 0) return protocol("a malformed FETCH");
        FetchItem item;
        item.seq = seq;
        for (std::size_t i = 0; i < list->items.size(); i += 2) {
            const Value& key = list->items[i];
            Value& val = list->items[i + 1];
            if (key.kind != Value::Kind::Atom) return protocol("a malformed FETCH");
            std::string name = upper(key.text);
            // A partial answer names its offset, as in BODY[]<0>. Cutting at the angle bracket
            // leaves BODY[], which the comparisons below know.
            if (auto lt = name.find('<'); lt != std::string::npos && name.back() == '>') name.erase(lt);
            auto as_string = [&]() -> ImapResult<std::optional<std::string>> {
                // NIL becomes an empty string that is present, so the caller can tell "the server
                // has none" from "not in this answer".
                if (val.kind == Value::Kind::Nil) return std::optional<std::string>(std::string());
                if (val.kind != Value::Kind::String && val.kind != Value::Kind::Atom) return protocol("a malformed FETCH");
                return std::optional<std::string>(std::move(val.text)); // a message can be large: moved, not copied
            };
            if (name == "UID") {
                auto uid = val.kind == Value::Kind::Atom ? parse_u32(val.text) : std::nullopt;
                // IMAP UIDs start at 1, so 0 can't name a message.
                if (!uid || *uid == 0) return protocol("a malformed FETCH UID");
                item.uid = uid;
            } else if (name == "FLAGS") {
                if (val.kind != Value::Kind::List) return protocol("a malformed FETCH FLAGS");
                std::vector<std::string> flags;
                for (auto& f : val.items) {
                    if (f.kind != Value::Kind::Atom) return protocol("a malformed FETCH FLAGS");
                    flags.push_back(f.text);
                }
                item.flags = std::move(flags);
            } else if (name == "INTERNALDATE") {
                if (val.kind != Value::Kind::String) return protocol("a malformed FETCH INTERNALDATE");
                item.internaldate = val.text;
            } else if (name == "RFC822.SIZE") {
                auto size = val.kind == Value::Kind::Atom ? parse_u32(val.text) : std::nullopt;
                if (!size) return protocol("a malformed FETCH RFC822.SIZE");
                item.size = size;
            } else if (name == "BODY[HEADER]" || name == "RFC822.HEADER") {
                auto s = as_string();
                if (!s) return std::unexpected(s.error());
                item.header = std::move(*s);
            } else if (name == "BODY[]" || name == "RFC822") {
                auto s = as_string();
                if (!s) return std::unexpected(s.error());
                item.body = std::move(*s);
            }
        }
        // The line is read to its end before the item is handed on, so the parser stands between
        // two responses while the handler runs.
        if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
        if (auto r = expect_crlf(); !r) return std::unexpected(r.error());
        if (drop_fetches) return {};
        if (on_fetch) (*on_fetch)(std::move(item));
        else got.fetched.push_back(std::move(item));
        return {};
    }

    // Stores what it understands in got and skips the rest. In "* 12 EXISTS" the first atom is a
    // number and the keyword follows it; in "* LIST ..." the keyword comes first.
    ImapResult<void> parse_untagged() {
        if (auto r = expect(' ', "expected a space after *"); !r) return std::unexpected(r.error());
        auto first = atom();
        if (!first) return std::unexpected(first.error());
        if (auto number = parse_u32(*first)) {
            if (auto r = expect(' ', "expected a space after a number"); !r) return std::unexpected(r.error());
            auto kind = atom();
            if (!kind) return std::unexpected(kind.error());
            std::string k = upper(*kind);
            if (k == "EXISTS") {
                // A server may report the count more than once while a command runs; the last one
                // stands.
                got.exists = number;
                return expect_line_end();
            }
            if (k == "FETCH") return parse_fetch(*number);
            return skip_line_values(); // EXPUNGE, RECENT and others
        }
        std::string k = upper(*first);
        if (k == "OK" || k == "NO" || k == "BAD" || k == "PREAUTH" || k == "BYE") {
            auto text = resp_text();
            if (!text) return std::unexpected(text.error());
            apply_code(text->first);
            // Not an error yet: LOGOUT is answered with a BYE and then a tagged OK. The text is
            // used if a later read fails.
            if (k == "BYE") bye_text = text->second;
            return {};
        }
        if (k == "CAPABILITY") {
            auto line = rest_of_line();
            if (!line) return std::unexpected(line.error());
            got.capabilities = split_words(*line);
            got.got_capabilities = true;
            return {};
        }
        if (k == "LIST" || k == "LSUB") return parse_list_entry();
        return skip_line_values(); // FLAGS, SEARCH, STATUS, ENABLED, ...
    }
    ImapResult<void> expect_line_end() {
        if (auto r = skip_spaces(); !r) return std::unexpected(r.error());
        return expect_crlf();
    }

    // Reads one response: untagged ones are collected; returns the continuation text or the
    // tagged status.
    struct Step {
        // Three outcomes: continuation is set, or tag is empty for an untagged response, or tag
        // and tagged are both filled. An atom is never empty, so the empty tag is unambiguous.
        bool continuation = false;
        std::string tag;
        Tagged tagged;
    };
    ImapResult<Step> read_response() {
        auto c = peek();
        if (!c) return std::unexpected(c.error());
        Step step;
        if (*c == '+') {
            ++pos;
            auto text = rest_of_line();
            if (!text) return std::unexpected(text.error());
            step.continuation = true;
            return step;
        }
        if (*c == '*') {
            ++pos;
            if (auto r = parse_untagged(); !r) return std::unexpected(r.error());
            step.tag.clear();
            return step;
        }
        auto tag = atom();
        if (!tag) return std::unexpected(tag.error());
        if (auto r = expect(' ', "expected a space after the tag"); !r) return std::unexpected(r.error());
        auto status = atom();
        if (!status) return std::unexpected(status.error());
        auto text = resp_text();
        if (!text) return std::unexpected(text.error());
        step.tag = *tag;
        step.tagged.status = upper(*status);
        step.tagged.code = text->first;
        step.tagged.text = text->second;
        // Done for a refusal too, so callers must look at the status before they trust what got
        // holds.
        apply_code(text->first);
        return step;
    }

    // ---- commands ------------------------------------------------------------------------
    ImapResult<void> write(std::string_view bytes) {
        if (dead) return closed();
        if (auto w = stream->write_all(bytes); !w) {
            dead = true;
            return fail(ImapError::Kind::Io, w.error());
        }
        return {};
    }
    // Any parse or I/O failure leaves the connection unusable: the stream position is unknown.
    template <class T>
    ImapResult<T> guard(ImapResult<T> r) {
        // NO, BAD and Invalid don't count: after them the answer was read to its end, or nothing
        // was sent, and the connection can take the next command.
        if (!r && (r.error().kind == ImapError::Kind::Protocol || r.error().kind == ImapError::Kind::Io ||
                   r.error().kind == ImapError::Kind::Bye))
            dead = true;
        return r;
    }

    // Reads until the answer with this tag. Only one command is outstanding here, so a different
    // tag means that the two sides no longer agree on where they are.
    ImapResult<Tagged> finish(const std::string& tag) {
        for (;;) {
            auto step = guard(read_response());
            if (!step) return std::unexpected(step.error());
            if (step->continuation) {
                dead = true;
                return protocol("an unexpected continuation request");
            }
            if (step->tag.empty()) continue;
            if (step->tag != tag) {
                dead = true;
                return protocol("an answer to another command");
            }
            // A server may send a new list with any answer, often with the OK of LOGIN, and it
            // replaces the old one.
            if (got.got_capabilities) learn_capabilities();
            return check_status(step->tagged);
        }
    }
    // Puts the status word in front of the server's text, so that an error reads like "NO Mailbox
    // not found".
    static ImapResult<Tagged> check_status(Tagged t) {
        if (t.status == "OK") return t;
        std::string text = fmt::format("{} {}", t.status, t.text);
        if (t.status == "NO") return fail(ImapError::Kind::No, text);
        if (t.status == "BAD") return fail(ImapError::Kind::Bad, text);
        return protocol("an unknown command status");
    }

    // Sends the command as it stands, so it must be one complete line of valid IMAP without its
    // line end. Values that come from users go through the overload that takes pieces.
    ImapResult<Tagged> run(std::string_view command) {
        // Cleared before sending, so that an answer left from the previous command can't pass for
        // one of this command.
        got = Collected{};
        std::string tag = fmt::format("A{}", next_tag++);
        if (auto w = write(fmt::format("{} {}\r\n", tag, command)); !w) return std::unexpected(w.error());
        return finish(tag);
    }

    void learn_capabilities() {
        capabilities = got.capabilities;
        capabilities_known = true;
    }

    // Reads up to the server's go-ahead for a literal. Its tagged answer instead means the
    // command was refused before the data was sent.
    ImapResult<void> await_continuation(const std::string& tag) {
        for (;;) {
            auto step = guard(read_response());
            if (!step) return std::unexpected(step.error());
            if (step->continuation) return {};
            if (step->tag.empty()) continue;
            if (step->tag != tag) {
                dead = true;
                return protocol("an answer to another command");
            }
            // A NO or BAD leaves the connection usable, because the announced bytes were not sent
            // and the server expects none. An OK at this point makes no sense, so it ends the
            // connection.
            auto status = check_status(step->tagged);
            if (!status) return std::unexpected(status.error());
            dead = true;
            return protocol("the command finished before its data was sent");
        }
    }

    // A command whose pieces may be literals: each is announced with its size, and its bytes
    // follow once the server answers with a continuation.
    ImapResult<Tagged> run(const std::vector<Piece>& pieces) {
        got = Collected{};
        std::string tag = fmt::format("A{}", next_tag++);
        std::string line = tag + " ";
        for (const Piece& piece : pieces) {
            if (!piece.literal) {
                line += piece.bytes;
                continue;
            }
            // The doubled braces are fmt's escape for single ones, so a size of 5 prints {5}. The
            // size counts bytes, not characters.
            line += fmt::format("{{{}}}\r\n", piece.bytes.size());
            if (auto w = write(line); !w) return std::unexpected(w.error());
            if (auto c = await_continuation(tag); !c) return std::unexpected(c.error());
            // The literal starts the next write, and the pieces after it are appended to the same
            // line.
            line = piece.bytes;
        }
        line += "\r\n";
        if (auto w = write(line); !w) return std::unexpected(w.error());
        return finish(tag);
    }

    // Runs a command with its FETCH answers handed to `handler`.
    ImapResult<Tagged> run_with(std::string_view command, const FetchHandler& handler) {
        on_fetch = &handler;
        auto r = run(command);
        on_fetch = nullptr;
        return r;
    }

    // Sends every command at once, then reads the answers; tagged answers may come in any order.
    ImapResult<void> run_pipelined(const std::vector<std::string>& commands, const FetchHandler& handler) {
        got = Collected{};
        std::vector<std::string> pending;
        std::string bytes;
        for (const auto& command : commands) {
            pending.push_back(fmt::format("A{}", next_tag++));
            bytes += fmt::format("{} {}\r\n", pending.back(), command);
        }
        // Everything is written before the first answer is read.
        if (auto w = write(bytes); !w) return std::unexpected(w.error());
        on_fetch = &handler;
        drop_fetches = false;
        std::optional<ImapError> failed;
        while (!pending.empty()) {
            auto step = guard(read_response());
            if (!step) {
                // Every way out clears the pointer to the caller's handler.
                on_fetch = nullptr;
                return std::unexpected(step.error());
            }
            if (step->continuation) {
                dead = true;
                on_fetch = nullptr;
                return protocol("an unexpected continuation request");
            }
            // An item carries no tag, so it can't be tied to one of the pending commands. The
            // handler has to identify it by its UID.
            if (step->tag.empty()) continue;
            auto it = std::find(pending.begin(), pending.end(), step->tag);
            if (it == pending.end()) {
                dead = true;
                on_fetch = nullptr;
                return protocol("an answer to another command");
            }
            pending.erase(it);
            if (auto status = check_status(step->tagged); !status && !failed) {
                failed = status.error();
                // From here on FETCH answers are parsed and thrown away. Items delivered before
                // this point stay delivered, so the handler can have seen part of the set when an
                // error is returned.
                drop_fetches = true;
            }
        }
        on_fetch = nullptr;
        drop_fetches = false;
        if (got.got_capabilities) learn_capabilities();
        if (failed) return std::unexpected(*failed);
        return {};
    }
};

// Sends and reads nothing; the server's greeting is still waiting in the stream.
ImapClient::ImapClient(std::unique_ptr<ByteStream> stream, ImapLimits limits) : impl_(std::make_unique<Impl>()) {
    impl_->stream = std::move(stream);
    impl_->limits = limits;
}
// Defined here because deleting Impl needs its complete type.
ImapClient::~ImapClient() = default;

// Ignores case and looks only at the last list learnt. It is false both before a list has arrived
// and after starttls has cleared it.
bool ImapClient::has_capability(std::string_view name) const {
    return std::any_of(impl_->capabilities.begin(), impl_->capabilities.end(),
                       [&](const std::string& c) { return iequals(c, name); });
}
// Counts bytes as the stream delivers them, parsed or not, so under TLS it is the decrypted size.
std::uint64_t ImapClient::bytes_read() const { return impl_->read_total; }

void ImapClient::set_read_hook(std::function<void()> hook) { impl_->read_hook = std::move(hook); }
bool ImapClient::broken() const { return impl_->dead; }

// The greeting has no tag, so it can't go through finish. It is an untagged OK, PREAUTH or BYE,
// and its code may already bring the capabilities, which saves starttls from asking for them.
ImapResult<void> ImapClient::read_greeting() {
    impl_->got = {};
    auto c = impl_->guard(impl_->peek());
    if (!c) return std::unexpected(c.error());
    if (*c != '*') {
        impl_->dead = true;
        return protocol("no greeting");
    }
    ++impl_->pos;
    if (auto r = impl_->expect(' ', "a bad greeting"); !r) return impl_->guard(std::move(r));
    auto status = impl_->guard(impl_->atom());
    if (!status) return std::unexpected(status.error());
    auto text = impl_->guard(impl_->resp_text());
    if (!text) return std::unexpected(text.error());
    impl_->apply_code(text->first);
    if (impl_->got.got_capabilities) impl_->learn_capabilities();
    std::string s = upper(*status);
    if (s == "OK" || s == "PREAUTH") return {};
    impl_->dead = true;
    if (s == "BYE") return fail(ImapError::Kind::Bye, fmt::format("the server refused the connection: {}", text->second));
    return protocol("a bad greeting");
}

ImapResult<void> ImapClient::starttls() {
    // A server that does not offer STARTTLS answers the command with a bare "unrecognized
    // command"; say what is wrong before sending it. (The list is learnt in plain text, so it can
    // only ever stop the upgrade, never replace it.)
    if (!impl_->capabilities_known) (void)capability();
    // The result of capability is ignored above: a mere refusal leaves the list unknown and
    // STARTTLS is tried anyway, but a lost connection ends here.
    if (impl_->dead) return impl_->closed();
    if (impl_->capabilities_known && !has_capability("STARTTLS")) {
        impl_->dead = true;
        return fail(ImapError::Kind::Protocol, "the server offers no STARTTLS");
    }
    auto r = impl_->run("STARTTLS");
    if (!r) {
        impl_->dead = true; // never continue in plain text
        return std::unexpected(r.error());
    }
    // The server's OK must be the last thing received in plain text. Bytes still in the buffer
    // would otherwise be parsed later as if they had come through TLS.
    if (impl_->pos != impl_->buffer.size()) {
        impl_->dead = true; // bytes injected before the handshake
        return protocol("data after STARTTLS");
    }
    if (auto up = impl_->stream->start_tls(); !up) {
        impl_->dead = true;
        return fail(ImapError::Kind::Io, up.error());
    }
    impl_->capabilities.clear(); // learnt in plain text: not trusted any more
    impl_->capabilities_known = false;
    return {};
}

// Either value goes as a literal if it holds 8-bit bytes. A line break or NUL in one of them is
// refused before anything is sent.
ImapResult<void> ImapClient::login(std::string_view user, std::string_view password) {
    auto u = string_piece(user);
    if (!u) return std::unexpected(u.error());
    auto p = string_piece(password);
    if (!p) return std::unexpected(p.error());
    auto r = impl_->run({text_piece("LOGIN "), *u, text_piece(" "), *p});
    if (!r) {
        // The refusal is shown to the user; a server that echoes the command must not put the
        // password on screen.
        ImapError e = r.error();
        // Looks for the form that was sent, with its quotes and escapes, and then for the plain
        // password, since a server may echo either.
        for (std::string_view secret : {std::string_view(p->bytes), password}) {
            // An empty text would match at every position, and blanking a single letter would make
            // the message unreadable.
            if (secret.size() < 2) continue;
            // The search goes on behind the three asterisks, so a password that itself consists of
            // asterisks can't match its own replacement for ever.
            for (auto at = e.text.find(secret); at != std::string::npos; at = e.text.find(secret, at + 3))
                e.text.replace(at, secret.size(), "***");
        }
        return std::unexpected(std::move(e));
    }
    return {};
}

ImapResult<std::vector<std::string>> ImapClient::capability() {
    auto r = impl_->run("CAPABILITY");
    if (!r) return std::unexpected(r.error());
    // The answer was still read to its end, so the connection stays usable.
    if (!impl_->got.got_capabilities) return protocol("CAPABILITY without capabilities");
    // A copy; finish has already stored the same list for has_capability.
    return impl_->got.capabilities;
}

// A missing UIDVALIDITY or UIDNEXT is passed on as an empty optional, so the caller has to deal
// with both.
ImapResult<MailboxStatus> ImapClient::select(std::string_view mailbox) {
    auto m = string_piece(mailbox);
    if (!m) return std::unexpected(m.error());
    auto r = impl_->run({text_piece("SELECT "), *m});
    if (!r) return std::unexpected(r.error());
    // Without a count the folder would look empty, and an empty folder loses its local copy.
    if (!impl_->got.exists) return protocol("SELECT without a message count");
    // An unreadable UIDVALIDITY is not a missing one: taken as 0 it would renumber the folder.
    if (impl_->got.bad_uidvalidity) return protocol("a bad UIDVALIDITY");
    MailboxStatus status;
    status.exists = *impl_->got.exists;
    status.uidvalidity = impl_->got.uidvalidity;
    status.uidnext = impl_->got.uidnext;
    return status;
}

// The wildcards of the pattern pass through quoting unchanged. No matching folder gives an empty
// vector, not an error.
ImapResult<std::vector<ListEntry>> ImapClient::list(std::string_view reference, std::string_view pattern) {
    auto ref = string_piece(reference);
    if (!ref) return std::unexpected(ref.error());
    auto pat = string_piece(pattern);
    if (!pat) return std::unexpected(pat.error());
    auto r = impl_->run({text_piece("LIST "), *ref, text_piece(" "), *pat});
    if (!r) return std::unexpected(r.error());
    // Moving out of got is fine because the next command starts with a new one.
    return std::move(impl_->got.list);
}

// set holds message numbers here, and UIDs in uid_fetch. Both texts go out unquoted, so they must
// already be valid IMAP. A server may add FETCH data on its own, for example for a changed flag,
// so an item can lack requested fields.
ImapResult<std::vector<FetchItem>> ImapClient::fetch(std::string_view set, std::string_view items) {
    auto r = impl_->run(fmt::format("FETCH {} {}", set, items));
    if (!r) return std::unexpected(r.error());
    return std::move(impl_->got.fetched);
}

ImapResult<std::vector<FetchItem>> ImapClient::uid_fetch(std::string_view set, std::string_view items) {
    auto r = impl_->run(fmt::format("UID FETCH {} {}", set, items));
    if (!r) return std::unexpected(r.error());
    return std::move(impl_->got.fetched);
}

// Hands over items as they arrive instead of gathering them, so a long run of messages need not
// fit in memory together. If an error is returned, some items may have been delivered before it.
ImapResult<void> ImapClient::fetch(std::string_view set, std::string_view items, const FetchHandler& on_item) {
    auto r = impl_->run_with(fmt::format("FETCH {} {}", set, items), on_item);
    if (!r) return std::unexpected(r.error());
    return {};
}

ImapResult<void> ImapClient::uid_fetch(std::string_view set, std::string_view items, const FetchHandler& on_item) {
    auto r = impl_->run_with(fmt::format("UID FETCH {} {}", set, items), on_item);
    if (!r) return std::unexpected(r.error());
    return {};
}

// Takes one set per command, in the form uid_set_chunks makes, and saves a round trip for each set
// after the first. No sets means nothing is sent.
ImapResult<void> ImapClient::uid_fetch_pipelined(std::span<const std::string> sets, std::string_view items,
                                                 const FetchHandler& on_item) {
    if (sets.empty()) return {};
    std::vector<std::string> commands;
    for (const auto& set : sets) commands.push_back(fmt::format("UID FETCH {} {}", set, items));
    return impl_->run_pipelined(commands, on_item);
}

// change is the rest of the command, such as +FLAGS (\Seen). The server's FETCH answers with the
// new flags are parsed but not returned.
ImapResult<void> ImapClient::uid_store(std::string_view set, std::string_view change) {
    auto r = impl_->run(fmt::format("UID STORE {} {}", set, change));
    if (!r) return std::unexpected(r.error());
    return {};
}

// The code "COPYUID 7 1:3 11:13" gives the target folder's UIDVALIDITY 7, the source UIDs 1:3 and
// their new UIDs 11:13. An empty optional still means that the copy worked; the server just didn't
// report the UIDs in a form read here.
ImapResult<std::optional<CopyUid>> ImapClient::uid_copy(std::string_view set, std::string_view mailbox) {
    auto m = string_piece(mailbox);
    if (!m) return std::unexpected(m.error());
    auto r = impl_->run({text_piece(fmt::format("UID COPY {} ", set)), *m});
    if (!r) return std::unexpected(r.error());
    auto words = Impl::split_words(r->code);
    if (words.size() == 4 && iequals(words[0], "COPYUID")) {
        if (auto v = parse_u32(words[1])) return std::optional<CopyUid>(CopyUid{*v, words[2], words[3]});
    }
    return std::optional<CopyUid>();
}

// Needs a server with the MOVE extension. The new UIDs are not passed on, unlike in uid_copy.
ImapResult<void> ImapClient::uid_move(std::string_view set, std::string_view mailbox) {
    auto m = string_piece(mailbox);
    if (!m) return std::unexpected(m.error());
    auto r = impl_->run({text_piece(fmt::format("UID MOVE {} ", set)), *m});
    if (!r) return std::unexpected(r.error());
    return {};
}

// Removes every message marked \Deleted in the selected folder. The messages behind them get lower
// numbers, so message numbers from before are no longer valid, while UIDs are.
ImapResult<void> ImapClient::expunge() {
    auto r = impl_->run("EXPUNGE");
    if (!r) return std::unexpected(r.error());
    return {};
}

// Removes only those messages of the set that are marked \Deleted, and leaves other marked ones
// alone. The command belongs to the UIDPLUS extension.
ImapResult<void> ImapClient::uid_expunge(std::string_view set) {
    auto r = impl_->run(fmt::format("UID EXPUNGE {}", set));
    if (!r) return std::unexpected(r.error());
    return {};
}

// The message always goes as a literal, so its line breaks and 8-bit bytes arrive unchanged. A
// refusal that comes before the go-ahead, for instance for a missing folder, saves sending it.
ImapResult<std::optional<AppendUid>> ImapClient::append(std::string_view mailbox, std::string_view flags,
                                                        std::string_view message) {
    auto m = string_piece(mailbox);
    if (!m) return std::unexpected(m.error());
    auto r = impl_->run({text_piece("APPEND "), *m, text_piece(fmt::format(" {} ", flags)),
                         Piece{std::string(message), true}});
    if (!r) return std::unexpected(r.error());
    auto words = Impl::split_words(r->code);
    // "APPENDUID 7 42" gives UIDVALIDITY 7 and UID 42. Without a readable code the result is empty
    // although the message was stored, so an empty result is no reason to append again.
    if (words.size() == 3 && iequals(words[0], "APPENDUID")) {
        auto v = parse_u32(words[1]);
        auto u = parse_u32(words[2]);
        if (v && u) return std::optional<AppendUid>(AppendUid{*v, *u});
    }
    return std::optional<AppendUid>();
}

// Gives the server a chance to send pending updates and shows whether the connection still
// answers. The updates themselves are not returned.
ImapResult<void> ImapClient::noop() {
    auto r = impl_->run("NOOP");
    if (!r) return std::unexpected(r.error());
    return {};
}

ImapResult<void> ImapClient::logout() {
    auto r = impl_->run("LOGOUT");
    // Set whatever the answer was, as the server closes the connection after LOGOUT.
    impl_->dead = true;
    if (!r) return std::unexpected(r.error());
    return {};
}

} // namespace vantrel::mail
