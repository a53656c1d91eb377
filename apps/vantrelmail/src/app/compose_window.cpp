/*
 * Draws one compose window and edits its ComposeWindow in place; sending is only reported through
 * the return value. The rows run top to bottom: header grid, suggestions, body, attachments,
 * error, buttons. Two heights are known only once drawn, the editor's and that of the rows under
 * the body, so each is kept in the toolkit's state storage and sizes the body area in the next
 * frame. Clicks on suggestions and attachment chips are noted in their loops and applied
 * afterwards, when nothing reads the old text or list any more.
 */
#include "app/compose_window.hpp"

#include "app/form_widgets.hpp"

#include "vantrel/test_hooks.hpp"
#include "vantrel/text_edit.hpp"
#include "vantrel/theme.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

constexpr float small_size = 12.0f;
constexpr float from_width = 420.0f;
// Used twice: as the editor's minimum rows and as the height assumed until a drawn one is stored.
constexpr int body_rows = 14;
constexpr float body_max_height = 300.0f;
constexpr const char* address_hint = "name@example.com, …";

void sender_menu(ComposeWindow& window, std::span<const Account> accounts) {
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const Account& account = accounts[i];
        // text_selectable gives each entry the same fixed id, so the index has to tell the entries
        // apart.
        ImGui::PushID(static_cast<int>(i));
        // The window keeps the account's id, not its label, so two accounts with equal labels stay
        // distinct.
        const bool chosen = account.id == window.from;
        // The account's name is the user's own text, shown exactly.
        if (text_selectable(sender_label(account), chosen) && !chosen) window.from = account.id;
        if (chosen) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
}

void compose_header_grid(ComposeWindow& window, std::span<const Account> accounts) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3)); // 8 between columns, 6 between rows
    const auto grid = fmt::format("hdr{}", window.id);
    // BeginTable gives false when the table is clipped away. EndTable must not be called then, but
    // the pushed padding still has to come off.
    if (!ImGui::BeginTable(grid.c_str(), 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
        ImGui::PopStyleVar();
        return;
    }
    // The label column is as wide as its longest label from the first frame on.
    float labels = 0;
    for (const char* label : {"From", "To", "Cc", "Bcc", "Subject"}) labels = std::max(labels, ImGui::CalcTextSize(label).x);
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, labels);
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);

    grid_label("From");
    // A narrow window keeps the whole drop-down in view.
    ImGui::SetNextItemWidth(std::min(from_width, ImGui::GetContentRegionAvail().x));
    const auto from_id = fmt::format("##from{}", window.id);
    combo_exact(from_id.c_str(), sender_menu_text(accounts, window.from), [&] { sender_menu(window, accounts); });
    struct Row {
        const char* label;
        const char* id;
        // A reference, so typing in the field changes the window's own string.
        std::string& text;
        const char* hint;
    } rows[] = {
        {"To", "##to", window.to, address_hint},
        {"Cc", "##cc", window.cc, address_hint},
        {"Bcc", "##bcc", window.bcc, address_hint},
        {"Subject", "##subject", window.subject, nullptr},
    };
    for (auto& row : rows) {
        grid_label(row.label);
        ImGui::SetNextItemWidth(-FLT_MIN);
        ui::text_field(row.id, row.text, 0, row.hint);
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// The buttons lose their vertical padding to sit as low as text. The padding stays pushed through
// the whole loop because text_button_width reads it too and has to agree with what text_button
// draws.
void suggestion_row(gui::Context& ctx, ComposeWindow& window, std::span<const std::string> suggestions) {
    ImFont* small = ctx.font(gui::FontFamily::Proportional, small_size);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0));
    ImGui::PushFont(small);
    ui::text_colored(ui::colors::muted, "Suggestions:");
    ImGui::PopFont();
    std::optional<std::size_t> chosen;
    // Starts at the label's right edge, so the first suggestion goes beside the label if it fits.
    float right = ImGui::GetItemRectMax().x;
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        wrap_before(right, text_button_width(suggestions[i], small));
        const auto id = fmt::format("##suggestion{}", i);
        if (text_button(suggestions[i], id.c_str(), small)) chosen = i;
        right = ImGui::GetItemRectMax().x;
    }
    ImGui::PopStyleVar();
    // Replaces only the piece being typed: "a, by" with the suggestion "byron" becomes "a, byron,
    // ".
    if (chosen) window.to = apply_suggestion(window.to, suggestions[*chosen]);
}

