#include "doc/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::notes {
namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// The file is read straight into its final buffer, a piece at a time, and each piece is looked
// at while it is still in the cache from being read: small enough for the cache, large enough
// that the calls cost nothing.
constexpr std::size_t read_chunk = 128 * 1024;

std::error_code too_large() { return std::make_error_code(std::errc::file_too_large); }

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Memory the system has free right now, not counting what the page cache could give back.
std::uint64_t free_memory_bytes() {
    const FileHandle info(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    if (info.get() < 0) return 0;
    char text[512];
    const ssize_t got = ::read(info.get(), text, sizeof text - 1);
    if (got <= 0) return 0;
    text[got] = '\0';
    const char* field = std::strstr(text, "MemFree:");
    if (field == nullptr) return 0;
    return std::strtoull(field + 8, nullptr, 10) * 1024;
}

// New memory costs a page fault and a cleared page per 4 KiB, which is most of the time of
// reading a large file. A large buffer asks for 2 MiB pages (512 times fewer faults where the
// system allows them) and has them mapped in one call; a kernel without either simply faults
// the pages in as they are written. Huge pages are asked for only while the system has that much
// memory free: when the page cache holds nearly all of it, the kernel would first compact memory
// to make them, and that took seconds instead of the fraction of a second plain pages take.
void prepare_pages(char* data, std::size_t size) {
    constexpr std::size_t min_size = 2 * 1024 * 1024;
    if (size < min_size) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto mask = static_cast<std::uintptr_t>(page - 1);
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + mask) & ~mask;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~mask;
    if (end <= begin) return;
    if (free_memory_bytes() / 2 >= size) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace

std::uint64_t default_memory_limit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::uint64_t{1} << 30;
    // Decoding may need the bytes, the text and the line index at once.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4;
}

std::expected<FileBytes, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                          std::uint64_t byte_limit,
                                                          const ReadProgress& progress) {
    // Non-blocking open: a named pipe without a writer must not hang the editor.
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

    FileBytes result;
    result.size_on_disk = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (result.size_on_disk > byte_limit) return std::unexpected(too_large());
    try {
        // One byte more than expected shows whether the file grew meanwhile.
        std::size_t capacity = static_cast<std::size_t>(result.size_on_disk) + 1;
        std::size_t used = 0;
        int read_error = 0;
        bool at_end = false;
        while (!at_end && read_error == 0) {
            result.bytes.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
                prepare_pages(data + used, size - used);
                while (used < size) {
                    const ssize_t got = ::read(file.get(), data + used, std::min(read_chunk, size - used));
                    if (got < 0 && errno == EINTR) continue;
                    if (got < 0) {
                        read_error = errno;
                        break;
                    }
                    if (got == 0) {
                        at_end = true;
                        break;
                    }
                    const auto piece = static_cast<std::size_t>(got);
                    if (progress) progress(reinterpret_cast<const unsigned char*>(data + used), piece);
                    used += piece;
                    if (used > byte_limit) break;
                }
                return used;
            });
            if (read_error != 0)
                return std::unexpected(std::error_code(read_error, std::system_category()));
            if (used > byte_limit) return std::unexpected(too_large());
            if (!at_end) capacity = std::max<std::size_t>(capacity * 2, read_chunk);
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    } catch (const std::length_error&) {
        return std::unexpected(too_large());
    }
    return result;
}

} // namespace vantrel::notes
