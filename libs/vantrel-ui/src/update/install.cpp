/*
 * Lists the suite's programs that run besides this one, and hands a downloaded installer over to
 * be started. The list comes from matching process names with each module's executable name. An
 * install goes from the manifest entry to the check of the file and then to the launch, and the
 * first error ends it.
 */
#include "vantrel/update/install.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "vantrel/installer_handoff.hpp"
#include "vantrel/settings.hpp"
#include "vantrel/update/config.hpp"
#include "vantrel/update_client/download.hpp"

namespace vantrel::update {

std::vector<std::string> suite_programs_in(const std::vector<RunningProgram>& running, pid_t self,
                                           const ModuleNames& names) {
    std::vector<std::string> found;
    // Goes by module, so the result follows module order, and the break below keeps two processes
    // of one program from adding its name twice.
    for (Module module : all_modules) {
        const std::string exe = std::string(module_base_name(module)) + std::string(exe_suffix);
        for (const auto& program : running) {
            if (program.pid == self || program.name != exe) continue;
            found.push_back(module_display_name(names, module));
            break;
        }
    }
    return found;
}

std::vector<std::string> running_suite_programs() {
    return suite_programs_in(running_programs(), ::getpid(), brand().modules);
}

std::expected<void, std::string> install_update(const Manifest& manifest, const std::filesystem::path& installer,
                                                bool relaunch) {
    auto file = offered_file(manifest, program_version, platform_key);
    if (!file) return std::unexpected(file.error());
    if (auto checked = verify_installer(installer, *file); !checked) return std::unexpected(checked.error());
    return launch_installer(installer, relaunch);
}

} // namespace vantrel::update
