#pragma once
// Reading a whole file into memory with a bound on what it may take.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace vantrel::notes {

struct FileBytes {
    std::uint64_t size_on_disk = 0; // from the file's metadata
    std::string bytes;
};

// The largest file this process should try to hold: a share of the computer's memory,
// because a document in memory takes several times its size on disk.
std::uint64_t default_memory_limit();

// Called with every piece read, in order, while the piece is still in the cache.
using ReadProgress = std::function<void(const unsigned char* chunk, std::size_t size)>;

// Reads the file whole. A file (or a device that keeps producing bytes) larger than
// `byte_limit`, or memory that runs out, fails with an error instead of ending the process.
std::expected<FileBytes, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                          std::uint64_t byte_limit,
                                                          const ReadProgress& progress = {});

} // namespace vantrel::notes
