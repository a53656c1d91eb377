/*
 * Answers which module opens a file and where that module's program is. The first comes from a
 * single extension table, which the open dialog's filters use as well. For the second,
 * find_module_exe gathers the real folders and find_module_exe_in takes the first existing file
 * from the list built by module_exe_search_list. The steps below find_module_exe get their folders
 * as parameters, so they can be run with made-up ones.
 */
#include "modules.hpp"
#include "vantrel/utf8.hpp"

#include "vantrel/settings.hpp"

#include <array>

namespace vantrel::home {

namespace {

// Entries must be lower case, since module_for_path lowers only the file's extension before
// comparing. The count has to match the list: one too small doesn't compile, one too large leaves
// entries with an empty extension at the end. If an extension stood here twice, the first entry
// would decide.
constexpr std::array<ExtensionEntry, 35> extensions{{
    {"docx", Module::Write},   {"docm", Module::Write},   {"dotx", Module::Write},   {"dotm", Module::Write},
    {"doc", Module::Write},    {"dot", Module::Write},    {"odt", Module::Write},    {"rtf", Module::Write},
    {"md", Module::Write},     {"html", Module::Write},   {"htm", Module::Write},    {"tex", Module::Write},
    {"xlsx", Module::Sheets},  {"xlsm", Module::Sheets},  {"xltx", Module::Sheets},  {"xls", Module::Sheets},
    {"xlsb", Module::Sheets},  {"ods", Module::Sheets},   {"csv", Module::Sheets},   {"tsv", Module::Sheets},
    {"pptx", Module::Slides},  {"ppsx", Module::Slides},  {"potx", Module::Slides},  {"pdf", Module::Pdf},
    {"txt", Module::Notepad},  {"log", Module::Notepad},  {"ini", Module::Notepad},  {"cfg", Module::Notepad},
    {"conf", Module::Notepad}, {"json", Module::Notepad}, {"xml", Module::Notepad},  {"yaml", Module::Notepad},
    {"yml", Module::Notepad},  {"toml", Module::Notepad}, {"eml", Module::Mail},
}};

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& p) {
    // Gives none where there is nothing further up, so climbing stops at the root: "/opt/app"
    // gives "/opt", then "/", then none. A bare "app" gives none at once.
    if (!p.has_relative_path() || !p.has_parent_path() || p.parent_path() == p) return std::nullopt;
    return p.parent_path();
}

} // namespace

std::span<const ExtensionEntry> extension_table() { return extensions; }

std::vector<std::string_view> module_extensions(Module module) {
    std::vector<std::string_view> out;
    for (const auto& e : extensions) {
        if (e.module == module) out.push_back(e.extension);
    }
    return out;
}

std::string_view module_description(Module module) {
    // Without a default case compilers can warn when a new module has no text here.
    switch (module) {
    case Module::Write: return "Documents, letters and reports. Opens and saves Word files.";
    case Module::Sheets: return "Spreadsheets, formulas and charts. Opens and saves Excel files.";
    case Module::Slides: return "Presentations and slide shows. Opens and saves PowerPoint files.";
    case Module::Pdf: return "Read, comment, fill, sign, merge, split and organise PDFs.";
    case Module::Notepad: return "Plain text files, quick and simple.";
    case Module::Sticky: return "Quick notes that stay on your desktop.";
    case Module::Mail: return "All your email accounts in one inbox: Gmail, Outlook, Yahoo, Zoho and your company mail.";
    }
    return {};
}

std::optional<Module> module_for_path(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == ".." || !utf8::is_valid(name)) return std::nullopt;
    // The last dot decides: "notes.v2.DOCX" gives "DOCX", lowered to "docx", and so the Write
    // module.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    // Lowers A to Z by hand, so the result doesn't depend on the locale and the bytes of other
    // characters stay untouched.
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& e : extensions) {
        if (e.extension == ext) return e.module;
    }
    return std::nullopt;
}

std::string module_exe_file_name(Module module) { return std::string(module_base_name(module)) + std::string(exe_suffix); }

std::vector<std::filesystem::path> module_exe_candidates(std::span<const std::filesystem::path> folders,
                                                         const std::filesystem::path& file_name) {
    std::vector<std::filesystem::path> out;
    out.reserve(folders.size());
    for (const auto& folder : folders) out.push_back(folder / file_name);
    return out;
}

std::vector<std::filesystem::path> module_exe_search_list(Module module, const std::optional<std::filesystem::path>& env_dir,
                                                          const std::optional<std::filesystem::path>& own_dir) {
    std::vector<std::filesystem::path> folders;
    if (env_dir) folders.push_back(*env_dir);
    if (own_dir) folders.push_back(*own_dir);
    const std::string file_name = module_exe_file_name(module);
    auto out = module_exe_candidates(folders, file_name);
    if (!folders.empty()) {
        // Starts from this program's folder when it is known, otherwise from the environment's.
        // Three steps up leave a bundle: "/Apps/Home.app/Contents/MacOS" leads to "/Apps", where
        // the module's own bundle would stand beside this one. From "/usr/bin" the steps give
        // "/usr", "/" and none, so no bundle path is added.
        std::optional<std::filesystem::path> ancestor = folders.back();
        for (int i = 0; i < 3 && ancestor; ++i) ancestor = parent_of(*ancestor);
        if (ancestor) {
            out.push_back(*ancestor / (module_display_name(brand().modules, module) + ".app") / "Contents" / "MacOS" /
                          file_name);
        }
    }
    return out;
}

std::optional<std::filesystem::path> find_module_exe_in(Module module, const std::optional<std::filesystem::path>& env_dir,
                                                        const std::optional<std::filesystem::path>& own_dir) {
    const auto candidates = module_exe_search_list(module, env_dir, own_dir);
    return first_existing_file(candidates);
}

std::optional<std::filesystem::path> find_module_exe(Module module) {
    // The environment's folder is searched first, so a module found there wins over one beside
    // this program.
    return find_module_exe_in(module, module_dir_from_env(), own_exe_dir());
}

// An empty argument or one with a single dash, such as "-v", counts as a file too; module_for_path
// then finds no module for it.
bool is_file_argument(std::string_view argument) { return !utf8::repair(argument).starts_with("--"); }

std::vector<std::filesystem::path> file_arguments(std::span<const std::string> argv) {
    std::vector<std::filesystem::path> out;
    // Starts at 1 to pass over the program's own path; an empty argument list gives no documents.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (is_file_argument(argv[i])) out.emplace_back(argv[i]);
    }
    return out;
}

} // namespace vantrel::home
