#pragma once
// Which module opens a document, where a module's program is, and which command-line arguments
// are documents.
#include "vantrel/brand.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::home {

struct ExtensionEntry {
    std::string_view extension; // lower case, without the dot
    Module module;
};

// Every extension a module opens, in the order the open dialog lists them.
std::span<const ExtensionEntry> extension_table();

// The extensions one module opens, in table order (none for the sticky module).
std::vector<std::string_view> module_extensions(Module module);

// The tile text of a module.
std::string_view module_description(Module module);

// The module that opens a path, by the extension of its file name (ASCII case ignored). Names
// without a usable extension (none, only a leading dot, a trailing dot) and names that are not
// valid UTF-8 give none.
std::optional<Module> module_for_path(const std::filesystem::path& path);

// The module program's executable file name.
std::string module_exe_file_name(Module module);

// Each folder joined with the file name, in folder order.
std::vector<std::filesystem::path> module_exe_candidates(std::span<const std::filesystem::path> folders,
                                                         const std::filesystem::path& file_name);

// Every place a module's program is looked for: the environment's module folder, the folder of
// this program, then the application-bundle layout beside this program's bundle.
std::vector<std::filesystem::path> module_exe_search_list(Module module, const std::optional<std::filesystem::path>& env_dir,
                                                          const std::optional<std::filesystem::path>& own_dir);

// The first place of the search list that holds the program.
std::optional<std::filesystem::path> find_module_exe_in(Module module, const std::optional<std::filesystem::path>& env_dir,
                                                        const std::optional<std::filesystem::path>& own_dir);
// The same with VANTREL_MODULE_DIR and the running program's folder.
std::optional<std::filesystem::path> find_module_exe(Module module);

// Whether one command-line argument is a document path: anything not starting with "--".
bool is_file_argument(std::string_view argument);

// The document paths among the arguments after the program's own path, in order.
std::vector<std::filesystem::path> file_arguments(std::span<const std::string> argv);

} // namespace vantrel::home
