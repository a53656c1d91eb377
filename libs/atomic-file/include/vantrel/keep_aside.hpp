#pragma once
// Keeping a file that does not read aside, so that the rewrite that follows loses nothing.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace vantrel {

// Renames without ever replacing an existing file (EEXIST when `to` exists).
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The name a damaged file is kept under: the extension replaced by "damaged-{seconds}.json",
// and, from the second try on, "damaged-{seconds}-{try}.json".
std::filesystem::path damaged_kept_path(const std::filesystem::path& path, std::uint64_t seconds, unsigned attempt);

// Moves a damaged file aside, in its own folder, without replacing an earlier kept copy.
std::expected<std::filesystem::path, std::error_code> keep_damaged_file(const std::filesystem::path& path,
                                                                        std::uint64_t seconds);

} // namespace vantrel
