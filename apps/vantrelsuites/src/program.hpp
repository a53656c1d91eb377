#pragma once
// The home window as the shell runs it.
#include "home_app.hpp"
#include "home_page.hpp"

#include "vantrel/gui_shell.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vantrel::home {

class HomeProgram final : public gui::Program {
public:
    explicit HomeProgram(HomeApp app) : app_(std::move(app)) {}

    void logic(gui::Context& ctx) override;
    void ui(gui::Context& ctx) override;
    std::array<float, 4> clear_color() const override { return {245 / 255.f, 247 / 255.f, 250 / 255.f, 1.f}; }
    void raw_input_hook(gui::Context& ctx, gui::RawInput& input) override;

    HomeApp& state() { return app_; }
    IconCache& icons() { return icons_; }

private:
    HomeApp app_;
    IconCache icons_;
};

// The window creator: fonts and theme, the update state, then the documents of the command line.
// `update_services` and `services` default to the real ones when not given.
// The fonts and sizes the home window draws (declared by the creator, built while the window opens).
gui::FontPreload home_fonts();

std::unique_ptr<HomeProgram> create_home_program(gui::Context& ctx, const std::vector<std::filesystem::path>& documents,
                                                 std::optional<update::UpdateServices> update_services = std::nullopt,
                                                 std::optional<update::Prefs> prefs = std::nullopt,
                                                 std::optional<HomeServices> services = std::nullopt);

gui::ViewportBuilder home_viewport();

// Opens the window with the documents among the arguments; the shell's error when it cannot.
std::expected<void, std::string> run_home_program(std::span<const std::string> argv);

} // namespace vantrel::home
