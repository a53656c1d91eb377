/*
 * Draws the mail window each frame as five panels: top bar, status line, folder pane, message list
 * and a central panel, sized from the display and two widths the user can drag. The panel
 * functions read the shared MailApp and write clicks straight back to it, such as a new view, a
 * folded account, a selected message or a form to open. A changed search only marks the list
 * dirty; the rows are drawn as they stand. Order matters for input: a leftover click is taken out
 * before any panel is drawn, and the drag handles come after the panels.
 */
#include "app/mail_panels.hpp"

#include "app/form_widgets.hpp"
#include "app/mail_texts.hpp"
#include "app/panel_parts.hpp"
#include "sync/folder_roles.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/test_hooks.hpp"
#include "vantrel/theme.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <ctime>
#include <map>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

// The list's own fills, used nowhere else.
constexpr Color32 row_hover = ui::rgb(0xEEF2F7);
// list_row paints at fixed offsets inside this height (the colour bar ends at 54) and the clipper
// counts on it, so a change here has to be carried into both.
constexpr float row_height = 64.0f;

ImU32 accent_u32() { return ui::to_u32(ui::accent()); }

// The selection fill: the accent at 0.15 in premultiplied form.
ImU32 selection_fill() { return ui::to_u32(fade(ui::accent(), 0.15f)); }

