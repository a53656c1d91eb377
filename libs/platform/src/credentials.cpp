#include "vantrel/credentials.hpp"

#include <fmt/format.h>

namespace vantrel {

std::optional<std::size_t> utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (c < 0x80) { len = 1; cp = c; }
        else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return std::nullopt;
        if (i + len > s.size()) return std::nullopt;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units;
}

std::expected<void, std::string> CredentialBackend::write(const Credential& credential) {
    const auto units = utf16_length(credential.secret);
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
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second.secret);
}

std::expected<void, std::string> MemoryCredentialBackend::write_entry(const Credential& credential) {
    std::lock_guard lock(mutex_);
    if (!available) return std::unexpected(std::string("the credential store is not available"));
    if (refuse_writes) return std::unexpected(std::string("the credential store refused the entry"));
    entries_[credential.target] = credential;
    return {};
}

std::expected<void, std::string> MemoryCredentialBackend::remove(std::string_view target) {
    std::lock_guard lock(mutex_);
    if (!available) return std::unexpected(std::string("the credential store is not available"));
    if (auto it = entries_.find(target); it != entries_.end()) entries_.erase(it);
    return {};
}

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
