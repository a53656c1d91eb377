#pragma once
// Starting programs, always with an argument vector (never a shell string): programs that run on
// their own (a new session, standard input and output on the null device, a waiter thread that
// reaps the child), and programs run to their end for their output.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The output and exit code of a finished program (128 + the signal's number when one ended it).
struct ProgramOutput {
    std::string out;
    int exit_code = 0;
};

// Runs `program` with `args`, reads its whole standard output (standard input and error are the
// null device) and waits for it. A name without "/" is looked for in PATH as find_program does.
// With `c_locale` it runs with LC_ALL=C, so that texts which are parsed do not depend on the
// user's language. The error is the system's text when it cannot be started.
std::expected<ProgramOutput, std::string> run_program(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args, bool c_locale = false);

// The first executable file of that name in the folders of `path_variable` (PATH's form). Only
// absolute folders count: an empty or relative entry would mean the current folder.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_variable);
// The same with this process's PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);

// The running program's own executable file (its path now, when it was replaced since it started),
// or the system's text of why it cannot be taken.
std::expected<std::filesystem::path, std::string> own_executable();

} // namespace vantrel
