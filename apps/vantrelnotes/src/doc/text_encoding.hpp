#pragma once
// How a text file's bytes encode its text: detection, decoding and encoding.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::notes {

enum class TextEncoding : std::uint8_t { Utf8, Utf8Bom, Utf16Le, Utf16Be, Ansi };

// "UTF-8", "UTF-8 with BOM", "UTF-16 LE", "UTF-16 BE" or "ANSI".
std::string_view display_name(TextEncoding encoding);

// Appends the Windows-1252 decoding of the bytes (every byte maps to one character; the five
// bytes the code page leaves unassigned map to the C1 controls of the same value).
void decode_ansi(std::string_view bytes, std::string& out);

// Zero bytes of the sample at `start` (0 or 1) and every second offset after it.
std::size_t count_zero_bytes(std::string_view sample, std::size_t start);

// The bytes of `text` in `encoding` (UTF-16 with a byte-order mark), or the error text naming
// the first character that ANSI cannot hold.
std::expected<std::string, std::string> encode_text(TextEncoding encoding, std::string_view text);

// The result of reading a file's bytes as text.
struct DecodedText {
    std::string text; // line feeds as line ends
    TextEncoding encoding = TextEncoding::Utf8;
    bool crlf = false;
    // Every code unit and byte of the file is in the text: no lone UTF-16 surrogate became
    // U+FFFD and no odd last byte of a UTF-16 file was dropped.
    bool lossless = true;
    // The bytes themselves, when they were asked for and `lossless` is false.
    std::optional<std::string> original;
};

// What a scan of the bytes while reading them found out.
struct ByteFacts {
    bool valid_utf8 = false;
    bool has_carriage_return = true;
};

// Detects the encoding and line-ending style of file bytes and decodes them. Never fails:
// bytes that are neither UTF-8 nor recognised UTF-16 decode as ANSI. Takes the bytes by value
// so a UTF-8 file's buffer becomes the text without a copy.
DecodedText decode_file_bytes(std::string bytes, bool keep_original,
                              std::optional<ByteFacts> facts = std::nullopt);

// Replaces every CR LF pair by LF in one left-to-right pass; returns the number of pairs.
std::size_t normalise_line_ends(std::string& text);

// The text with every LF written as CR LF.
std::string expand_line_ends(std::string_view text);

// Writes a UTF-16 file's text again (`from_big_endian`: the byte order it was read in) in
// `target` (UTF-16 LE or BE) with a byte-order mark and the given line ends, straight from its
// code units: the units a lossy decode turned into U+FFFD and an odd last byte stay as they were.
// The result equals encode_text of the decoded text wherever the file was well formed.
std::string reencode_utf16_units(std::string_view file, bool from_big_endian, TextEncoding target, bool crlf);

} // namespace vantrel::notes
