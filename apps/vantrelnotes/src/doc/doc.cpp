/*
 * Loads a text file into a document and writes it back in its encoding and line-end style. Loading
 * checks the bytes while they are being read, then decodes them, and adds a line index and a
 * notice when the file is large. For UTF-16 files that decoding could not fully represent, the
 * original bytes are kept, and saving compares the text with them to choose between those units
 * and the text. Memory running out is returned as an error by both load and save.
 */
#include "doc/doc.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "doc/file_read.hpp"
#include "vantrel/utf8.hpp"
#include "vantrel/utf8_scan.hpp"
#include "vantrel/atomic_file.hpp"

namespace vantrel::notes {
namespace {

std::error_code out_of_memory() { return std::make_error_code(std::errc::not_enough_memory); }

} // namespace

std::expected<Doc, std::error_code> Doc::load(const std::filesystem::path& path) {
    return load(path, LoadLimits{});
}

std::expected<Doc, std::error_code> Doc::load(const std::filesystem::path& path,
                                              const LoadLimits& limits) {
    const std::uint64_t memory_limit =
        limits.memory_limit != 0 ? limits.memory_limit : default_memory_limit();
    try {
        // The size decides whether the line index is collected while reading; the size that
        // counts is the one read_whole_file sees.
        struct stat info {};
        const bool expect_large =
            ::stat(path.c_str(), &info) == 0 &&
            is_large_file_size(static_cast<std::uint64_t>(info.st_size), limits.large_file_size);
        utf8::Scan scan(false);
        LineIndex::Builder lines;
        // The callback sees each piece as it arrives, so the encoding check and the line offsets
        // need no second pass over the file.
        auto file =
            read_whole_file(path, memory_limit, [&](const unsigned char* chunk, std::size_t size) {
                scan.feed(chunk, size);
                if (expect_large) lines.feed(chunk, size);
            });
        if (!file) return std::unexpected(file.error());
        // Has to come before the scan's results are used and before the bytes are moved into the
        // decoder.
        scan.finish(reinterpret_cast<const unsigned char*>(file->bytes.data()), file->bytes.size());

        const bool large = is_large_file_size(file->size_on_disk, limits.large_file_size);
        // A large document is never saved, so it needs no copy of the file's bytes.
        DecodedText decoded = decode_file_bytes(
            std::move(file->bytes), !large, ByteFacts{scan.valid_utf8(), scan.has_carriage_return()});
        Doc doc;
        doc.text = std::move(decoded.text);
        doc.path = path;
        doc.crlf = decoded.crlf;
        doc.encoding = decoded.encoding;
        if (decoded.original) {
            doc.loaded =
                std::make_shared<const LoadedFile>(LoadedFile{std::move(*decoded.original), decoded.encoding});
        }
        if (large) {
            doc.notice = std::string(large_file_notice);
            // The offsets collected while reading hold when the text is the file's bytes.
            const bool same_bytes =
                decoded.encoding == TextEncoding::Utf8 && !scan.has_carriage_return();
            // If the earlier size check did not expect a large file, the builder was fed nothing
            // and the index is built from the text.
            doc.line_starts = expect_large && same_bytes ? lines.finish() : LineIndex::build(doc.text);
        }
        return doc;
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    } catch (const std::length_error&) {
        return std::unexpected(out_of_memory());
    }
}

namespace {

bool is_utf16(TextEncoding e) { return e == TextEncoding::Utf16Le || e == TextEncoding::Utf16Be; }

} // namespace

// The cheap tests come first, so only a UTF-16 document with kept bytes pays for decoding again.
// Edits that are undone count as unchanged.
bool Doc::keeps_damaged_units() const {
    // Decoding is deterministic: the same text means the text is unchanged since loading.
    return loaded && is_utf16(encoding) && decode_file_bytes(loaded->bytes, false).text == text;
}

std::expected<std::string, std::string> Doc::file_bytes() const { return encoded(keeps_damaged_units()); }

// Passing true requires `loaded` to be set. The kept units are read in the order they were loaded
// in and written in the document's current encoding, which may differ.
std::expected<std::string, std::string> Doc::encoded(bool damaged) const {
    if (damaged) {
        return reencode_utf16_units(loaded->bytes, loaded->encoding == TextEncoding::Utf16Be, encoding, crlf);
    }
    // Line ends are expanded in the text, before encoding, so that CR and LF both get the target
    // encoding's form.
    if (crlf) return encode_text(encoding, expand_line_ends(text));
    return encode_text(encoding, text);
}

std::expected<void, std::string> Doc::save(const std::filesystem::path& target) {
    try {
        // Decided once before writing, since both the bytes and the later handling of `loaded`
        // depend on it.
        const bool damaged = keeps_damaged_units();
        auto bytes = encoded(damaged);
        if (!bytes) return std::unexpected(bytes.error());
        if (auto written = write_atomic(target, *bytes); !written) {
            return std::unexpected(io_error_text(written.error()));
        }
        // The file on disk still holds the damaged units, or is now exactly what encoding the
        // text gives.
        if (damaged) {
            // The new bytes are in the current encoding, so the two are stored together for the
            // next comparison.
            loaded = std::make_shared<const LoadedFile>(LoadedFile{std::move(*bytes), encoding});
        } else {
            loaded.reset();
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(io_error_text(out_of_memory()));
    }
    // Reached only after a successful write; a failed save leaves the path and the dirty mark as
    // they were.
    path = target;
    dirty = false;
    return {};
}

std::string doc_title(const Doc& doc) {
    std::string name = "Untitled";
    // File names may hold arbitrary bytes, so the name is made valid UTF-8 for display; the path
    // itself is untouched.
    if (doc.path && !doc.path->filename().empty()) name = utf8::repair(doc.path->filename().native());
    return doc.dirty ? "\u25CF " + name : name;
}

} // namespace vantrel::notes
