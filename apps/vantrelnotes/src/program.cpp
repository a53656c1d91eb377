/*
 * Turns the command line into file paths and runs the GUI main function with a window description,
 * fonts and a callback that builds the notes program once a creation context exists.
 */
#include "program.hpp"

#include "ui/notes_window.hpp"

#include "vantrel/suite_window.hpp"
#include "vantrel/brand.hpp"
#include "vantrel/icons.hpp"
#include "vantrel/window_options.hpp"

#include <fmt/format.h>

namespace vantrel::notes {

std::vector<std::filesystem::path> command_line_paths(int argc, char** argv) {
    std::vector<std::filesystem::path> paths;
    // Starts at 1 to skip the program's own path, so a launch without arguments gives an empty
    // list.
    for (int i = 1; i < argc; ++i) paths.emplace_back(argv[i]);
    return paths;
}

gui::ViewportBuilder notes_viewport() {
    return suite_viewport(brand().modules.notepad, "notepad", Module::Notepad, {900, 640}, {420, 300});
}

int run_notes_program(const std::vector<std::filesystem::path>& paths) {
    auto options = native_options(notes_viewport());
    options.fonts = notes_fonts(); // built while the window opens
    return gui::run_native_main(brand().modules.notepad, std::move(options),
                                [paths](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
                                    // The lambda holds its own copy of the paths, so the callback
                                    // does not depend on the caller's vector.
                                    return create_notes_program(cc.ctx, paths, std::make_shared<ZenityDialogs>());
                                });
}

} // namespace vantrel::notes
