/*
 * Works out which encoding a file's bytes use, turns them into UTF-8 text with plain line feeds,
 * and turns such text back into file bytes. Loading goes through decode_file_bytes, which picks
 * one decoder and then normalises the line ends. For saving, encode_text leaves line ends as it
 * finds them, so CR LF has to be put in beforehand with expand_line_ends. reencode_utf16_units
 * bypasses the decoded text and works on the file's own code units, handling line ends itself.
 */
#include "doc/text_encoding.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "text/byte_scan.hpp"
#include "vantrel/utf8.hpp"

namespace vantrel::notes {
namespace {

// Windows-1252 for 0x80-0x9F; the unassigned bytes keep their own value.
constexpr std::array<char16_t, 32> ansi_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t ansi_char(unsigned char byte) {
    return (byte >= 0x80 && byte <= 0x9F) ? ansi_high[byte - 0x80] : byte;
}

// -1 when the character has no byte in the code page.
int ansi_byte(char32_t c) {
    // These ranges have the same number in the code page and in Unicode. Anything else must be in
    // the table: U+20AC gives 0x80 and U+0081 gives 0x81, but U+0080 isn't there and gives -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (std::size_t i = 0; i < ansi_high.size(); ++i) {
        if (ansi_high[i] == c) return static_cast<int>(0x80 + i);
    }
    return -1;
}

struct Utf8Bytes {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
};

// The UTF-8 form of every byte's character, for decoding ANSI without per-byte branching.
const std::array<Utf8Bytes, 256>& ansi_utf8() {
    // Built on the first call and shared from then on; the language makes this initialisation safe
    // between threads. Each entry holds its own length because the characters take one to three
    // bytes.
    static const std::array<Utf8Bytes, 256> table = [] {
        std::array<Utf8Bytes, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::string s;
            utf8::append(s, ansi_char(static_cast<unsigned char>(b)));
            std::memcpy(t[b].bytes.data(), s.data(), s.size());
            t[b].size = static_cast<std::uint8_t>(s.size());
        }
        return t;
    }();
    return table;
}

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes UTF-16 from `offset`; a lone surrogate becomes U+FFFD and a last odd byte is
// dropped. `lossless` is cleared when either happens.
std::string decode_utf16(std::string_view bytes, std::size_t offset, bool big_endian, bool& lossless) {
    // Read as unsigned, since a negative char would spoil the shifts and ORs that join two bytes
    // into a unit.
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    // `offset` must not exceed the size, or the subtraction wraps. The callers pass 0, or 2 after
    // matching a two-byte mark.
    const std::size_t units = (bytes.size() - offset) / 2;
    if ((bytes.size() - offset) % 2 != 0) lossless = false;
    auto unit = [&](std::size_t k) -> char32_t {
        const std::size_t at = offset + 2 * k;
        return big_endian ? static_cast<char32_t>((s[at] << 8) | s[at + 1])
                          : static_cast<char32_t>(s[at] | (s[at + 1] << 8));
    };
    std::string out;
    out.reserve(units + units / 2);
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t u = unit(k);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (is_high_surrogate(u) && k + 1 < units && is_low_surrogate(unit(k + 1))) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The low half is then
            // skipped so that it isn't taken for a lone surrogate.
            utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            utf8::append(out, utf8::replacement);
            lossless = false;
        } else {
            utf8::append(out, u);
        }
    }
    return out;
}

void append_utf16(std::string& out, char32_t unit, bool big_endian) {
    if (big_endian) {
        out.push_back(static_cast<char>(unit >> 8));
        out.push_back(static_cast<char>(unit & 0xFF));
    } else {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
}

std::string encode_utf16(std::string_view text, bool big_endian) {
    std::string out;
    // Valid UTF-8 never needs more UTF-16 units than it has bytes, so twice the size plus the mark
    // is enough.
    out.reserve(2 * text.size() + 2);
    append_utf16(out, 0xFEFF, big_endian);
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded c = utf8::decode_at(text, i);
        i += c.length;
        if (c.code_point >= 0x10000) {
            // The reverse of the sum in decode_utf16: U+1F600 leaves 0xF600, whose upper bits give
            // D83D and whose low ten bits give DE00.
            const char32_t v = c.code_point - 0x10000;
            append_utf16(out, 0xD800 + (v >> 10), big_endian);
            append_utf16(out, 0xDC00 + (v & 0x3FF), big_endian);
        } else {
            append_utf16(out, c.code_point, big_endian);
        }
    }
    return out;
}

