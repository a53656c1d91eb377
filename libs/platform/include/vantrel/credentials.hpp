#pragma once
// A per-user store of secrets by target name (the system keyring), with an in-memory stand-in.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct Credential {
    std::string target;  // the entry's key
    std::string user;    // the user name kept with it
    std::string secret;  // UTF-8
    std::string comment; // a short label naming the writer
};

// The largest secret an entry holds, in UTF-16 code units (2560 bytes).
inline constexpr std::size_t credential_secret_limit = 1280;

class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    // The secret of an entry; none when there is no entry.
    virtual std::expected<std::optional<std::string>, std::string> read(std::string_view target) = 0;
    // Refuses secrets that are not UTF-8 or longer than credential_secret_limit.
    std::expected<void, std::string> write(const Credential& credential);
    // Removing a missing entry succeeds.
    virtual std::expected<void, std::string> remove(std::string_view target) = 0;

protected:
    virtual std::expected<void, std::string> write_entry(const Credential& credential) = 0;
};

// The desktop's Secret Service over the session bus. Every call fails quickly when no service is
// reachable.
std::shared_ptr<CredentialBackend> secret_service_backend();

// Entries kept in memory; `available = false` makes every call fail, `refuse_writes` only writes.
class MemoryCredentialBackend : public CredentialBackend {
public:
    std::expected<std::optional<std::string>, std::string> read(std::string_view target) override;
    std::expected<void, std::string> remove(std::string_view target) override;

    std::optional<Credential> entry(std::string_view target) const;
    std::size_t size() const;

    bool available = true;
    bool refuse_writes = false;

protected:
    std::expected<void, std::string> write_entry(const Credential& credential) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Credential, std::less<>> entries_;
};

} // namespace vantrel
