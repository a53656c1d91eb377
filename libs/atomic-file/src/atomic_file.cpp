#include "vantrel/atomic_file.hpp"
#include "vantrel/utf8.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vantrel {
namespace {

constexpr std::size_t max_name_bytes = 255;
// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int max_link_hops = 40;

std::error_code last_error() { return {errno, std::system_category()}; }

std::expected<std::string, std::error_code> read_link(const std::filesystem::path& link) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
        if (n < 0) return std::unexpected(last_error());
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        if (text.size() >= PATH_MAX) return std::unexpected(std::error_code(ENAMETOOLONG, std::system_category()));
        text.resize(text.size() * 2);
    }
}

// The file a save replaces: the target itself, or the file its chain of symbolic links ends at,
// so that the links stay links and the file they name gets the new content. A link that names
// nothing yet ends at the file it names, which the save then creates. Each relative link is
// read against the folder the link itself is in.
// The kernel's rule for links in a shared folder such as /tmp (world-writable with the sticky
// bit): it follows only links of the follower or of the folder's owner. Following links by hand
// must keep that rule, or a link a stranger placed there would choose the file a save replaces.
bool placed_by_stranger(const std::filesystem::path& link, const struct stat& link_st) {
    if (link_st.st_uid == ::geteuid()) return false;
    std::filesystem::path folder = link.parent_path();
    if (folder.empty()) folder = ".";
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return true;
    const bool shared = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return shared && link_st.st_uid != dir.st_uid;
}

std::expected<std::filesystem::path, std::error_code> resolve_links(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    for (int hops = 0; hops <= max_link_hops; ++hops) {
        struct stat st {};
        // Anything that cannot be looked at is left to the open below to report.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (placed_by_stranger(path, st)) return std::unexpected(std::error_code(EACCES, std::system_category()));
        auto text = read_link(path);
        if (!text) return std::unexpected(text.error());
        const std::filesystem::path next(*text);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::unexpected(std::error_code(ELOOP, std::system_category()));
}

// The process id in a temporary sibling's name, when `name` is one for `target`.
std::optional<pid_t> temp_owner(const std::filesystem::path& target, std::string_view name) {
    constexpr std::string_view ending = ".tmp";
    if (name.size() <= ending.size() || !name.ends_with(ending)) return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - ending.size());
    const auto dot = stem.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view digits = stem.substr(dot + 1);
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    if (atomic_temp_path(target, pid).filename() != name) return std::nullopt;
    return pid;
}

// A writer killed between creating its temporary sibling and the rename leaves that file behind
// for ever. Removes such leftovers of `target`: only regular files of this user whose writer
// process no longer exists (another live writer's file stays), and never through a link.
void remove_dead_writers_temps(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const int dir_fd = ::dirfd(d);
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() != '.') continue;
        const auto pid = temp_owner(target, name);
        if (!pid || *pid == self) continue;
        // EPERM means the process exists under another user: it is alive.
        if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(d);
}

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

std::expected<void, std::error_code> write_atomic(const std::filesystem::path& link_or_target,
                                                  std::span<const std::byte> bytes) {
    const auto resolved = resolve_links(link_or_target);
    if (!resolved) return std::unexpected(resolved.error());
    const std::filesystem::path& target = *resolved;

    // The new file keeps the old one's permission bits (a private file stays private), its owner
    // and its group.
    mode_t mode = 0666;
    bool keep_mode = false;
    struct stat old {};
    if (::lstat(target.c_str(), &old) == 0) {
        // Renaming a file over a folder fails anyway; saying so before anything is written
        // also covers a link that names a folder.
        if (S_ISDIR(old.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
        // A pipe, socket or device (a settings file linked to /dev/null) has no content to
        // replace: the rename would put a plain file in its place.
        if (!S_ISREG(old.st_mode)) return std::unexpected(std::error_code(ENOTSUP, std::system_category()));
        // A file this user may not write (one marked read-only) is not replaced either, although
        // the folder would allow the rename: the save fails as writing the file itself would.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
            return std::unexpected(last_error());
        }
        mode = old.st_mode & 07777;
        keep_mode = true;
    }

    remove_dead_writers_temps(target);
    const std::filesystem::path temp = atomic_temp_path(target, static_cast<long>(::getpid()));

    std::error_code error;
    int fd = open_temp(temp, keep_mode ? (mode & 0700) : mode);
    if (fd < 0) {
        error = last_error();
    } else {
        if (keep_mode) {
            // The old file's owner and group, where this user may give them back (root may give
            // both; others keep the group when they are in it).
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
            struct stat now {};
            if (::fstat(fd, &now) != 0) {
                error = last_error();
            } else {
                // A new owner does not take over the old one's set-user-id, and a group that could
                // not be kept gets no more than everybody had, so that its members gain nothing.
                if (now.st_uid != old.st_uid) mode &= ~mode_t{S_ISUID};
                if (now.st_gid != old.st_gid) mode = (mode & ~mode_t{S_ISGID | 070}) | ((mode & 07) << 3);
            }
            if (!error && ::fchmod(fd, mode) != 0) error = last_error();
        }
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
