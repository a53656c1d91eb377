/*
 * Checks each secret's encoding and length in the base class before a back end stores it, and
 * keeps entries in a map for the in-memory back end. Callers use write, which passes on to
 * write_entry only what passed both checks, so a back end need not repeat them. The in-memory
 * methods share one mutex and hold it for their whole body.
 */
#include "vantrel/credentials.hpp"

#include "vantrel/utf8.hpp"

#include <fmt/format.h>

namespace vantrel {

std::expected<void, std::string> CredentialBackend::write(const Credential& credential) {
    // The limit counts UTF-16 units, not bytes: 1280 ASCII letters pass and 1281 are refused.
    const auto units = utf8::utf16_length(credential.secret);
    if (!units) return std::unexpected(std::string("the secret is not valid UTF-8"));
    if (*units > credential_secret_limit)
        return std::unexpected(fmt::format("the secret is too long for the credential store ({} of at most {} units)",
                                           *units, credential_secret_limit));
    return write_entry(credential);
}

std::expected<std::optional<std::string>, std::string> MemoryCredentialBackend::read(std::string_view target) {
    std::lock_guard lock(mutex_);
    if (!available) return std::unexpected(std::string("the credential store is not available"));
    auto it = entries_.find(target);
    // A missing entry is a success holding an empty optional, so callers can tell it from a store
    // that failed.
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second.secret);
}

std::expected<void, std::string> MemoryCredentialBackend::write_entry(const Credential& credential) {
    std::lock_guard lock(mutex_);
    if (!available) return std::unexpected(std::string("the credential store is not available"));
    if (refuse_writes) return std::unexpected(std::string("the credential store refused the entry"));
    // Replaces the whole entry of that target, its user and comment included.
    entries_[credential.target] = credential;
    return {};
}

std::expected<void, std::string> MemoryCredentialBackend::remove(std::string_view target) {
    std::lock_guard lock(mutex_);
    if (!available) return std::unexpected(std::string("the credential store is not available"));
    if (auto it = entries_.find(target); it != entries_.end()) entries_.erase(it);
    return {};
}

// Does not look at available, so stored entries stay visible while read fails. Returns a copy,
// which outlives the lock.
std::optional<Credential> MemoryCredentialBackend::entry(std::string_view target) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(target);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::size_t MemoryCredentialBackend::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace vantrel
