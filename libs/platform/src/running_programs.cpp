/*
 * Lists processes by reading the exe links under /proc. The result is a snapshot: a process may
 * end, or its pid be reused, by the time the caller looks at it.
 */
#include "vantrel/running_programs.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace vantrel {

std::string exe_file_name(std::string_view link_target) {
    constexpr std::string_view deleted = " (deleted)";
    // The mark is removed before the folder part: "/usr/bin/app (deleted)" gives "app".
    if (link_target.ends_with(deleted)) link_target.remove_suffix(deleted.size());
    const auto slash = link_target.rfind('/');
    if (slash != std::string_view::npos) link_target.remove_prefix(slash + 1);
    return std::string(link_target);
}

std::vector<RunningProgram> running_programs() {
    std::vector<RunningProgram> found;
    std::error_code ec;
    // The error_code forms don't throw; an error ends the walk and keeps what was found so far.
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        pid_t pid = 0;
        auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only names that are numbers to the last character are processes: "self" fails to parse,
        // and "12x" would stop before its end.
        if (err != std::errc() || ptr != name.data() + name.size()) continue;
        std::error_code link_error;
        const auto target = std::filesystem::read_symlink(it->path() / "exe", link_error);
        if (link_error) continue; // ended meanwhile, a kernel thread, or another user's
        found.push_back({pid, exe_file_name(target.string())});
    }
    std::ranges::sort(found, {}, &RunningProgram::pid);
    return found;
}

} // namespace vantrel
