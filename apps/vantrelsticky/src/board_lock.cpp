/*
 * Hashes the resolved notes path into a lock file name, opens that file and takes a non-blocking
 * exclusive flock on it. The open descriptor is the lock: the returned BoardLock owns it, and
 * closing it gives the lock up.
 */
#include "board_lock.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vantrel::sticky {

BoardLock& BoardLock::operator=(BoardLock&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        // With -1 left behind, the source's destructor closes nothing.
        o.fd_ = -1;
    }
    return *this;
}

BoardLock::~BoardLock() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// The same name for the same notes file in every run (std::hash may differ between builds).
std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

std::expected<BoardLock, LockError> lock_board(const std::filesystem::path& notes_path, const std::filesystem::path& lock_dir) {
    std::error_code ec;
    // Relative and symlinked spellings of one path resolve to the same name, even before the notes
    // file exists.
    auto absolute = std::filesystem::weakly_canonical(notes_path, ec);
    if (ec) absolute = notes_path;
    const auto file = lock_dir / fmt::format("vantrel-sticky-{:016x}.lock", fnv1a(absolute.string()));
    // Without O_CLOEXEC an exec'd child would keep the descriptor, and with it the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(LockError{LockRefusal::Unavailable, fmt::format("{}: {}", file.string(), std::strerror(errno))});
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return std::unexpected(LockError{LockRefusal::AlreadyOpen, "the board is already open"});
        return std::unexpected(LockError{LockRefusal::Unavailable, fmt::format("{}: {}", file.string(), std::strerror(err))});
    }
    return BoardLock(fd);
}

} // namespace vantrel::sticky
