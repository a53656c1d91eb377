#pragma once
// The suite's per-user settings folder and the search for the home program.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// The platform's suffix of executable file names (none here).
inline constexpr std::string_view exe_suffix = "";

// The per-user settings folder: the roaming application-data folder joined with the brand's
// product id. Not created here: writers create it when they first write.
std::optional<std::filesystem::path> config_dir();

// The settings folder, created with mode 0700 (and its missing parents) when it is not there yet;
// for writers, just before they first write into it.
std::expected<std::filesystem::path, std::string> ensure_config_dir();

// The home program's executable file name ("vantrelsuites" and the executable suffix).
std::string home_exe_file_name();

// The folders that are present, in order (environment folder, then own folder), each joined with
// the file name.
std::vector<std::filesystem::path> home_exe_candidates(const std::optional<std::filesystem::path>& env_dir,
                                                       const std::optional<std::filesystem::path>& own_dir,
                                                       const std::filesystem::path& file_name);

// Every place the home program is looked for, in order: home_exe_candidates, then the
// application-bundle layout when the own folder has three ancestors.
std::vector<std::filesystem::path> home_exe_search_list(const std::optional<std::filesystem::path>& env_dir,
                                                        const std::optional<std::filesystem::path>& own_dir);

// The first candidate that is a regular file, following symbolic links; a broken link, a
// folder or anything else that is not a regular file is skipped.
std::optional<std::filesystem::path> first_existing_file(std::span<const std::filesystem::path> candidates);

// The folder named by VANTREL_MODULE_DIR; an empty or relative value counts as unset, so that a
// program in the current folder is never picked up by accident.
std::optional<std::filesystem::path> module_dir_from_env();

// The folder of the running program's own executable.
std::optional<std::filesystem::path> own_exe_dir();

// The home program's executable: VANTREL_MODULE_DIR, then beside this program, then the
// application-bundle layout.
std::optional<std::filesystem::path> home_exe();

} // namespace vantrel
