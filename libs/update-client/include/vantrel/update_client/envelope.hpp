#pragma once
// The signed release description and the records exchanged with the update service.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::update {

// Put in front of the manifest bytes before the signature is checked.
inline constexpr std::string_view signature_context = "vantrelsuites-release\n";

struct UpdateFile {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const UpdateFile&) const = default;
};

struct Manifest {
    std::string product;
    std::string version;
    std::string published;
    std::string notes;
    std::map<std::string, UpdateFile> files;
    bool operator==(const Manifest&) const = default;
};

struct Envelope {
    std::string manifest;
    std::string signature;
};

struct ErrorBody {
    std::string error;
    std::string message;
};

using VerifyingKey = std::array<unsigned char, 32>;

// Standard Base64 with padding, after trimming white space; nothing lax is accepted.
std::expected<std::vector<unsigned char>, std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// The built-in key: Base64 of exactly 32 bytes that form a valid Ed25519 public key.
std::expected<VerifyingKey, std::string> decode_verifying_key(std::string_view base64);

// Reading the service's JSON records; the error is the reader's message.
std::expected<Envelope, std::string> parse_envelope(std::string_view json);
std::expected<Manifest, std::string> parse_manifest(std::string_view json);
std::expected<ErrorBody, std::string> parse_error_body(std::string_view json);

// Checks the signature over the manifest and that the release is for `product_id`; the error is
// the text shown to the user.
std::expected<Manifest, std::string> verify_envelope(const Envelope& envelope, const VerifyingKey& key,
                                                     std::string_view product_id);

// The installer this computer takes from a release, when the release is strictly newer than
// `current_version`; otherwise why not.
std::expected<UpdateFile, std::string> offered_file(const Manifest& manifest, std::string_view current_version,
                                                    std::string_view platform_key);

// True when the release offers an update for this computer.
bool offers_update(const Manifest& manifest, std::string_view current_version, std::string_view platform_key);

} // namespace vantrel::update
