#pragma once
// The desktop's file dialogs run through zenity; this builds the arguments that every program
// passes it, so that all dialogs filter alike.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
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

// zenity's arguments for an open dialog with these filters; with `several`, the user may choose
// several files and the answer names one a line (a line feed is rarer in file names than the
// default "|").
std::vector<std::string> zenity_open_arguments(std::span<const FileFilter> filters, bool several = false);

// zenity's arguments for a save dialog proposing `suggested_name`, asking before it replaces a file.
std::vector<std::string> zenity_save_arguments(std::string_view suggested_name);

// The paths of zenity's answer, one a line; empty lines are skipped.
std::vector<std::filesystem::path> zenity_chosen_paths(std::string_view answer);

} // namespace vantrel
