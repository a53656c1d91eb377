/*
 * Turns the update state into texts and widgets, drawn anew in each frame from app.update. The
 * banner first draws, noting clicks in a local struct, then acts on them, and only then looks up
 * the manifest for the notes window, because an action may replace the state that the earlier
 * pointers refer to. The settings section shows the outcome of a check beside its button and saves
 * the preferences when the checkbox changes.
 */
#include "update_banner.hpp"

#include "ui_parts.hpp"

#include "vantrel/test_hooks.hpp"
#include "vantrel/theme.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vantrel::home {

namespace {

BoxStyle banner_style() {
    BoxStyle s;
    s.fill = ui::to_u32(ui::colors::banner);
    s.stroke_width = 1.0f;
    s.stroke = ui::to_u32(fade(ui::accent(), 0.5f));
    s.radius = 8.0f;
    s.margin = ImVec2(12, 8);
    return s;
}

void banner_box(const std::function<void()>& row) {
    boxed(banner_style(), row);
    vertical_space(6);
}

// What was clicked while the banner was drawn, acted on after drawing. The manifest is a copy, so
// it stays valid when starting the download replaces the state it came from.
struct BannerClicks {
    std::optional<update::Manifest> download;
    bool restart = false;
};

// Continues the row of the button before it. It raises show_notes and does not lower it; the notes
// window's own close button does that.
void notes_link(HomeApp& app, const update::Manifest& manifest) {
    if (manifest.notes.empty()) return;
    ImGui::SameLine(0, 12);
    ImGui::AlignTextToFramePadding();
    if (text_link("What's new")) app.update.show_notes = true;
}

} // namespace

std::optional<std::string> banner_title(const update::UpdateState& state) {
    const std::string& name = brand().product.name;
    if (const auto* a = std::get_if<update::state::Available>(&state))
        return fmt::format("{} {} is available.", name, a->manifest.version);
    if (const auto* d = std::get_if<update::state::Downloading>(&state))
        return fmt::format("Downloading {} {}…", name, d->manifest.version);
    if (const auto* r = std::get_if<update::state::Ready>(&state))
        return fmt::format("{} {} is ready to install.", name, r->manifest.version);
    return std::nullopt;
}

std::string close_apps_text(const std::vector<std::string>& others) {
    std::string names;
    // The first name gets no separator, so "A" and "B" become "A, B". An empty list would leave a
    // gap in the sentence, so the banner tests for that before calling.
    for (const auto& n : others) names += (names.empty() ? "" : ", ") + n;
    return fmt::format("Save your work and close {} first, then choose Restart and update again.", names);
}

float download_fraction(std::uint64_t done, std::uint64_t total) {
    // An unknown total would otherwise divide by zero. The division runs in double, and the clamp
    // covers a download larger than announced: 9 of 4 is 2.25 and becomes 1.
    if (total == 0) return 0.0f;
    return std::clamp(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)), 0.0f, 1.0f);
}

// The pointer leads into the given state and dangles once another alternative is assigned, so
// fetch it again after any action that can change the state.
const update::Manifest* shown_manifest(const update::UpdateState& state) {
    if (const auto* a = std::get_if<update::state::Available>(&state)) return &a->manifest;
    if (const auto* d = std::get_if<update::state::Downloading>(&state)) return &d->manifest;
    if (const auto* r = std::get_if<update::state::Ready>(&state)) return &r->manifest;
    return nullptr;
}