// Stops at the first character without a byte and returns only the message, so a caller never gets
// partly encoded text.
std::expected<std::string, std::string> encode_ansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded c = utf8::decode_at(text, i);
        i += c.length;
        const int byte = ansi_byte(c.code_point);
        if (byte < 0) {
            std::string shown;
            utf8::append(shown, c.code_point);
            return std::unexpected(fmt::format(
                "\"{}\" can't be saved as ANSI. Choose File > Encoding > UTF-8 to keep it.", shown));
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

// Offset of the first CR LF pair at or after `from`, or npos.
std::size_t find_crlf(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        const void* hit = std::memchr(text.data() + from, '\r', text.size() - from);
        if (hit == nullptr) return std::string_view::npos;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        // A CR on its own is passed over and the search goes on behind it. The length test keeps a
        // CR in last place from reading past the end.
        if (at + 1 < text.size() && text[at + 1] == '\n') return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

enum class Utf16Guess { None, Le, Be };

Utf16Guess guess_utf16(std::string_view bytes) {
    // Without a mark, an odd size rules UTF-16 out. An even size also keeps the sample even, so it
    // splits into whole units.
    if (bytes.size() < 4 || bytes.size() % 2 != 0) return Utf16Guess::None;
    const std::string_view sample = bytes.substr(0, std::min<std::size_t>(bytes.size(), 4096));
    const std::size_t h = sample.size() / 2;
    const std::size_t z_odd = count_zero_bytes(sample, 1);
    const std::size_t z_even = count_zero_bytes(sample, 0);
    // Characters below U+0100 have a zero high byte, which little-endian puts at odd offsets.
    // Little-endian is chosen when at least 30% of the units have a zero there and under 5% have
    // one at the even offsets. In a full sample of 2048 units that means 615 or more against 102
    // or fewer.
    if (10 * z_odd >= 3 * h && 20 * z_even < h) return Utf16Guess::Le;
    if (10 * z_even >= 3 * h && 20 * z_odd < h) return Utf16Guess::Be;
    return Utf16Guess::None;
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
    // substr stops at the end of the bytes, so input shorter than the prefix simply compares
    // unequal.
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string_view display_name(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf8Bom: return "UTF-8 with BOM";
    case TextEncoding::Utf16Le: return "UTF-16 LE";
    case TextEncoding::Utf16Be: return "UTF-16 BE";
    case TextEncoding::Ansi: return "ANSI";
    }
    // Reached only by a value outside the enumeration.
    return "UTF-8";
}

void decode_ansi(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto& table = ansi_utf8();
    out.reserve(out.size() + bytes.size() + bytes.size() / 4);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII is the same in both encodings, so runs of it are copied in one go. The table is
        // used only for the high bytes between the runs.
        const std::size_t ascii_end = skip_ascii(s, i, bytes.size());
        out.append(bytes.data() + i, ascii_end - i);
        i = ascii_end;
        for (; i < bytes.size() && s[i] >= 0x80; ++i)
            out.append(table[s[i]].bytes.data(), table[s[i]].size);
    }
}

std::size_t count_zero_bytes(std::string_view sample, std::size_t start) {
    std::size_t zeros = 0;
    for (std::size_t i = start; i < sample.size(); i += 2) zeros += sample[i] == '\0';
    return zeros;
}

// Only the ANSI case can return an error.
std::expected<std::string, std::string> encode_text(TextEncoding encoding, std::string_view text) {
    switch (encoding) {
    case TextEncoding::Utf8: return std::string(text);
    case TextEncoding::Utf8Bom: {
        std::string out;
        out.reserve(text.size() + 3);
        out.append("\xEF\xBB\xBF").append(text);
        return out;
    }
    case TextEncoding::Utf16Le: return encode_utf16(text, false);
    case TextEncoding::Utf16Be: return encode_utf16(text, true);
    case TextEncoding::Ansi: return encode_ansi(text);
    }
    return std::string(text);
}

// Works in place. Text before the first pair stays put, and each later stretch, starting with its
// LF, slides left over the dropped CRs. "a\r\nb\r\nc" moves "\nb" to 1 and "\nc" to 3, then is cut
// to 5 bytes. In "\r\r\n" only the second CR goes, and the "\r\n" that results is not looked at
// again.
std::size_t normalise_line_ends(std::string& text) {
    std::size_t at = find_crlf(text, 0);
    if (at == std::string::npos) return 0;
    std::size_t pairs = 0;
    std::size_t write = at;
    while (at != std::string::npos) {
        ++pairs;
        const std::size_t from = at + 1; // keep the LF, drop the CR
        // `write` never passes `from`, so this search still sees bytes that haven't been moved.
        const std::size_t next = find_crlf(text, from + 1);
        const std::size_t end = next == std::string::npos ? text.size() : next;
        // Source and target can overlap, which memmove allows and memcpy doesn't.
        std::memmove(text.data() + write, text.data() + from, end - from);
        write += end - from;
        at = next;
    }
    text.resize(write);
    return pairs;
}

std::string expand_line_ends(std::string_view text) {
    std::string out;
    // One extra byte for each line feed.
    out.reserve(text.size() + count_line_feeds(text));
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t feed = text.find('\n', pos);
        // A last line without a feed is copied as it is and gains no line end.
        if (feed == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, feed - pos)).append("\r\n");
        pos = feed + 1;
    }
    return out;
}

