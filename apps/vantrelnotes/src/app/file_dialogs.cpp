#include "app/file_dialogs.hpp"

#include "vantrel/printers.hpp"

namespace vantrel::notes {

std::vector<std::string> zenity_open_args(const std::vector<FileFilter>& filters) {
    std::vector<std::string> args{"--file-selection", "--multiple", "--separator=\n"};
    for (const auto& f : filters) {
        std::string patterns;
        for (const auto& e : f.extensions) {
            if (!patterns.empty()) patterns += ' ';
            patterns += e == "*" ? "*" : "*." + e;
        }
        args.push_back("--file-filter=" + f.name + " | " + patterns);
    }
    return args;
}

std::vector<std::string> zenity_save_args(const std::string& proposed_name) {
    return {"--file-selection", "--save", "--confirm-overwrite", "--filename=" + proposed_name};
}

std::vector<std::filesystem::path> parse_zenity_paths(const std::string& out) {
    std::vector<std::filesystem::path> paths;
    std::string_view rest = out;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        if (!line.empty()) paths.emplace_back(std::string(line));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return paths;
}

std::vector<std::filesystem::path> ZenityDialogs::pick_files(const std::vector<FileFilter>& filters) {
    const auto run = run_program("zenity", zenity_open_args(filters), false);
    if (!run || run->exit_code != 0) return {};
    return parse_zenity_paths(run->out);
}

std::optional<std::filesystem::path> ZenityDialogs::save_file(const std::string& proposed_name) {
    const auto run = run_program("zenity", zenity_save_args(proposed_name), false);
    if (!run || run->exit_code != 0) return std::nullopt;
    auto paths = parse_zenity_paths(run->out);
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

} // namespace vantrel::notes
