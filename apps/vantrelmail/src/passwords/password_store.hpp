#pragma once
// Passwords by account id: the credential store when it works, else a protected per-account
// file in the mail data folder's "secrets" folder. Used on the UI thread only.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vantrel/credentials.hpp>

namespace vantrel::mail {

class PasswordStore {
public:
    // `backend` may be null (no credential store on this system).
    PasswordStore(std::filesystem::path data_dir, bool credential_store_usable,
                  std::shared_ptr<CredentialBackend> backend);
    // The system's credential store, or none.
    static PasswordStore system(std::filesystem::path data_dir);

    std::optional<std::string> get(std::string_view account_id) const;
    std::expected<void, std::string> set(std::string_view account_id, std::string_view password) const;
    void remove(std::string_view account_id) const; // "delete"
    // data_dir/secrets/{id}.key; no file access. None when the id cannot safely name a file.
    std::optional<std::filesystem::path> fallback_path(std::string_view account_id) const;
    // The credential entry's target name: "{id}.{mail module name}".
    std::string target_name(std::string_view account_id) const;

    std::filesystem::path data_dir;
    bool credential_store_usable = true;

private:
    std::shared_ptr<CredentialBackend> backend_;
};

// An account id names a file only when it is made of [A-Za-z0-9._-] and does not start with '.'.
bool is_safe_file_id(std::string_view id);

} // namespace vantrel::mail
