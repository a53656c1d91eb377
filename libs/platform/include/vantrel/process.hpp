#pragma once
// Starting programs that run on their own: an argument vector (never a shell string), a new
// session, standard input and output on the null device, and a waiter thread that reaps the child.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel {

// A descriptor of ours that the child gets under the number `child_fd`.
struct InheritedFd {
    int fd;
    int child_fd;
};

// Starts `program` (a path, not searched in PATH) with `args` after the program name. Returns the
// child's process id; the child is never waited for by the caller.
std::expected<pid_t, std::string> start_detached(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::span<const InheritedFd> inherit = {});

// The running program's own executable file (its path now, when it was replaced since it started),
// or the system's text of why it cannot be taken.
std::expected<std::filesystem::path, std::string> own_executable();

} // namespace vantrel
