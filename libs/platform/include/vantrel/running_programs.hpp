#pragma once
// The programs running under this user, by executable file name.
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vantrel {

struct RunningProgram {
    pid_t pid = 0;
    std::string name; // the executable's file name
    bool operator==(const RunningProgram&) const = default;
};

// Every process whose executable can be read (others' processes cannot), in process-id order.
std::vector<RunningProgram> running_programs();

// The file name of an executable link's target; an executable replaced since it started shows
// " (deleted)" after its path, which is not part of the name.
std::string exe_file_name(std::string_view link_target);

} // namespace vantrel