// A thin handle over a panel's right edge; dragging it changes the panel's width. Not one of the
// kit's panels, which stay at the back: the handle has to stay above them to be grabbed.
void panel_edge(const char* id, float& width, float x0, float top, float height) {
    // The handle straddles the edge: with x0 = 0 and width = 240 it covers 237 to 243.
    ImGui::SetNextWindowPos(ImVec2(x0 + width - 3, top));
    ImGui::SetNextWindowSize(ImVec2(6, height));
    // Window padding is read by Begin, so it is zeroed beforehand; otherwise the button would be
    // pushed inwards and no longer fill the strip.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground);
    // ImGui rejects an item of zero size, and the height is 0 when the window is too low for the
    // middle panels.
    ImGui::InvisibleButton("##edge", ImVec2(6, std::max(1.0f, height)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // Testing for active, not hovered, keeps the drag going when the pointer leaves the 6 wide
    // strip. The width has a lower bound only, and the panels take up the new value on the next
    // frame.
    if (ImGui::IsItemActive()) width = std::max(min_panel_width, width + ImGui::GetIO().MouseDelta.x);
    ImGui::End();
    ImGui::PopStyleVar();
}

// The second click of a double click on the viewer's Close lands, a frame later, on what shows
// under the pointer once the viewer is gone ("⚑ Flag" of the action bar): it is taken out of the
// frame's input before anything is drawn.
void swallow_click_after_viewer_close(PanelLayout& layout) {
    if (!layout.viewer_closed_at) return;
    ImGuiIO& io = ImGui::GetIO();
    // Past the double click time no press can be the second half of the closing click. With 0.3 s,
    // a viewer closed at 10.0 no longer affects a click at 10.4.
    if (ImGui::GetTime() - *layout.viewer_closed_at > io.MouseDoubleClickTime) {
        layout.viewer_closed_at.reset();
        return;
    }
    // Without a press in this frame the mark stays set for the following frames.
    if (!io.MouseClicked[ImGuiMouseButton_Left]) return;
    // Only a press that ImGui counts as a double click is removed; a quick single click elsewhere
    // goes through. Both flags are cleared, so widgets see neither a click nor a double click.
    if (io.MouseDoubleClicked[ImGuiMouseButton_Left]) {
        io.MouseClicked[ImGuiMouseButton_Left] = false;
        io.MouseDoubleClicked[ImGuiMouseButton_Left] = false;
    }
    // The first press after closing uses up the mark, swallowed or not, so one close costs the
    // user one click at most.
    layout.viewer_closed_at.reset();
}

} // namespace

void draw_mail_window(MailApp& app, PanelLayout& layout, const std::optional<gui::TextureHandle>& logo,
                      gui::Context& ctx) {
    swallow_click_after_viewer_close(layout);
    // The widths are copied because panel_edge changes the layout while the frame is drawn. The
    // list's handle is placed after the folder handle may have moved, and must still match the
    // panels already drawn.
    const float folders_width = layout.folders_width;
    const float list_width = layout.list_width;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float line = ImGui::GetTextLineHeight();
    // The bar's height is its content, at least the 30 high logo, plus the vertical padding of 10
    // above and below. The status line adds 5 twice in the same way, so these sums follow the
    // paddings given below.
    const float top_h = std::max(30.0f, ImGui::GetFrameHeight()) + 20.0f;
    const float status_h = line + 10.0f;
    // For a display 800 high with a top bar of 50 and a status line of 24, the middle gets 726. A
    // very low window gives 0, not a negative size.
    const float middle_h = std::max(0.0f, display.y - top_h - status_h);

    if (ui::begin_panel("top", {0, 0}, {display.x, top_h}, {.padding = {14, 10}, .outline = true})) {
        top_bar(app, logo, ctx);
    }
    // end_panel is called whatever begin_panel returned, so only the content is conditional.
    ui::end_panel();
    if (ui::begin_panel("status", {0, display.y - status_h}, {display.x, status_h},
                        {.padding = {14, 5}, .outline = true})) {
        status_bar(app.status, ctx);
    }
    ui::end_panel();
    if (ui::begin_panel("folders", {0, top_h}, {folders_width, middle_h},
                        {.padding = {10, 8}, .fill = ui::colors::panel})) {
        folder_pane(app, ctx);
    }
    ui::end_panel();
    if (ui::begin_panel("list", {folders_width, top_h}, {list_width, middle_h}, {.padding = {8, 8}, .outline = true})) {
        message_list(app, ctx);
    }
    ui::end_panel();
    const float central_x = folders_width + list_width;
    // The central panel takes what the side panels leave, down to 0 when they are wider than the
    // display.
    if (ui::begin_panel("central", {central_x, top_h}, {std::max(0.0f, display.x - central_x), middle_h},
                        {.padding = {22, 14}})) {
        central_panel(app, layout, ctx);
    }
    ui::end_panel();
    panel_edge("##edge-folders", layout.folders_width, 0, top_h, middle_h);
    panel_edge("##edge-list", layout.list_width, folders_width, top_h, middle_h);
}

void top_bar(MailApp& app, const std::optional<gui::TextureHandle>& logo, gui::Context&) {
    // Both the optional and the handle inside it can be empty; the bar then starts with the name.
    if (logo && *logo) {
        ImGui::Image(logo->id(), ImVec2(30, 30));
        ImGui::SameLine();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::PushFont(ui::strong_font(20));
    ui::text_colored(ui::accent(), brand().modules.mail);
    ImGui::PopFont();
    ImGui::SameLine(0, 12);
    if (accent_button("✉  New email")) app.new_compose();
    ImGui::SameLine(0, 8);
    if (ui::text_field("##search", app.search_text, 280, "🔍  Search mail")) app.list_dirty = true;
    if (!app.search_text.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("×")) {
            app.search_text.clear();
            // The text is changed here, outside the field, so the list has to be marked by hand.
            app.list_dirty = true;
        }
    }
    const char* refresh = "⟳ Refresh";
    // The button's width is worked out before it is drawn, label plus padding on both sides, so
    // that it can end at the right edge of the content.
    const float width = ImGui::CalcTextSize(refresh).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    if (ImGui::Button(refresh)) app.refresh_all();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Check every account for new mail");
}

void status_bar(const std::optional<StatusLine>& status, gui::Context& ctx) {
    auto shown = status_bar_text(status, MonoClock::now());
    switch (shown.tone) {
    case StatusBarText::Tone::Error: ui::text_colored(ui::colors::error, shown.text); break;
    case StatusBarText::Tone::Success: ui::text_colored(ui::colors::success, shown.text); break;
    case StatusBarText::Tone::Note:
        ImGui::PushFont(ctx.font(gui::FontFamily::Proportional, 12));
        ui::text_colored(ui::colors::muted, shown.text);
        ImGui::PopFont();
        break;
    }
}

namespace {

std::string_view folder_icon(std::string_view role) {
    static const std::map<std::string_view, std::string_view> icons{
        {"inbox", "📥"}, {"sent", "✈"}, {"drafts", "📝"}, {"archive", "🗄"}, {"junk", "⚠"}, {"trash", "🗑"}};
    // A role outside the table, the empty one included, gets the plain folder. The views point at
    // string literals, so they stay valid after the call.
    auto it = icons.find(role);
    return it == icons.end() ? std::string_view("📁") : it->second;
}

// One entry of the pane; its text (a folder's name from the server) is shown exactly.
void view_entry(MailApp& app, std::string_view text, const MailView& view, ImFont* font) {
    ImGui::PushFont(font);
    // An id that stays while the unread count in the text changes.
    if (view.kind == MailView::Kind::Folder) {
        // Folders of the same name in two accounts stay apart through the account id that
        // folder_pane has pushed around this call.
        push_exact_id(view.folder);
    } else {
        ImGui::PushID(static_cast<int>(view.kind));
    }
    if (text_selectable(text, app.view == view)) app.set_view(view);
    ImGui::PopID();
    ImGui::PopFont();
}

// The buttons only record a request in `setup` or `remove_pending`, which the modal dialogs act
// on. The account list is left alone, so the caller's loop and this reference stay valid.
void account_menu(MailApp& app, const Account& account) {
    if (ImGui::Button("Account settings…")) {
        app.setup = settings_form(account);
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Button("Remove this account…")) {
        app.remove_pending = account.id;
        ImGui::CloseCurrentPopup();
    }
}

// The fold triangle in a 10 × 10 space: pointing right while folded, down while open.
void fold_triangle(bool collapsed) {
    // The dummy item reserves the space and gives the position; the triangle is then painted over
    // it and takes no clicks, since folding belongs to the address.
    ImGui::Dummy(ImVec2(10, 10));
    const auto min = ImGui::GetItemRectMin();
    const ImVec2 c(min.x + 5, min.y + 5);
    const ImU32 grey = ui::to_u32(ui::colors::muted);
    auto* draw = ImGui::GetWindowDrawList();
    if (collapsed) {
        draw->AddTriangleFilled({c.x - 2.5f, c.y - 4}, {c.x + 3, c.y}, {c.x - 2.5f, c.y + 4}, grey);
    } else {
        draw->AddTriangleFilled({c.x - 4, c.y - 2}, {c.x + 4, c.y - 2}, {c.x, c.y + 3}, grey);
    }
}

// The account's address as strong text that folds its folders, ending in "…" before the
// triangle when too long (whole on hover). True when clicked.
bool account_address(const Account& account) {
    ImFont* strong = ui::strong_font();
    // The 18 keeps room for the 10 wide triangle and the gap before it: 200 available leaves 182
    // for the address.
    const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x - 18);
    // The text is measured in the same strong font that draws it; another font would cut it at the
    // wrong place.
    const auto shown = elide_text(account.email, width, strong);
    ImGui::PushFont(strong);
    const bool clicked = text_selectable(shown, false, ImVec2(width, 0));
    ImGui::PopFont();
    // The two strings differ only when the address was shortened. The "%s" keeps a percent sign in
    // an address from being read as a format.
    if (ImGui::IsItemHovered() && shown != account.email) ImGui::SetTooltip("%s", account.email.c_str());
    return clicked;
}

} // namespace