void body_editor(gui::Context& ctx, ComposeWindow& window, float below) {
    const ImGuiID id = body_editor_id(window.id);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The editor's height of the last frame tells how high it is (14 rows until the text grows).
    const float rows_height = body_rows * ImGui::GetFontSize();
    // Fetched before BeginChild, because inside the child the current storage is the child's own.
    // The height is written from in there and must land where the next frame reads it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float editor_height = storage->GetFloat(id, rows_height);
    // The frame padding is added above and below because it becomes the child's window padding
    // further down; without it an editor that just fits would scroll.
    const float area = body_area_height(std::max(editor_height, rows_height) + style.FramePadding.y * 2,
                                        ImGui::GetContentRegionAvail().y, below, ImGui::GetFontSize());
    // The editor's fill is the window's white: the area's outline shows where to write, lit in the
    // accent while the editor has the keyboard.
    const ThemeValues theme = light_theme_values(ui::accent());
    const Stroke stroke = gui::text_edit_focused() == id ? theme.selection_stroke : theme.noninteractive_bg_stroke;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::to_u32(ui::colors::white));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::to_u32(stroke.color));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.FramePadding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
    const auto child = fmt::format("body{}", window.id);
    // The border flag also makes the child use the pushed window padding. EndChild is due whatever
    // BeginChild returns.
    ImGui::BeginChild(child.c_str(), ImVec2(0, area), true);
    gui::TextEditOptions options;
    options.min_rows = body_rows;
    // The child draws the outline, so the editor must not draw a second one.
    options.frame = false;
    options.label = "##body";
    const auto response = gui::text_edit(ctx, id, window.body, options);
    // The editor's full height, which may exceed the child's; the child then scrolls.
    storage->SetFloat(id, response.max.y - response.min.y);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

void compose_attachment_row(gui::Context& ctx, ComposeWindow& window) {
    ImFont* small = ctx.font(gui::FontFamily::Proportional, small_size);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0));
    std::optional<std::size_t> clicked;
    float right = 0;
    for (std::size_t i = 0; i < window.attachments.size(); ++i) {
        const auto label = attachment_chip_label(window.attachments[i]);
        // The first chip skips this: wrap_before could otherwise put it on the body area's line.
        if (i > 0) wrap_before(right, text_button_width(label, small));
        const auto id = fmt::format("##attachment{}", i);
        if (text_button(label, id.c_str(), small)) clicked = i; // the last one clicked wins
        // Taken before the tooltip, which is a window of its own.
        right = ImGui::GetItemRectMax().x;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove");
    }
    ImGui::PopStyleVar();
    // Erasing inside the loop would shift the chips still to be drawn and their index-based ids.
    if (clicked) remove_attachment(window, *clicked);
}

void compose_buttons(gui::Context& ctx, ComposeWindow& window, bool& send, const FileChooser& choose_files) {
    // While sending, the spinner takes the button's place, so this row can't report a second send.
    if (window.sending) {
        ImGui::AlignTextToFramePadding();
        ui::spinner(ctx);
        ImGui::SameLine();
        ImGui::TextUnformatted("Sending…");
        gui::record_text_item("Sending…");
    } else if (accent_button("Send")) {
        send = true;
    }
    ImGui::SameLine();
    // The button comes first in the condition, so it is drawn also without a chooser; pressing it
    // then does nothing.
    if (ImGui::Button("📎 Attach files…") && choose_files) {
        auto chosen = choose_files();
        if (!chosen) {
            // The error row is drawn before the buttons, so this text shows from the next frame
            // on.
            window.error = chosen.error();
        } else {
            window.attachments.insert(window.attachments.end(), chosen->begin(), chosen->end());
        }
    }
}

} // namespace

// The four-row minimum is applied after the other limits and so wins over `below`. With editor 230
// and row 16, free 400 and below 60 give a limit of 300 and a height of 230; free 150 and below
// 120 leave 30, raised to 64.
float body_area_height(float editor, float free, float below, float row) {
    const float limit = std::max(std::min(body_max_height, free - below), 4 * row);
    return std::min(editor, limit);
}

ImGuiID body_editor_id(std::uint64_t compose_id) { return gui::text_edit_id("compose-body", compose_id); }

bool compose_window(gui::Context& ctx, ComposeWindow& window, std::span<const Account> accounts,
                    std::span<const std::string> suggestions, const FileChooser& choose_files) {
    bool send = false;
    compose_header_grid(window, accounts);
    if (!suggestions.empty()) suggestion_row(ctx, window, suggestions);
    ImGui::Dummy(ImVec2(0, 6));
    // How high the rows below the body were in the last frame.
    const ImGuiStyle& style = ImGui::GetStyle();
    // (Read and written by value: the storage may move its entries when others are added.)
    const ImGuiID below_id = ImGui::GetID("below-body");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Until a height has been stored, one row of buttons with its spacing is assumed.
    body_editor(ctx, window, storage->GetFloat(below_id, ImGui::GetFrameHeight() + style.ItemSpacing.y * 2));
    const float after_body = ImGui::GetCursorPosY();
    if (!window.attachments.empty()) compose_attachment_row(ctx, window);
    if (window.error) wrapped_label(*window.error, ui::to_u32(ui::colors::error));
    compose_buttons(ctx, window, send, choose_files);
    // Measured after the last row, so a new chip row or error shrinks the body area one frame
    // later.
    storage->SetFloat(below_id, ImGui::GetCursorPosY() - after_body + style.ItemSpacing.y);
    return send;
}

} // namespace vantrel::mail
