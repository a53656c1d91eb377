#pragma once
// Replaces a file's whole content so that a reader never sees a half-written file.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vantrel {

// Writes `bytes` to a temporary sibling of `target`, forces it to disk and renames it over the
// target. On any error the target keeps its previous content (or stays absent), the temporary
// file is removed and the first error is returned. Missing folders are not created.
// A target that is a symbolic link (or a chain of them) keeps its links: the file at the end of
// the chain is replaced, through a temporary sibling beside that file. A folder there gives
// EISDIR, a pipe or device ENOTSUP (nothing there to replace), a loop ELOOP, and a link a
// stranger placed in a shared folder such as /tmp EACCES (the kernel's own rule for such links).
// The file keeps its permission bits, and its owner and group where this user may keep them.
// Temporary siblings left by killed writers of the same file are removed first (only those whose
// process is gone).
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::byte> bytes);
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::string_view bytes);

// The temporary sibling used for `target` by process `pid` (".{name}.{pid}.tmp").
std::filesystem::path atomic_temp_path(const std::filesystem::path& target, long pid);

// The display form of an I/O error: the system message followed by the error number,
// e.g. "No such file or directory (os error 2)".
std::string io_error_text(const std::error_code& error);

} // namespace vantrel
