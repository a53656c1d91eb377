#include "app/mail_panels.hpp"

#include "app/action_bar.hpp"
#include "app/mail_texts.hpp"
#include "app/text_field.hpp"
#include "sync/folder_roles.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/process.hpp"
#include "vantrel/test_hooks.hpp"
#include "vantrel/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

constexpr ImU32 white = IM_COL32(255, 255, 255, 255);
constexpr ImU32 border_color = IM_COL32(223, 228, 234, 255);
constexpr ImU32 folders_fill = IM_COL32(245, 247, 250, 255);
constexpr ImU32 grey = IM_COL32(91, 103, 120, 255);
constexpr ImU32 error_red = IM_COL32(185, 28, 28, 255);
constexpr ImU32 success_green = IM_COL32(4, 120, 87, 255);
constexpr ImU32 hover_fill = IM_COL32(238, 242, 247, 255);
constexpr ImU32 read_text = IM_COL32(31, 41, 55, 255);
constexpr ImU32 marker_color = IM_COL32(180, 83, 9, 255);
constexpr float row_height = 64.0f;

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

ImU32 accent_u32(float alpha = 1.0f) {
    auto c = accent_color();
    return IM_COL32(c[0], c[1], c[2], static_cast<int>(std::lround(alpha * 255.0f)));
}

ImU32 rgb_u32(const std::array<std::uint8_t, 3>& c) { return IM_COL32(c[0], c[1], c[2], 255); }

// The selection fill: the accent at 0.15, premultiplied, drawn as its straight-alpha equivalent.
ImU32 selection_fill() {
    auto c = accent_color();
    auto pre = [](std::uint8_t v) { return std::min(255, static_cast<int>(std::floor(v * 0.15f + 0.5f))); };
    auto straight = [](int v) { return std::min(255, static_cast<int>(std::lround(v * 255.0f / 38.0f))); };
    return IM_COL32(straight(pre(c[0])), straight(pre(c[1])), straight(pre(c[2])), 38);
}

void label(std::string_view text, std::optional<ImU32> color = std::nullopt, ImFont* font = nullptr) {
    if (font) ImGui::PushFont(font);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (color) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    gui::record_text_item(std::string(text).c_str());
}

ImU32 hyperlink_u32() {
    Color32 c = light_theme_values(opaque(accent_color())).hyperlink;
    return IM_COL32(c.r, c.g, c.b, c.a);
}

void space(float px) { ImGui::Dummy(ImVec2(0, px)); }

bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, ImU32 fill, bool border) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border ? 1.0f : 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    ImGui::PushStyleColor(ImGuiCol_Border, border_color);
    const bool open = ImGui::Begin(id, nullptr, panel_flags);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    return open;
}

// Opens an address in the user's browser without a shell in between. The opener runs on its own
// and is reaped off the UI thread: it may take a while to hand the address on.
void open_in_browser(const std::string& url) {
    if (const auto opener = find_program("xdg-open")) (void)start_detached(*opener, {url});
}

std::string elide_text(const std::string& text, float max_width, ImFont* font) {
    const float size = font->FontSize;
    if (font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x <= max_width) return text;
    std::string out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        std::string next = out + std::string(p, static_cast<std::size_t>(n));
        if (font->CalcTextSizeA(size, FLT_MAX, 0.0f, next.c_str()).x > max_width) break;
        out = std::move(next);
        p += n;
    }
    return out + "…";
}

} // namespace

