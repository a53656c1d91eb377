#pragma once
// The mail window's panels: top bar, status line, folder pane, message list and reading pane.
#include "app/body_layout.hpp"
#include "app/mail_app.hpp"

#include "vantrel/gui_shell.hpp"

#include <optional>

namespace vantrel::mail {

// What the panels keep between frames: the widths of the two left panels, changed by dragging
// their right edges, when the message-file viewer was closed by its button (toolkit time), and
// the shown message's body as laid out.
struct PanelLayout {
    float folders_width = 230.0f;
    float list_width = 380.0f;
    std::optional<double> viewer_closed_at;
    BodyLayoutCache body;
};
inline constexpr float min_panel_width = 96.0f;

void draw_mail_window(MailApp& app, PanelLayout& layout, const std::optional<gui::TextureHandle>& logo,
                      gui::Context& ctx);

void top_bar(MailApp& app, const std::optional<gui::TextureHandle>& logo, gui::Context& ctx);
void status_bar(const std::optional<StatusLine>& status, gui::Context& ctx);
void folder_pane(MailApp& app, gui::Context& ctx);
void message_list(MailApp& app, gui::Context& ctx);
void central_panel(MailApp& app, PanelLayout& layout, gui::Context& ctx);

} // namespace vantrel::mail
