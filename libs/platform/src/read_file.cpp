/*
 * Reads a whole file into memory up to a size limit, returning the system's error code on failure.
 */
#include "vantrel/read_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
    const auto system_error = [](int value) { return std::unexpected(std::error_code(value, std::system_category())); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may change errno.
            const int e = errno;
            ::close(fd);
            return system_error(e);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after each block, so a growing file is caught too. With a limit of 10, ten bytes
        // pass and eleven give EFBIG; memory use exceeds the limit by at most one buffer.
        if (bytes.size() > max_bytes) {
            ::close(fd);
            return system_error(EFBIG);
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace vantrel