void folder_pane(MailApp& app, gui::Context& ctx) {
    ImGui::BeginChild("##folders-scroll");
    space(4);
    ImFont* font14 = ctx.font(gui::FontFamily::Proportional, 14);
    const auto unread = app.all_inboxes_unread;
    view_entry(app, unread > 0 ? fmt::format("📥  All inboxes    {}", unread) : "📥  All inboxes",
               MailView::all_inboxes(), font14);
    view_entry(app, "✉  Unread", MailView::unread(), font14);
    view_entry(app, "⚑  Flagged", MailView::flagged(), font14);
    space(10);
    // Clicks here only change the view, the folded set or open a form: the accounts stay as
    // they are while the loop runs.
    for (const auto& account : app.accounts) {
        // Each account repeats the same labels, such as "##account-menu", so its id has to
        // surround the whole block.
        ImGui::PushID(account.id.c_str());
        ImGui::Separator();
        // Read before the click is handled, so the triangle and the folders show the same state in
        // this frame and both change in the next.
        const bool collapsed = app.collapsed.contains(account.id);
        colour_dot(account_u32(account.color));
        ImGui::SameLine();
        if (account_address(account)) {
            if (collapsed) {
                app.collapsed.erase(account.id);
            } else {
                app.collapsed.insert(account.id);
            }
        }
        // The menu attaches to the last item drawn, so this has to follow the address directly,
        // before the triangle becomes the last item.
        if (ImGui::BeginPopupContextItem("##account-menu")) {
            account_menu(app, account);
            ImGui::EndPopup();
        }
        ImGui::SameLine();
        fold_triangle(collapsed);
        if (auto it = app.statuses.find(account.id); it != app.statuses.end()) {
            elided_text(it->second.text, it->second.is_error ? ui::colors::error : ui::colors::muted,
                        ctx.font(gui::FontFamily::Proportional, 12));
        }
        if (!collapsed) {
            for (const auto& [name, role, count] : app.folders_of(account.id)) {
                // Folders with these roles get no entry in the pane, whatever their count.
                if (role == "all" || role == "starred" || role == "important") continue;
                auto text = fmt::format("{}  {}{}", folder_icon(role), folder_display_name(role, name),
                                        count > 0 ? fmt::format("    {}", count) : "");
                view_entry(app, text, MailView::folder_view(account.id, name), font14);
            }
        }
        ImGui::PopID();
    }
    space(12);
    // Starts from an empty form, where the account menu fills one from the account; setup_dialog
    // shows either while `setup` is set.
    if (ImGui::Button("+  Add an email account")) app.setup = SetupWindow{};
    ImGui::EndChild();
}