namespace {

// A thin handle over a panel's right edge; dragging it changes the panel's width.
void panel_edge(const char* id, float& width, float x0, float top, float height) {
    ImGui::SetNextWindowPos(ImVec2(x0 + width - 3, top));
    ImGui::SetNextWindowSize(ImVec2(6, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Not kept at the back like the panels: the handle has to stay above them to be grabbed.
    ImGui::Begin(id, nullptr,
                 (panel_flags & ~ImGuiWindowFlags_NoBringToFrontOnFocus) | ImGuiWindowFlags_NoBackground);
    ImGui::InvisibleButton("##edge", ImVec2(6, std::max(1.0f, height)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) width = std::max(min_panel_width, width + ImGui::GetIO().MouseDelta.x);
    ImGui::End();
    ImGui::PopStyleVar();
}

} // namespace

void draw_mail_window(MailApp& app, PanelLayout& layout, const std::optional<gui::TextureHandle>& logo,
                      gui::Context& ctx) {
    const float folders_width = layout.folders_width;
    const float list_width = layout.list_width;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float line = ImGui::GetTextLineHeight();
    const float top_h = std::max(30.0f, ImGui::GetFrameHeight()) + 20.0f;
    const float status_h = line + 10.0f;
    const float middle_h = std::max(0.0f, display.y - top_h - status_h);

    if (begin_panel("top", {0, 0}, {display.x, top_h}, {14, 10}, white, true)) top_bar(app, logo, ctx);
    ImGui::End();
    if (begin_panel("status", {0, display.y - status_h}, {display.x, status_h}, {14, 5}, white, true)) {
        status_bar(app.status, ctx);
    }
    ImGui::End();
    if (begin_panel("folders", {0, top_h}, {folders_width, middle_h}, {10, 8}, folders_fill, false)) {
        folder_pane(app, ctx);
    }
    ImGui::End();
    if (begin_panel("list", {folders_width, top_h}, {list_width, middle_h}, {8, 8}, white, true)) {
        message_list(app, ctx);
    }
    ImGui::End();
    const float central_x = folders_width + list_width;
    if (begin_panel("central", {central_x, top_h}, {std::max(0.0f, display.x - central_x), middle_h}, {22, 14}, white,
                    false)) {
        central_panel(app, ctx);
    }
    ImGui::End();
    panel_edge("##edge-folders", layout.folders_width, 0, top_h, middle_h);
    panel_edge("##edge-list", layout.list_width, folders_width, top_h, middle_h);
}

void top_bar(MailApp& app, const std::optional<gui::TextureHandle>& logo, gui::Context& ctx) {
    if (logo && *logo) {
        ImGui::Image(logo->id(), ImVec2(30, 30));
        ImGui::SameLine();
    }
    ImGui::AlignTextToFramePadding();
    label(brand().modules.mail, accent_u32(), ctx.font(gui::FontFamily::Proportional, 20));
    ImGui::SameLine(0, 12);
    if (accent_button("✉  New email")) app.new_compose();
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(280);
    if (string_input("##search", app.search_text, 0, "🔍  Search mail")) app.list_dirty = true;
    if (!app.search_text.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("×")) {
            app.search_text.clear();
            app.list_dirty = true;
        }
    }
    const char* refresh = "⟳ Refresh";
    const float width = ImGui::CalcTextSize(refresh).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    if (ImGui::Button(refresh)) app.refresh_all();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Check every account for new mail");
}

void status_bar(const std::optional<StatusLine>& status, gui::Context& ctx) {
    auto shown = status_bar_text(status, MonoClock::now());
    switch (shown.tone) {
    case StatusBarText::Tone::Error: label(shown.text, error_red); break;
    case StatusBarText::Tone::Success: label(shown.text, success_green); break;
    case StatusBarText::Tone::Note: label(shown.text, grey, ctx.font(gui::FontFamily::Proportional, 12)); break;
    }
}

namespace {

std::string_view folder_icon(std::string_view role) {
    static const std::map<std::string_view, std::string_view> icons{
        {"inbox", "📥"}, {"sent", "✈"}, {"drafts", "📝"}, {"archive", "🗄"}, {"junk", "⚠"}, {"trash", "🗑"}};
    auto it = icons.find(role);
    return it == icons.end() ? std::string_view("📁") : it->second;
}

void view_entry(MailApp& app, const std::string& text, const MailView& view, ImFont* font) {
    ImGui::PushFont(font);
    if (ImGui::Selectable(text.c_str(), app.view == view)) app.set_view(view);
    ImGui::PopFont();
}

void dot(ImU32 color) {
    ImGui::Dummy(ImVec2(10, 10));
    auto min = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(min.x + 5, min.y + 5), 5, color);
}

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
        ImGui::PushID(account.id.c_str());
        ImGui::Separator();
        const bool collapsed = app.collapsed.contains(account.id);
        dot(rgb_u32(account.color));
        ImGui::SameLine();
        // A long address ends in "…" before the triangle; hovering shows it whole.
        const float address_width = std::max(0.0f, ImGui::GetContentRegionAvail().x - 18);
        const auto address = elide_text(account.email, address_width, ImGui::GetFont());
        const auto address_id = fmt::format("{}##account", address);
        const bool toggled = ImGui::Selectable(address_id.c_str(), false, 0, ImVec2(address_width, 0));
        if (ImGui::IsItemHovered() && address != account.email) ImGui::SetTooltip("%s", account.email.c_str());
        if (toggled) {
            if (collapsed) {
                app.collapsed.erase(account.id);
            } else {
                app.collapsed.insert(account.id);
            }
        }
        if (ImGui::BeginPopupContextItem("##account-menu")) {
            account_menu(app, account);
            ImGui::EndPopup();
        }
        ImGui::SameLine();
        ImGui::Dummy(ImVec2(10, 10));
        {
            auto min = ImGui::GetItemRectMin();
            ImVec2 c(min.x + 5, min.y + 5);
            auto* draw = ImGui::GetWindowDrawList();
            if (collapsed) {
                draw->AddTriangleFilled({c.x - 2.5f, c.y - 4}, {c.x + 3, c.y}, {c.x - 2.5f, c.y + 4}, grey);
            } else {
                draw->AddTriangleFilled({c.x - 4, c.y - 2}, {c.x + 4, c.y - 2}, {c.x, c.y + 3}, grey);
            }
        }
        if (auto it = app.statuses.find(account.id); it != app.statuses.end()) {
            ImFont* small = ctx.font(gui::FontFamily::Proportional, 12);
            auto shown = elide_text(it->second.text, ImGui::GetContentRegionAvail().x, small);
            label(shown, it->second.is_error ? error_red : grey, small);
            if (ImGui::IsItemHovered() && shown != it->second.text) ImGui::SetTooltip("%s", it->second.text.c_str());
        }
        if (!collapsed) {
            for (const auto& folder : app.folders_of(account.id)) {
                const auto& [name, role, count] = folder;
                if (role == "all" || role == "starred" || role == "important") continue;
                auto view = MailView::folder_view(account.id, name);
                auto text = fmt::format("{}  {}{}##{}", folder_icon(role), folder_display_name(role, name),
                                        count > 0 ? fmt::format("    {}", count) : "", name);
                view_entry(app, text, view, font14);
            }
        }
        ImGui::PopID();
    }
    space(12);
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
    auto id = fmt::format("{}##row{}", subject, row.id);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, row_height));
    gui::label_last_item(id.c_str());
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 p0 = ImGui::GetItemRectMin();
    const ImVec2 p1 = ImGui::GetItemRectMax();
    auto* draw = ImGui::GetWindowDrawList();
    if (selected == row.id) {
        draw->AddRectFilled(p0, p1, selection_fill(), 6);
    } else if (hovered) {
        draw->AddRectFilled(p0, p1, hover_fill, 6);
    }
    if (!row.seen) draw->AddCircleFilled(ImVec2(p0.x + 7, p0.y + 14), 3.5f, accent_u32());
    if (colors) {
        if (auto it = colors->find(row.account); it != colors->end()) {
            draw->AddRectFilled(ImVec2(p0.x + 2, p0.y + 26), ImVec2(p0.x + 5, p0.y + 54), it->second, 2);
        }
    }
    ImFont* f12 = ctx.font(gui::FontFamily::Proportional, 12);
    ImFont* f13 = ctx.font(gui::FontFamily::Proportional, 13);
    ImFont* f14 = ctx.font(gui::FontFamily::Proportional, 14);
    auto date = list_date_label(row.date, now);
    const float d = f12->CalcTextSizeA(f12->FontSize, FLT_MAX, 0, date.c_str()).x;
    draw->AddText(f12, f12->FontSize, ImVec2(p1.x - 8 - d, p0.y + 6), grey, date.c_str());
    const float t = (p1.x - 8) - (p0.x + 16);
    auto sender_text = elide_text(sender, t - d - 30, f14);
    draw->AddText(f14, f14->FontSize, ImVec2(p0.x + 16, p0.y + 5), row.seen ? read_text : IM_COL32(0, 0, 0, 255),
                  sender_text.c_str());
    std::string markers = std::string(row.flagged ? "⚑" : "") + (row.attachments ? "📎" : "");
    if (!markers.empty()) {
        const float m = f12->CalcTextSizeA(f12->FontSize, FLT_MAX, 0, markers.c_str()).x;
        draw->AddText(f12, f12->FontSize, ImVec2(p1.x - 8 - m, p0.y + 24), marker_color, markers.c_str());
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
    label(view_title(app), std::nullopt, ctx.font(gui::FontFamily::Proportional, 15));
    ImGui::SameLine();
    label(fmt::format("{}", app.rows.size()), grey);
    ImGui::Separator();
    if (app.rows.empty()) {
        space(40);
        auto text = empty_list_text(app.accounts.empty(), app.search_text.empty());
        const float w = ImGui::CalcTextSize(text.c_str()).x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - w) / 2));
        label(text, grey);
        return;
    }
    const bool multi = app.view.kind != MailView::Kind::Folder;
    std::map<std::string, ImU32> colors;
    if (multi) {
        for (const auto& account : app.accounts) colors[account.id] = rgb_u32(account.color);
    }
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::optional<std::int64_t> clicked;
    ImGui::BeginChild("##rows");
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(app.rows.size()), row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto& row = app.rows[static_cast<std::size_t>(i)];
            if (list_row(row, app.selected, multi ? &colors : nullptr, ctx, now)) clicked = row.id;
        }
    }
    ImGui::EndChild();
    if (clicked) app.select_message(*clicked);
}

