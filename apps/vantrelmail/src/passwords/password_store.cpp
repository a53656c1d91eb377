#include "passwords/password_store.hpp"
#include "vantrel/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include <fmt/format.h>
#include <vantrel/atomic_file.hpp>
#include <vantrel/data_protection.hpp>
#include <vantrel/folders.hpp>
#include <vantrel/read_file.hpp>

#include "brand_names.hpp"

namespace vantrel::mail {
namespace {

// The protection key lives beside the files it protects; its leading dot keeps it apart from
// every account's file name.
constexpr const char* key_file_name = ".protection-key";

} // namespace

bool is_safe_file_id(std::string_view id) {
    if (id.empty() || id.front() == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

PasswordStore::PasswordStore(std::filesystem::path dir, bool usable, std::shared_ptr<CredentialBackend> backend)
    : data_dir(std::move(dir)), credential_store_usable(usable), backend_(std::move(backend)) {}

PasswordStore PasswordStore::system(std::filesystem::path dir) {
    return PasswordStore(std::move(dir), true, secret_service_backend());
}

std::string PasswordStore::target_name(std::string_view account_id) const {
    return fmt::format("{}.{}", account_id, mail_module_name());
}

std::optional<std::filesystem::path> PasswordStore::fallback_path(std::string_view account_id) const {
    if (!is_safe_file_id(account_id)) return std::nullopt;
    return data_dir / "secrets" / fmt::format("{}.key", account_id);
}

std::optional<std::string> PasswordStore::get(std::string_view account_id) const {
    if (credential_store_usable && backend_) {
        if (auto found = backend_->read(target_name(account_id)); found && *found) return **found;
    }
    const auto path = fallback_path(account_id);
    if (!path) return std::nullopt;
    auto content = read_file_bytes(*path);
    if (!content) return std::nullopt;
    const DataProtector protector(data_dir / "secrets" / key_file_name);
    if (auto plain = protector.unprotect(*content); plain && utf8::is_valid(*plain)) return *plain;
    // An older plain-text file is still read; it is replaced by a protected one at the next save.
    if (!content->empty() && !looks_protected(*content) && utf8::is_valid(*content)) return *content;
    return std::nullopt;
}

std::expected<void, std::string> PasswordStore::set(std::string_view account_id, std::string_view password) const {
    const auto path = fallback_path(account_id);
    if (credential_store_usable && backend_) {
        Credential c{target_name(account_id), std::string(account_id), std::string(password),
                     fmt::format("{} account password", mail_module_name())};
        if (backend_->write(c)) {
            if (path) {
                std::error_code ec;
                std::filesystem::remove(*path, ec);
            }
            return {};
        }
    }
    if (!path) return std::unexpected(fmt::format("the account id \"{}\" cannot name a file", account_id));
    const auto dir = path->parent_path();
    if (auto made = create_private_dirs(dir); !made) return std::unexpected(made.error());
    // A folder left by an older version may be open to others or be a link elsewhere.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::unexpected(fmt::format("{} is not a private folder of this user", dir.string()));
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
    const DataProtector protector(dir / key_file_name);
    auto sealed = protector.protect(password);
    if (!sealed) return std::unexpected(sealed.error());
    // Created 0600 first, so that the atomic writer, which keeps a file's mode, never makes it wider.
    if (const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0)
        ::close(fd);
    if (auto written = write_atomic(*path, *sealed); !written) return std::unexpected(io_error_text(written.error()));
    // write_atomic keeps an existing file's mode; the file must be ours alone either way.
    std::error_code ec;
    std::filesystem::permissions(*path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) return std::unexpected(io_error_text(ec));
    // An older entry would otherwise be read before the file and hand back the old password.
    if (credential_store_usable && backend_) (void)backend_->remove(target_name(account_id));
    return {};
}

void PasswordStore::remove(std::string_view account_id) const {
    if (credential_store_usable && backend_) (void)backend_->remove(target_name(account_id));
    if (const auto path = fallback_path(account_id)) {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
    }
}

} // namespace vantrel::mail
