#include "vantrel/file_dialog.hpp"

namespace vantrel {

std::string zenity_file_filter(const FileFilter& filter) {
    std::string name = filter.name;
    for (char& c : name) {
        if (c == '|') c = '/';
    }
    std::string out = "--file-filter=" + name + " |";
    for (const std::string& ext : filter.extensions) {
        if (ext == "*") {
            out += " *";
            continue;
        }
        out += " *.";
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

} // namespace vantrel