namespace {

void body_line(std::string_view line, bool quote) {
    bool first = true;
    std::size_t start = 0;
    while (start <= line.size()) {
        auto end = line.find(' ', start);
        auto word = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!first) {
            ImGui::SameLine(0, 4);
            // Wrap to the next row when the word would run past the right edge.
            if (ImGui::GetCursorPosX() + ImGui::CalcTextSize(word.data(), word.data() + word.size()).x >
                ImGui::GetWindowContentRegionMax().x) {
                ImGui::NewLine();
            }
        }
        first = false;
        if (auto target = link_target(word)) {
            label(word, hyperlink_u32());
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsItemClicked()) open_in_browser(std::string(*target));
        } else {
            label(word, quote ? std::optional<ImU32>(grey) : std::nullopt);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// Shows the message's own layout: the HTML goes to a temporary file that the browser opens.
void html_notice(const std::string& html) {
    label("This message has formatting.", grey);
    ImGui::SameLine();
    if (ImGui::SmallButton("Open in browser")) {
        if (auto file = write_html_for_browser(html)) open_in_browser(file->string());
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Shows the original layout and pictures (pictures load from the sender's server)");
    }
}

void message_header(std::string_view name, std::string_view address, std::string_view recipients,
                    std::int64_t date, gui::Context& ctx) {
    ImGui::Dummy(ImVec2(36, 36));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 c(min.x + 18, min.y + 18);
    auto* draw = ImGui::GetWindowDrawList();
    auto a = accent_color();
    auto f = [](std::uint8_t v) { return static_cast<int>(std::lround(v * 0.85f)); };
    // Premultiplied channels at 0.85 opacity, given to the toolkit as straight alpha.
    draw->AddCircleFilled(c, 18, IM_COL32(std::min(255, f(a[0]) * 255 / 217), std::min(255, f(a[1]) * 255 / 217),
                                          std::min(255, f(a[2]) * 255 / 217), 217));
    ImFont* f16 = ctx.font(gui::FontFamily::Proportional, 16);
    auto initial = avatar_initial(name, address);
    auto size = f16->CalcTextSizeA(f16->FontSize, FLT_MAX, 0, initial.c_str());
    draw->AddText(f16, f16->FontSize, ImVec2(c.x - size.x / 2, c.y - size.y / 2), white, initial.c_str());
    ImGui::SameLine();
    ImGui::BeginGroup();
    label(sender_line(name, address));
    label(fmt::format("To: {}", recipients), grey);
    label(long_date(date), grey);
    ImGui::EndGroup();
}

} // namespace

void central_panel(MailApp& app, gui::Context& ctx) {
    if (!app.reading) {
        space(80);
        ImFont* big = ctx.font(gui::FontFamily::Proportional, 42);
        ImGui::PushFont(big);
        const float w = ImGui::CalcTextSize("✉").x;
        ImGui::PopFont();
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - w) / 2));
        label("✉", border_color, big);
        const char* hint = "Select a message to read it.";
        const float hw = ImGui::CalcTextSize(hint).x;
        ImGui::SetCursorPosX(std::max(ImGui::GetStyle().WindowPadding.x, (ImGui::GetWindowWidth() - hw) / 2));
        label(hint, grey);
        return;
    }
    const ReadingPane& pane = *app.reading;
    // The bar stays put while the message scrolls; what it asks for runs once the pane is drawn,
    // since most of it replaces the pane.
    const ActionRequest request = action_bar(app, pane.summary);
    ImGui::Separator();
    ImGui::BeginChild("##reading");
    if (const Account* account = app.account_by_id(pane.summary.account)) {
        dot(rgb_u32(account->color));
        ImGui::SameLine();
        label(account->email, grey);
    }
    space(4);
    label(pane.summary.subject.empty() ? "(no subject)" : pane.summary.subject, std::nullopt,
          ctx.font(gui::FontFamily::Proportional, 20));
    space(6);
    message_header(pane.summary.from_name, pane.summary.from_addr, recipients_text(pane.summary), pane.summary.date,
                   ctx);
    space(10);
    if (!pane.body) {
        label("Downloading the message…", grey);
    } else {
        if (pane.html) {
            html_notice(*pane.html);
            space(4);
        }
        for (auto line : body_lines(*pane.body)) {
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
                space(6);
                continue;
            }
            body_line(line, line.front() == '>');
        }
    }
    if (!pane.attachments.empty()) {
        space(10);
        label(attachments_heading(pane.attachments.size()));
        for (const auto& attachment : pane.attachments) {
            label(fmt::format("📎 {}", attachment.name));
        }
    }
    ImGui::EndChild();
    apply_action(app, pane.summary, request);
}

} // namespace vantrel::mail
