#pragma once
// The update banner (both pages) and the update settings section (the Updates page).
#include "home_app.hpp"

#include "vantrel/gui_shell.hpp"

#include <optional>
#include <string>

namespace vantrel::home {

// The banner's label for a state, none when the state shows no banner.
std::optional<std::string> banner_title(const update::UpdateState& state);
// The amber notice while other suite programs are open.
std::string close_apps_text(const std::vector<std::string>& others);
// The progress bar's fraction: done / total within 0..1, 0 when the total is unknown.
float download_fraction(std::uint64_t done, std::uint64_t total);
// The manifest the notes window shows, none in states that carry none.
const update::Manifest* shown_manifest(const update::UpdateState& state);

// Draws the banner for the current state and acts on its buttons. "Restart and update" that
// hands over asks the window to close.
void update_banner(HomeApp& app, gui::Context& ctx);
// Draws the settings section: version, "Check for updates" with its result, automatic updates.
void update_settings(HomeApp& app, gui::Context& ctx);

} // namespace vantrel::home
