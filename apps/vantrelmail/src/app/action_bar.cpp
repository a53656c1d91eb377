/*
 * Draws the action buttons of the shown message and reports a click as an ActionRequest, which
 * apply_action turns into one call on the app. action_buttons fixes the order and labels, and
 * action_bar relies on that order by index: the first three, an optional separator, the next four,
 * the Move to popup, then the last. Drawing holds the app as const, so changes wait for
 * apply_action.
 */
#include "app/action_bar.hpp"

#include "app/form_widgets.hpp"
#include "app/panel_parts.hpp"
#include "sync/folder_roles.hpp"

#include "vantrel/test_hooks.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

namespace vantrel::mail {

std::vector<ActionButton> action_buttons(const MessageSummary& summary) {
    return {
        {"↩ Reply", MessageAction::Reply},
        {"↩↩ Reply all", MessageAction::ReplyAll},
        {"↪ Forward", MessageAction::Forward},
        {"🗄 Archive", MessageAction::Archive},
        {"🗑 Delete", MessageAction::Delete},
        {summary.seen ? "Mark unread" : "Mark read", MessageAction::ToggleSeen},
        {summary.flagged ? "⚑ Unflag" : "⚑ Flag", MessageAction::ToggleFlagged},
        {"⚠ Spam", MessageAction::Spam},
    };
}

std::vector<MoveTarget> move_targets(const std::vector<FolderEntry>& folders, const MessageSummary& summary) {
    std::vector<MoveTarget> out;
    for (const auto& folder : folders) {
        if (folder.name == summary.folder) continue;
        if (folder.role == "all" || folder.role == "starred" || folder.role == "important") continue;
        out.push_back({folder.name, folder_display_name(folder.role, folder.name)});
    }
    return out;
}

namespace {

// Mirrors the width ImGui gives a button: the text plus padding on both sides, with a "##" suffix
// left out of the measure.
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

} // namespace

std::optional<std::string> move_to_menu(const MailApp& app, const MessageSummary& summary) {
    std::optional<std::string> chosen;
    for (const auto& target : move_targets(app.folders_of(summary.account), summary)) {
        // The folder's name is shown exactly: two folders may differ only after a "##".
        push_exact_id(target.name);
        if (text_button(target.label, "##move")) {
            chosen = target.name;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    return chosen;
}

ActionRequest action_bar(const MailApp& app, const MessageSummary& summary) {
    ActionRequest request;
    const auto buttons = action_buttons(summary);
    auto button = [&](const ActionButton& b, bool first) {
        if (!first) flow_next(button_width(b.label.c_str()));
        // Button stands first in the condition, so each button is drawn even after a click was
        // recorded, and the first click is kept.
        if (ImGui::Button(b.label.c_str()) && !request.action) request.action = b.action;
    };
    for (std::size_t i = 0; i < 3; ++i) button(buttons[i], i == 0);
    // The separator between answering and filing, only when the next button follows it on the
    // same row: at the end of a row it would separate nothing.
    const float separator_and_next = ImGui::GetStyle().ItemSpacing.x * 2 + 1 + button_width(buttons[3].label.c_str());
    // Reads the rectangle of the last item drawn, so this must come straight after the third
    // button. With a spacing of 8 and a next button 80 wide, 97 must still fit: gap, line of 1,
    // gap, button.
    if (ImGui::GetItemRectMax().x + separator_and_next <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) {
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    }
    for (std::size_t i = 3; i < 7; ++i) button(buttons[i], false);
    const char* move = "📁 Move to";
    flow_next(button_width(move));
    // OpenPopup and BeginPopup must run under the same id stack, or the name would stand for two
    // different popups.
    if (ImGui::Button(move)) ImGui::OpenPopup("##move-to");
    if (ImGui::BeginPopup("##move-to")) {
        if (auto folder = move_to_menu(app, summary); folder && !request.action) request.move_to = std::move(folder);
        ImGui::EndPopup();
    }
    button(buttons[7], false);
    return request;
}

void apply_action(MailApp& app, MessageSummary summary, ActionRequest request) {
    // An action wins over a move, so one request never leads to both.
    if (request.action) {
        app.act(*request.action);
    } else if (request.move_to) {
        app.move_message(summary, *request.move_to);
    }
}

} // namespace vantrel::mail