namespace {

// One painted row; true when it was clicked.
bool list_row(const MessageSummary& row, std::optional<std::int64_t> selected,
              const std::map<std::string, ImU32>* colors, gui::Context& ctx, std::int64_t now) {
    const float width = ImGui::GetContentRegionAvail().x;
    const std::string& sender = row.from_name.empty() ? row.from_addr : row.from_name;
    const std::string subject = row.subject.empty() ? "(no subject)" : row.subject;
    // The message id keeps rows with equal subjects apart: "Hi" with id 7 becomes "Hi##row7".
    auto id = fmt::format("{}##row{}", subject, row.id);
    // The button draws nothing; it takes the row's space and its clicks, and all that follows is
    // painted over its rectangle.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, row_height));
    gui::label_last_item(id.c_str());
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 p0 = ImGui::GetItemRectMin();
    const ImVec2 p1 = ImGui::GetItemRectMax();
    auto* draw = ImGui::GetWindowDrawList();
    // With nothing selected the empty optional equals no id. Selection wins over hover, so the two
    // fills are never laid over each other.
    if (selected == row.id) {
        draw->AddRectFilled(p0, p1, selection_fill(), 6);
    } else if (hovered) {
        draw->AddRectFilled(p0, p1, ui::to_u32(row_hover), 6);
    }
    if (!row.seen) draw->AddCircleFilled(ImVec2(p0.x + 7, p0.y + 14), 3.5f, accent_u32());
    if (colors) {
        // An account missing from the map leaves its row without a bar.
        if (auto it = colors->find(row.account); it != colors->end()) {
            draw->AddRectFilled(ImVec2(p0.x + 2, p0.y + 26), ImVec2(p0.x + 5, p0.y + 54), it->second, 2);
        }
    }
    ImFont* f12 = ctx.font(gui::FontFamily::Proportional, 12);
    ImFont* f13 = ctx.font(gui::FontFamily::Proportional, 13);
    ImFont* f14 = ctx.font(gui::FontFamily::Proportional, 14);
    const ImU32 grey = ui::to_u32(ui::colors::muted);
    const ImU32 read_text = ui::to_u32(ui::colors::text);
    auto date = list_date_label(row.date, now);
    // The date is measured first, as it is set against the right edge and the sender gets what
    // remains beside it.
    const float d = f12->CalcTextSizeA(f12->FontSize, FLT_MAX, 0, date.c_str()).x;
    draw->AddText(f12, f12->FontSize, ImVec2(p1.x - 8 - d, p0.y + 6), grey, date.c_str());
    // The text width is the row's less 16 on the left and 8 on the right. A row 300 wide gives
    // 276; with a date of 40 the sender gets 206, the subject 246 and the snippet all 276.
    const float t = (p1.x - 8) - (p0.x + 16);
    auto sender_text = elide_text(sender, t - d - 30, f14);
    draw->AddText(f14, f14->FontSize, ImVec2(p0.x + 16, p0.y + 5),
                  row.seen ? read_text : ui::to_u32(ui::colors::black), sender_text.c_str());
    // The markers share the subject's line, in the 30 that the subject's width leaves free.
    std::string markers = std::string(row.flagged ? "⚑" : "") + (row.attachments ? "📎" : "");
    if (!markers.empty()) {
        const float m = f12->CalcTextSizeA(f12->FontSize, FLT_MAX, 0, markers.c_str()).x;
        draw->AddText(f12, f12->FontSize, ImVec2(p1.x - 8 - m, p0.y + 24), ui::to_u32(ui::colors::warning),
                      markers.c_str());
    }
    auto subject_text = elide_text(subject, t - 30, f13);
    draw->AddText(f13, f13->FontSize, ImVec2(p0.x + 16, p0.y + 24), row.seen ? read_text : accent_u32(),
                  subject_text.c_str());
    auto snippet_text = elide_text(row.snippet, t, f12);
    draw->AddText(f12, f12->FontSize, ImVec2(p0.x + 16, p0.y + 42), grey, snippet_text.c_str());
    return clicked;
}

} // namespace

