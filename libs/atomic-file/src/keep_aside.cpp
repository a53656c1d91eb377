/*
 * Moves a damaged file out of the way under a new name next to it, without overwriting a file that
 * already has that name. keep_damaged_file asks damaged_kept_path for a candidate, tries it with
 * rename_no_replace and goes on to the next number while the name is taken.
 */
#include "vantrel/keep_aside.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vantrel {
namespace {

std::error_code errno_code(int value) { return {value, std::system_category()}; }

} // namespace

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno_code(errno);
    // A file system without the no-replace rename: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST) return errno_code(EEXIST);
    // lstat looks at the name itself, so even a dangling link there counts as taken.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return errno_code(EEXIST);
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return errno_code(errno);
}

// For config.json at second 1700, attempt 1 gives config.damaged-1700.json and attempt 2 gives
// config.damaged-1700-2.json.
std::filesystem::path damaged_kept_path(const std::filesystem::path& path, std::uint64_t seconds, unsigned attempt) {
    std::filesystem::path kept = path;
    kept.replace_extension(attempt <= 1 ? fmt::format(".damaged-{}.json", seconds)
                                        : fmt::format(".damaged-{}-{}.json", seconds, attempt));
    return kept;
}

std::expected<std::filesystem::path, std::error_code> keep_damaged_file(const std::filesystem::path& path,
                                                                        std::uint64_t seconds) {
    constexpr unsigned max_attempts = 1000;
    std::error_code error;
    for (unsigned attempt = 1; attempt <= max_attempts; ++attempt) {
        std::filesystem::path kept = damaged_kept_path(path, seconds, attempt);
        error = rename_no_replace(path, kept);
        if (!error) return kept;
        // Another number helps only against a taken name; other errors end the loop at once. After
        // 1000 taken names the caller gets the file_exists error.
        if (error != std::errc::file_exists) break;
    }
    return std::unexpected(error);
}

} // namespace vantrel
