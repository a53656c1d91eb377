#pragma once
// Before an update is installed: the suite programs still running, and the checked hand-off.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "vantrel/brand.hpp"
#include "vantrel/running_programs.hpp"
#include "vantrel/update_client/envelope.hpp"

namespace vantrel::update {

// Display names, in module order and each once, of the modules running in processes other than
// `self`.
std::vector<std::string> suite_programs_in(const std::vector<RunningProgram>& running, pid_t self,
                                           const ModuleNames& names);

// The same for the programs running now.
std::vector<std::string> running_suite_programs();

// Hands a downloaded installer over to the installer hand-off, but only when the release is
// strictly newer than this program and the file still has the signed size and digest.
std::expected<void, std::string> install_update(const Manifest& manifest, const std::filesystem::path& installer,
                                                bool relaunch);

} // namespace vantrel::update
