#pragma once
// The notes program's entry: the window description and the command line.
#include "vantrel/gui_shell.hpp"

#include <filesystem>
#include <vector>

namespace vantrel::notes {

// Every argument after the program's own path is a file path (there are no options).
std::vector<std::filesystem::path> command_line_paths(int argc, char** argv);

gui::ViewportBuilder notes_viewport();

int run_notes_program(const std::vector<std::filesystem::path>& paths);

} // namespace vantrel::notes
