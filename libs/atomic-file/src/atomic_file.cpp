#include "vantrel/atomic_file.hpp"
#include "vantrel/utf8.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vantrel {
namespace {

constexpr std::size_t max_name_bytes = 255;

std::error_code last_error() { return {errno, std::system_category()}; }

int open_temp(const std::filesystem::path& temp, mode_t mode) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temp.c_str(), flags, mode);
    if (fd < 0 && errno == EEXIST) {
        // A leftover from an earlier run with the same process id (or a planted link):
        // remove the name itself, never what it points to, and create afresh.
        ::unlink(temp.c_str());
        fd = ::open(temp.c_str(), flags, mode);
    }
    return fd;
}

std::error_code sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code result;
    if (::fsync(fd) != 0 && errno != EINVAL) result = last_error();
    ::close(fd);
    return result;
}

} // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& target, long pid) {
    std::filesystem::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    const std::string suffix = fmt::format(".{}.tmp", pid);
    // A name near the file-system limit still gets a temporary name that fits.
    std::string name(utf8::cut_at_bytes(target.filename().string(), max_name_bytes - 1 - suffix.size()));
    return parent / ("." + name + suffix);
}

std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::byte> bytes) {
    const std::filesystem::path temp = atomic_temp_path(target, static_cast<long>(::getpid()));

    // The new file keeps the old one's permission bits (a private file stays private).
    mode_t mode = 0666;
    bool keep_mode = false;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        keep_mode = true;
    }

    std::error_code error;
    int fd = open_temp(temp, keep_mode ? (mode & 0700) : mode);
    if (fd < 0) {
        error = last_error();
    } else {
        if (keep_mode && ::fchmod(fd, mode) != 0) error = last_error();
        const std::byte* data = bytes.data();
        std::size_t left = bytes.size();
        while (!error && left > 0) {
            ssize_t n = ::write(fd, data, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = last_error();
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        if (!error && ::fsync(fd) != 0) error = last_error();
        if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = last_error();
        // Once the rename is done the new content is in place: a failing close cannot undo that,
        // so it is not reported as a failed write.
        ::close(fd);
    }
    if (error) {
        ::unlink(temp.c_str());
        return std::unexpected(error);
    }
    // The rename is durable only once the folder entry is on disk; the new content is already
    // in place, so a failure here is not reported as a failed write.
    std::filesystem::path parent = target.parent_path();
    (void)sync_folder(parent.empty() ? std::filesystem::path(".") : parent);
    return {};
}

std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::string_view bytes) {
    return write_atomic(target, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::string io_error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

} // namespace vantrel
