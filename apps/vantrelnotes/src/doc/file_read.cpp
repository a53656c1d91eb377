#include "doc/file_read.hpp"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::notes {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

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

} // namespace

std::uint64_t default_memory_limit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::uint64_t{1} << 30;
    // Decoding may need the bytes, the text and the line index at once.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4;
}

std::expected<FileBytes, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                          std::uint64_t byte_limit) {
    // Non-blocking open: a named pipe without a writer must not hang the editor.
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::unexpected(last_error());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(last_error());
    if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

    FileBytes result;
    result.size_on_disk = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (result.size_on_disk > byte_limit) return std::unexpected(too_large());
    try {
        // Read one byte past the expected size to see whether the file grew meanwhile.
        std::size_t capacity = static_cast<std::size_t>(result.size_on_disk) + 1;
        std::size_t used = 0;
        while (true) {
            if (used == capacity) {
                if (capacity > byte_limit) return std::unexpected(too_large());
                capacity = std::max<std::size_t>(capacity * 2, 64 * 1024);
            }
            ssize_t got = 0;
            int read_error = 0;
            result.bytes.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
                got = ::read(file.get(), data + used, capacity - used);
                if (got < 0) read_error = errno;
                return used + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
            });
            if (got < 0) {
                if (read_error == EINTR) continue;
                return std::unexpected(std::error_code(read_error, std::system_category()));
            }
            if (got == 0) break;
            used += static_cast<std::size_t>(got);
            if (used > byte_limit) return std::unexpected(too_large());
        }
        result.bytes.resize(used);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    } catch (const std::length_error&) {
        return std::unexpected(too_large());
    }
    return result;
}

} // namespace vantrel::notes
