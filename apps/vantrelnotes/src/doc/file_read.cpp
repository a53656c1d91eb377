#include "doc/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::notes {
namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Reads go through a small buffer that stays in the cache: the kernel copies into it quickly,
// the caller looks at each piece there, and the piece goes on to the large buffer with stores
// that bypass the cache.
constexpr std::size_t read_chunk = 64 * 1024;

void stream_copy(char* destination, const char* source, std::size_t size) {
#if defined(__SSE2__)
    const auto misaligned = reinterpret_cast<std::uintptr_t>(destination) % 16;
    std::size_t head = misaligned == 0 ? 0 : 16 - misaligned;
    head = std::min(head, size);
    std::memcpy(destination, source, head);
    std::size_t at = head;
    for (; at + 16 <= size; at += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
    }
    std::memcpy(destination + at, source + at, size - at);
#else
    std::memcpy(destination, source, size);
#endif
}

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

// Maps a large new buffer's pages in one call instead of one fault per page; a kernel
// without the call simply faults them in as they are written.
void prepare_pages(char* data, std::size_t size) {
    constexpr std::size_t min_size = 2 * 1024 * 1024;
    if (size < min_size) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto mask = static_cast<std::uintptr_t>(page - 1);
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + mask) & ~mask;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~mask;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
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
        const auto bounce = std::make_unique_for_overwrite<char[]>(read_chunk);
        int read_error = 0;
        bool at_end = false;
        while (!at_end && read_error == 0) {
            result.bytes.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
                prepare_pages(data + used, size - used);
                while (used < size) {
                    const ssize_t got =
                        ::read(file.get(), bounce.get(), std::min(read_chunk, size - used));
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
                    if (progress) progress(reinterpret_cast<const unsigned char*>(bounce.get()), piece);
                    stream_copy(data + used, bounce.get(), piece);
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
#if defined(__SSE2__)
        _mm_sfence(); // the streamed stores are visible before the bytes are used
#endif
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    } catch (const std::length_error&) {
        return std::unexpected(too_large());
    }
    return result;
}

} // namespace vantrel::notes
