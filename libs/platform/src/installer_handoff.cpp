#include "vantrel/installer_handoff.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "vantrel/process.hpp"

namespace vantrel {
namespace {

// Descriptor 3 of the shell is the read end of the pipe; reading returns end of file once every
// writer is gone. The installer and the relaunched program get neither end. Paths arrive as "$1"
// and "$2", never inside the script text.
constexpr const char* handoff_script =
    "while read -r _ <&3; do :; done; exec 3<&-; "
    "\"$1\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS; "
    "if [ \"$#\" -ge 2 ]; then exec \"$2\"; fi";

std::string absolute_text(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).string();
}

} // namespace

std::expected<HandOff, std::string> start_handoff(const std::filesystem::path& installer,
                                                  const std::optional<std::filesystem::path>& relaunch) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(fmt::format("couldn't start the installer ({})", std::strerror(errno)));
    std::vector<std::string> args{"-c", handoff_script, "sh", absolute_text(installer)};
    if (relaunch) args.push_back(absolute_text(*relaunch));
    const InheritedFd read_end[] = {{fds[0], 3}};
    auto shell = start_detached("/bin/sh", args, read_end);
    ::close(fds[0]);
    if (!shell) {
        ::close(fds[1]);
        return std::unexpected(fmt::format("couldn't start the installer ({})", shell.error()));
    }
    return HandOff{*shell, fds[1]};
}

std::expected<void, std::string> launch_installer(const std::filesystem::path& installer, bool relaunch) {
    std::optional<std::filesystem::path> self;
    if (relaunch) {
        auto own = own_executable();
        if (!own) return std::unexpected(fmt::format("couldn't find this program's own file ({})", own.error()));
        self = std::move(*own);
    }
    auto handoff = start_handoff(installer, self);
    if (!handoff) return std::unexpected(handoff.error());
    // The write end stays open for the rest of this process's life: its end is the signal.
    static std::mutex held_mutex;
    static std::vector<int> held;
    std::lock_guard lock(held_mutex);
    held.push_back(handoff->hold);
    return {};
}

} // namespace vantrel
