/*
 * Builds zenity command lines and splits up the answer it prints. The open and save functions only
 * return argument lists, without the program name; they start nothing. The open arguments ask for
 * a newline between several chosen paths, and zenity_chosen_paths splits at that same newline, so
 * the two have to change together.
 */
#include "vantrel/file_dialog.hpp"

namespace vantrel {

std::string zenity_file_filter(const FileFilter& filter) {
    std::string name = filter.name;
    for (char& c : name) {
        // zenity separates the name from the patterns at "|", so one inside the name would end it
        // early.
        if (c == '|') c = '/';
    }
    std::string out = "--file-filter=" + name + " |";
    for (const std::string& ext : filter.extensions) {
        if (ext == "*") {
            out += " *";
            continue;
        }
        out += " *.";
        // Glob patterns are case-sensitive, so letters become two-letter sets: "Mp3" gives
        // "*.[mM][pP]3".
        for (char c : ext) {
            if (c >= 'a' && c <= 'z') {
                out += {'[', c, static_cast<char>(c - 'a' + 'A'), ']'};
            } else if (c >= 'A' && c <= 'Z') {
                out += {'[', static_cast<char>(c - 'A' + 'a'), c, ']'};
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::vector<std::string> zenity_open_arguments(std::span<const FileFilter> filters, bool several) {
    std::vector<std::string> args{"--file-selection"};
    if (several) {
        args.emplace_back("--multiple");
        args.emplace_back("--separator=\n");
    }
    for (const auto& filter : filters) args.push_back(zenity_file_filter(filter));
    return args;
}

std::vector<std::string> zenity_save_arguments(std::string_view suggested_name) {
    return {"--file-selection", "--save", "--confirm-overwrite", "--filename=" + std::string(suggested_name)};
}

std::vector<std::filesystem::path> zenity_chosen_paths(std::string_view answer) {
    std::vector<std::filesystem::path> paths;
    while (!answer.empty()) {
        const auto end = answer.find('\n');
        const auto line = answer.substr(0, end);
        if (!line.empty()) paths.emplace_back(std::string(line));
        // Without a newline, substr above took the rest as the last path, and the empty view ends
        // the loop.
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
    }
    return paths;
}

} // namespace vantrel
