/*
 * Downloads an installer into a ".part" file and gives it its final name only once its size and
 * SHA-256 match the signed release. download_update checks the address against the allowed
 * origins, then a sink hashes, counts and writes the chunks as they arrive. PartFile owns the
 * descriptor and the lock that keeps two downloads of one release apart; its order is open, write,
 * sync, rename_to, with remove for content that must not stay. verify_installer repeats the size
 * and digest check on a finished file.
 */
#include "vantrel/update_client/download.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <sodium.h>

#include "https.hpp"
#include "vantrel/atomic_file.hpp"
#include "vantrel/folders.hpp"

namespace vantrel::update {
namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Texts of different length are unequal. Used for the scheme and for hex digests, where the case
// of A to Z carries no meaning.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

constexpr std::string_view busy_text = "another download of this update is running";

// Has to run before any other call that may change errno, close() included.
std::string errno_text() { return io_error_text(std::error_code(errno, std::system_category())); }

// The part file, opened on the first bytes of the answer; removed unless kept on purpose.
class PartFile {
public:
    explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    // Closing gives up the lock but leaves the file under its name; a later open() empties it.
    ~PartFile() { close(); }

    bool opened() const { return fd_ >= 0; }
    // The installer is run by the hand-off, so its owner may execute it; nobody else sees it.
    // Another home window may download the same release at the same moment: the part file is
    // locked before it is emptied, and a lock on a name that was renamed meanwhile (to the
    // finished installer) is given up, so one download never writes into another's file.
    std::expected<void, std::string> open() {
        // Another attempt is needed when the other download renames its file between our open and
        // our flock: we then hold the lock on the finished installer, give it up, and the next
        // attempt creates a new part file.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // No O_TRUNC here, since another download may still be writing to this file; emptying
            // waits for the lock. O_NOFOLLOW makes a symbolic link under this name an error.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0700);
            if (fd_ < 0) return std::unexpected(errno_text());
            if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                close();
                if (error == EWOULDBLOCK) return std::unexpected(std::string(busy_text));
                return std::unexpected(io_error_text(std::error_code(error, std::system_category())));
            }
            struct stat held {};
            struct stat named {};
            // Device and inode together identify a file, so this holds only while the name still
            // leads to the file we locked. lstat fails when the name is gone, which also leads to
            // another attempt.
            if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                if (::ftruncate(fd_, 0) != 0) {
                    auto text = errno_text();
                    close();
                    return std::unexpected(text);
                }
                return {};
            }
            close();
        }
        return std::unexpected(std::string(busy_text));
    }
    // Needs an open file. A write may take only some of the bytes, so the rest is offered again
    // until none are left; an interrupted call is repeated.
    std::expected<void, std::string> write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(errno_text());
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }
    // Must come before rename_to; otherwise a power failure could leave the final name on a file
    // whose bytes never reached the disk.
    std::expected<void, std::string> sync() {
        if (::fsync(fd_) != 0) return std::unexpected(errno_text());
        return {};
    }
    // Renames the part file while its lock is still held, then closes it.
    std::expected<void, std::string> rename_to(const std::filesystem::path& target) {
        std::error_code ec;
        // Replaces an installer already there under that name. Closing first would let another
        // download lock and empty the file just before it gets its final name.
        std::filesystem::rename(path_, target, ec);
        if (ec) return std::unexpected(io_error_text(ec));
        close(); // the bytes are on disk already (sync)
        return {};
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // The name goes before the lock, so that a download waiting for it gets a file of its own.
    void remove() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        close();
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace

std::expected<std::string, std::string> download_file_name(std::string_view url) {
    const auto slash = url.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    // The name becomes one path component below the download folder, so the leading "." rule keeps
    // out ".." as well as hidden files. An address ending in "/" gives an empty name.
    if (name.empty() || name.front() == '.' || name.find('\\') != std::string_view::npos ||
        detail::has_control_chars(name))
        return std::unexpected("the update has no file name");
    return std::string(name);
}

std::optional<Origin> https_origin(std::string_view url) {
    if (detail::has_control_chars(url) || url.size() < 8 || !equal_ignoring_case(url.substr(0, 8), "https://"))
        return std::nullopt;
    std::string_view authority = url.substr(8);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Text before an "@" is a user name, which could look like the host to a reader, so such
    // addresses are refused.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 address has colons of its own, so its port is looked for only after the "]". The
    // brackets stay part of the host.
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    Origin origin;
    for (char c : host) origin.host.push_back(lower_ascii(c));
    // A colon with nothing after it keeps port 443.
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Tested after each digit, so value is at most 65535 before the next one and cannot
            // overflow: 65536 is refused at its last digit, when 6553 * 10 + 6 exceeds the limit.
            if (value > 65535) return std::nullopt;
        }
        origin.port = value;
    }
    return origin;
}

