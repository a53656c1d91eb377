#pragma once
// Downloading the installer of a verified release and checking it against the signed size and digest.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/update_client/client.hpp"

namespace vantrel::update {

inline constexpr std::size_t download_chunk = 262144;
inline constexpr std::uint64_t progress_step = 1048576;

using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The installer's file name: the text after the last "/" of the address, refused when empty,
// holding a slash, a backslash or a control character, or beginning with ".".
std::expected<std::string, std::string> download_file_name(std::string_view url);

// Scheme, host and port of an https address (host lower-cased, 443 when none is written); none
// for anything else.
struct Origin {
    std::string host;
    unsigned port = 443;
    bool operator==(const Origin&) const = default;
};
std::optional<Origin> https_origin(std::string_view url);

// Lower-case hexadecimal, two digits a byte.
std::string hex_lower(std::span<const unsigned char> digest);

// Whether the window should be told about progress now; updates `last_sent` when it should.
bool progress_due(std::uint64_t done, std::uint64_t total, std::uint64_t& last_sent);

// Downloads `file` into `folder`, returning the finished installer's path or the text shown.
std::expected<std::filesystem::path, std::string> download_update(const UpdateClient& client, const UpdateFile& file,
                                                                  const std::filesystem::path& folder,
                                                                  const ProgressFn& progress);

// Checks a finished installer again against the signed size and digest.
std::expected<void, std::string> verify_installer(const std::filesystem::path& path, const UpdateFile& file);

} // namespace vantrel::update
