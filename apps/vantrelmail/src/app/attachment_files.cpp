/*
 * Picks names for attachments and writes their bytes to disk. safe_file_name cleans a name,
 * DistinctFileNames keeps names apart within one folder, and write_private_file accepts only a
 * bare name. Writing fills a temporary file in the target folder and renames it over the final
 * name, so a failed write leaves an earlier file there untouched.
 */
#include "app/attachment_files.hpp"

#include <vantrel/atomic_file.hpp>
#include <vantrel/utf8.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

namespace vantrel::mail {

std::string safe_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto c = utf8::decode_at(name, i);
        const auto raw = name.substr(i, c.length);
        i += c.length;
        const bool control = c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F);
        const bool reserved = c.code_point < 0x80 && std::strchr("\"*/:<>?\\|", static_cast<int>(c.code_point)) != nullptr;
        if (control || reserved) {
            out += '_';
        } else {
            out += raw; // a stray byte stays as it is: it names the same file
        }
    }
    // Trimming comes after the replacement and leaves '_' alone: "..a/b:c. " becomes "a_b_c", and
    // "///" becomes "___" rather than "attachment".
    const auto first = out.find_first_not_of(". ");
    if (first == std::string::npos) return "attachment";
    const auto last = out.find_last_not_of(". ");
    return out.substr(first, last - first + 1);
}

std::string DistinctFileNames::take(const std::string& name) {
    std::string chosen = name;
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : std::string();
    // Only the last dot starts the extension, so a second a.tar.gz becomes "a.tar (2).gz", and a
    // leading dot starts none, so .profile becomes ".profile (2)". A numbered name that is itself
    // taken is stepped over.
    for (int n = 2; taken_.contains(chosen); ++n) chosen = fmt::format("{} ({}){}", stem, n, extension);
    taken_.insert(chosen);
    return chosen;
}

std::string attachment_size_text(std::uint64_t size) {
    if (size < 1024) return fmt::format("{} bytes", size);
    // The division cuts off, so 2047 bytes shows as 1 KB.
    if (size < 1024 * 1024) return fmt::format("{} KB", size / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(size) / (1024.0 * 1024.0));
}

namespace {

std::string errno_text() { return io_error_text(std::error_code(errno, std::generic_category())); }

// Owns one file descriptor and closes it at the end of its scope. After release the caller must
// close it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // write may take fewer bytes than offered, so the loop goes on with the rest. A return of
        // 0 sets no errno, and EIO gives errno_text something to report.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::expected<std::filesystem::path, std::string> write_private_file(const std::filesystem::path& dir,
                                                                     std::string_view name, std::string_view bytes) {
    const std::string file(name);
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos)
        return std::unexpected(std::string("not a file name"));
    // The later steps work relative to this descriptor, so they stay in the folder opened here
    // even if its path comes to name another one.
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return std::unexpected(errno_text());
    static std::atomic<unsigned> counter{0};
    const std::string temp = fmt::format(".vantrelmail-{}-{}.tmp", ::getpid(), counter++);
    // O_EXCL refuses a name that already exists, and 0600 limits access to the owner; the rename
    // keeps that mode.
    Fd out(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return std::unexpected(errno_text());
    auto fail = [&]() -> std::unexpected<std::string> {
        // The text is taken before unlinkat, which can overwrite errno.
        auto text = errno_text();
        ::unlinkat(folder.get(), temp.c_str(), 0);
        return std::unexpected(std::move(text));
    };
    if (!write_all(out.get(), bytes)) return fail();
    // Closed by hand because close can report a late write error. release keeps the destructor
    // from closing the same number again, when it might already belong to another file.
    if (::close(out.release()) != 0) return fail();
    // rename replaces the entry itself: a link standing at the name is replaced, not followed.
    if (::renameat(folder.get(), temp.c_str(), folder.get(), file.c_str()) != 0) return fail();
    return dir / file;
}

} // namespace vantrel::mail
