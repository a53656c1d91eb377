#pragma once
// The desktop's file dialogs run through zenity; this builds the arguments that every program
// passes it, so that all dialogs filter alike.
#include <string>
#include <vector>

namespace vantrel {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot; "*" for every file
};

// zenity's "--file-filter=NAME | PATTERNS" for one filter. zenity's patterns are case-sensitive
// and extensions are not, so each letter becomes a bracket of both cases and notes.Md shows as
// well as NOTES.MD. "|" ends the name, so a "|" inside the name is written as "/".
std::string zenity_file_filter(const FileFilter& filter);

} // namespace vantrel
