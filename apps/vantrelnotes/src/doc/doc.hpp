#pragma once
// One open text file of the notes editor.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "doc/line_index.hpp"
#include "doc/text_encoding.hpp"

namespace vantrel::notes {

// Files above this size open read-only, shown through the line index a screen at a time.
inline constexpr std::uint64_t large_file_threshold = 16 * 1024 * 1024;

inline constexpr std::string_view large_file_notice = "Large file: open read-only, a screen at a time.";

struct LoadLimits {
    std::uint64_t large_file_size = large_file_threshold;
    std::uint64_t memory_limit = 0; // 0: a share of the computer's memory
};

// A file of exactly the threshold is not large; one byte more is.
inline bool is_large_file_size(std::uint64_t size, std::uint64_t threshold = large_file_threshold) {
    return size > threshold;
}


// A UTF-16 file whose text could not hold all of it (a lone surrogate shown as U+FFFD, an
// odd last byte). While the text is unchanged, saving in UTF-16 writes these units again
// instead of the replacement characters; once the text is edited it is written as shown.
struct LoadedFile {
    std::string bytes;
    TextEncoding encoding = TextEncoding::Utf16Le; // the byte order the units were read in
};

struct Doc {
    std::string text; // line feeds as line ends
    std::optional<std::filesystem::path> path;
    std::optional<std::string> notice;                   // set only in large-file mode
    std::optional<LineIndex> line_starts;                // set only in large-file mode
    bool dirty = false;
    bool crlf = false;
    TextEncoding encoding = TextEncoding::Utf8;
    std::shared_ptr<const LoadedFile> loaded;
    // Bumped by every change of `text` not made through the editor widget (replace all, an
    // inserted time and date), so that the widget notices it without comparing the whole text
    // every frame.
    std::uint64_t text_version = 0;

    bool is_large() const { return line_starts.has_value(); }

    // Reads and decodes a file; the error is the operating system's (or "too large" when the
    // file cannot be held in memory).
    static std::expected<Doc, std::error_code> load(const std::filesystem::path& path);
    static std::expected<Doc, std::error_code> load(const std::filesystem::path& path,
                                                    const LoadLimits& limits);

    // Writes the document in its encoding and line-ending style through a temporary file, so a
    // failure leaves the target as it was: every line end as CR LF when `crlf`, UTF-16 with its
    // mark. Success sets `path` and clears `dirty`.
    std::expected<void, std::string> save(const std::filesystem::path& target);

    // The bytes save() would write.
    std::expected<std::string, std::string> file_bytes() const;

    // The text is still what the damaged UTF-16 file decoded to and is saved as UTF-16: the
    // file's own units are written again.
    bool keeps_damaged_units() const;

private:
    std::expected<std::string, std::string> encoded(bool damaged) const;
};

// The file name (or "Untitled"), after "● " while the document has unsaved changes.
std::string doc_title(const Doc& doc);

} // namespace vantrel::notes
