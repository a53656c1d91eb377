#pragma once
// Attachment files on disk: the names they are written under, their size text, and the private
// temporary folders that opened and forwarded attachments go to.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace vantrel::mail {

// A name every file system takes: " * / : < > ? \ | and control characters become '_', dots and
// spaces go from both ends, and "attachment" stands in for a name with nothing left.
std::string safe_file_name(std::string_view name);

// File names for several attachments written into one folder: a name already taken gets " (2)",
// " (3)" … before its extension, so that no attachment is written over another.
class DistinctFileNames {
public:
    std::string take(const std::string& name);

private:
    std::set<std::string> taken_;
};

// "{} bytes" below 1024, "{} KB" (whole) below 1 MiB, else "{:.1} MB".
std::string attachment_size_text(std::uint64_t size);

// Writes `bytes` as the file `name` (a bare file name) in `dir`, replacing what is there: through
// a new temporary sibling renamed over it, so neither a link planted at the folder nor one at the
// name is ever followed. The written file's path, or the error's text.
std::expected<std::filesystem::path, std::string> write_private_file(const std::filesystem::path& dir,
                                                                     std::string_view name, std::string_view bytes);

} // namespace vantrel::mail
