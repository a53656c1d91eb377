#pragma once
// Handing over to a downloaded installer: a detached shell waits until this process has ended, runs
// the installer silently and, when asked, starts a program again.
#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vantrel {

inline constexpr std::array<std::string_view, 4> installer_switches{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                                    "/CLOSEAPPLICATIONS"};

// A started hand-off: the shell waits until every copy of `hold` (the write end of a pipe only it
// reads) is closed, which happens when the processes holding it have ended.
struct HandOff {
    pid_t shell = 0;
    int hold = -1; // close-on-exec, so programs started later do not keep the shell waiting
};

// Starts the waiting shell for `installer` and, when given, the program to start afterwards.
std::expected<HandOff, std::string> start_handoff(const std::filesystem::path& installer,
                                                  const std::optional<std::filesystem::path>& relaunch);

// The home program's hand-off: the shell waits for this process to end, installs and, with
// `relaunch`, starts this program's executable again.
std::expected<void, std::string> launch_installer(const std::filesystem::path& installer, bool relaunch);

} // namespace vantrel
