#pragma once
// Reading a whole file into memory, for the small files the programs keep (settings, notes,
// keys) and the files a user attaches.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace vantrel {

// The file's bytes. A file longer than `max_bytes` is refused with EFBIG before more than
// max_bytes + 1 bytes are read, so that a file grown by mistake costs no memory.
std::expected<std::string, std::error_code> read_file_bytes(
    const std::filesystem::path& path, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

} // namespace vantrel