void message_list(MailApp& app, gui::Context& ctx) {
    // A long title (a folder and address) ends in "…" before the count, which always shows.
    const auto count = fmt::format("{}", app.rows.size());
    elided_text(view_title(app), ui::colors::text, ui::strong_font(15),
                ImGui::CalcTextSize(count.c_str()).x + ImGui::GetStyle().ItemSpacing.x);
    ImGui::SameLine();
    ui::text_colored(ui::colors::muted, count);
    ImGui::Separator();
    if (app.rows.empty()) {
        space(40);
        auto text = empty_list_text(app.accounts.empty(), app.search_text.empty());
        const float w = ImGui::CalcTextSize(text.c_str()).x;
        // Centres the text, but a text wider than the pane starts at the normal left edge instead
        // of being cut off there.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - w) / 2));
        ui::text_colored(ui::colors::muted, text);
        return;
    }
    // Views other than a single folder can mix accounts, so only they get the colour bars.
    const bool multi = app.view.kind != MailView::Kind::Folder;
    std::map<std::string, ImU32> colors;
    if (multi) {
        for (const auto& account : app.accounts) colors[account.id] = account_u32(account.color);
    }
    // Read once, so every date label in the frame is worked out against the same moment.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::optional<std::int64_t> clicked;
    ImGui::BeginChild("##rows");
    ImGuiListClipper clipper;
    // The clipper works out the visible rows from this height, so it must equal what a row really
    // takes: 64 plus the spacing, or 68 with a spacing of 4. Rows of differing height would make
    // the scrolling drift.
    clipper.Begin(static_cast<int>(app.rows.size()), row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto& row = app.rows[static_cast<std::size_t>(i)];
            if (list_row(row, app.selected, multi ? &colors : nullptr, ctx, now)) clicked = row.id;
        }
    }
    ImGui::EndChild();
    // The click is acted on after the loop, so that selecting a message cannot disturb the rows
    // while they are being drawn.
    if (clicked) app.select_message(*clicked);
}

} // namespace vantrel::mail
