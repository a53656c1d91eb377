#pragma once
// Attachment files on disk: the names they are written under, their size text, and the private
// temporary folders that opened and forwarded attachments go to.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::mail {

// A name every file system takes: " * / : < > ? \ | and control characters become '_', dots and
// spaces go from both ends, and "attachment" stands in for a name with nothing left.
std::string safe_file_name(std::string_view name);

// "{} bytes" below 1024, "{} KB" (whole) below 1 MiB, else "{:.1} MB".
std::string attachment_size_text(std::uint64_t size);

} // namespace vantrel::mail
