/*
 * Finds the per-user settings folder and the home program's executable. The folder is the roaming
 * data folder plus the brand's product id. The executable is searched for in a fixed order: the
 * folder from the environment, this program's own folder, then an application bundle beside the
 * one that holds this program. Failures come back as none or as an error text, and config_dir only
 * names the folder while ensure_config_dir also creates it.
 */
#include "vantrel/settings.hpp"

#include <cstdlib>
#include <sys/stat.h>

#include "vantrel/brand.hpp"
#include "vantrel/folders.hpp"

namespace vantrel {
namespace {

// The parent of a folder, none at the root (or for a bare name).
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& p) {
    // "/" has no relative part and gives none, "/usr" gives "/", and a bare "name" has an empty
    // parent and gives none.
    if (!p.has_relative_path()) return std::nullopt;
    auto parent = p.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

} // namespace

std::optional<std::filesystem::path> config_dir() {
    auto roaming = roaming_app_data_dir();
    if (!roaming) return std::nullopt;
    // The product id is part of the path, so a brand with another id reads and writes its settings
    // elsewhere.
    return *roaming / brand().product.id;
}

std::expected<std::filesystem::path, std::string> ensure_config_dir() {
    auto dir = config_dir();
    if (!dir) return std::unexpected(std::string("no per-user settings folder is known (neither XDG_CONFIG_HOME nor HOME)"));
    if (auto made = create_private_dirs(*dir); !made) return std::unexpected(made.error());
    return *dir;
}

std::string home_exe_file_name() { return std::string(home_base_name) + std::string(exe_suffix); }

std::vector<std::filesystem::path> home_exe_candidates(const std::optional<std::filesystem::path>& env_dir,
                                                       const std::optional<std::filesystem::path>& own_dir,
                                                       const std::filesystem::path& file_name) {
    std::vector<std::filesystem::path> out;
    // The order matters, since first_existing_file takes the first hit: the environment folder
    // wins over the program's own.
    if (env_dir) out.push_back(*env_dir / file_name);
    if (own_dir) out.push_back(*own_dir / file_name);
    return out;
}

std::vector<std::filesystem::path> home_exe_search_list(const std::optional<std::filesystem::path>& env_dir,
                                                        const std::optional<std::filesystem::path>& own_dir) {
    const std::string file_name = home_exe_file_name();
    auto out = home_exe_candidates(env_dir, own_dir, file_name);
    if (own_dir) {
        std::optional<std::filesystem::path> ancestor = own_dir;
        // From /Apps/X.app/Contents/MacOS the three steps lead to Contents, X.app and /Apps, where
        // the home bundle is looked for. A shallow folder such as /usr/bin runs out of parents at
        // the third step and adds no candidate.
        for (int i = 0; i < 3 && ancestor; ++i) ancestor = parent_of(*ancestor);
        if (ancestor)
            out.push_back(*ancestor / (brand().product.name + ".app") / "Contents" / "MacOS" / file_name);
    }
    return out;
}

std::optional<std::filesystem::path> first_existing_file(std::span<const std::filesystem::path> candidates) {
    // Links are followed (a program may be installed as a link to its real place); what counts
    // is that a regular file is at the end, not a folder, a pipe or a device.
    for (const auto& candidate : candidates) {
        struct stat target {};
        if (::stat(candidate.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
        return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> module_dir_from_env() {
    const char* value = std::getenv("VANTREL_MODULE_DIR");
    if (!value || !*value) return std::nullopt;
    std::filesystem::path dir(value);
    // A relative folder is ignored, because its meaning would change with the working directory.
    if (!dir.is_absolute()) return std::nullopt;
    return dir;
}

std::optional<std::filesystem::path> own_exe_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return parent_of(exe);
}

std::optional<std::filesystem::path> home_exe() {
    auto candidates = home_exe_search_list(module_dir_from_env(), own_exe_dir());
    return first_existing_file(candidates);
}

} // namespace vantrel
