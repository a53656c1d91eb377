/*
 * Finds the user's configuration folder and creates folders with access for the owner alone.
 * Environment variables count only when they hold an absolute path; otherwise the password
 * database or /tmp serves as the fallback. The temporary folder functions first try to create the
 * folder and then check what really stands at that path, because the name may already be taken.
 */
#include "vantrel/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vantrel {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, and so does a relative path below, whose meaning would
    // change with the working directory.
    if (!value || !*value) return std::nullopt;
    std::filesystem::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

// A folder we may keep private files in: a real folder (not a link), owned by us, closed to others.
std::expected<void, std::string> check_private_dir(const std::filesystem::path& dir) {
    // lstat describes a link itself, so a link to a folder fails the S_ISDIR test below.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", dir.string()));
    if (st.st_uid != ::getuid()) return std::unexpected(fmt::format("{} belongs to another user", dir.string()));
    // 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
    if ((st.st_mode & 077) != 0) return std::unexpected(fmt::format("{} is open to other users", dir.string()));
    return {};
}

} // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
    if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return xdg;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::filesystem::path partial;
    for (const auto& part : dir) {
        // For /a/b this tries /, /a and /a/b in turn. A part that exists is accepted and keeps its
        // mode.
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(fmt::format("couldn't create {}: {}", partial.string(), std::strerror(errno)));
    }
    std::error_code ec;
    // EEXIST is also the answer for a plain file of that name, so the final path is checked here.
    if (!std::filesystem::is_directory(dir, ec)) return std::unexpected(fmt::format("{} is not a folder", dir.string()));
    return {};
}

std::expected<std::filesystem::path, std::string> user_temp_dir() {
    // A runtime folder that fails the check is no error; the search goes on with a folder named
    // after the user id.
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); runtime && check_private_dir(*runtime)) return *runtime;
    const std::filesystem::path base = absolute_env("TMPDIR").value_or("/tmp");
    std::filesystem::path dir = base / fmt::format("vantrel-{}", ::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("couldn't create {}: {}", dir.string(), std::strerror(errno)));
    if (auto ok = check_private_dir(dir); !ok) return std::unexpected(ok.error());
    return dir;
}

std::expected<std::filesystem::path, std::string> user_temp_subdir(std::string_view name) {
    auto base = user_temp_dir();
    if (!base) return base;
    const std::filesystem::path dir = *base / name;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("couldn't create {}: {}", dir.string(), std::strerror(errno)));
    // The folder may have existed before mkdir, so its owner and mode are checked even when mkdir
    // reported EEXIST.
    if (auto ok = check_private_dir(dir); !ok) return std::unexpected(ok.error());
    return dir;
}

} // namespace vantrel