// The order of the tests matters. Marks come first, as they are the clearest sign. The UTF-16
// guess comes before the UTF-8 test because ASCII text stored as UTF-16 is also valid UTF-8, with
// a zero byte beside each letter.
DecodedText decode_file_bytes(std::string bytes, bool keep_original, std::optional<ByteFacts> facts) {
    DecodedText result;
    bool lossless = true;
    // `view` looks into `bytes`, so it must not be used once a branch has erased from or moved
    // `bytes`.
    const std::string_view view = bytes;
    // The mark is valid UTF-8 itself, so the whole file is valid exactly when the rest is.
    const auto valid_utf8 = [&] { return facts ? facts->valid_utf8 : utf8::is_valid(view); };
    // If the rest isn't valid UTF-8, the file goes on to the later tests, and as ANSI its mark
    // becomes three ordinary characters.
    if (starts_with(view, "\xEF\xBB\xBF") && valid_utf8()) {
        bytes.erase(0, 3);
        result.text = std::move(bytes);
        result.encoding = TextEncoding::Utf8Bom;
    } else if (starts_with(view, "\xFF\xFE") || starts_with(view, "\xFE\xFF")) {
        const bool big_endian = view[0] == '\xFE';
        result.text = decode_utf16(view, 2, big_endian, lossless);
        result.encoding = big_endian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
    } else if (const Utf16Guess guess = guess_utf16(view); guess != Utf16Guess::None) {
        const bool big_endian = guess == Utf16Guess::Be;
        result.text = decode_utf16(view, 0, big_endian, lossless);
        result.encoding = big_endian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
    } else if (valid_utf8()) {
        result.text = std::move(bytes);
        result.encoding = TextEncoding::Utf8;
    } else {
        decode_ansi(view, result.text);
        result.encoding = TextEncoding::Ansi;
    }
    // Only UTF-16 decoding loses anything, and it leaves `bytes` as they were.
    if (!lossless && keep_original) result.original = std::move(bytes);
    // Without a 0x0D byte no encoding holds a carriage return.
    const bool may_have_cr = !facts || facts->has_carriage_return;
    // One pair is enough to set `crlf`, even when other lines end in a bare LF. When the facts
    // rule out a CR, the pass over the text is skipped.
    result.crlf = may_have_cr && normalise_line_ends(result.text) > 0;
    result.lossless = lossless;
    return result;
}

std::string reencode_utf16_units(std::string_view file, bool from_big_endian, TextEncoding target, bool crlf) {
    const auto* s = reinterpret_cast<const unsigned char*>(file.data());
    // Detection reads a leading FF FE or FE FF as the mark, so a file without one starts otherwise.
    const std::size_t offset = starts_with(file, "\xFF\xFE") || starts_with(file, "\xFE\xFF") ? 2 : 0;
    const std::size_t units = file.size() < offset ? 0 : (file.size() - offset) / 2;
    auto unit = [&](std::size_t k) -> char32_t {
        const std::size_t at = offset + 2 * k;
        return from_big_endian ? static_cast<char32_t>((s[at] << 8) | s[at + 1])
                               : static_cast<char32_t>(s[at] | (s[at + 1] << 8));
    };
    const bool big_endian = target == TextEncoding::Utf16Be;
    std::string out;
    // Room for the units, the mark and an odd byte, plus an allowance for added CRs.
    out.reserve(2 * units + 4 + units / 8);
    append_utf16(out, 0xFEFF, big_endian);
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t u = unit(k);
        // Loading made CR LF pairs (left to right) and bare LFs the text's line ends.
        const bool pair = u == '\r' && k + 1 < units && unit(k + 1) == '\n';
        if (pair || u == '\n') {
            if (crlf) append_utf16(out, '\r', big_endian);
            append_utf16(out, '\n', big_endian);
            // Steps over the LF of a pair, which has just been written.
            k += pair ? 1 : 0;
        } else {
            // Units are copied without pairing surrogates, so a lone one survives; only its byte
            // order may change.
            append_utf16(out, u, big_endian);
        }
    }
    // With a mark and 7 bytes there are 2 units, which end at 6, so the seventh byte is carried
    // over.
    if (offset + 2 * units < file.size()) out.push_back(file.back());
    return out;
}

} // namespace vantrel::notes