void update_banner(HomeApp& app, gui::Context& ctx) {
    BannerClicks clicks;
    // Derived from the same state as the branches below, so it holds a text in all three branches
    // that dereference it.
    const auto title = banner_title(app.update.state);
    if (const auto* a = std::get_if<update::state::Available>(&app.update.state)) {
        banner_box([&] {
            ImGui::AlignTextToFramePadding();
            ui::strong_text(*title);
            ImGui::SameLine(0, 12);
            if (accent_button("Download and install")) clicks.download = a->manifest;
            notes_link(app, a->manifest);
        });
    } else if (const auto* d = std::get_if<update::state::Downloading>(&app.update.state)) {
        banner_box([&] {
            ImGui::AlignTextToFramePadding();
            ui::text(*title);
            ImGui::SameLine(0, 12);
            const float fraction = download_fraction(d->done, d->total);
            // Rounded down, so a fraction of 0.996 reads 99% and not 100%.
            const std::string percent = fmt::format("{}%", static_cast<int>(std::floor(fraction * 100.0f)));
            ImGui::ProgressBar(fraction, ImVec2(220, 0), percent.c_str());
            gui::record_text_item(fmt::format("{}##progress", percent).c_str());
        });
    } else if (const auto* r = std::get_if<update::state::Ready>(&app.update.state)) {
        banner_box([&] {
            ImGui::AlignTextToFramePadding();
            ui::strong_text(*title);
            ImGui::SameLine(0, 12);
            if (accent_button("Restart and update")) clicks.restart = true;
            notes_link(app, r->manifest);
        });
        // A second box under the first, shown only in the Ready state, once a restart attempt has
        // found other programs open.
        if (!app.update.others.empty()) {
            banner_box([&] {
                // The notice may name several programs: it wraps inside the banner's margin
                // instead of running past the column.
                ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - banner_style().margin.x);
                ui::text_colored(ui::colors::warning, close_apps_text(app.update.others));
                ImGui::PopTextWrapPos();
            });
        }
    }

    if (clicks.download) app.update.start_download(*clicks.download);
    // The window closes only when the hand-over succeeded. Otherwise it stays open to show the
    // programs to close or the error.
    if (clicks.restart && app.restart_and_update()) ctx.close();

    const update::Manifest* manifest = shown_manifest(app.update.state);
    // The request outlives states without a manifest: the window disappears in an error state and
    // comes back by itself with the next release.
    if (app.update.show_notes && manifest) {
        ImGui::SetNextWindowSize(ImVec2(460, 0), ImGuiCond_FirstUseEver);
        // ImGui takes the ID from the part after "###", so the window keeps its place and size
        // when the version in the title changes.
        const std::string window = fmt::format("What's new in {}###whats-new", manifest->version);
        if (ImGui::Begin(window.c_str(), &app.update.show_notes, ImGuiWindowFlags_NoCollapse)) {
            ui::text_colored(ui::colors::muted, fmt::format("Released {}", manifest->published));
            vertical_space(6);
            // As high as the notes wrapped at 440 points plus 8, but at most 320: a text 100 high
            // gets 108, one 400 high gets 320 and scrolls.
            ImGui::BeginChild("##notes", ImVec2(0, std::min(320.0f, ImGui::CalcTextSize(manifest->notes.c_str(), nullptr,
                                                                                    false, 440).y + 8)));
            ImGui::PushTextWrapPos(0);
            ui::text(manifest->notes);
            ImGui::PopTextWrapPos();
            ImGui::EndChild();
        }
        // ImGui wants End after every Begin, even one that returned false.
        ImGui::End();
    }
}

void update_settings(HomeApp& app, gui::Context& ctx) {
    ui::strong_text("Updates", 16);
    ui::text_colored(ui::colors::muted, fmt::format("{} {}", brand().product.name, home_version));
    vertical_space(4);

    const bool busy = std::holds_alternative<update::state::Checking>(app.update.state) ||
                      std::holds_alternative<update::state::Downloading>(app.update.state);
    ImGui::BeginDisabled(busy);
    const bool check = ImGui::Button("Check for updates");
    ImGui::EndDisabled();
    if (check) app.update.start_check(true);
    ImGui::SameLine(0, 10);
    // The result stands beside the button and wraps at the column's right edge, its lines
    // starting under its first word.
    if (const auto* e = std::get_if<update::state::Error>(&app.update.state)) {
        ImGui::AlignTextToFramePadding();
        ui::text_wrapped_colored(ui::colors::error, e->text);
    } else if (std::holds_alternative<update::state::UpToDate>(app.update.state)) {
        ImGui::AlignTextToFramePadding();
        ui::text_wrapped_colored(ui::colors::success, "You have the latest version.");
    } else if (std::holds_alternative<update::state::Checking>(app.update.state)) {
        ui::spinner(ctx);
    } else {
        // Ends the row opened by SameLine; without it the checkbox would land beside the button
        // while there is no result to show.
        ImGui::NewLine();
    }

    // True just in the frame of a change, so idle frames do not write the preferences.
    if (ui::checkbox("Download and install updates automatically", &app.update.prefs.auto_update)) {
        app.update.services().save_prefs(app.update.prefs);
    }
}

} // namespace vantrel::home