std::string hex_lower(std::span<const unsigned char> digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (unsigned char b : digest) {
        // High half first: 0x0f gives "0" and then "f", so leading zeros are kept.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Expects done never to be below last_sent, as the unsigned difference would wrap. With last_sent
// 0 and total 3000000, 1000000 is not due, 1100000 is, and the next report comes from 2148576 on
// or at the total.
bool progress_due(std::uint64_t done, std::uint64_t total, std::uint64_t& last_sent) {
    if (done != total && done - last_sent < progress_step) return false;
    last_sent = done;
    return true;
}

// The origin is checked before a folder is made or a request sent. After the exchange the causes
// of failure are looked at from the most specific to the most general, and only a complete,
// matching file reaches rename_to.
std::expected<std::filesystem::path, std::string> download_update(const UpdateClient& client, const UpdateFile& file,
                                                                  const std::filesystem::path& folder,
                                                                  const ProgressFn& progress) {
    const auto& config = client.config();
    auto name = download_file_name(file.url);
    if (!name) return std::unexpected(name.error());

    const std::string foreign = "the update isn't hosted by Halvorn";
    std::vector<Origin> allowed;
    // A base that is not an https address adds no origin; with none in the list each download is
    // refused.
    for (const auto& base : {client.base_url(), config.website})
        if (auto origin = https_origin(base)) allowed.push_back(*origin);
    const auto origin = https_origin(file.url);
    if (!origin || std::ranges::find(allowed, *origin) == allowed.end()) return std::unexpected(foreign);

    if (auto made = create_private_dirs(folder); !made) return std::unexpected(made.error());

    const std::filesystem::path target = folder / *name;
    // In the same folder as the target, so the rename stays within one file system.
    PartFile part(folder / (*name + ".part"));
    crypto_hash_sha256_state digest;
    crypto_hash_sha256_init(&digest);
    // One byte more than the signed size is let through, so that a longer download is noticed and
    // not just cut to fit. The largest 64-bit size is left as it is, because adding 1 would give
    // 0.
    const std::uint64_t limit = file.size == std::numeric_limits<std::uint64_t>::max() ? file.size : file.size + 1;
    std::uint64_t allowed_left = limit;
    std::uint64_t count = 0;
    std::string error_body;
    std::optional<std::string> stop_reason;

    auto sink = [&](long status, std::string_view chunk) {
        // The body of a refused request is kept in memory for map_http_error and never touches the
        // part file.
        if (status >= 400) {
            if (error_body.size() + chunk.size() > max_api_body) {
                stop_reason = client_error_text(NetworkError{detail::answer_too_large_text()});
                return false;
            }
            error_body.append(chunk);
            return true;
        }
        // Opened only now, so a refused request leaves no part file behind.
        if (!part.opened()) {
            if (auto opened = part.open(); !opened) {
                stop_reason = opened.error();
                return false;
            }
        }
        // For a size of 10 the limit is 11: after 8 bytes, 3 are left, a chunk of 5 is cut to 3,
        // and the count of 11 shows the excess.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), allowed_left));
        chunk = chunk.substr(0, take);
        count += take;
        allowed_left -= take;
        // Comes before hashing and writing, so the excess chunk reaches neither the digest nor the
        // disk.
        if (count > file.size) {
            part.remove();
            stop_reason = "the download is larger than the release says";
            return false;
        }
        crypto_hash_sha256_update(&digest, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
        if (auto written = part.write(chunk); !written) {
            stop_reason = written.error();
            return false;
        }
        // Called for each chunk that holds bytes; thinning out the reports, as progress_due does,
        // is left to the callback.
        if (progress && !chunk.empty()) progress(count, file.size);
        return allowed_left > 0;
    };

    auto status = detail::https_get(client, config.download_limits, file.url, allowed, sink);
    // Looked at first, because the sink knows why it refused a chunk and its text is the more
    // exact one.
    if (stop_reason) return std::unexpected(*stop_reason);
    if (!status) {
        const TransportError& failure = status.error();
        if (failure.kind == TransportError::Kind::ForeignRedirect) return std::unexpected(foreign);
        // The installer's answer came, but its body was cut off (perhaps before its first byte).
        if (part.opened() || (failure.status >= 200 && failure.status < 300))
            return std::unexpected(fmt::format("the download stopped ({})", failure.text));
        // The outcome passed in is a failure, so map_http_error always returns an error here and
        // .error() may be read.
        return std::unexpected(client_error_text(map_http_error(std::unexpected(failure)).error()));
    }
    if (auto mapped = map_http_error(HttpAnswer{*status, error_body}); !mapped)
        return std::unexpected(client_error_text(mapped.error()));
    // An answer without a body may never have opened the file. A release of size 0 still needs
    // one, and for other sizes the check below fails.
    if (!part.opened()) {
        if (auto opened = part.open(); !opened) return std::unexpected(opened.error());
    }
    if (auto synced = part.sync(); !synced) return std::unexpected(synced.error());

    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&digest, hash);
    // The count catches a download that ended early; the digest is compared without regard to
    // case, as the manifest may write it in capitals.
    if (count != file.size || !equal_ignoring_case(hex_lower(hash), file.sha256)) {
        part.remove();
        return std::unexpected("the download didn't match the signed release, so it was discarded");
    }
    if (auto renamed = part.rename_to(target); !renamed) return std::unexpected(renamed.error());
    return target;
}

// Reads the file anew from disk instead of relying on the digest taken during the download. A
// symbolic link at the path is an error.
std::expected<void, std::string> verify_installer(const std::filesystem::path& path, const UpdateFile& file) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(errno_text());
    crypto_hash_sha256_state digest;
    crypto_hash_sha256_init(&digest);
    std::vector<unsigned char> buffer(download_chunk);
    std::uint64_t count = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto text = errno_text();
            ::close(fd);
            return std::unexpected(text);
        }
        if (n == 0) break;
        count += static_cast<std::uint64_t>(n);
        // A file that is too long has failed already, so the rest is not read; the count makes the
        // check below fail whatever the digest is.
        if (count > file.size) break;
        crypto_hash_sha256_update(&digest, buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&digest, hash);
    if (count != file.size || !equal_ignoring_case(hex_lower(hash), file.sha256))
        return std::unexpected("the downloaded installer no longer matches the signed release");
    return {};
}

} // namespace vantrel::update
