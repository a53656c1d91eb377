/*
 * Runs zenity as the open dialog and turns its exit code and output into a path, a cancel or an
 * error text. The filters are built from the extension table on each call, so an extension added
 * there is offered here too.
 */
#include "file_dialog.hpp"

#include "modules.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/gui_shell.hpp"

#include <fmt/format.h>

namespace vantrel::home {

std::vector<FileFilter> open_dialog_filters() {
    std::vector<FileFilter> out;
    FileFilter all{"All supported files", {}};
    for (const auto& e : extension_table()) all.extensions.emplace_back(e.extension);
    out.push_back(std::move(all));
    for (Module m : all_modules) {
        auto exts = module_extensions(m);
        // A module without extensions gets no filter of its own.
        if (!exts.empty()) out.push_back({module_display_name(brand().modules, m), {exts.begin(), exts.end()}});
    }
    return out;
}

std::expected<std::optional<std::filesystem::path>, std::string> chosen_file(const ProgramOutput& output) {
    if (output.exit_code == 1) return std::optional<std::filesystem::path>{};
    if (output.exit_code != 0) return std::unexpected(fmt::format("the file dialog ended with code {}", output.exit_code));
    std::string path = output.out;
    // Drops one line feed only, so a file name that itself ends in one survives: "a\n\n" gives
    // "a\n".
    if (path.ends_with('\n')) path.pop_back();
    if (path.empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>(std::filesystem::path(path));
}

std::expected<std::optional<std::filesystem::path>, std::string> choose_file_with_zenity() {
    const auto zenity = find_program("zenity");
    if (!zenity) return std::unexpected(std::string("no file dialog is available (zenity isn't installed)"));
    const auto filters = open_dialog_filters();
    // Lives until the function returns and so spans the whole wait for zenity.
    const gui::BlockingDialog waiting;
    auto output = run_program(*zenity, zenity_open_arguments(filters));
    if (!output) return std::unexpected(fmt::format("couldn't show the file dialog: {}", output.error()));
    return chosen_file(*output);
}

} // namespace vantrel::home
