#pragma once
// Protects small secrets at rest for the current user: AES-256-GCM with a random key kept in a
// key file that only the user can read. As strong as the file modes: anyone who can read the key
// file can read the data.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

class DataProtector {
public:
    explicit DataProtector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

    // Creates the key file (0600, its folder 0700) on first use. Each call uses a fresh nonce.
    std::expected<std::string, std::string> protect(std::string_view plain) const;
    // Fails for data not made by protect with this key, or changed since.
    std::expected<std::string, std::string> unprotect(std::string_view sealed) const;

    const std::filesystem::path& key_file() const { return key_file_; }

private:
    std::expected<std::string, std::string> load_key(bool create) const;
    std::filesystem::path key_file_;
};

// Whether the bytes start like protect's output.
bool looks_protected(std::string_view data);

} // namespace vantrel
